/*
 * Reads single keys at a place in a window and, for list rows, flips a mark on Enter; callers find
 * the key in editor().last_key.
 */
#include "edit/mark_row.h"

#include "edit/field_editor.h"
#include "screen/bios.h"
#include "screen/keys.h"
#include "screen/video.h"
#include "screen/window.h"
#include "ui/input.h"

namespace marlune {

uint16_t key_at(window* w, int row, int col) {
    wn_locate(w, row, col);
    wn_fixcsr(w);
    editor().last_key = read_dialog_key();
    video_hide_cursor();
    return editor().last_key;
}

int mark_row(window* w, int row, int col, int flag, int colour) {
    if (key_at(w, row, col) != key::enter) return flag;
    // A flag other than 0 counts as chosen, so Enter turns it into 0.
    const int chosen = flag ? 0 : 1;
    wn_putca(w, row, col, chosen ? k_mark_char : k_fill_char, colour);
    return chosen;
}

}  // namespace marlune
