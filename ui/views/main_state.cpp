#include "ui/views/main_state.h"

main_screen_state main_screen;
loop_state loop;

window* pane_window(pane_id pane) {
    switch (pane) {
        case pane_id::harbour:
            return main_screen.harbour_window;
        case pane_id::site:
            return main_screen.site_window;
        case pane_id::description:
            break;
    }
    return main_screen.desc_window;
}

window* pane_window(side_id side) {
    return pane_window(pane_of(side));
}

table_code pane_table(side_id side) {
    if (side == side_id::harbour) return code_harbour;
    return loop.right_shows_sites ? code_site : code_info;
}

table_options main_list_options() {
    return {loop.order_by_name, loop.zoom_count};
}

void set_zoom_count(int count) {
    loop.zoom_count = count;
}
