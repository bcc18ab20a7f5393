/*
 * Drives edit_field with scripted keys on a simulated screen and checks the text, the key that
 * ended the edit, the final column and the bells. Keys are queued in a screen_session before the
 * call, since edit_field reads them until one of them ends the edit. Settings go in and results
 * come out partly through the shared editor() state, so tests set its fields before the call and
 * read them after it. Two tables run through run_field; the remaining tests call edit_field
 * directly, to look at screen cells, position letters and block mode.
 */
#include "edit/field_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/cp865.h"
#include "screen/keys.h"
#include "tests/ui_support/screen_fixture.h"

namespace marlune {

namespace {

// A key script: plain text is typed character by character, the rest are key words.
struct step {
    // Non-empty for a typing step. An empty string marks the step as a key word, so step("") would
    // send the key 0 and not type nothing.
    std::string typed;
    uint16_t word = 0;
    step(const char* text) : typed(text) {}
    step(uint16_t w) : word(w) {}
};

// One row of a table, filled by position, so the order of the fields here must match every row.
struct field_case {
    const char* name;
    // One of the FIELD_ modes. The same key can act differently in each: Ctrl-Y empties a
    // FIELD_PLAIN field, but ends the edit of a FIELD_LINE with the text unchanged.
    int mode;
    const char* initial;
    int length;
    // Cursor column in the field before the first key, counted from 0. It may lie behind the text.
    int start;
    bool insert;
    // The last step must end the edit, as Enter, Esc or Down does.
    std::vector<step> keys;
    std::string expected;
    // The key reported, which is not always the key pressed: F10 is reported as Esc but keeps the
    // typed text, where a real Esc brings the old text back.
    uint16_t last_key;
    int last_col;
    int bells;
};

// The line cases that start at column 39 depend on this width, 39 being the last column when
// counted from 0. Typing "q" there ends the edit as Right with column 40, while a bare Right ends
// it with the column still 39.
constexpr int k_window_width = 40;

// Holds copies, so a case can be compared after its session has ended.
struct field_result {
    std::string text;
    uint16_t last_key;
    int last_col;
    int bells;
};

// Plays one case in a session of its own, so keys and bells of one case don't reach the next.
field_result run_field(const field_case& c) {
    screen_session session;
    for (const step& s : c.keys) {
        if (s.typed.empty())
            session.backend.key(s.word);
        else
            session.backend.type(s.typed);
    }
    // Set for each case, so that none depends on the mode an earlier one left in editor().
    editor().insert_mode = c.insert ? 1 : 0;
    window* w = wn_open(0, 5, 5, k_window_width, 3, 0x1F, 0x1F, 0, 0, 0);
    // The field works in CP865, one byte to a character, so lengths and columns count characters:
    // "Øst" ends at column 3 though it is four bytes in UTF-8.
    std::string buffer = utf8_to_cp865(c.initial);
    // Room for the longest field and its end, since the edit can make the text longer than the
    // initial one. The margin bell case grows from nothing to 72 characters.
    buffer.resize(k_max_field + 1, '\0');
    edit_field(w, 1, 2, c.start, c.length, 0x30, 0, k_fill_char, buffer.data(), c.mode);
    return {cp865_to_utf8(buffer.c_str()), editor().last_key, editor().last_col,
            session.backend.bells()};
}

// In insert mode a character typed as the first key replaces the whole content, and a movement
// before it turns that off: "Strandvej" becomes "X" after X, but "SXtrandvej" after Right and X.
// FIELD_LINE has no such replacing, so "x" before "abc" gives "xabc".
TEST(EditField, KeySequences) {
    using namespace key;
    // Some rows worked out: a full field of 9 refuses X and Y with a bell each, so the column
    // stays at 1. Starting at column 70 of an empty field, "ab" moves the cursor to 72, rings once
    // and leaves 70 blanks before the letters. In FIELD_LINE six Rights over "abc" keep three
    // blanks, whereas a plain field of blanks alone comes back empty.
    const field_case cases[] = {
        // Insert mode: the first character types over the old content.
        {"type-over replaces",
         FIELD_PLAIN,
         "Strandvej",
         9,
         0,
         true,
         {"X", enter},
         "X",
         enter,
         1,
         0},
        {"movement first then insert",
         FIELD_PLAIN,
         "Strandvej",
         12,
         0,
         true,
         {right, "X", enter},
         "SXtrandvej",
         enter,
         2,
         0},
        {"full field refuses with a bell",
         FIELD_PLAIN,
         "Strandvej",
         9,
         0,
         true,
         {right, "X", "Y", enter},
         "Strandvej",
         enter,
         1,
         2},
        {"margin bell at column 72",
         FIELD_PLAIN,
         "",
         80,
         70,
         true,
         {"ab", enter},
         std::string(70, ' ') + "ab",
         enter,
         72,
         1},
        {"backspace pulls the rest left",
         FIELD_PLAIN,
         "abcd",
         9,
         0,
         true,
         {right, right, backspace, enter},
         "acd",
         enter,
         1,
         0},
        {"del deletes under the cursor",
         FIELD_PLAIN,
         "abcd",
         9,
         0,
         true,
         {right, del, enter},
         "acd",
         enter,
         1,
         0},
        {"ctrl-y clears",
         FIELD_PLAIN,
         "abcd",
         9,
         0,
         true,
         {right, ctrl_y, "z", enter},
         "z",
         enter,
         1,
         0},
        {"end goes behind the text",
         FIELD_PLAIN,
         "abc",
         9,
         0,
         true,
         {end, "d", enter},
         "abcd",
         enter,
         4,
         0},
        {"control characters and line drawing refused",
         FIELD_PLAIN,
         "ab",
         9,
         0,
         true,
         {end, uint16_t(0x00B3), uint16_t(0x1E01), enter},
         "ab",
         enter,
         2,
         2},
        {"Danish letters accepted",
         FIELD_PLAIN,
         "",
         9,
         0,
         true,
         {"Øst", enter},
         "Øst",
         enter,
         3,
         0},
        // Overwrite mode.
        {"overwrite on the last position",
         FIELD_PLAIN,
         "Strandvej",
         9,
         8,
         false,
         {"Z", enter},
         "StrandveZ",
         enter,
         8,
         0},
        {"overwrite backspace blanks",
         FIELD_PLAIN,
         "abc",
         9,
         2,
         false,
         {backspace, enter},
         "a c",
         enter,
         1,
         0},
        {"ins switches to overwrite",
         FIELD_PLAIN,
         "abc",
         9,
         0,
         true,
         {right, ins, "X", enter},
         "aXc",
         enter,
         2,
         0},
        // Ending keys.
        {"esc leaves the text", FIELD_PLAIN, "abc", 9, 0, true, {"xyz", esc}, "abc", esc, 3, 0},
        {"F10 accepts and reports Esc",
         FIELD_PLAIN,
         "abc",
         9,
         0,
         true,
         {"xyz", f10},
         "xyz",
         esc,
         3,
         0},
        {"up accepts", FIELD_PLAIN, "abc", 9, 0, true, {up}, "abc", up, 0, 0},
        {"F5 ignored in a form",
         FIELD_PLAIN,
         "abc",
         9,
         0,
         true,
         {f5, tab, down},
         "abc",
         down,
         0,
         0},
        {"all blank gives the empty text",
         FIELD_PLAIN,
         "   ",
         9,
         0,
         true,
         {enter},
         "",
         enter,
         0,
         0},
        {"long text is cut to the field",
         FIELD_PLAIN,
         "abcdefghijk",
         5,
         0,
         true,
         {enter},
         "abcde",
         enter,
         0,
         0},
        // File names.
        {"file name refuses a hyphen",
         FIELD_FILENAME,
         "",
         8,
         0,
         true,
         {"A-1", enter},
         "A1",
         enter,
         2,
         1},
        {"file name overwrite refuses with a bell",
         FIELD_FILENAME,
         "",
         8,
         0,
         false,
         {"B.", enter},
         "B",
         enter,
         1,
         1},
        // Description lines.
        {"line: backspace at column 0 is Left",
         FIELD_LINE,
         "abc",
         30,
         0,
         true,
         {backspace},
         "abc",
         left,
         0,
         0},
        {"line: del behind the text", FIELD_LINE, "abc", 30, 3, true, {del}, "abc", del, 3, 0},
        {"line: blanks up to the cursor kept",
         FIELD_LINE,
         "abc",
         30,
         0,
         true,
         {right, right, right, right, right, right, enter},
         "abc   ",
         enter,
         6,
         0},
        {"line: ctrl-y reported", FIELD_LINE, "abc", 30, 1, true, {ctrl_y}, "abc", 0x0019, 1, 0},
        {"line: home ends the edit", FIELD_LINE, "abc", 30, 2, true, {home}, "abc", home, 2, 0},
        {"line: F3 ends the edit", FIELD_LINE, "abc", 30, 2, true, {"d", f3}, "abdc", f3, 3, 0},
        {"line: no type-over", FIELD_LINE, "abc", 30, 0, true, {"x", enter}, "xabc", enter, 1, 0},
        {"line: typing into the last window column is Right",
         FIELD_LINE,
         "",
         40,
         39,
         true,
         {"q"},
         std::string(39, ' ') + "q",
         right,
         40,
         0},
        {"line: right at the window edge keeps the blanks",
         FIELD_LINE,
         "",
         40,
         39,
         true,
         {right},
         std::string(39, ' '),
         right,
         39,
         0},
    };
    for (const auto& c : cases) {
        field_result r = run_field(c);
        EXPECT_EQ(r.text, c.expected) << c.name;
        EXPECT_EQ(r.last_key, c.last_key) << c.name;
        EXPECT_EQ(r.last_col, c.last_col) << c.name;
        EXPECT_EQ(r.bells, c.bells) << c.name;
    }
}

// Del on the last character of the field, the field full or not, and in
// either typing mode, deletes that character.
TEST(EditField, DelOnTheLastCharacterOfTheFieldDeletesIt) {
    using namespace key;
    // With length 4 and the cursor on column 3 there is no character behind to pull left, so the
    // deletion must shorten the text. In the last row Right and Del give "abc", then Left and Del
    // take the "c" and leave "ab" at column 2.
    const field_case cases[] = {
        {"full field, insert", FIELD_PLAIN, "abcd", 4, 3, true, {del, enter}, "abc", enter, 3, 0},
        {"full field, overwrite",
         FIELD_PLAIN,
         "abcd",
         4,
         3,
         false,
         {del, enter},
         "abc",
         enter,
         3,
         0},
        {"full line", FIELD_LINE, "abcd", 4, 3, true, {del, enter}, "abc", enter, 3, 0},
        {"last of the text", FIELD_PLAIN, "abcd", 9, 3, true, {del, enter}, "abc", enter, 3, 0},
        {"twice from the end",
         FIELD_PLAIN,
         "abcd",
         4,
         2,
         true,
         {right, del, left, del, enter},
         "ab",
         enter,
         2,
         0},
    };
    for (const auto& c : cases) {
        field_result r = run_field(c);
        EXPECT_EQ(r.text, c.expected) << c.name;
        EXPECT_EQ(r.last_key, c.last_key) << c.name;
        EXPECT_EQ(r.last_col, c.last_col) << c.name;
    }
}

TEST(EditField, FinalDisplayPadsTheFieldInTheWindowAttribute) {
    screen_session session;
    session.backend.type("ab").key(key::enter);
    window* w = wn_open(0, 5, 5, 40, 3, 0x1F, 0x1F, 0, 0, 0);
    char text[10] = "Strandvej";
    edit_field(w, 1, 2, 0, 9, 0x30, 0, ' ', text, FIELD_PLAIN);
    // The window's corner at 5,5, its one-cell border and the field at row 1, column 2 put the
    // first cell at row 7, column 8. Nine cells end at column 16, and the old "Strandvej" must not
    // show behind "ab".
    EXPECT_EQ(row_text(7, 8, 9), "ab       ");
    EXPECT_EQ(video().at(7, 8).attr, 0x1F);
    EXPECT_EQ(video().at(7, 16).attr, 0x1F);
    EXPECT_FALSE(video().cursor_visible());
}

TEST(EditField, PositionLettersSwitchWithF3AndF4) {
    screen_session session;
    // The captures are queued among the keys, so each shows the screen after the keys before it:
    // first after one F3, then after F4 and a second F3.
    session.backend.key(key::f3).capture().key(key::f4).key(key::f3).capture().key(key::enter);
    window* w = wn_open(0, 5, 5, 40, 3, 0x1F, 0x1F, 0, 0, 0);
    editor().hemisphere_ns = 'N';
    editor().hemisphere_ew = 0;
    char text[10] = "55:30,50";
    edit_field(w, 1, 9, 0, 9, 0x30, 0, ' ', text, FIELD_POSITION);
    ASSERT_EQ(session.backend.captures().size(), 2u);
    // The field starts at screen column 15 (5 + 1 + 9), and its letter stands two cells before it.
    EXPECT_EQ(row_text(session.backend.captures()[0], 7, 13, 1), "S");
    EXPECT_EQ(row_text(session.backend.captures()[1], 7, 13, 1), "N");
    EXPECT_EQ(editor().hemisphere_ns, 'N');
    // F4 leaves a letter of 0 at 0.
    EXPECT_EQ(editor().hemisphere_ew, 0);
    EXPECT_EQ(editor().last_key, key::enter);
    EXPECT_STREQ(text, "55:30,50");
}

TEST(EditField, PositionLetterKeysKeepTypeOver) {
    screen_session session;
    session.backend.key(key::f3).type("12").key(key::enter);
    window* w = wn_open(0, 5, 5, 40, 3, 0x1F, 0x1F, 0, 0, 0);
    editor().hemisphere_ns = 'S';
    char text[10] = "55:30,50";
    edit_field(w, 1, 9, 0, 9, 0x30, 0, ' ', text, FIELD_POSITION);
    // F3 does not count as a first movement, so "12" still replaces everything. Inserted it would
    // give "1255:30,5" at most, and overwritten "12:30,50".
    EXPECT_STREQ(text, "12");
    EXPECT_EQ(editor().hemisphere_ns, 'N');
}

TEST(EditField, BlockModeTypesNothing) {
    screen_session session;
    session.backend.type("x");
    window* w = wn_open(0, 5, 5, 40, 3, 0x1F, 0x1F, 0, 0, 0);
    editor().block_mode = 1;
    char line[31] = "abc";
    edit_field(w, 1, 0, 1, 30, 0x30, 0x30, ' ', line, FIELD_LINE);
    EXPECT_STREQ(line, "abc");
    // In a line the character ends the edit and is handed back as the last key. Only its low byte,
    // the character, is compared.
    EXPECT_EQ(editor().last_key & 0xFF, 'x');

    // Block mode is still on, but a plain field does not end on a character: "y" is passed over
    // and Down ends the edit.
    session.backend.type("y").key(key::down);
    char plain[10] = "abc";
    edit_field(w, 1, 0, 0, 9, 0x30, 0, ' ', plain, FIELD_PLAIN);
    EXPECT_STREQ(plain, "abc");
    EXPECT_EQ(editor().last_key, key::down);
}

}  // namespace

}  // namespace marlune
