/*
 * Keeps the text screen as one flat, row-major array of cells in the platform object and gives
 * bounded access to it. Reads go through virtual_screen::at and writes through video_put_cell,
 * which share one bounds test, so a position off the screen reads as a blank and is not written.
 * The cursor has no visibility flag: that follows from whether its position lies on the screen.
 */
#include "screen/video.h"

#include <algorithm>

#include "screen/cp865.h"
#include "screen/platform.h"

namespace marlune {

namespace {

bool on_screen(const virtual_screen& s, int row, int col) {
    return row >= 0 && row < s.rows && col >= 0 && col < s.cols;
}

}  // namespace

screen_cell virtual_screen::at(int row, int col) const {
    if (!on_screen(*this, row, col)) return {};
    return cells[static_cast<size_t>(row) * cols + col];
}

std::string virtual_screen::text(int row, int col, int len) const {
    std::string out;
    for (int i = 0; i < len; ++i)
        out += static_cast<char>(at(row, col + i).ch);
    return out;
}

std::string virtual_screen::utf8(int row, int col, int len) const {
    std::string out;
    for (int i = 0; i < len; ++i) {
        const screen_cell cell = at(row, col + i);
        if (cell.glyph)
            append_utf8(out, cell.glyph);
        else
            out += cp865_to_utf8(std::string(1, static_cast<char>(cell.ch)));
    }
    return out;
}

virtual_screen& video() {
    return the_platform().screen;
}

void video_reset(int rows, int cols) {
    virtual_screen& s = video();
    // The new sizes go in first, since hiding the cursor below uses the row count.
    s.rows = rows;
    s.cols = cols;
    s.cells.assign(static_cast<size_t>(rows) * cols, screen_cell{});
    // The program's screens show no cursor until an editor puts it at its field.
    video_hide_cursor();
    s.cursor_start = 6;
    s.cursor_end = 7;
}

// The glyph is left out of the braces and so becomes 0, which is how plain output clears an
// earlier one.
void video_put(int row, int col, uint8_t ch, uint8_t attr) {
    video_put_cell(row, col, {ch, attr});
}

void video_put_cell(int row, int col, const screen_cell& cell) {
    virtual_screen& s = video();
    if (!on_screen(s, row, col)) return;
    s.cells[static_cast<size_t>(row) * s.cols + col] = cell;
}

screen_cell video_get(int row, int col) {
    return video().at(row, col);
}

void video_set_cursor(int row, int col) {
    virtual_screen& s = video();
    // Clamping brings a hidden cursor back into view; rows and cols must be at least 1 for the
    // ranges to hold.
    s.cursor_row = std::clamp(row, 0, s.rows - 1);
    s.cursor_col = std::clamp(col, 0, s.cols - 1);
}

void video_hide_cursor() {
    virtual_screen& s = video();
    s.cursor_row = s.rows;
    s.cursor_col = 0;
}

void video_cursor_shape(int start, int end) {
    video().cursor_start = start;
    video().cursor_end = end;
}

void video_set_border(int colour) {
    video().border_colour = colour;
}

}  // namespace marlune
