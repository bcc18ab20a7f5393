/*
 * Draws the open record of a pane and reads a record buffer's description and position for other
 * code. The distance text is settled first, from the loop state and the settings, and handed to
 * the record view as a separate argument, so the record itself stays untouched. Information
 * records share the harbour type and its view.
 */
#include "ui/views/record_panes.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "geo/geo.h"
#include "ui/settings.h"
#include "ui/views/main_state.h"
#include "ui/views/record_views.h"

namespace marlune {

namespace {

bool in_metres() {
    return settings().distance_in_metres != 0;
}

bool above_zero(const char* text) {
    // Text that is empty or does not start with a number reads as 0 and so counts as no distance.
    return std::strtod(text, nullptr) > 0;
}

std::string in_display_unit(const char* metre_text) {
    return format_distance(metre_text, nullptr, nullptr, in_metres());
}

std::string harbour_pane_distance(const harbour_buffer& record) {
    const bool harbour_list = loop().master_list == master_list_kind::harbours && !loop().site_zoom;
    if (above_zero(record.distance))
        return harbour_list ? in_display_unit(record.distance) : std::string(record.distance);
    if (harbour_list) return in_display_unit(settings().harbour_radius.c_str());
    // Reached when the record has no distance of its own and the harbour list is not its source.
    // With the site pane's list as master, harbour_zoom off and right_shows_sites false, a
    // distance of "0" is shown as info_radius in the display unit.
    if (loop().master_list == master_list_kind::sites && !loop().harbour_zoom) {
        const auto& radius =
            loop().right_shows_sites ? settings().site_radius : settings().info_radius;
        return in_display_unit(radius.c_str());
    }
    return record.distance;
}

}  // namespace

void show_harbour_record(window* w, const harbour_buffer& record) {
    draw_harbour_view(w, record, harbour_pane_distance(record));
}

// A site of the site list shows the search radius; a zoom result's site its own distance.
void show_site_record(window* w, const site_buffer& record) {
    if (loop().master_list == master_list_kind::sites)
        draw_site_view(w, record, in_display_unit(settings().site_radius.c_str()));
    else
        draw_site_view(w, record, record.distance);
}

const char* record_description(table_code code) {
    if (code == code_site) return site_record().description;
    // A code other than code_site and code_info falls to the harbour buffer; the two position
    // getters do the same.
    return code == code_info ? info_record().description : harbour_record().description;
}

double record_latitude(table_code code) {
    if (code == code_site) return site_record().latitude;
    return code == code_info ? info_record().latitude : harbour_record().latitude;
}

double record_longitude(table_code code) {
    if (code == code_site) return site_record().longitude;
    return code == code_info ? info_record().longitude : harbour_record().longitude;
}

void draw_record(window* w, table_code code) {
    if (code == code_site)
        show_site_record(w, site_record());
    else
        show_harbour_record(w, code == code_info ? info_record() : harbour_record());
}

}  // namespace marlune
