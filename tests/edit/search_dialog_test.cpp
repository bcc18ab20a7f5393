/*
 * Drives the search dialog and its mark rows with key scripts and checks the values handed back,
 * the last key and the drawn screen. A case sets the settings, queues its keys, opens the pane and
 * then calls the dialog, which reads the script until it ends. The dialog walks from latitude to
 * longitude, text and distance, then down the list of types, and turns the chosen types into one
 * string of two-character codes. The settings supply the marks that the list starts with and the
 * unit of the distance, and they must come out unchanged.
 */
#include "edit/search_dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/field_editor.h"
#include "edit/mark_row.h"
#include "screen/cp865.h"
#include "screen/keys.h"
#include "tables/type_codes.h"
#include "tests/ui_support/screen_fixture.h"

namespace marlune {

namespace {

using namespace key;

// A key script: plain text is typed character by character, the rest are key words.
struct step {
    // A word of 0 marks a text step. The constructors are implicit so that a case can mix strings
    // and key constants in one list.
    std::string typed;
    uint16_t word = 0;
    step(const char* text) : typed(text) {}
    step(uint16_t w) : word(w) {}
};

void script(headless_backend& b, const std::vector<step>& steps) {
    for (const step& s : steps) {
        if (s.word)
            b.key(s.word);
        else
            b.type(s.typed);
    }
}

// The harbour pane of the main screen: 38 x 13 inside a border, interior from screen row 4,
// column 1.
constexpr int k_top = 4;
constexpr int k_left = 1;
// The border takes screen row 3 and column 0, which is why the interior begins at k_top and
// k_left.
window* open_pane() {
    return wn_open(0, 3, 0, 38, 13, program().attr_text, program().attr_dim, 0, 0, 0);
}

// The starting values are 55 N, 12:15 E and one nautical mile. The codes start as "stale" to prove
// that the dialog replaces them on every way out tested here, Esc and an empty choice included.
struct dialog_values {
    double latitude = 8730;
    double longitude = 735;
    std::string distance = "1852";
    std::string text;
    std::string codes = "stale";
};

struct dialog_case {
    const char* name;
    int kind;
    bool metres;
    std::vector<step> keys;
    // Expected afterwards.
    double latitude;
    std::string distance;
    std::string text;
    std::string codes;
    uint16_t last_key;
    // Cases that end the dialog early must set this to false, since the check compares it with
    // script_done() in both directions.
    bool all_read = true;  // false: keys are left unread when the dialog ends
};

// Every site type chosen at the start but Naturdyk (d1); the harbour type Havn/? (h1).
void choose_from_settings() {
    settings().site_types = {1, 1, 1, 0, 1, 1, 1, 1};
    settings().harbour_types = {1, 0, 0, 0, 0, 0};
    settings().info_types = {};
}

// Four Enters lead from the latitude to the first type row, and Up on the latitude jumps to the
// distance. In the toggle case three Downs reach d1, Enter marks it and steps to b1, three more
// Downs reach a1, and the last Enter unmarks a1 and ends: v1v2v3d1b1f1s1. In the harbour case
// Enter removes h1, the next adds h2, two Downs reach s2 and Enter adds it; Down on the sixth and
// last row then ends the dialog. F10 is expected to leave esc as the last key.
TEST(SearchDialog, TheFieldWalkAndItsEdges) {
    const std::string all_but_d1 = "v1v2v3b1f1s1a1";
    const dialog_case cases[] = {
        {"Up on the latitude goes to the distance",
         search_sites,
         true,
         {up, "5000", enter, esc},
         8730,
         "5000",
         "",
         all_but_d1,
         esc},
        {"Up on the first type row goes back to the distance",
         search_sites,
         true,
         {enter, enter, enter, enter, up, "300", enter, esc},
         8730,
         "300",
         "",
         all_but_d1,
         esc},
        {"Up inside the list moves up a row",
         search_sites,
         true,
         {enter, enter, enter, enter, down, up, enter, esc},
         8730,
         "1852",
         "",
         "v2v3b1f1s1a1",
         esc},
        {"Enter toggles and moves down; Enter on the last row ends the dialog",
         search_sites,
         true,
         {enter, enter, enter, enter, down, down, down, enter, down, down, down, enter},
         8730,
         "1852",
         "",
         "v1v2v3d1b1f1s1",
         enter},
        {"Esc in the distance keeps the earlier edits and the old distance",
         search_sites,
         true,
         {"56:00,00", enter, enter, "vrag", enter, "9999", esc},
         8760,
         "1852",
         "vrag",
         all_but_d1,
         esc},
        {"Esc in the latitude ends at once",
         search_sites,
         true,
         {"10:00,00", esc, "kalk"},
         8730,
         "1852",
         "",
         all_but_d1,
         esc,
         false},
        {"F10 in the text field keeps the text",
         search_sites,
         true,
         {enter, enter, "kalk", f10},
         8730,
         "1852",
         "kalk",
         all_but_d1,
         esc},
        {"the text is at most nine characters",
         search_sites,
         true,
         {enter, enter, "abcdefghijk", f10},
         8730,
         "1852",
         "abcdefghi",
         all_but_d1,
         esc},
        {"no type chosen gives the empty code text",
         search_sites,
         true,
         {enter, enter, enter, enter, enter, enter, enter, down, enter, enter, enter, enter},
         8730,
         "1852",
         "",
         "",
         enter},
        {"Havn/Slæb and Land/Kort chosen give h2s2",
         search_harbours,
         true,
         {enter, enter, enter, enter, enter, enter, down, down, enter, down},
         8730,
         "1852",
         "",
         "h2s2",
         down},
        {"nautical miles typed become metres",
         search_info,
         false,
         {up, "2", enter, esc},
         8730,
         "3704",
         "",
         "",
         esc},
        {"a distance passed over in miles stays",
         search_info,
         false,
         {up, enter, esc},
         8730,
         "1852",
         "",
         "",
         esc},
    };
    for (const dialog_case& c : cases) {
        SCOPED_TRACE(c.name);
        screen_session session;
        choose_from_settings();
        settings().distance_in_metres = c.metres ? 1 : 0;
        script(session.backend, c.keys);
        window* w = open_pane();
        dialog_values v;
        // This must be a copy taken before the call. A reference would compare the settings with
        // themselves and miss a dialog that toggles their flags directly.
        const auto site_flags = settings().site_types;
        search_dialog(w, v.latitude, v.longitude, v.distance, v.text, v.codes, c.kind);
        EXPECT_DOUBLE_EQ(v.latitude, c.latitude);
        // No case types a longitude, so the walk through that field must leave it at its start
        // value.
        EXPECT_DOUBLE_EQ(v.longitude, 735);
        EXPECT_EQ(v.distance, c.distance);
        EXPECT_EQ(v.text, c.text);
        EXPECT_EQ(v.codes, c.codes);
        EXPECT_EQ(editor().last_key, c.last_key);
        EXPECT_EQ(settings().site_types, site_flags) << "the settings keep their flags";
        EXPECT_EQ(wn_open_count(), 1) << "only the caller's window is open";
        // Unread keys are the proof that Esc in the latitude ended the dialog at once; elsewhere
        // an emptied script shows that it did not end too soon.
        EXPECT_EQ(session.backend.script_done(), c.all_read);
    }
}

// The picture is taken while the dialog waits for its first key, so nothing has been edited yet
// and the latitude is the active field.
TEST(SearchDialog, DrawsItsRowsInTheWindow) {
    screen_session session;
    choose_from_settings();
    settings().distance_in_metres = 1;
    session.backend.capture().key(esc);
    window* w = open_pane();
    dialog_values v;
    v.latitude = 8730.5;
    v.longitude = 21540;  // 1 W
    v.text = "vrag";
    search_dialog(w, v.latitude, v.longitude, v.distance, v.text, v.codes, search_sites);
    ASSERT_EQ(session.backend.captures().size(), 1u);
    const virtual_screen& s = session.backend.captures()[0];
    EXPECT_EQ(row_text(s, 3, 0, 40), "╔════════ Søg efter Dykke sted ════════╗") << screen_dump(s);
    EXPECT_EQ(s.at(3, 0).attr, program().attr_text);
    // The latitude is being edited (left-aligned), the longitude shown right-aligned.
    EXPECT_EQ(row_text(s, k_top + 1, k_left, 38), " LAT.: N 55:30,50   LON.: W   1:00,00 ")
        << screen_dump(s);
    EXPECT_EQ(row_text(s, k_top + 3, k_left, 38), " Tekst.:      vrag  Afstd.:    1852 m.");
    EXPECT_EQ(row_text(s, k_top + 4, k_left + 1, 7), "Søg på:");
    // Type rows start at interior row 5, so the fourth type, Naturdyk, is on row 8 and the eighth,
    // Andet, is on row 12, the last of the 13 interior rows. A further row would not fit.
    EXPECT_EQ(row_text(s, k_top + 5, k_left + 5, 20), " √ Sikker pos.      ");
    EXPECT_EQ(row_text(s, k_top + 8, k_left + 5, 20), "   Naturdyk         ");
    EXPECT_EQ(row_text(s, k_top + 12, k_left + 5, 20), " √ Andet            ");
    // Field values and type rows in the frame attribute, labels in the window's.
    EXPECT_EQ(s.at(k_top + 3, k_left + 9).attr, program().attr_frame);
    EXPECT_EQ(s.at(k_top + 3, k_left + 36).attr, program().attr_text);
    EXPECT_EQ(s.at(k_top + 12, k_left + 6).attr, program().attr_frame);
    EXPECT_EQ(s.at(k_top + 1, k_left).attr, program().attr_text);
}

// An empty type_rows means that the list is not checked for that case. Blank strings at its end
// check that nothing is drawn below a shorter list, as with the six harbour types.
struct look_case {
    const char* name;
    int kind;
    bool metres;
    std::string distance;
    std::string title_row;  // the window's top border
    std::string distance_shown;
    std::vector<std::string> type_rows;
};

// The distance with its unit takes the ten columns from 28 to 37. The largest one, 2000160 / 1852
// = 1080,00 nm, fills them completely.
TEST(SearchDialog, TitlesUnitsAndTypeListsPerKind) {
    const look_case cases[] = {
        {"harbours",
         search_harbours,
         true,
         "1852",
         "╔═══════════ Søg efter Havn ═══════════╗",
         "   1852 m.",
         {" √ Havn/?    ", "   Havn/Slæb ", "   Havn/Alm. ", "   Havn/Små  ", "   Land/Kort ",
          "   By u.Havn ", "             ", "             "}},
        {"information in nautical miles",
         search_info,
         false,
         "1852",
         "╔═══════════ Søg efter Info ═══════════╗",
         "   1,00 nm",
         {"   Klub      ", "   DykCenter ", "   Luft      ", "   Kutter    ", "   Spisested ",
          "   Overnatn. ", "   Rejse-B.  ", "   Andet     "}},
        {"a large distance in miles",
         search_info,
         false,
         "2000160",
         "╔═══════════ Søg efter Info ═══════════╗",
         "1080,00 nm",
         {}},
        {"sites without re-titling keep the window's look",
         search_sites_plain,
         true,
         "500",
         "┌──────────────────────────────────────┐",
         "    500 m.",
         {}},
    };
    for (const look_case& c : cases) {
        SCOPED_TRACE(c.name);
        screen_session session;
        choose_from_settings();
        settings().distance_in_metres = c.metres ? 1 : 0;
        session.backend.capture().key(esc);
        window* w = wn_open(0, 3, 0, 38, 13, program().attr_text, program().attr_text, 0, 0, 0);
        // The single border is drawn first so that the two outcomes can be told apart: the titled
        // kinds replace it with a double one, while search_sites_plain must leave it standing.
        wn_dborder(w, k_single_border);
        dialog_values v;
        v.distance = c.distance;
        search_dialog(w, v.latitude, v.longitude, v.distance, v.text, v.codes, c.kind);
        // at(0) throws when no picture was taken, so a dialog that never waits for a key fails the
        // test instead of reading past the list.
        const virtual_screen& s = session.backend.captures().at(0);
        EXPECT_EQ(row_text(s, 3, 0, 40), c.title_row) << screen_dump(s);
        EXPECT_EQ(row_text(s, k_top + 3, k_left + 28, 10), c.distance_shown) << screen_dump(s);
        for (size_t i = 0; i < c.type_rows.size(); ++i)
            EXPECT_EQ(row_text(s, k_top + 5 + static_cast<int>(i), k_left + 5, 13), c.type_rows[i])
                << "row " << i;
        EXPECT_EQ(v.distance, c.distance) << "Esc leaves the distance as it was";
    }
}

struct mark_case {
    const char* name;
    int flag;
    uint16_t key;
    int result;
    const char* cell;  // what stands at the row's mark column afterwards
};

// mark_row handles a single key: Enter returns the opposite flag and redraws the mark, other keys
// return the flag as it came. The key is left in last_key for the caller to act on.
TEST(MarkRow, EnterTogglesTheMarkOtherKeysLeaveIt) {
    const mark_case cases[] = {
        {"Enter chooses", 0, enter, 1, "√"},
        {"Enter unchooses", 1, enter, 0, " "},
        {"Down leaves a chosen row", 1, down, 1, "x"},
        {"Esc leaves an unchosen row", 0, esc, 0, "x"},
        {"a letter leaves it", 0, 0x1E61, 0, "x"},
    };
    for (const mark_case& c : cases) {
        SCOPED_TRACE(c.name);
        screen_session session;
        session.backend.key(c.key);
        window* w = open_pane();
        // The x is neither of the marks the function draws, so finding it afterwards proves that
        // the cell was not touched, even where a redraw would show the same flag.
        wn_putc(w, 2, 6, 'x');
        EXPECT_EQ(mark_row(w, 2, 6, c.flag, program().attr_frame), c.result);
        EXPECT_EQ(editor().last_key, c.key);
        // No capture is queued here, so the cell is read from the live screen after the call.
        EXPECT_EQ(row_text(k_top + 2, k_left + 6, 1), c.cell);
        if (c.key == enter) {
            EXPECT_EQ(video().at(k_top + 2, k_left + 6).attr, program().attr_frame);
        }
    }
}

}  // namespace

}  // namespace marlune
