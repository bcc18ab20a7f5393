/*
 * Lets the user choose one caption of a type table in a pop-up window and puts it in the form's
 * field. pick_type gets the layout, table and starting row for the kind, then loops: wait_choice
 * returns a key, entry_after_key turns it into a row index, and the bar moves if the index
 * changed. The field is read once at the start and written only after Enter has ended the loop.
 */
#include "edit/type_picker.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "screen/bios.h"
#include "screen/keys.h"
#include "screen/window.h"
#include "tables/type_codes.h"
#include "ui/input.h"
#include "ui/program.h"

namespace marlune {

namespace {

struct picker_layout {
    const char* title;
    int row, col, width, height;
    const char* row_format;
    int first_entry;  // shown first when the field holds none of the captions
};

// A kind that is neither harbour nor info gets the site layout. The layouts are static, so the
// returned reference stays valid.
const picker_layout& layout_of(int kind) {
    static const picker_layout harbour = {"Havn", 9, 8, 14, 6, " %-11.11s", 2};
    static const picker_layout site = {"Vrag", 9, 46, 21, 8, " %-19.19s", 2};
    static const picker_layout info = {"Info", 9, 46, 14, 8, " %-11.11s", 0};
    if (kind == type_harbour) return harbour;
    if (kind == type_info) return info;
    return site;
}

// The formats both cut and pad, so a row is at most 1 + 19 characters and fits text with its NUL.
std::string entry_row(const picker_layout& layout, const type_entry& entry) {
    char text[32];
    std::snprintf(text, sizeof text, layout.row_format, entry.caption);
    return text;
}

void draw_entry(window* w, const picker_layout& layout, const type_entry& entry, int row,
                int attr) {
    wn_putsa(w, row, 1, entry_row(layout, entry), attr);
}

// The entry a key makes current, from the current one among count entries.
int entry_after_key(uint16_t k, int current, int count) {
    if (k == key::home) return 0;
    if (k == key::end) return count - 1;
    if (k == key::up) return current == 0 ? count - 1 : current - 1;
    if (k == key::down) return current == count - 1 ? 0 : current + 1;
    // Rows count from 1 and entries from 0: a click on row 3 gives entry 2.
    if (k >= 1 && k <= count) return k - 1;  // a click on row k
    return current;
}

}  // namespace

// The match is exact, so a caption that was cut to fit its field is not found again.
int first_type_entry(const char* field, int kind) {
    const type_table& table = type_table_of(kind);
    for (int i = 0; i < type_count(kind); ++i)
        if (field[0] != '\0' && std::strcmp(table[i].caption, field) == 0) return i;
    return layout_of(kind).first_entry;
}

void pick_type(char* field, size_t size, int kind) {
    const picker_layout& layout = layout_of(kind);
    const type_table& table = type_table_of(kind);
    const int count = type_count(kind);
    const int window_attr = program().attr_alert;
    int current = first_type_entry(field, kind);
    key_session keys;

    window* w = wn_open(0, layout.row, layout.col, layout.width, layout.height, window_attr,
                        window_attr, 1, 0, program().attr_shadow);
    wn_set_follow(w, wn_follow::stays);
    wn_titlea(w, layout.title, window_attr);
    for (int i = 0; i < count; ++i)
        draw_entry(w, layout, table[i], i, i == current ? program().attr_bar : window_attr);
    for (;;) {
        uint16_t k = wait_choice(layout.row, layout.row + layout.height, layout.col, current,
                                 layout.width + layout.col + 1);
        if (k == key::enter) break;
        int next = entry_after_key(k, current, count);
        if (next != current) {
            // The old row loses the bar before current is overwritten, since its index is needed
            // here.
            draw_entry(w, layout, table[current], current, window_attr);
            draw_entry(w, layout, table[next], next, program().attr_bar);
            current = next;
        }
        pause_msec(80);
    }
    wn_close(w);
    // Copies the table's caption, not the row text cut for display.
    std::snprintf(field, size, "%s", table[current].caption);
}

}  // namespace marlune
