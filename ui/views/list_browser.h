// The list browser: the two 13-line lists of the main screen (the harbour pane's and the site
// pane's). It keeps the highlighted line of each list (list_highlight; the line texts are the
// table layer's harbour_list and site_list), moves it with the keys and the mouse, scrolls the list
// when the highlight would leave it, says so at either end of the table, and keeps the table
// layer's cursor on the highlighted record, so that reading the current record gives the record
// under the highlight.
//
// The table listed is chosen afresh at every call from the side and the command-loop state:
//   harbour side: the harbour table, or the harbour zoom table while site_zoom is on;
//   site side:    the site or information table (right_shows_sites), or its zoom table
//                 while harbour_zoom is on.
//
// Commands: k_first_page, k_redisplay (index_kind 1: lines formatted again from the list's top
// record), k_cursor_to_highlight, k_highlight_refresh, k_locate (values: the text, or none for
// the first record), the keys Home Up PgUp End Down PgDn, and a row code 0 to 12 (a click on that
// line). Up on the first record shows "Første record??", Down on the last "Sidste record??"; the
// list and the cursor then stay as they were.
//
// A line is empty when its first and fifth characters are blanks (a site list in position order
// begins with a right-aligned position). The highlight never rests on an empty line below the
// last record: a click there, End and PgDn on a short table all stop on the last record's line.
#pragma once

#include <cstdint>

#include "tables/navigation.h"
#include "tables/tables.h"
#include "ui/panes.h"

namespace marlune {

struct window;

constexpr int k_first_page = 0x0100;
constexpr int k_redisplay = 0x0101;
constexpr int k_cursor_to_highlight = 0x0102;
constexpr int k_highlight_refresh = 0x0103;
constexpr int k_locate = 0x0105;

// The highlight of one list, kept for the whole run: the harbour pane's list serves codes 0 and
// 3, the site pane's list codes 1, 2, 4 and 5, and it survives a change of the listed table.
struct list_highlight {
    int selected = 0;  // the highlighted line, 0 to 12
    int previous = 0;  // the selected line before the present command, redrawn without highlight
};
list_highlight& highlight_of_side(side_id side);
// Both lists back on line 0 (start-up).
void reset_list_highlights();

void list_browse(window* w, side_id side, int command, int index_kind, int highlight,
                 const char* const* values = nullptr);

// The same for a given table code in any window with the side's highlight, whatever the side's
// state lists (the edit menu shows the records near a new one in the other pane). Codes 0 and 3
// use harbour_list, the others site_list.
void list_browse_table(window* w, side_id side, table_code code, int command, int index_kind,
                       int highlight, const char* const* values = nullptr);

// The list of a table code (a base table or a zoom table) in the side's pane from its first page.
void list_first_page(side_id side, table_code code);

// After a deletion in a base table (was_first: the deletion's result was -2, the list's top was
// the table's first record): its list is drawn again in the side's pane from its new top with
// the highlight, and the cursor, on the record that followed the deleted one (the last record
// when the deleted one was the last). The code is given, not taken from the side: the pane of a
// deleted record shows that record, whatever the other pane lists.
void list_after_delete(side_id side, table_code code, bool was_first);

// Writes the 13 line texts at rows 0 to 12, the selected one in the highlight attribute, the
// others in the window's text attribute.
void draw_list(const list_state& list, const list_highlight& lit, window* w, int highlight);

// The highlight attribute of a side's list: attr_bar while its pane has the focus, else
// attr_text.
int highlight_attr(side_id side);

// The table code that side lists now.
table_code list_table_code(side_id side);

// Puts the table layer's cursor back on the record under the side's highlight, from the list's
// top record, as a redisplay would put it, without drawing: after something else walked the
// listed table (a printout, the map).
void cursor_to_list_highlight(side_id side);

}  // namespace marlune
