// A change of the terminal's size at the main screen lays the screen out again in place: the
// screen then is what a start at that size with the same keys shows, and the lists' highlights,
// the open record and the focus are kept. A change while a dialog runs lays the screen out under
// it and keeps the dialog as it is.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "screen/keys.h"
#include "tests/ui_support/program_fixture.h"
#include "tests/ui_support/screen_fixture.h"
#include "ui/prompts.h"
#include "ui/views/list_browser.h"

namespace marlune {

namespace {

using namespace key;

// What the main screen's state is at a moment of the script.
struct main_state_seen {
    int harbour_line = -1;
    int site_line = -1;
    bool harbour_open = false;
    bool site_open = false;
    pane_id focus = pane_id::harbour;
    bool operator==(const main_state_seen&) const = default;
};

main_state_seen seen_now() {
    return {highlight_of_side(side_id::harbour).selected, highlight_of_side(side_id::site).selected,
            loop().harbour_zoom, loop().site_zoom, loop().active_pane};
}

std::string description_of_lines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += "Linie " + std::to_string(i) + " om havnen\r\n";
    return text;
}

class Resize : public program_test {
  protected:
    void SetUp() override {
        program_test::SetUp();
        std::vector<harbour_row> harbours;
        for (const char* name : {"Aabenraa", "Bogense", "Dragør", "Ebeltoft"}) {
            harbour_row h = harbour(name);
            h.description = description_of_lines(12);
            harbours.push_back(h);
        }
        make_tables(harbours, {site("Alfa", 8730.5), site("Bravo", 8731), site("Charlie", 8730.8)});
    }

    // The keys that bring the main screen into its state: the third harbour opened (its zoom
    // listed in the site pane), the focus on the site pane and its highlight on the second line.
    static void into_state(headless_backend& b) {
        start_script(b).keys({down, down, enter, f9, down});
    }

    struct snapshot {
        virtual_screen screen;
        main_state_seen state;
    };

    // Snapshot of the screen and the state when the program next waits.
    static void take(headless_backend& b, std::vector<main_state_seen>& states) {
        b.capture().call([&states] { states.push_back(seen_now()); });
    }

    // A start at a terminal of that many rows, into the state.
    snapshot fresh_start(int rows) {
        headless_backend::options o;
        o.rows = rows;
        headless_backend b(o);
        std::vector<main_state_seen> states;
        into_state(b);
        take(b, states);
        run(b);
        EXPECT_EQ(b.captures().size(), 1u);
        EXPECT_EQ(states.size(), 1u);
        if (b.captures().empty() || states.empty()) return {};
        return {b.captures()[0], states[0]};
    }
};

void expect_same_cells(const virtual_screen& got, const virtual_screen& want) {
    ASSERT_EQ(got.rows, want.rows);
    for (int r = 0; r < want.rows; ++r)
        for (int c = 0; c < want.cols; ++c)
            ASSERT_EQ(got.at(r, c), want.at(r, c)) << "row " << r << " col " << c << "\ngot:\n"
                                                   << screen_dump(got) << "want:\n"
                                                   << screen_dump(want);
}

TEST_F(Resize, EachSizeDrawsWhatAStartAtThatSizeDrawsAndKeepsTheState) {
    const std::vector<int> sizes = {25, 40, 25, 30};
    headless_backend b;
    std::vector<main_state_seen> states;
    into_state(b);
    take(b, states);
    for (size_t i = 1; i < sizes.size(); ++i) {
        b.resize(sizes[i]);
        take(b, states);
    }
    run(b);
    ASSERT_EQ(b.captures().size(), sizes.size());
    ASSERT_EQ(states.size(), sizes.size());
    EXPECT_EQ(states[0].harbour_line, 2);
    EXPECT_EQ(states[0].site_line, 1);
    EXPECT_TRUE(states[0].harbour_open);
    EXPECT_EQ(states[0].focus, pane_id::site);
    for (size_t i = 0; i < sizes.size(); ++i) {
        SCOPED_TRACE(sizes[i]);
        const snapshot want = fresh_start(sizes[i]);
        EXPECT_EQ(states[i], want.state);
        expect_same_cells(b.captures()[i], want.screen);
    }
    // The 40-row screen shows more of the description than the 25-row one.
    EXPECT_NE(b.captures()[1].utf8(30, 1, 20).find("Linie 12"), std::string::npos)
        << screen_dump(b.captures()[1]);
    EXPECT_EQ(b.captures()[1].utf8(39, 0, 6), "1Hjælp");
}

// Growing back to the start size after a larger one gives the start screen again, and keys
// after a resize act on the state that was kept.
TEST_F(Resize, KeysAfterAResizeGoOnFromTheKeptState) {
    headless_backend b;
    std::vector<main_state_seen> states;
    into_state(b);
    b.resize(40).key(down);
    take(b, states);
    run(b);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].site_line, 2);
    EXPECT_EQ(states[0].harbour_line, 2);
    ASSERT_EQ(b.captures().size(), 1u);
    EXPECT_EQ(b.captures()[0].rows, 40);
}

