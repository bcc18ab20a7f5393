/*
 * Drives text_window as a viewer, one key per call, and checks both the position kept in the text
 * and the characters on the screen. Each text is loaded with read_stored_text and drawn once with
 * k_draw_text before keys are sent. Scroll position lives in the text's top_line and shift between
 * calls, so the order of the keys decides the outcome. A second test covers the limits: the
 * greatest shift, a text shorter than the window and an empty one.
 */
#include "text/text_window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/keys.h"
#include "tests/ui_support/screen_fixture.h"
#include "text/line_text.h"

namespace marlune {

namespace {

constexpr int k_height = 4;
constexpr int k_width = 20;

// Ten lines "L0 abcdefghijklmnopqrstuvwxyz" to "L9 ..." in a 20 x 4 window at screen row 6,
// column 6.
struct viewer_case {
    // Printed with each failed expectation, as the cases share one loop.
    const char* name;
    std::vector<uint16_t> keys;
    int top_line;
    int shift;
    std::vector<std::string> rows;  // the window's rows afterwards
};

std::string line(int k) {
    return std::string("L").append(std::to_string(k)).append(" abcdefghijklmnopqrstuvwxyz");
}

// What the window should show of line k: cut from column shift, then padded with blanks to the
// full width. A line has 29 characters, so a shift above 9 would need the padding, and one above
// 29 would make substr throw.
std::string row(int k, int shift = 0) {
    std::string s = line(k).substr(shift, k_width);
    s.resize(k_width, ' ');
    return s;
}

// The greatest top_line is 10 lines - 4 rows = 6. Page down moves 3, so three of them go 0, 3, 6
// and stay at 6; page up from 2 stops at 0 instead of -1.
TEST(TextWindow, ViewerSteps) {
    using namespace key;
    const viewer_case cases[] = {
        {"draw", {}, 0, 0, {row(0), row(1), row(2), row(3)}},
        {"down scrolls one line", {down}, 1, 0, {row(1), row(2), row(3), row(4)}},
        {"up at the top does nothing", {up}, 0, 0, {row(0), row(1), row(2), row(3)}},
        {"down then up", {down, down, up}, 1, 0, {row(1), row(2), row(3), row(4)}},
        {"down stops at the last line",
         {down, down, down, down, down, down, down, down},
         6,
         0,
         {row(6), row(7), row(8), row(9)}},
        {"page down by height less one", {pgdn}, 3, 0, {row(3), row(4), row(5), row(6)}},
        {"page down to the end", {pgdn, pgdn, pgdn}, 6, 0, {row(6), row(7), row(8), row(9)}},
        {"page up back to the start", {end, pgup, pgup}, 0, 0, {row(0), row(1), row(2), row(3)}},
        {"page up from line 2 goes to 0",
         {down, down, pgup},
         0,
         0,
         {row(0), row(1), row(2), row(3)}},
        {"end", {end}, 6, 0, {row(6), row(7), row(8), row(9)}},
        {"right shifts one column",
         {right, right},
         0,
         2,
         {row(0, 2), row(1, 2), row(2, 2), row(3, 2)}},
        {"left at column 0 does nothing", {left}, 0, 0, {row(0), row(1), row(2), row(3)}},
        {"home resets the shift first", {end, right, home}, 6, 0, {row(6), row(7), row(8), row(9)}},
        {"home twice goes to line 0",
         {end, right, home, home},
         0,
         0,
         {row(0), row(1), row(2), row(3)}},
        {"other keys do nothing", {f5, uint16_t('a')}, 0, 0, {row(0), row(1), row(2), row(3)}},
    };
    for (const auto& c : cases) {
        // A fresh session for each case keeps one case's screen out of the next.
        screen_session session;
        std::string stored;
        for (int k = 0; k < 10; ++k)
            stored += line(k) + "\r\n";
        auto text = new_line_text();
        read_stored_text(stored.c_str(), *text);
        window* w = wn_open(0, 5, 5, k_width, k_height, 0x1F, 0x1F, 0, 0, 0);
        text_window(w, *text, 0x1F, k_draw_text);
        for (uint16_t k : c.keys)
            text_window(w, *text, 0x1F, k);
        EXPECT_EQ(text->top_line, c.top_line) << c.name;
        EXPECT_EQ(text->shift, c.shift) << c.name;
        // The window is opened at 5, 5 and its text area starts one cell further in, hence 6.
        for (int r = 0; r < k_height; ++r)
            EXPECT_EQ(row_text(6 + r, 6, k_width), c.rows[r]) << c.name << ", row " << r;
    }
}

TEST(TextWindow, ShiftStopsAtTheLineWidthAndShortTextsStayPut) {
    screen_session session;
    auto text = new_line_text();
    read_stored_text("kort\r\nto\r\n", *text);
    window* w = wn_open(0, 5, 5, k_width, k_height, 0x1F, 0x1F, 0, 0, 0);
    // More presses than the shift can take, so the limit is reached; it follows from
    // k_text_line_width, not from the four letters of "kort".
    for (int k = 0; k < 200; ++k)
        text_window(w, *text, 0x1F, key::right);
    EXPECT_EQ(text->shift, k_text_line_width - k_width);
    text_window(w, *text, 0x1F, key::down);
    text_window(w, *text, 0x1F, key::pgdn);
    text_window(w, *text, 0x1F, key::end);
    EXPECT_EQ(text->top_line, 0);

    // Set beforehand so that the 0 expected below shows a reset, not just an untouched value.
    editor().block_mode = 1;
    auto empty = new_line_text();
    read_stored_text("", *empty);
    text_window(w, *empty, 0x1F, k_draw_text);
    EXPECT_EQ(row_text(6, 6, k_width), std::string(k_width, ' '));
    EXPECT_EQ(editor().block_mode, 0);
}

}  // namespace

}  // namespace marlune
