#include "edit/position_entry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "edit/field_editor.h"
#include "geo/geo.h"
#include "screen/window.h"
#include "ui/key_bar.h"
#include "ui/prompts.h"
#include "ui/settings.h"
#include "ui/texts.h"

namespace marlune {

namespace {

constexpr int k_position_width = 9;
// The largest magnitudes that can be entered: 85 degrees of latitude, 180 of longitude.
constexpr double k_max_latitude = 5100;
constexpr double k_max_longitude = geo::k_half_circle;

double capped(double v, double max) {
    return (v > max || v < 0) ? max : v;
}

// Metres from a text in nautical miles, read as a decimal number up to the first character that
// cannot belong to one (the displays write the decimal point as a comma, so it is read as one).
long metres_of_miles(const char* text) {
    std::string number(text);
    if (auto comma = number.find(','); comma != std::string::npos) number[comma] = '.';
    double metres = std::strtod(number.c_str(), nullptr) * geo::k_metres_per_mile;
    // Far beyond the cap either way; keeps the conversion to a whole number defined.
    if (std::isnan(metres)) metres = 0;
    metres = std::fmax(-1e12, std::fmin(1e12, metres));
    return static_cast<long>(metres);
}

// The key bar while a position is typed: the hemisphere key of the latitude or the longitude.
std::span<const key_bar_label> latitude_labels() {
    static const key_bar_label labels[] = {
        {1, key_label::help}, {3, "Lati"}, {10, key_label::quit}};
    return labels;
}

std::span<const key_bar_label> longitude_labels() {
    static const key_bar_label labels[] = {
        {1, key_label::help}, {4, "Long"}, {10, key_label::quit}};
    return labels;
}

}  // namespace

void position_entry(window* w, int row, int col, int edit_attr, int done_attr, double& value,
                    int which, int mode) {
    const bool latitude = which == 0;
    std::optional<window_scope> bar;
    std::string magnitude;
    char letter = position_magnitude(value, magnitude, latitude ? 0 : 1);
    if (mode == FIELD_POSITION) {
        bar.emplace(open_key_bar(latitude ? latitude_labels() : longitude_labels()));
        editor().hemisphere_ns = latitude ? letter : 0;
        editor().hemisphere_ew = latitude ? 0 : letter;
        wn_putc(w, row, col - 2, letter);
    } else {
        editor().hemisphere_ns = latitude ? 'N' : 0;
        editor().hemisphere_ew = latitude ? 0 : 'E';
    }

    char text[k_position_width + 1] = {};
    magnitude.copy(text, k_position_width);
    edit_field(w, row, col, 0, k_position_width, edit_attr, done_attr, k_fill_char, text, mode);

    std::string typed(text);
    double v = parse_position(typed);
    if (latitude)
        value = position_in_hemisphere(capped(v, k_max_latitude), editor().hemisphere_ns, 0);
    else
        value = position_in_hemisphere(capped(v, k_max_longitude), editor().hemisphere_ew, 1);
}

void distance_entry(window* w, int row, int col, int start, int length, int edit_attr,
                    int done_attr, char fill, char* text, int mode) {
    edit_field(w, row, col, start, length, edit_attr, done_attr, fill, text, mode);
    length = std::clamp(length, 1, k_max_field);
    const bool metres = settings().distance_in_metres != 0;
    // The caps are judged on the whole number before it goes back into the field.
    std::string result = metres ? std::string(text) : std::to_string(metres_of_miles(text));
    long value = std::strtol(result.c_str(), nullptr, 10);
    if (value < 0) result = std::to_string(geo::k_max_distance);
    if (value > geo::k_max_distance) {
        char limit[40];
        if (metres)
            std::snprintf(limit, sizeof limit, "%ld", geo::k_max_distance);
        else
            std::snprintf(limit, sizeof limit, "%.2lf",
                          geo::k_max_distance * geo::k_miles_per_metre);
        const std::string unit = metres ? std::string(" meter") : std::string(" sømil"_dk);
        show_message(std::string("Afstand kan højst være "_dk) + limit + unit, k_press_key);
        result = std::to_string(geo::k_max_distance);
    }
    std::strncpy(text, result.c_str(), length);
    text[length] = '\0';
}

}  // namespace marlune
