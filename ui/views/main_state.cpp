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
