#include "shell/print_key.h"

#include "print/reports.h"
#include "shell/main_screen.h"
#include "tables/navigation.h"
#include "ui/program.h"
#include "ui/views/list_browser.h"
#include "ui/views/main_state.h"

namespace marlune {

namespace {

// The report kind of F7 in a pane, or -1 when F7 does nothing there.
int print_kind_of(side_id side) {
    const side_descriptor& d = describe(side);
    if (loop().search_mode == d.searched_here) return print_search;
    if (!is_master(side) && !record_open(side)) return -1;
    if (side == side_id::harbour) return print_harbours;
    return loop().right_shows_sites ? print_sites : print_infos;
}

void after_list(side_id side, bool redraw) {
    if (redraw) {
        list_browse(pane_window(side), side, k_redisplay, 1, highlight_attr(side));
        return;
    }
    // The record open in the pane came from under the list's highlight: the cursor goes back
    // there.
    cursor_to_list_highlight(side);
}

}  // namespace

void print_from_pane(side_id side) {
    const int kind = print_kind_of(side);
    if (kind < 0) return;
    print_situation s;
    s.master_list = loop().master_list;
    s.harbour_zoom = loop().harbour_zoom;
    s.site_zoom = loop().site_zoom;
    s.search_mode = loop().search_mode;
    s.right_shows_sites = loop().right_shows_sites;
    s.harbour_text = descriptions().harbour_text.get();
    s.site_text = descriptions().site_text.get();
    s.zoom_radius = loop().zoom_radius.c_str();
    s.after_list = after_list;
    print_report(kind, s);
}

}  // namespace marlune
