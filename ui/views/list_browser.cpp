/*
 * Runs the highlight, the shown lines and the table cursor of the two main-screen lists in step. A
 * command goes through list_browse_table, which moves the cursor or shifts the list with table_op,
 * adjusts the side's highlight, and then repaints either the two lines that changed or the whole
 * list. The highlight is a line number, not a record, so the cursor has to be moved by the same
 * distance whenever it changes. The highlights live in the session and are shared by all tables a
 * side can list.
 */
#include "ui/views/list_browser.h"

#include <algorithm>

#include "screen/keys.h"
#include "screen/window.h"
#include "tables/tables.h"
#include "tables/ui_hooks.h"
#include "ui/program.h"
#include "ui/prompts.h"
#include "ui/session.h"
#include "ui/texts.h"
#include "ui/views/main_state.h"

namespace marlune {

namespace {

constexpr int k_last_line = k_list_lines - 1;
const std::string k_first_record = "Første record??"_dk;
constexpr char k_last_record[] = "Sidste record??";

// The two lists' highlights: this run's, a part of the session.
struct list_highlights {
    list_highlight of_side[2];
};
list_highlight* highlights() {
    // This points into a run part, so neither it nor a reference taken from it may be kept across
    // begin_run.
    return session().part<list_highlights>().of_side;
}

bool line_empty(const list_state& list, int line) {
    const char* text = list.lines[line];
    return text[0] == ' ' && text[4] == ' ';
}

// Up from an empty line to the last record's (the table layer's move stopped there).
void up_while_empty(const list_state& list, list_highlight& lit) {
    while (lit.selected > 0 && line_empty(list, lit.selected))
        --lit.selected;
}

void draw_change(const list_state& list, const list_highlight& lit, window* w, int highlight) {
    // The old line is painted first: when both are the same line, the highlighted text must be the
    // one that remains.
    wn_puts(w, lit.previous, 0, list.lines[lit.previous]);
    wn_putsa(w, lit.selected, 0, list.lines[lit.selected], highlight);
}

// The line End and a short PgDn stop on: the last of a zoom result shorter than a page, else the
// bottom line.
int bottom_line() {
    int count = loop().zoom_count;
    return count < k_list_lines ? std::max(count - 1, 0) : k_last_line;
}

store_status op(int operation, int index_kind, table_code code) {
    return table_op(operation, index_kind, code, nullptr, main_list_options());
}

store_status move(int steps, table_code code) {
    return op(steps, 0, code);
}

}  // namespace

int highlight_attr(side_id side) {
    return pane_of(side) == loop().active_pane ? program().attr_bar : program().attr_text;
}

void cursor_to_list_highlight(side_id side) {
    const table_code code = list_table_code(side);
    back_to_top(code, loop().order_by_name);
    int selected = highlight_of_side(side).selected;
    if (selected != 0) table_op(selected, 0, code, nullptr, main_list_options());
}

table_code list_table_code(side_id side) {
    if (side == side_id::harbour) return loop().site_zoom ? code_harbour_zoom : code_harbour;
    if (loop().harbour_zoom) return loop().right_shows_sites ? code_site_zoom : code_info_zoom;
    return loop().right_shows_sites ? code_site : code_info;
}

list_highlight& highlight_of_side(side_id side) {
    return highlights()[side_index(side)];
}

void reset_list_highlights() {
    highlights()[0] = highlights()[1] = list_highlight{};
}

void draw_list(const list_state& list, const list_highlight& lit, window* w, int highlight) {
    for (int line = 0; line < k_list_lines; ++line) {
        if (line == lit.selected)
            wn_putsa(w, line, 0, list.lines[line], highlight);
        else
            wn_puts(w, line, 0, list.lines[line]);
    }
}

void list_browse(window* w, side_id side, int command, int index_kind, int highlight,
                 const char* const* values) {
    list_browse_table(w, side, list_table_code(side), command, index_kind, highlight, values);
}

void list_first_page(side_id side, table_code code) {
    list_browse_table(pane_window(side), side, code, k_first_page, 0, highlight_attr(side));
}

void list_after_delete(side_id side, table_code code, bool was_first) {
    window* w = pane_window(side);
    const int highlight = highlight_attr(side);
    const list_state& list = list_of(code);
    list_highlight& lit = highlight_of_side(side);
    if (!was_first) lit.selected = std::min(lit.selected + 1, k_last_line);
    list_browse_table(w, side, code, k_redisplay, 1, highlight);
    // Past the last record the cursor stopped on it; the highlight follows.
    up_while_empty(list, lit);
    // The redisplay painted the highlight before up_while_empty could move it, so the list is
    // painted again.
    draw_list(list, lit, w, highlight);
}

void list_browse_table(window* w, side_id side, table_code code, int command, int index_kind,
                       int highlight, const char* const* values) {
    const list_state& list = list_of(code);
    list_highlight& lit = highlight_of_side(side);
    // draw_change relies on this to know which line loses its highlight; the scrolling cases below
    // correct it when the rows shift.
    lit.previous = lit.selected;

    switch (command) {
        case k_first_page:
            lit.selected = 0;
            op(op_show_from_start, index_kind, code);
            if (index_kind == 1) op(op_show_from_start, 1, code);
            draw_list(list, lit, w, highlight);
            return;
        case k_redisplay:
            // After the redraw the cursor is taken down from the top record to the highlight. With
            // another index_kind the lines already held are only painted.
            if (index_kind == 1) {
                op(op_redraw, 1, code);
                if (lit.selected != 0) move(lit.selected, code);
            }
            draw_list(list, lit, w, highlight);
            return;
        case k_cursor_to_highlight:
            if (lit.selected != 0) move(index_kind == 1 ? lit.selected : lit.selected + 1, code);
            return;
        // Repaints one line and leaves the cursor alone, which is enough when only the attribute
        // changes.
        case k_highlight_refresh:
            wn_putsa(w, lit.selected, 0, list.lines[lit.selected], highlight);
            return;
        case k_locate:
            table_op(op_find, index_kind, code, values, main_list_options(), &lit.selected);
            if (lit.selected < 0 || lit.selected > k_last_line) lit.selected = 0;
            draw_list(list, lit, w, highlight);
            return;
        case key::home:
            if (lit.selected != 0) {
                if (move(-lit.selected, code).before_first()) op(key::down, 0, code);
                lit.selected = 0;
                draw_change(list, lit, w, highlight);
            } else {
                op(op_show_from_start, 1, code);
                draw_list(list, lit, w, highlight);
            }
            return;
        case key::up:
            // The cursor is moved first to learn whether a record is there; at the end of the
            // table the opposite step undoes the move.
            if (op(key::up, index_kind, code).before_first()) {
                show_message(k_first_record, k_press_key);
                op(key::down, index_kind, code);
                return;
            }
            if (lit.selected == 0) {
                op(key::up, 1, code);
                // The inserted row pushes the old highlighted line to row 1, so that row, not row
                // 0, must be repainted as the previous one.
                wn_insrow(w, 0);
                lit.previous = 1;
            } else {
                --lit.selected;
            }
            draw_change(list, lit, w, highlight);
            return;
        case key::down:
            if (op(key::down, index_kind, code).after_last()) {
                show_message(k_last_record, k_press_key);
                op(key::up, index_kind, code);
                return;
            }
            if (++lit.selected == k_list_lines) {
                op(key::down, 1, code);
                lit.selected = k_last_line;
                // Deleting row 0 lifts the old highlighted line from row 12 to row 11, where its
                // highlight has to be removed.
                lit.previous = k_last_line - 1;
                wn_delrow(w, 0);
            }
            draw_change(list, lit, w, highlight);
            return;
        case key::pgup:
            if (op(key::up, 0, code).before_first()) {
                show_message(k_first_record, k_press_key);
                back_to_top(code, loop().order_by_name);
                return;
            }
            back_to_top(code, loop().order_by_name);
            if (step_back(code, loop().order_by_name).before_first()) {
                lit.selected = 0;
                back_to_top(code, loop().order_by_name);
                draw_change(list, lit, w, highlight);
                return;
            }
            op(key::pgup, 1, code);
            if (lit.selected != 0) move(lit.selected, code);
            draw_list(list, lit, w, highlight);
            return;
        case key::end:
            if (lit.selected < k_last_line) {
                move(k_last_line - lit.selected, code);
                lit.selected = bottom_line();
                up_while_empty(list, lit);
                draw_change(list, lit, w, highlight);
            } else {
                op(key::end, 1, code);
                draw_list(list, lit, w, highlight);
            }
            return;
        case key::pgdn:
            if (op(key::down, 0, code).after_last()) {
                show_message(k_last_record, k_press_key);
                op(key::up, 0, code);
                return;
            }
            // The highlight keeps its line if the paging ends on a record, otherwise it drops to
            // the bottom line. It must be settled before the cursor is counted down from the new
            // top, or the two would part.
            if (!op(key::pgdn, 1, code).on_record()) lit.selected = bottom_line();
            up_while_empty(list, lit);
            back_to_top(code, loop().order_by_name);
            if (lit.selected != 0) move(lit.selected, code);
            draw_list(list, lit, w, highlight);
            return;
        default:
            if (command >= 0 && command <= k_last_line) {
                move(command - lit.selected, code);
                lit.selected = command;
                up_while_empty(list, lit);
                draw_change(list, lit, w, highlight);
            }
            return;
    }
}

}  // namespace marlune
