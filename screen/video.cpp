#include "screen/video.h"

#include <algorithm>

#include "screen/cp865.h"

namespace {

virtual_screen g_screen;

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
    return g_screen;
}

void video_reset(int rows, int cols) {
    g_screen.rows = rows;
    g_screen.cols = cols;
    g_screen.cells.assign(static_cast<size_t>(rows) * cols, screen_cell{});
    // The program's screens show no cursor until an editor puts it at its field.
    video_hide_cursor();
    g_screen.cursor_start = 6;
    g_screen.cursor_end = 7;
}

void video_put(int row, int col, uint8_t ch, uint8_t attr) {
    if (!on_screen(g_screen, row, col)) return;
    g_screen.cells[static_cast<size_t>(row) * g_screen.cols + col] = {ch, attr};
}

void video_put_cell(int row, int col, const screen_cell& cell) {
    if (!on_screen(g_screen, row, col)) return;
    g_screen.cells[static_cast<size_t>(row) * g_screen.cols + col] = cell;
}

screen_cell video_get(int row, int col) {
    return g_screen.at(row, col);
}

void video_set_cursor(int row, int col) {
    g_screen.cursor_row = std::clamp(row, 0, g_screen.rows - 1);
    g_screen.cursor_col = std::clamp(col, 0, g_screen.cols - 1);
}

void video_hide_cursor() {
    g_screen.cursor_row = g_screen.rows;
    g_screen.cursor_col = 0;
}

void video_cursor_shape(int start, int end) {
    g_screen.cursor_start = start;
    g_screen.cursor_end = end;
}

void video_set_border(int colour) {
    g_screen.border_colour = colour;
}
