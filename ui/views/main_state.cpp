#include "ui/views/main_state.h"

main_screen_state main_screen;
loop_state loop;

window* pane_window(int pane) {
    switch (pane) {
        case k_harbour_pane:
            return main_screen.harbour_window;
        case k_site_pane:
            return main_screen.site_window;
        default:
            return main_screen.desc_window;
    }
}

table_code pane_table(int pane) {
    if (pane == k_harbour_pane) return code_harbour;
    return loop.right_shows_sites ? code_site : code_info;
}

table_options main_list_options() {
    return {loop.order_by_name, loop.zoom_count};
}

void set_zoom_count(int count) {
    loop.zoom_count = count;
}
