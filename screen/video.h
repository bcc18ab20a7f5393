// The virtual screen: what a PC's text-mode video memory held, and the BIOS video services on it.
//
// rows x cols cells, each a code-page-865 byte and an attribute byte (low nibble foreground with
// bit 3 bright, bits 4-6 background, bit 7 blink), plus the hardware cursor's position, shape and
// visibility. A cell may also hold a character outside code page 865 (glyph, for the braille
// dots of the map): the terminal shows the glyph instead of the byte, and the byte is what
// readers of bytes see. Every plain output clears the glyph. All drawing in the program lands here;
// a terminal backend renders it, the headless backend lets tests read it back. There is one page;
// page arguments elsewhere are accepted and ignored. Positions outside the screen are ignored on
// output and clamped for the cursor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace marlune {

struct screen_cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
    char16_t glyph = 0;  // 0: the byte shows; else this Unicode character does
    bool operator==(const screen_cell&) const = default;
};

struct virtual_screen {
    int rows = 25;
    int cols = 80;
    std::vector<screen_cell> cells = std::vector<screen_cell>(25 * 80);
    int cursor_row = 0;
    int cursor_col = 0;
    // Scan lines of the cursor block; 6 to 7 is the normal underline.
    int cursor_start = 6;
    int cursor_end = 7;
    int border_colour = 0;

    bool cursor_visible() const {
        return cursor_row >= 0 && cursor_row < rows && cursor_col >= 0 && cursor_col < cols;
    }
    screen_cell at(int row, int col) const;
    // The bytes of len cells from (row, col); cells outside the screen read as blanks.
    std::string text(int row, int col, int len) const;
    // The same as UTF-8, for tests and messages; a cell with a glyph gives the glyph.
    std::string utf8(int row, int col, int len) const;
};

// The one screen of the program (the platform's, platform.h).
virtual_screen& video();

// Resizes and blanks the screen (attribute 0x07); the cursor is hidden, with the normal shape.
void video_reset(int rows, int cols);

void video_put(int row, int col, uint8_t ch, uint8_t attr);
screen_cell video_get(int row, int col);
// Puts a whole cell, glyph included (the window toolkit's save and restore).
void video_put_cell(int row, int col, const screen_cell& cell);
// Sets the cursor, clamped to the screen.
void video_set_cursor(int row, int col);
// Hides the cursor by moving it past the last row, as the BIOS way of hiding it.
void video_hide_cursor();
void video_cursor_shape(int start, int end);
// The border colour has no effect on a terminal; the value is kept.
void video_set_border(int colour);

}  // namespace marlune