// The dialogs that read their keys through the common key reading, each brought up by keys and
// then given more keys.
struct dialog_case {
    const char* name;
    std::function<void(headless_backend&)> into;
    std::function<void(headless_backend&)> then;
};

const dialog_case k_dialogs[] = {
    // A form on the open harbour, its name field edited; the edit menu's labels on the key bar.
    {"form",
     [](headless_backend& b) {
         start_script(b).keys({down, down, enter, f5, f5}).type("Q");
     },
     [](headless_backend& b) { b.type("R"); }},
    // The question over the screen as it starts: nothing open, the description pane empty.
    {"question at the start", [](headless_backend& b) { start_script(b).key(f10); },
     [](headless_backend& b) { b.type("n"); }},
    // The question in the middle of the screen, over the opened harbour and its sites.
    {"question",
     [](headless_backend& b) {
         start_script(b).keys({down, down, enter, f9, down, f10});
     },
     [](headless_backend& b) { b.type("n").key(up); }},
    // The form's latitude, with the key bar of its own.
    {"latitude",
     [](headless_backend& b) {
         start_script(b).keys({down, down, enter, f5, f5, enter, enter, enter, enter}).type("5");
     },
     [](headless_backend& b) { b.type("6"); }},
    // The form's list of types.
    {"type picker",
     [](headless_backend& b) {
         start_script(b).keys(
             {down, down, enter, f5, f5, enter, enter, enter, enter, enter, enter});
     },
     [](headless_backend& b) {
         b.keys({down, down});
     }},
    // The latitude to go to in the list of dive sites in position order.
    {"go to",
     [](headless_backend& b) {
         start_script(b).keys({f9, enter, f3}).type("55");
     },
     [](headless_backend& b) { b.type("3").key(enter); }},
    // The list of help pages to choose from, over the opened harbour and its sites.
    {"file picker",
     [](headless_backend& b) {
         start_script(b).keys({down, down, enter, f9, down, f1, down});
     },
     [](headless_backend& b) { b.key(down); }},
    // The search dialog's list of types in the harbour pane, a type marked.
    {"type list",
     [](headless_backend& b) {
         start_script(b).keys({f4, enter, enter, enter}).type("2000").keys({enter, down, enter});
     },
     [](headless_backend& b) {
         b.keys({down, enter, esc});
     }},
    // The information window as the program starts.
    {"information", [](headless_backend&) {}, [](headless_backend& b) { start_script(b); }},
    // A help page, taller with the rows beyond 25, over the opened harbour and its sites.
    {"help viewer",
     [](headless_backend& b) {
         start_script(b).keys({down, down, enter, f9, down, f1, enter});
     },
     [](headless_backend& b) {
         b.keys({pgdn, down});
     }},
    // The full view of the open harbour's description.
    {"full description",
     [](headless_backend& b) {
         start_script(b).keys({down, down, enter, f9, down, f9, f2});
     },
     [](headless_backend& b) { b.key(down); }},
    // The map of the zoom list, drawn at the scale of the rows it has.
    {"map",
     [](headless_backend& b) {
         start_script(b).keys({down, down, enter, f9, down, f6});
     },
     [](headless_backend& b) { b.key(right); }},
    // The setup's menu and one of its dialogs.
    {"setup menu", [](headless_backend& b) { start_script(b).key(f6); },
     [](headless_backend& b) { b.key(down); }},
    {"setup dialog",
     [](headless_backend& b) {
         start_script(b).keys({f6, down, down, down, enter});
     },
     [](headless_backend& b) { b.key(enter); }},
    // The transfer menu of the open harbour, and its dialog for many records in text.
    {"transfer menu",
     [](headless_backend& b) {
         start_script(b).keys({down, down, enter, f5, f7});
     },
     [](headless_backend& b) { b.key(up); }},
    {"text export",
     [](headless_backend& b) {
         start_script(b).keys({down, down, enter, f5, f7, home, down, down, enter});
     },
     [](headless_backend& b) { b.key(enter); }},
    {"site export",
     [](headless_backend& b) {
         start_script(b).keys({down, down, enter, f5, f7, home, down, down, down, enter});
     },
     [](headless_backend& b) { b.key(enter); }},
    // The print menu of the harbour list.
    {"print menu", [](headless_backend& b) { start_script(b).key(f7); },
     [](headless_backend& b) { b.key(down); }},
};

