/*
 * Moves the highlight through a page of table records in a list pane and redraws what changed. A
 * pane's side is turned into a table code, which picks the list_state with the page's lines and
 * the highlighted line; list_browse_table then carries out the command on it. The table layer has
 * a cursor of its own, and a command that moves the highlight moves that cursor too, so that both
 * stay on the same record. A step that answers -2 or -3 ran past the first or last record and is
 * undone.
 */
#include "shell/list_browser.h"

#include <algorithm>

#include "screen/keys.h"
#include "screen/window.h"
#include "shell/loop_state.h"
#include "tables/tables.h"
#include "tables/ui_hooks.h"
#include "ui/program.h"
#include "ui/prompts.h"
#include "ui/texts.h"

namespace {

constexpr int k_last_line = k_list_lines - 1;
const std::string k_first_record = "Første record??"_dk;
constexpr char k_last_record[] = "Sidste record??";

// Both columns must be blank: a record with only one of them blank still counts as filled. The
// line must hold at least five characters.
bool line_empty(const list_state& list, int line) {
    const char* text = list.lines[line];
    return text[0] == ' ' && text[4] == ' ';
}

// Up from an empty line to the last record's (the table layer's move stopped there).
void up_while_empty(list_state& list) {
    while (list.selected > 0 && line_empty(list, list.selected))
        --list.selected;
}

// The selected line is drawn second, so the highlight wins when both are the same line.
void draw_change(const list_state& list, window* w, int highlight) {
    wn_puts(w, list.previous, 0, list.lines[list.previous]);
    wn_putsa(w, list.selected, 0, list.lines[list.selected], highlight);
}

// The line End and a short PgDn stop on: the last of a zoom result shorter than a page, else the
// bottom line.
int bottom_line() {
    int count = table_layer.zoom_count;
    return count < k_list_lines ? std::max(count - 1, 0) : k_last_line;
}

// steps is signed: a negative count goes towards the first record.
int move(int steps, int code) {
    return table_op(steps, 0, code, nullptr);
}

}  // namespace

int list_highlight(int side) {
    return side == loop.active_pane ? program.attr_bar : program.attr_text;
}

// A pane lists a zoom result while the other side's zoom flag is set, so each side tests the
// other's flag.
int list_table_code(int side) {
    if (side == 0) return loop.site_zoom ? code_harbour_zoom : code_harbour;
    if (side == 1) {
        if (loop.harbour_zoom) return loop.right_shows_sites ? code_site_zoom : code_info_zoom;
        return loop.right_shows_sites ? code_site : code_info;
    }
    return -1;
}

void draw_list(const list_state& list, window* w, int highlight) {
    for (int line = 0; line < k_list_lines; ++line) {
        if (line == list.selected)
            wn_putsa(w, line, 0, list.lines[line], highlight);
        else
            wn_puts(w, line, 0, list.lines[line]);
    }
}

void list_browse(window* w, int side, int command, int index_kind, int highlight,
                 const char* const* values) {
    const int code = list_table_code(side);
    // The return keeps -1 away from list_of should ui_fatal_exit come back.
    if (code < 0) {
        ui_fatal_exit(fatal_no_database);
        return;
    }
    list_browse_table(w, code, command, index_kind, highlight, values);
}

void list_after_delete(window* w, int code, bool was_first, int highlight) {
    list_state& list = list_of(code);
    if (!was_first) list.selected = std::min(list.selected + 1, k_last_line);
    list_browse_table(w, code, k_redisplay, 1, highlight);
    // Past the last record the cursor stopped on it; the highlight follows.
    up_while_empty(list);
    draw_list(list, w, highlight);
}

