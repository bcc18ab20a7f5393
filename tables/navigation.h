// Navigation and lookup: table_op, the one entry point behind both lists of
// the main screen, the list lines it formats, and the deletions.
//
// The list model: the store's mark (cur_mark / cur_back) of the index in use
// always stands on the record shown on the top line of the list; the index's
// cursor moves freely. Every operation that changes what the list shows
// leaves the mark on the new top record. Which line is highlighted is the list
// browser's business: it keeps that line itself.
//
// Index choice by index_kind (codes 3 to 5 always use the zoom table's
// afstand index):
//   kind 0, 1: navn for codes 0 and 2, the sort-order index for code 1
//              (navn when options.order_by_name, else position);
//   kind 2:    position;
//   kind 3:    navn.
// Kind 1 also asks the operations that can redraw (0x101, Up, Down) to do so.
//
// table_op's result is the number of a store_outcome (1 on a record, -1
// failed, -2 before the first record, -3 after the last) unless the
// operation says otherwise; the other operations return a store_status
// about their table. Nothing here shows a message.
#pragma once

#include <cstdint>

#include "common/key_codes.h"
#include "store/store.h"
#include "tables/table_code.h"

namespace marlune {

// A list of the main screen: 13 lines of 38 characters.
constexpr int k_list_lines = 13;
constexpr int k_line_width = 38;

// zoom_count while no zoom result is shown: a whole list page.
constexpr int k_zoom_count_none = k_list_lines;

// What the list operations need of the program's state; the caller hands
// them over with every call.
struct table_options {
    bool order_by_name = true;           // the site table's lists by name, else by position
    int zoom_count = k_zoom_count_none;  // records of the zoom result shown (End stops there)
};

// The line texts of one list of the main screen: harbour_list serves codes 0
// and 3, site_list codes 1, 2, 4 and 5. The thirteen lines are references to
// line buffers; scrolling rotates the references.
struct list_state {
    char buffers[k_list_lines][k_line_width + 1];
    char* lines[k_list_lines];
    list_state();
};

// The session's (tables/session.h).
list_state& harbour_list();
list_state& site_list();

// The list of a table code (site_list for every code but 0 and 3).
list_state& list_of(table_code code);

// Operations of table_op: small commands, and the movement keys, whose codes
// are the keys' own words (the list browser passes the key it received).
enum table_op_code : int {
    op_show_from_start = 0x100,
    op_redraw = 0x101,
    op_read_current = 0x104,
    op_find = 0x105,
    op_next = 0x106,
    op_first = 0x107,
    key_up = key::up,
    key_page_up = key::pgup,
    key_end = key::end,
    key_down = key::down,
    key_page_down = key::pgdn,
};

// Moves the cursor of the chosen index and redraws the list as the op asks,
// and returns the status of the step that tells how it ended, about the
// table's code:
//   0x100 show from start   first, mark, redraw          the redraw's last step
//   0x101 redraw            kind 1: redraw from the mark  the redraw's, else done
//   0x104 read current      load_current of the code      done
//   0x105 find              values[0] (null: from the first record) placed in
//                           the list, filling it when the table ends soon;
//                           done, and *line (when given) gets the line number
//                           (0 to 12) of the found record
//   0x106 next, 0x107 first                                the cursor's step
//   Up, Down                kind 1: scroll one line (done); else cur_prev /
//                           cur_next
//   PgUp                    the old top becomes the bottom line; the redraw's
//   PgDn                    twelve records on (done); at the table's end as End
//   End                     the last page; cursor on the last record; the redraw's
//   other n > 0             n times cur_next (cur_last at the end): the last step
//   other n <= 0            -n times cur_prev (cur_first at the start): the
//                           last step; done for 0
// Callers test the result by name: on_record() after a step that stands on a
// record, before_first() / after_last() at either end. A code above 5 ends
// the program ("Can not find database"); the result is then failed (store_ok),
// as the program goes on only under a test's fatal hook.
store_status table_op(int op, int index_kind, table_code code, const char* const* values,
                      const table_options& options, int* line = nullptr);

// Formats list lines for table_op: the redraw (its last step's status), or
// the scrolls for Up and Down (done).
store_status fill_list(int op, table_code code, store_handle* store, index_handle* index,
                       const table_options& options);

// cur_back / cur_prev on the table's current index (for code 1 the
// sort-order index, which becomes the site table's current index; the zoom
// table's afstand for codes 3 to 5). Failed (store_ok) for a code above 5.
store_status back_to_top(table_code code, bool order_by_name);
store_status step_back(table_code code, bool order_by_name);

// The site table's sort-order index: navn (order_by_name) or position.
index_handle* sort_index(store_handle* site_store, bool order_by_name);

// Delete the record under the cursor of the table's navn index (harbours,
// information) or sort-order index (sites), which becomes the table's
// current index, and put the mark one record before the old top (on the
// first record when the old top was first). Status: cur_prev's (before_first
// when the old top was the first record), after_last when no record is left,
// failed when the store refused the deletion (the status tells why; nothing
// was moved).
store_status delete_harbour();
store_status delete_site(bool order_by_name);
store_status delete_info();

}  // namespace marlune
