/*
 * Hands out the session parts that hold the main screen's windows and the command loop's state,
 * and answers questions about a list side from one constant table. The side predicates keep no
 * copies, so a change to the loop state shows in their next answer.
 */
#include "ui/views/main_state.h"

#include "ui/key_bar.h"
#include "ui/session.h"

namespace marlune {

main_screen_state& main_screen() {
    return session().part<main_screen_state>();
}

loop_state& loop() {
    return session().part<loop_state>();
}

window* pane_window(pane_id pane) {
    switch (pane) {
        case pane_id::harbour:
            return main_screen().harbour_window;
        case pane_id::site:
            return main_screen().site_window;
        // Leaves the switch for the shared return below, which also serves a value outside the
        // three enumerators.
        case pane_id::description:
            break;
    }
    return main_screen().desc_window;
}

namespace {

// The row order must match side_index, since describe takes the row at that position. record_open
// is a member pointer, so a constant row can be applied to the running session's loop_state.
const side_descriptor k_sides[] = {
    {side_id::harbour, pane_id::harbour, &loop_state::harbour_zoom, master_list_kind::harbours,
     search_mode_kind::from_harbour_pane, key_bar_state::way_to_harbours,
     key_bar_state::no_way_to_harbours},
    {side_id::site, pane_id::site, &loop_state::site_zoom, master_list_kind::sites,
     search_mode_kind::from_site_pane, key_bar_state::way_to_sites, key_bar_state::no_way_to_sites},
};

}  // namespace

const side_descriptor& describe(side_id side) {
    return k_sides[side_index(side)];
}

bool record_open(side_id side) {
    return loop().*describe(side).record_open;
}

bool is_master(side_id side) {
    return loop().master_list == describe(side).master;
}

bool browsing(side_id side) {
    return is_master(side) && !record_open(side);
}

window* pane_window(side_id side) {
    return pane_window(pane_of(side));
}

table_code pane_table(side_id side) {
    if (side == side_id::harbour) return code_harbour;
    return loop().right_shows_sites ? code_site : code_info;
}

table_options main_list_options() {
    return {loop().order_by_name, loop().zoom_count};
}

void set_zoom_count(int count) {
    loop().zoom_count = count;
}

}  // namespace marlune
