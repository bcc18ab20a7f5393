// Showing a line_text in a window: one call per key for the description pane, the full-screen
// description and the help viewer.
//
// text_window(w, text, colour, key) with text.editing == 0 performs one viewer step:
//   k_draw_text (100) redraw: clear the window, write line top_line + r in row r from column
//                 shift, in colour, for every row that has a line;
//   Home          back to column 0, or when already there to line 0;
//   Up, Down      scroll by one line while there is a line beyond the window's edge;
//   PgUp, PgDn    scroll by a window's height less one line, never past either end;
//   End           the last line on the window's last row (or line 0 at the top);
//   Left, Right   scroll sideways by one column within the 160 columns of a line;
//   any other key nothing.
// Every call first clears editor.block_mode. The editing run (text.editing == 1) is not part of
// the viewer; such a call changes nothing.
#pragma once

#include <cstdint>

struct line_text;
struct window;

constexpr int k_draw_text = 100;

void text_window(window* w, line_text& text, int colour, int key);