// A resize while a dialog runs lays the screen out under it at once and draws the dialog on top
// in place: at each size every cell and the cursor are what a start at that size brought to the
// same dialog by the same keys shows; the keys that follow act on the state that was kept.
TEST_F(Resize, ADialogIsLaidOutWithTheScreenAndKeepsItsState) {
    const std::vector<int> sizes = {25, 40, 25, 30};
    for (const dialog_case& c : k_dialogs) {
        SCOPED_TRACE(c.name);
        headless_backend b;
        c.into(b);
        b.capture();
        for (size_t i = 1; i < sizes.size(); ++i)
            b.resize(sizes[i]).capture();
        c.then(b);
        b.capture();
        run(b);
        ASSERT_EQ(b.captures().size(), sizes.size() + 1);
        for (size_t i = 0; i <= sizes.size(); ++i) {
            const int rows = i < sizes.size() ? sizes[i] : sizes.back();
            SCOPED_TRACE(i);
            headless_backend::options o;
            o.rows = rows;
            headless_backend fresh(o);
            c.into(fresh);
            if (i == sizes.size()) c.then(fresh);
            fresh.capture();
            run(fresh);
            ASSERT_EQ(fresh.captures().size(), 1u);
            const virtual_screen& got = b.captures()[i];
            const virtual_screen& want = fresh.captures()[0];
            expect_same_cells(got, want);
            EXPECT_EQ(got.cursor_row, want.cursor_row);
            EXPECT_EQ(got.cursor_col, want.cursor_col);
        }
    }
}

// A click on a dialog is checked where the dialog stands now. Each case is brought to its
// dialog at 25 rows, resized to 40 and given clicks, a capture after each; a start at 40 rows
// given the same keys and clicks shows the same cells after each click. shown is a text on the
// dialog's rows that each capture shows or not.
struct click_case {
    const char* name;
    std::function<void(headless_backend&)> into;
    std::vector<std::pair<int, int>> clicks;
    int shown_row;
    const char* shown;
    std::vector<bool> shown_after;
};

const click_case k_clicks[] = {
    // The record menu's copy to another base, refused with a message for a harbour: the
    // message has moved down, a click where it stood is no answer, one where it stands is.
    {"message",
     [](headless_backend& b) {
         start_script(b).keys({down, down, enter, f5, f7, home, down, enter});
     },
     {{12, 40}, {19, 40}},
     19,
     "Man kan kun exportere",
     {true, false}},
    // The help viewer has grown: a click on a text row below its old bottom closes it, as one
    // on its first row does still (the key bar above it in the windows has moved).
    {"help viewer grown",
     [](headless_backend& b) {
         start_script(b).keys({down, down, enter, f9, down, f1, enter});
     },
     {{22, 73}},
     5,
     "BESKRIVELSES-EDITOREN",
     {false}},
    {"help viewer top",
     [](headless_backend& b) {
         start_script(b).keys({down, down, enter, f9, down, f1, enter});
     },
     {{5, 40}},
     5,
     "BESKRIVELSES-EDITOREN",
     {false}},
};

