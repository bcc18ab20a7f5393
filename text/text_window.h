// Showing and editing a line_text in a window: one call per key for the description pane, the
// full-screen description and the help viewer; one call per editing run for the record forms'
// descriptions and the text-file editor.
//
// text_window(w, text, colour, key). The window's interior size is the view's size. Every call
// first clears editor.block_mode.
//
// With text.editing == 0 the call performs one viewer step:
//   k_draw_text (100) redraw: clear the window, write line top_line + r in row r from column
//                 shift, in colour, for every row that has a line;
//   Home          back to column 0, or when already there to line 0;
//   Up, Down      scroll by one line while there is a line beyond the window's edge;
//   PgUp, PgDn    scroll by a window's height less one line, never past either end;
//   End           the last line on the window's last row (or line 0 at the top);
//   Left, Right   scroll sideways by one column within the 160 columns of a line;
//   any other key nothing.
//
// With text.editing == 1 the call runs a whole editing run and ignores key:
//   Start: a key bar of its own opens over the main one (its labels are text_edit.cpp's key
//     table), the clipboard is empty, the text is drawn. The view fields
//     the text brings are kept (a record form passes the pane's view), made valid first: the
//     cursor on a line of the text, shift a multiple of 15. A text read from an empty string
//     (last -1) counts as one empty line from the start.
//   Each step edits the cursor line with edit_field (FIELD_LINE, from column shift, in colour, or
//     in attr_mark while a block is marked) and acts on the key that ended it:
//     Enter splits the line at the cursor; Ctrl-Y removes the line (clears it when it is the last);
//     Del at the end of the text joins the next line (cut at 160 characters); Home, End, Up, Down,
//     PgUp, PgDn move; Left and Right at the window's edges shift the view sideways by 15;
//     F3 starts or ends marking a block of whole lines (at most 25, the cursor stops with it);
//     F4 copies it and F5 cuts it into the clipboard (25 lines at most, kept for this run only);
//     F6 pastes the clipboard above the cursor line; F7 asks "Udprintes fra editor" and prints
//     through the text printer (set_text_printer; none set: nothing is printed); F8 imports a
//     .TXT file chosen with pick_file, F9 the file special.txt of the home directory, both above
//     the cursor line ("Kan ikke finde " + name when it cannot be read as a text file).
//     Esc only undoes the changes to the current line; the run goes on.
//     A text never holds more than 1000 lines: a split or paste that would pass that, or that
//     finds the heap short, shows "Tekst fil for stor" and keeps what it had done so far.
//     With a stored limit (text.stored_limit) the stored form never passes it through an import,
//     an F6 paste or pasted text: each stops before the line that would pass it, keeps every
//     line the text held, and says how many lines it left out ("N linier kom ikke med: teksten
//     er fuld"); an import says so too when it reaches 1000 lines. Pasted text is typed as it
//     comes, its line ends as Enter.
//   End: F10 and only F10 ends the run (a quit asked for by a signal also leaves it, on the way
//     out of the program). Afterwards the key bar is closed (the main bar shows again), the
//     clipboard is freed, editor.block_mode is 0 and editor.last_key is F10. The text holds the
//     edited lines with last >= 0 (a text left empty holds one empty line); its view fields are
//     where the run left them (shift a multiple of 15) and editing is still 1: the caller sets it
//     back to 0, then writes the text with lines_to_text. The window keeps the text as last drawn.
#pragma once

#include <cstdint>

namespace marlune {

struct line_text;
struct window;

constexpr int k_draw_text = 100;

void text_window(window* w, line_text& text, int colour, int key);

// The printout of F7 in an editing run: a window for the printout's messages (row 4, column 4,
// 70 x 16, opened and closed around the call) and the text. The printing module installs it;
// until then F7 asks its question and prints nothing. Null removes it.
using text_printer = void (*)(window* w, const line_text& text);
void set_text_printer(text_printer printer);

}  // namespace marlune
