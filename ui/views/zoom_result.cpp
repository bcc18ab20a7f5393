/*
 * Searches for the records around an open record and lists them in the opposite pane. The count in
 * the loop state ties the steps together: a zoom stores it, the display chooses between list and
 * message by it, and dropping the result sets it back to k_zoom_count_none.
 */
#include "ui/views/zoom_result.h"

#include <cstdint>
#include <cstdlib>

#include "screen/window.h"
#include "tables/tables.h"
#include "tables/zoom.h"
#include "ui/key_bar.h"
#include "ui/prompts.h"
#include "ui/settings.h"
#include "ui/texts.h"
#include "ui/views/list_browser.h"
#include "ui/views/main_state.h"
#include "ui/views/record_panes.h"

namespace marlune {

namespace {

constexpr char k_none_found[] = "Ingen records fundet??";

long whole_metres(const char* text) {
    // Stops at the first character that is not a digit: "1852.5" gives 1852, and empty text gives
    // 0.
    return std::strtol(text, nullptr, 10);
}

void zoom_around(double latitude, double longitude, long radius, const char* codes, table_code code,
                 side_id result_side) {
    if (radius <= 0) {
        // This path blanks the key but shows no message, as it returns before show_zoom_result.
        loop().zoom_count = 0;
        show_key_bar(describe(result_side).no_way_here);
        return;
    }
    // The count must be stored before the result is shown, because show_zoom_result and
    // main_list_options read it from the loop state.
    loop().zoom_count = zoom_search(latitude, longitude, static_cast<int32_t>(radius), codes, "",
                                    code, settings().distance_in_metres != 0);
    show_zoom_result(result_side);
}

}  // namespace

void zoom_around_record(side_id side) {
    if (side == side_id::harbour) {
        const char* radius = whole_metres(harbour_record().distance) > 0
                                 ? harbour_record().distance
                                 : settings().harbour_radius.c_str();
        const auto& codes =
            loop().right_shows_sites ? settings().site_codes : settings().info_codes;
        zoom_around(harbour_record().latitude, harbour_record().longitude, whole_metres(radius),
                    codes.c_str(), pane_table(side_id::site), side_id::site);
        return;
    }
    const table_code code = pane_table(side);
    const auto& radius = loop().right_shows_sites ? settings().site_radius : settings().info_radius;
    zoom_around(record_latitude(code), record_longitude(code), whole_metres(radius.c_str()),
                settings().harbour_codes.c_str(), code_harbour, side_id::harbour);
}

void show_zoom_result(side_id result_side) {
    if (loop().zoom_count == 0) {
        show_key_bar(describe(result_side).no_way_here);
        show_message(k_none_found, k_press_key);
    } else {
        list_browse(pane_window(result_side), result_side, k_first_page, 0,
                    highlight_attr(result_side));
    }
}

void drop_zoom_result(side_id result_side) {
    wn_clr(pane_window(result_side));
    // For the site pane the table follows right_shows_sites, so that flag must still be as it was
    // when the result was made.
    drop_zoom_table(pane_table(result_side));
    loop().zoom_count = k_zoom_count_none;
}

void zoom_again_around_shown(side_id side, bool shown) {
    // The drop comes first because the pane is cleared there and not in the zoom: after an empty
    // new result the old list would otherwise stay.
    drop_zoom_result(other_side(side));
    if (shown) zoom_around_record(side);
}

}  // namespace marlune
