#include "edit/mark_row.h"

#include "edit/field_editor.h"
#include "screen/bios.h"
#include "screen/keys.h"
#include "screen/video.h"
#include "screen/window.h"

int mark_row(window* w, int row, int col, int flag, int colour) {
    wn_locate(w, row, col);
    wn_fixcsr(w);
    editor.last_key = key_read();
    video_hide_cursor();
    if (editor.last_key != key::enter) return flag;
    const int chosen = flag ? 0 : 1;
    wn_putca(w, row, col, chosen ? k_mark_char : k_fill_char, colour);
    return chosen;
}
