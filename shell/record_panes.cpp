/*
 * Draws harbour, information and site records at fixed rows and columns of a pane. A distance
 * passes two steps: the source is chosen from loop and settings and converted where it is in
 * metres, then the decimal sign is adapted for the screen. Number and unit label both follow
 * settings.distance_in_metres, so they agree. The loop state must already describe where the
 * record came from when a record is drawn.
 */
#include "shell/record_panes.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "geo/geo.h"
#include "screen/window.h"
#include "shell/loop_state.h"
#include "ui/program.h"
#include "ui/settings.h"
#include "ui/texts.h"

namespace {

const std::string k_degree = "°"_dk;

bool in_metres() {
    return settings.distance_in_metres != 0;
}

const char* unit_text() {
    return in_metres() ? "m." : "nm";
}

// Text that does not start with a number reads as 0, so an empty distance field counts as not
// above zero.
bool above_zero(const char* text) {
    return std::strtod(text, nullptr) > 0;
}

// Give it metres only: a distance already in the display unit would be converted a second time.
std::string in_display_unit(const char* metre_text) {
    return format_distance(metre_text, nullptr, nullptr, in_metres());
}

// Nautical miles are shown with a decimal comma.
std::string shown_distance(std::string text) {
    // The text is a copy, so the record keeps its point: "1.5" is shown as "1,5" while the field
    // still holds "1.5".
    if (!in_metres()) {
        if (auto point = text.find('.'); point != std::string::npos) text[point] = ',';
    }
    return text;
}

void label(window* w, int row, int col, std::string_view text) {
    wn_putsa(w, row, col, text, program.attr_text);
}

void value(window* w, int row, int col, int width, int align, std::string_view text) {
    put_field(w, row, col, width, program.attr_frame, align, ' ', text);
}

// One position_magnitude call yields both the hemisphere letter and the text, so it comes before
// the two values. The label must be written first: its seven characters fill columns 1 to 7, and
// the letter then replaces the last blank.
void position_row(window* w, double latitude, double longitude) {
    std::string text;
    label(w, 9, 1, "LAT.:  ");
    char letter = position_magnitude(latitude, text, 0);
    value(w, 9, 7, 1, align_left, std::string_view(&letter, 1));
    value(w, 9, 9, 9, align_right, text);
    label(w, 9, 20, "LON.:  ");
    letter = position_magnitude(longitude, text, 1);
    value(w, 9, 26, 1, align_left, std::string_view(&letter, 1));
    value(w, 9, 28, 9, align_right, text);
}

// With nautical miles set, a record of the harbour list holding "1852" is converted to one mile. A
// record holding "0" that was opened while the site list is browsed, without a harbour zoom, gets
// the converted site_radius instead. A zoom's distance must not be converted, which is why
// site_zoom rules out the harbour list case.
std::string harbour_pane_distance(const harbour_buffer& record) {
    const bool harbour_list = loop.master_list == 0 && !loop.site_zoom;
    if (above_zero(record.distance))
        return harbour_list ? in_display_unit(record.distance) : std::string(record.distance);
    if (harbour_list) return in_display_unit(settings.harbour_radius.c_str());
    if (loop.master_list == 1 && !loop.harbour_zoom) {
        const auto& radius = loop.right_shows_sites ? settings.site_radius : settings.info_radius;
        return in_display_unit(radius.c_str());
    }
    return record.distance;
}

}  // namespace

void show_harbour_record(window* w, harbour_buffer& record) {
    label(w, 1, 1, "Navn..:");
    value(w, 1, 9, 28, align_left, record.name);
    label(w, 3, 1, "Hvor..:");
    value(w, 3, 9, 28, align_left, record.address);
    label(w, 5, 1, "By....:");
    value(w, 5, 9, 28, align_left, record.town);
    label(w, 7, 1, "TLF...:");
    value(w, 7, 9, 28, align_left, record.telephone);
    position_row(w, record.latitude, record.longitude);
    label(w, 11, 1, "Type:");
    value(w, 11, 9, 9, align_left, record.type);
    label(w, 11, 20, "Afstd.:");
    value(w, 11, 28, 7, align_right, shown_distance(harbour_pane_distance(record)));
    label(w, 11, 36, unit_text());
}

// Drawing can change the record: with the site pane's list browsed, the radius in the display unit
// replaces the distance field, still with its decimal point.
void show_site_record(window* w, site_buffer& record) {
    if (loop.master_list == 1) {
        std::string radius = in_display_unit(settings.site_radius.c_str());
        // std::string::copy writes no closing zero and takes at most the given length, so the
        // cleared field and the spared last byte keep the text terminated.
        std::memset(record.distance, 0, sizeof record.distance);
        radius.copy(record.distance, sizeof record.distance - 1);
    }
    label(w, 1, 1, "Navn..:");
    value(w, 1, 9, 28, align_left, record.name);
    label(w, 3, 1, "Bund..:");
    value(w, 3, 9, 5, align_right, record.bottom);
    label(w, 3, 15, "m.");
    label(w, 3, 21, "Top...:");
    value(w, 3, 29, 5, align_right, record.top);
    label(w, 3, 35, "m.");
    label(w, 5, 1, "Afstd.:");
    value(w, 5, 9, 7, align_right, shown_distance(record.distance));
    label(w, 5, 17, unit_text());
    label(w, 5, 21, "Retn..:");
    value(w, 5, 29, 5, align_right, record.bearing);
    label(w, 5, 35, k_degree);
    label(w, 7, 1, "Stævn.:"_dk);
    value(w, 7, 9, 5, align_right, record.bow);
    label(w, 7, 15, k_degree);
    label(w, 7, 17, "Type:");
    value(w, 7, 23, 14, align_left, record.type);
    position_row(w, record.latitude, record.longitude);
    label(w, 11, 1, "GPS...:");
    value(w, 11, 9, 28, align_left, record.gps);
}
