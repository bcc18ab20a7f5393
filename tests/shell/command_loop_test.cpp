/*
 * Runs the program on a headless screen and checks how the command loop moves between three panes,
 * relabels its function keys, leaves the program and treats keys typed early. Each test queues its
 * script first and then calls p.run(), which plays it; the Enter at the start of the script closes
 * the start window. Pictures are taken where capture() stands in the script and read after the
 * run, as is the state behind loop(), which is still there then.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "harness.h"
#include "screen/bios.h"
#include "shell/command_loop.h"
#include "tables/tables.h"
#include "ui/program.h"
#include "ui/texts.h"
#include "ui/views/main_state.h"

namespace marlune {

namespace {

// The bar is ten fields of eight columns. Field 8 starts at column 56 with its number, so the
// label of F8 stands at 57 and that of F9 at 65, where the focus test reads them.
const std::string k_bar_harbour =
    "1Hjælp  2Zoom   3Lokale 4Søg    5Tools  6Op sæt 7Print  8Beskri 9Dykke  10Slut  ";
const std::string k_bar_site =
    "1Hjælp  2Zoom   3       4       5       6       7       8Havn   9Beskri 10Slut  ";
const std::string k_bar_desc =
    "1Hjælp  2Zoom   3       4       5       6       7       8Dykke  9Havn   10Slut  ";

// The pane in focus has the double border; the others the single one.
int focused_pane(const virtual_screen& s) {
    // -1 means that no pane has the double border and 9 that more than one has it. Neither is a
    // pane number, 0 to 2, so both fail the comparison.
    int found = -1;
    if (s.at(3, 0).ch == 0xC9) found = 0;
    if (s.at(3, 40).ch == 0xC9) found = found < 0 ? 1 : 9;
    if (s.at(18, 0).ch == 0xC9) found = found < 0 ? 2 : 9;
    return found;
}

struct focus_case {
    const char* name;
    std::function<void()> state;  // run once the main screen is up
    std::vector<uint16_t> keys;
    int pane;
    std::string f8, f9;
};

TEST(CommandLoop, FocusMovesAndTheirLabels) {
    // F9 goes round harbours, sites, description and F8 the other way; Tab only swaps the first
    // two. An empty result bars the sites, and the description's F8 label goes blank. With both
    // zooms open just one of the two lists can be reached, the harbours when master_list is sites,
    // and the label for the other is blank.
    const focus_case cases[] = {
        {"F9 to the site pane", nullptr, {key::f9}, 1, "Havn  ", "Beskri"},
        {"Tab to the site pane", nullptr, {key::tab}, 1, "Havn  ", "Beskri"},
        {"F8 to the description", nullptr, {key::f8}, 2, "Dykke ", "Havn  "},
        {"site F9 to the description", nullptr, {key::f9, key::f9}, 2, "Dykke ", "Havn  "},
        {"site F8 back", nullptr, {key::f9, key::f8}, 0, "Beskri", "Dykke "},
        {"site Tab back", nullptr, {key::f9, key::tab}, 0, "Beskri", "Dykke "},
        {"description F9 to the harbours", nullptr, {key::f8, key::f9}, 0, "Beskri", "Dykke "},
        {"description F8 to the sites", nullptr, {key::f8, key::f8}, 1, "Havn  ", "Beskri"},
        {"Tab in the description does nothing",
         nullptr,
         {key::f8, key::tab},
         2,
         "Dykke ",
         "Havn  "},
        {"empty result: no move to the site pane",
         [] { loop().zoom_count = 0; },
         {key::f9},
         0,
         "Beskri",
         "Dykke "},
        {"empty result: F8 label blank",
         [] { loop().zoom_count = 0; },
         {key::f8},
         2,
         "      ",
         "Havn  "},
        {"both open: description to the sites",
         [] { loop().harbour_zoom = loop().site_zoom = true; },
         {key::f8, key::f8},
         1,
         "      ",
         "Beskri"},
        {"both open: no move from the sites to the harbours",
         [] { loop().harbour_zoom = loop().site_zoom = true; },
         {key::f8, key::f8, key::f8},
         1,
         "      ",
         "Beskri"},
        {"both open, site master: description to the harbours",
         [] {
             loop().harbour_zoom = loop().site_zoom = true;
             loop().master_list = master_list_kind::sites;
         },
         {key::f8, key::f9},
         0,
         "Beskri",
         "      "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        program_run p;
        p.backend.key(key::enter);
        // The state is set by a call queued behind the first Enter, when the main screen is up, so
        // starting the program cannot overwrite it.
        if (c.state) p.backend.call(c.state);
        for (uint16_t k : c.keys)
            p.backend.key(k);
        p.backend.capture();
        ASSERT_EQ(p.run(), 0);
        ASSERT_EQ(p.backend.captures().size(), 1u);
        const virtual_screen& s = p.shot(0);
        EXPECT_EQ(focused_pane(s), c.pane);
        EXPECT_EQ(static_cast<int>(loop().active_pane), c.pane);
        EXPECT_EQ(screen_row(s, 24, 57, 6), c.f8);
        EXPECT_EQ(screen_row(s, 24, 65, 6), c.f9);
    }
}

TEST(CommandLoop, PaneLooksTitlesAndTheWholeKeyBar) {
    program_run p;
    p.backend.key(key::enter).key(key::f9).capture().key(key::f9).capture().key(key::f9).capture();
    ASSERT_EQ(p.run(), 0);
    const virtual_screen& site = p.shot(0);
    EXPECT_EQ(screen_row(site, 24), k_bar_site);
    EXPECT_EQ(screen_row(site, 3, 40, 40), "╔════════════ Dykke steder ════════════╗");
    EXPECT_EQ(site.at(3, 40).attr, 0x1F);
    // Column 54 is the D of the title and column 40 the corner, so both title and frame are
    // checked. The harbour pane, out of focus, has 0x13 in both places.
    EXPECT_EQ(site.at(3, 54).attr, 0x1F);
    EXPECT_EQ(screen_row(site, 3, 0, 40), "┌──────────────── Havn ────────────────┐");
    EXPECT_EQ(site.at(3, 0).attr, 0x13);
    EXPECT_EQ(site.at(3, 18).attr, 0x13);
    const virtual_screen& desc = p.shot(1);
    EXPECT_EQ(screen_row(desc, 24), k_bar_desc);
    EXPECT_EQ(screen_row(desc, 18, 0, 46), "╔════════════════════════════════ Beskrivelse ");
    EXPECT_EQ(desc.at(18, 34).attr, 0x1F);
    EXPECT_EQ(screen_row(desc, 23, 0, 1), "╚");
    EXPECT_EQ(desc.at(3, 40).ch, 0xDA);
    EXPECT_EQ(screen_row(p.shot(2), 24), k_bar_harbour);
}

TEST(CommandLoop, TitlesFollowTheState) {
    program_run p;
    p.backend.key(key::enter)
        .call([] {
            // Setting the state paints nothing. The first F8 redraws the title of the harbour pane
            // as it leaves it; the site pane keeps its old title until the second F8 reaches it.
            loop().search_mode = search_mode_kind::from_harbour_pane;
            loop().right_shows_sites = false;
        })
        .key(key::f8)
        .capture()
        .key(key::f8)
        .capture();
    ASSERT_EQ(p.run(), 0);
    // Each pane's title is redrawn with its look.
    EXPECT_EQ(p.shot(0).text(3, 0, 40).find(" Søg efter Info "_dk), 12u);
    // Titles are centred on 40 columns: this one is 14 wide, and (40 - 14) / 2 = 13. The longer
    // one below is 24 wide and starts at 8.
    EXPECT_EQ(p.shot(0).text(3, 40, 40).find(" Dykke steder "), 13u);
    EXPECT_EQ(p.shot(1).text(3, 40, 40).find(" Info om lokale forhold "), 8u);
}

TEST(CommandLoop, ExitKeys) {
    {
        SCOPED_TRACE("F10 answered n goes on, Alt-X ends at once");
        program_run p;
        p.backend.key(key::enter).key(key::f10).capture().type("n").capture();
        // Alt-X ends the run, so the capture behind it is not taken and two pictures remain.
        p.backend.key(key::alt_x).capture();
        EXPECT_EQ(p.run(), 0);
        ASSERT_EQ(p.backend.captures().size(), 2u);
        EXPECT_EQ(screen_row(p.shot(0), 12, 28, 25), "║ Forlade program (J/N) ║");
        EXPECT_EQ(p.shot(1).text(0, 0, 80 * 25).find("Forlade"), std::string::npos);
        // Row 12 ran through the question window; that it looks like row 11 again shows that the
        // screen beneath was put back.
        EXPECT_EQ(screen_row(p.shot(1), 12), screen_row(p.shot(1), 11));
    }
    for (const char* yes : {"J", "j"}) {
        SCOPED_TRACE(yes);
        program_run p;
        p.backend.key(key::enter).key(key::f10).type(yes).capture();
        EXPECT_EQ(p.run(), 0);
        EXPECT_TRUE(p.backend.captures().empty());
    }
}

TEST(CommandLoop, EscRemovesOneTypeAheadCharacter) {
    program_run p;
    // Each Esc takes one character from the end: abc, ab, a.
    p.backend.key(key::enter).call([] { loop().typeahead = "abc"; }).key(key::esc).key(key::esc);
    ASSERT_EQ(p.run(), 0);
    EXPECT_EQ(loop().typeahead, "a");
}

// The handlers are static functions without an object, so the log is static too. It outlives a run
// and has to be cleared before each case. The first number of a pair is the pane, with 2 for the
// description.
struct handler_log {
    static inline std::vector<std::pair<int, uint16_t>> keys;
    static void list(side_id side, uint16_t k) { keys.push_back({side_index(side), k}); }
    static void desc(uint16_t k) { keys.push_back({2, k}); }
};

TEST(CommandLoop, KeysReadInWhileStartingGoAndEveryKeyOnceTheScreenIsUpIsHandled) {
    loop_hooks hooks;
    hooks.list_key = handler_log::list;
    hooks.desc_key = handler_log::desc;
    struct case_t {
        const char* name;
        std::function<void(headless_backend&)> script;
        std::vector<std::pair<int, uint16_t>> seen;
    };
    // In the first case F9 is dropped, so Down still goes to pane 0. In the second F9 is logged
    // under pane 1: the handler is called after the loop has moved the focus, and Down follows it
    // there.
    const case_t cases[] = {
        // F9 comes with the Enter that closes the start window: typed while the program starts.
        {"typed while starting",
         [](headless_backend& b) { b.key(key::enter).typed_ahead(key::f9).key(key::down); },
         {{0, key::down}}},
        // A command and the keys right behind it, in one burst once the loop waits.
        {"burst behind a command",
         [](headless_backend& b) {
             b.key(key::enter).key(key::f1).typed_ahead(key::f9).typed_ahead(key::down);
         },
         {{0, key::f1}, {1, key::f9}, {1, key::down}}},
        {"ten Downs in one go",
         [](headless_backend& b) {
             b.key(key::enter).key(key::down);
             for (int i = 0; i < 9; ++i)
                 b.typed_ahead(key::down);
         },
         std::vector<std::pair<int, uint16_t>>(10, {0, key::down})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        handler_log::keys.clear();
        program_run p;
        set_loop_hooks(hooks);
        c.script(p.backend);
        ASSERT_EQ(p.run(), 0);
        EXPECT_EQ(handler_log::keys, c.seen);
    }
}

}  // namespace

}  // namespace marlune