void list_browse_table(window* w, int code, int command, int index_kind, int highlight,
                       const char* const* values) {
    list_state& list = list_of(code);
    // draw_change takes the highlight off this line; the cases that scroll the page overwrite it.
    list.previous = list.selected;

    switch (command) {
        case k_first_page:
            list.selected = 0;
            table_op(op_show_from_start, index_kind, code, nullptr);
            if (index_kind == 1) table_op(op_show_from_start, 1, code, nullptr);
            draw_list(list, w, highlight);
            return;
        case k_redisplay:
            // With any other index_kind the lines already held are drawn without asking the table
            // layer.
            if (index_kind == 1) {
                table_op(op_redraw, 1, code, nullptr);
                if (list.selected != 0) move(list.selected, code);
            }
            draw_list(list, w, highlight);
            return;
        case k_cursor_to_highlight:
            if (list.selected != 0) move(index_kind == 1 ? list.selected : list.selected + 1, code);
            return;
        case k_highlight_refresh:
            wn_putsa(w, list.selected, 0, list.lines[list.selected], highlight);
            return;
        case k_locate:
            list.selected = table_op(op_find, index_kind, code, values);
            if (list.selected < 0 || list.selected > k_last_line) list.selected = 0;
            draw_list(list, w, highlight);
            return;
        case key::home:
            // The first Home goes to the page's top line, a second one to the start of the list.
            if (list.selected != 0) {
                if (move(-list.selected, code) == -2) table_op(key::down, 0, code, nullptr);
                list.selected = 0;
                draw_change(list, w, highlight);
            } else {
                table_op(op_show_from_start, 1, code, nullptr);
                draw_list(list, w, highlight);
            }
            return;
        case key::up:
            if (table_op(key::up, index_kind, code, nullptr) == -2) {
                show_message(k_first_record, k_press_key);
                table_op(key::down, index_kind, code, nullptr);
                return;
            }
            if (list.selected == 0) {
                table_op(key::up, 1, code, nullptr);
                wn_insrow(w, 0);
                list.previous = 1;
            } else {
                --list.selected;
            }
            draw_change(list, w, highlight);
            return;
        case key::down:
            if (table_op(key::down, index_kind, code, nullptr) == -3) {
                show_message(k_last_record, k_press_key);
                table_op(key::up, index_kind, code, nullptr);
                return;
            }
            if (++list.selected == k_list_lines) {
                table_op(key::down, 1, code, nullptr);
                list.selected = k_last_line;
                list.previous = k_last_line - 1;
                wn_delrow(w, 0);
            }
            draw_change(list, w, highlight);
            return;
        case key::pgup:
            // Only tests for an earlier record; back_to_top follows either way.
            if (table_op(key::up, 0, code, nullptr) == -2) {
                show_message(k_first_record, k_press_key);
                back_to_top(code);
                return;
            }
            back_to_top(code);
            if (step_back(code) == -2) {
                list.selected = 0;
                back_to_top(code);
                draw_change(list, w, highlight);
                return;
            }
            table_op(key::pgup, 1, code, nullptr);
            if (list.selected != 0) move(list.selected, code);
            draw_list(list, w, highlight);
            return;
        case key::end:
            if (list.selected < k_last_line) {
                move(k_last_line - list.selected, code);
                list.selected = bottom_line();
                up_while_empty(list);
                draw_change(list, w, highlight);
            } else {
                table_op(key::end, 1, code, nullptr);
                draw_list(list, w, highlight);
            }
            return;
        case key::pgdn:
            if (table_op(key::down, 0, code, nullptr) == -3) {
                show_message(k_last_record, k_press_key);
                table_op(key::up, 0, code, nullptr);
                return;
            }
            // On a result of 1 the highlight keeps its line; the cursor is then brought from the
            // top down to it.
            if (table_op(key::pgdn, 1, code, nullptr) != 1) list.selected = bottom_line();
            up_while_empty(list);
            back_to_top(code);
            if (list.selected != 0) move(list.selected, code);
            draw_list(list, w, highlight);
            return;
        default:
            if (command >= 0 && command <= k_last_line) {
                move(command - list.selected, code);
                list.selected = command;
                up_while_empty(list);
                draw_change(list, w, highlight);
            }
            return;
    }
}
