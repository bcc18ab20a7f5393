// The main screen's state: its windows kept for the whole run and the command loop's state. It
// sits below the dialogs, so that the list and record views and the dialogs that draw into the
// panes read it directly. Both are parts of the program session (ui/session.h): each run starts
// with them as below, start-up (shell/startup.cpp) fills them and the main screen's commands
// change them.
#pragma once

#include <string>

#include "tables/navigation.h"
#include "tables/tables.h"
#include "ui/key_bar.h"
#include "ui/panes.h"
#include "ui/views/main_lists.h"

namespace marlune {

struct window;

// The main screen's windows besides the key bar (which is the UI core's, ui/program.h).
struct main_screen_state {
    std::string db_title;
    window* top_window = nullptr;
    window* desc_window = nullptr;
    window* site_window = nullptr;
    window* harbour_window = nullptr;
};

// Command-loop state with its initial values.
struct loop_state {
    pane_id active_pane = pane_id::harbour;
    master_list_kind master_list = master_list_kind::harbours;
    bool harbour_zoom = false;
    bool site_zoom = false;
    bool desc_full = false;
    search_mode_kind search_mode = search_mode_kind::none;
    bool right_shows_sites = true;
    int zoom_count = k_zoom_count_none;  // records of the last zoom or search; 0: pane empty
    bool order_by_name = true;           // the site list by name, else by position
    int clicks_enabled = 1;
    std::string typeahead;
    double goto_latitude = 0;
    std::string zoom_radius = "1852";
    std::string search_text;
    // wait_key's mark of the last click: 100 + line (site list), 200 + line (harbour list), F2.
    int last_click = 0;
};

// The main screen's windows and the command loop's state: parts of this run's session.
main_screen_state& main_screen();
loop_state& loop();

// The window of a pane, or of a side's pane.
window* pane_window(pane_id pane);
window* pane_window(side_id side);

// A list side as data: what the main screen's commands, which are the same for both sides, take
// from the side they run in.
struct side_descriptor {
    side_id side;
    pane_id pane;
    // On while the side's record is open (its pane shows a record, not a list).
    bool loop_state::*record_open;
    // The master list while this side's list is the one browsed.
    master_list_kind master;
    // The search mode of a search started from this side's pane.
    search_mode_kind searched_here;
    // The key-bar layouts of the key that moves the focus to this side's pane from the other list
    // pane (F9 to the site pane, F8 to the harbour pane): labelled, and blank.
    key_bar_state way_here;
    key_bar_state no_way_here;
};

const side_descriptor& describe(side_id side);

// The side's list is the master list.
bool is_master(side_id side);
// The side's record is open (its zoom flag).
bool record_open(side_id side);
// The side's list is the master list and no record of it is open: the pane browses its list.
bool browsing(side_id side);

// The list panes' rows on the screen: the top border, then the k_list_lines lines of the list,
// then the bottom border.
inline constexpr int k_list_pane_top = 3;
inline constexpr int k_list_pane_bottom = k_list_pane_top + k_list_lines + 1;

// The base table a list pane's records come from: the harbour table for the harbour pane; for
// the site pane the site or the information table, as loop().right_shows_sites says.
table_code pane_table(side_id side);

// The options the table layer's list operations take (the site order and the count of the zoom
// result listed, where End stops), from the command loop's state.
table_options main_list_options();
// The count of a zoom result that a dialog made and lists (the edit menu's neighbour check).
void set_zoom_count(int count);

}  // namespace marlune