TEST_F(Resize, AClickFindsTheDialogWhereTheResizeMovedIt) {
    for (const click_case& c : k_clicks) {
        SCOPED_TRACE(c.name);
        headless_backend b;
        c.into(b);
        b.resize(40);
        headless_backend::options o;
        o.rows = 40;
        headless_backend fresh(o);
        c.into(fresh);
        for (const auto& [row, col] : c.clicks) {
            b.click(row, col).capture();
            fresh.click(row, col).capture();
        }
        run(b);
        run(fresh);
        ASSERT_EQ(b.captures().size(), c.clicks.size());
        ASSERT_EQ(fresh.captures().size(), c.clicks.size());
        for (size_t i = 0; i < c.clicks.size(); ++i) {
            SCOPED_TRACE(i);
            const bool shown =
                b.captures()[i].utf8(c.shown_row, 0, 80).find(c.shown) != std::string::npos;
            EXPECT_EQ(shown, c.shown_after[i]) << screen_dump(b.captures()[i]);
            expect_same_cells(b.captures()[i], fresh.captures()[i]);
        }
    }
}

// The status box moves with the middle of the screen, and its turning sign goes on inside it.
TEST_F(Resize, TheStatusBoxFollowsTheMiddleWithItsSign) {
    const auto working = [](headless_backend& b) { start_script(b).call([] { status_box(); }); };
    headless_backend b;
    working(b);
    b.resize(40).advance_ticks(2).capture();
    run(b);
    headless_backend::options o;
    o.rows = 40;
    headless_backend fresh(o);
    working(fresh);
    fresh.advance_ticks(2).capture();
    run(fresh);
    ASSERT_EQ(b.captures().size(), 1u);
    ASSERT_EQ(fresh.captures().size(), 1u);
    EXPECT_EQ(fresh.captures()[0].utf8(19, 34, 8), "Arbejder") << screen_dump(fresh.captures()[0]);
    expect_same_cells(b.captures()[0], fresh.captures()[0]);
}

// The description editor's run keeps the height of the window it edits in: a change while it
// runs waits, and when it has ended what stays open is laid out as a start at the new size lays
// it out. The text-file editor runs the same editor; the question after it finds the editor's
// window grown with the screen.
struct held_case {
    const char* name;
    std::function<void(headless_backend&)> into;
    std::function<void(headless_backend&)> end;
};

const held_case k_held[] = {
    {"description",
     [](headless_backend& b) {
         start_script(b).keys({down, down, enter, f5, f5});
         for (int field = 0; field < 7; ++field)
             b.key(enter);
     },
     [](headless_backend& b) { b.type("Ny").key(f10); }},
    {"text file",
     [](headless_backend& b) {
         start_script(b).keys({down, down, enter, f5, f8, enter}).type("tur").key(enter);
     },
     [](headless_backend& b) { b.type("Hej").key(f10); }},
};

TEST_F(Resize, AnEditorRunWaitsForItsEndAndWhatStaysOpenFollows) {
    for (const held_case& c : k_held) {
        SCOPED_TRACE(c.name);
        headless_backend::options o;
        o.rows = 30;
        headless_backend b(o);
        c.into(b);
        b.resize(40).capture();
        c.end(b);
        b.capture();
        run(b);
        o.rows = 40;
        headless_backend fresh(o);
        c.into(fresh);
        c.end(fresh);
        fresh.capture();
        run(fresh);
        ASSERT_EQ(b.captures().size(), 2u);
        ASSERT_EQ(fresh.captures().size(), 1u);
        const virtual_screen& editing = b.captures()[0];
        EXPECT_EQ(editing.rows, 30);
        EXPECT_EQ(editing.utf8(29, 16, 7), "3BlokOn") << screen_dump(editing);
        expect_same_cells(b.captures()[1], fresh.captures()[0]);
    }
}

// What the kept state shows: the field's text goes on from what was typed before the resizes,
// and the key bar of the menu under the form is on the bottom row.
TEST_F(Resize, TheFieldBeingEditedGoesOnAfterAResize) {
    headless_backend b;
    k_dialogs[0].into(b);
    b.resize(40).type("R").capture();
    run(b);
    ASSERT_EQ(b.captures().size(), 1u);
    const virtual_screen& editing = b.captures()[0];
    EXPECT_EQ(editing.rows, 40);
    // The first key typed into a field replaces its text.
    EXPECT_EQ(editing.utf8(k_list_top + 1, k_harbour_col + 1, 11), "Navn..: QR ")
        << screen_dump(editing);
    EXPECT_EQ(editing.utf8(39, 0, 15), "1Hjælp  2Ret   ") << screen_dump(editing);
}

}  // namespace

}  // namespace marlune
