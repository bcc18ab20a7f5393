/*
 * Plays keys and mouse clicks into the type picker and checks the caption it writes into the
 * caller's field, along with its drawing and its choice of starting row. Cases are written in
 * UTF-8, while the field holds code page 865, so the helper converts on the way in and back again
 * on the way out. The input is queued before the picker is called, and an emptied script together
 * with a window count of 0 shows that it ended at the expected step and cleaned up after itself.
 */
#include "edit/type_picker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "screen/cp865.h"
#include "screen/keys.h"
#include "tables/type_codes.h"
#include "tests/ui_support/screen_fixture.h"

namespace marlune {

namespace {

using namespace key;

// A key, or a click on the picker's row of entry n (click_entry(n)).
struct input {
    uint16_t word = 0;
    // An entry of 0 or more makes this a click and word is then ignored; -1 makes it a key.
    int clicked_entry = -1;
    input(uint16_t w) : word(w) {}
    static input click_entry(int n) {
        input i(0);
        i.clicked_entry = n;
        return i;
    }
};

struct picker_case {
    const char* name;
    int kind;
    const char* field;  // UTF-8
    std::vector<input> keys;
    const char* chosen;  // UTF-8
};

// The picker's outer top-left corners by kind (interior one row and column in).
constexpr int k_top = 9;
// Indexed directly by the kind, so a kind passed to pick() must be 0, 1 or 2.
const int k_left[] = {8, 46, 46};

// Returns the field's caption after the picker has ended. The case's chosen text is not looked at
// here; comparing is left to the caller.
std::string pick(const picker_case& c, screen_session& session) {
    program().mouse_present = 1;
    for (const input& i : c.keys) {
        if (i.clicked_entry >= 0)
            session.backend.click(k_top + 1 + i.clicked_entry, k_left[c.kind] + 3);
        else
            session.backend.key(i.word);
    }
    char field[15] = {};
    std::snprintf(field, sizeof field, "%s", utf8_to_cp865(c.field).c_str());
    // A known value is planted first, because the picker reads keys of its own and must not leave
    // its Enter behind for the form that called it.
    editor().last_key = up;
    pick_type(field, sizeof field, c.kind);
    EXPECT_EQ(editor().last_key, up) << "the form's last key stays";
    return cp865_to_utf8(field);
}

// A new harbour starts on entry 2, so in the Esc case both Escs are passed over, Down moves to
// entry 3 and Enter takes Havn/Små. Clicking another row only moves the bar and needs Enter after
// it, while clicking the current row takes it at once.
TEST(PickType, KeysChooseAndOnlyEnterEnds) {
    const picker_case cases[] = {
        {"new harbour starts on Havn/Alm.", type_harbour, "", {enter}, "Havn/Alm."},
        {"new site starts on Usikker pos.", type_site, "", {enter}, "Usikker pos."},
        {"new information starts on Klub", type_info, "", {enter}, "Klub"},
        {"Up on Klub wraps to Andet", type_info, "", {up, enter}, "Andet"},
        {"Down on By u.Havn wraps to Havn/?", type_harbour, "By u.Havn", {down, enter}, "Havn/?"},
        {"the field's caption is the start", type_site, "Naturdyk", {down, enter}, "Bjærget vrag"},
        {"Esc leaves the picker open", type_harbour, "", {esc, down, esc, enter}, "Havn/Små"},
        {"Home and End", type_site, "Naturdyk", {home, enter}, "Sikker pos."},
        {"End", type_harbour, "Havn/?", {end, enter}, "By u.Havn"},
        {"letters do nothing", type_info, "Luft", {0x1E61, enter}, "Luft"},
        {"an unknown caption starts on the default", type_harbour, "Xyz", {enter}, "Havn/Alm."},
        {"a click chooses the row", type_harbour, "", {input::click_entry(4), enter}, "Land/Kort"},
        {"a click on the current row takes it", type_info, "", {input::click_entry(0)}, "Klub"},
    };
    for (const picker_case& c : cases) {
        SCOPED_TRACE(c.name);
        screen_session session;
        EXPECT_EQ(pick(c, session), c.chosen);
        EXPECT_TRUE(session.backend.script_done());
        EXPECT_EQ(wn_open_count(), 0) << "the window is closed";
    }
}

// A click reaches every entry down to the last row of the picker.
TEST(PickType, AClickOnTheLastRowChoosesTheLastEntry) {
    for (int kind : {type_harbour, type_info, type_site}) {
        SCOPED_TRACE(kind);
        const int count = type_count(kind);
        const std::string first = cp865_to_utf8(type_table_of(kind)[0].caption);
        const std::string last = cp865_to_utf8(type_table_of(kind)[count - 1].caption);
        // The field starts with the first caption so that the last row is not the current one.
        // Otherwise the click would already end the picker and the Enter would stay unread.
        screen_session session;
        EXPECT_EQ(
            pick({"last row", kind, first.c_str(), {input::click_entry(count - 1), enter}, ""},
                 session),
            last);
    }
}

TEST(PickType, WindowTitleRowsAndHighlight) {
    screen_session session;
    // Two pictures are taken, one before and one after Down, to compare where the bar stands.
    session.backend.capture().key(down).capture().key(enter);
    char field[10] = {};
    pick_type(field, sizeof field, type_harbour);
    ASSERT_EQ(session.backend.captures().size(), 2u);
    const virtual_screen& first = session.backend.captures()[0];
    EXPECT_EQ(row_text(first, k_top, 14, 4), "Havn") << screen_dump(first);
    const char* rows[] = {" Havn/?     ", " Havn/Slæb  ", " Havn/Alm.  ",
                          " Havn/Små   ", " Land/Kort  ", " By u.Havn  "};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(row_text(first, k_top + 1 + i, 10, 12), rows[i]);
        // An empty harbour field starts on entry 2, so that row alone has the bar's attribute.
        const int expected_attr = i == 2 ? program().attr_bar : program().attr_alert;
        EXPECT_EQ(first.at(k_top + 1 + i, 10).attr, expected_attr) << "row " << i;
    }
    const virtual_screen& moved = session.backend.captures()[1];
    // Entry n is drawn on row k_top + 1 + n. Down takes the bar from entry 2 on k_top + 3 to entry
    // 3 on k_top + 4, and the row it left must get its normal attribute back.
    EXPECT_EQ(moved.at(k_top + 3, 10).attr, program().attr_alert);
    EXPECT_EQ(moved.at(k_top + 4, 10).attr, program().attr_bar);
    // The field receives code page 865, where 0x86 is the letter å.
    EXPECT_STREQ(field, "Havn/Sm\x86");
}

// The result is the caption's index in the table of the given kind. An empty or unknown caption
// gives that kind's default, so Andet is 7 among the sites but falls back to 2 among the harbours.
TEST(PickType, FirstEntryOfAField) {
    EXPECT_EQ(first_type_entry("", type_site), 2);
    EXPECT_EQ(first_type_entry("Andet", type_site), 7);
    EXPECT_EQ(first_type_entry("Andet", type_harbour), 2);  // not a harbour caption
    EXPECT_EQ(first_type_entry("Rejse-B.", type_info), 6);
}

}  // namespace

}  // namespace marlune
