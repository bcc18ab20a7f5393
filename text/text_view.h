// Drawing a line_text into a window, shared by the viewer steps (text_window.cpp) and the
// editing run (text_edit.cpp) of text_window. Row r of the window shows line top_line + r from
// column shift, cut at the window's right edge.
#pragma once

namespace marlune {

struct line_text;
struct window;

// Writes line top_line + row in the window's row, in attr; nothing for a row without a line
// (what the row held before stays).
void write_text_row(window* w, const line_text& text, int row, int attr);
// Clears the window and writes every row that has a line, in attr.
void draw_text(window* w, const line_text& text, int attr);

// The editing run of text_window (text.editing == 1).
void run_text_edit(window* w, line_text& text, int colour);

}  // namespace marlune
