#include "shell/search_mode.h"

#include <cstdlib>
#include <string>

#include "edit/search_dialog.h"
#include "screen/window.h"
#include "shell/main_screen.h"
#include "tables/search.h"
#include "tables/tables.h"
#include "text/line_text.h"
#include "ui/key_bar.h"
#include "ui/settings.h"
#include "ui/views/main_state.h"
#include "ui/views/zoom_result.h"

namespace marlune {

namespace {

constexpr char k_no_text[] = "\r\n";  // a description without lines

// What a search from a side asks and where its answer goes.
struct search_side {
    window* pane;
    int kind;         // of the search dialog
    table_code code;  // base table searched
    double* latitude;
    double* longitude;
    side_id result_side;
    search_mode_kind mode;  // while the search is active
};

search_side searched_from(side_id side) {
    if (side == side_id::harbour) {
        const bool sites = loop().right_shows_sites;
        return {main_screen().harbour_window,
                sites ? search_sites : search_info,
                sites ? code_site : code_info,
                sites ? &settings().site_lat : &settings().info_lat,
                sites ? &settings().site_lon : &settings().info_lon,
                side_id::site,
                search_mode_kind::from_harbour_pane};
    }
    return {main_screen().site_window,       search_harbours,         code_harbour,
            &settings().harbour_lat,         &settings().harbour_lon, side_id::harbour,
            search_mode_kind::from_site_pane};
}

// The pane that searches is taken as zoomed: it no longer shows its list.
// The key bar while the dialog runs: Unzoom, no search, no edit menu, and in the harbour pane no
// setup.
void take_pane(side_id side, const search_side& s) {
    loop().*describe(side).record_open = true;
    descriptions().text_of(side) = text_to_lines(k_no_text);
    descriptions().harbour_shown = side == side_id::harbour;
    show_key_bar(side == side_id::harbour ? key_bar_state::searching_sites
                                          : key_bar_state::searching_harbours);
    wn_clr(s.pane);
}

}  // namespace

void search_from_pane(side_id side) {
    const search_side s = searched_from(side);
    take_pane(side, s);
    std::string codes;
    search_dialog(s.pane, *s.latitude, *s.longitude, loop().zoom_radius, loop().search_text, codes,
                  s.kind);
    position_question question;
    question.latitude = *s.latitude;
    question.longitude = *s.longitude;
    question.radius = std::strtol(loop().zoom_radius.c_str(), nullptr, 10);
    question.codes = codes.c_str();
    question.text = loop().search_text.c_str();
    question.code = s.code;
    question.metres = settings().distance_in_metres != 0;
    loop().zoom_count = position_search(question);
    show_zoom_result(s.result_side);
    loop().search_mode = s.mode;
}

}  // namespace marlune
