// The chosen-flag toggle of the type lists (the search dialog, the setup's search data, the text
// export): one row of a list whose rows carry a mark when chosen.
//
// mark_row puts the cursor at (row, col) of the window, reads one key from the keyboard into
// editor.last_key (edit/field_editor.h) and returns the row's new flag: on Enter the flag flips
// and the mark character (k_mark_char) is written at (row, col) in colour when it becomes
// chosen (1), the fill character when it stops being chosen (0); any other key returns the flag
// as it was and writes nothing. The caller looks at last_key to move to the next or previous row.
// Afterwards the hardware cursor is hidden again, as after a field edit.
#pragma once

#include <cstdint>

namespace marlune {

struct window;

int mark_row(window* w, int row, int col, int flag, int colour);

// The one-key fields of the setup (toggles, the printer port): puts the cursor at (row, col),
// reads one key into editor.last_key and returns it; the cursor is hidden again afterwards.
uint16_t key_at(window* w, int row, int col);

}  // namespace marlune
