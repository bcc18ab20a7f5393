/*
 * Draws harbour, information and site records by walking a constant field table: for each row the
 * label if it has one, then the value, then the unit if there is one. The public functions pick
 * the table and the record type, and the shared templates do the drawing, so both kinds follow one
 * layout rule. The distance text comes from the caller and is not read from the record, while its
 * unit and decimal sign follow the settings at the time of drawing.
 */
#include "ui/views/record_views.h"

#include "geo/geo.h"
#include "screen/window.h"
#include "ui/program.h"
#include "ui/settings.h"
#include "ui/texts.h"

namespace marlune {

namespace {

// The field tables keep only string_views of these two strings, so both must be defined above the
// tables and live as long as they do; a temporary string in a row would leave its view dangling.
const std::string k_degree = "°"_dk;
const std::string k_bow_label = "Stævn.:"_dk;

// The field tables' handle on a text member.
template <typename record, auto member>
constexpr text_member<record> member_of() {
    // Lambdas without captures turn into plain function pointers, so members of different array
    // sizes fit the same row type. The span covers the whole array, which gives an editor its
    // room.
    return {[](record& r) { return std::span<char>(r.*member); },
            [](const record& r) -> const char* { return r.*member; }};
}

// A unit stands one blank after its value: the distance fills columns 28 to 34, so its unit is at
// 36. The position labels end in two blanks that reach column 7 for LAT. and column 26 for LON.,
// where the hemisphere letter is written.
const harbour_view_field k_harbour_fields[] = {
    {"Navn..:", 1, 1, 9, 28, align_left, view_value::text,
     member_of<harbour_buffer, &harbour_buffer::name>()},
    {"Hvor..:", 1, 3, 9, 28, align_left, view_value::text,
     member_of<harbour_buffer, &harbour_buffer::address>()},
    {"By....:", 1, 5, 9, 28, align_left, view_value::text,
     member_of<harbour_buffer, &harbour_buffer::town>()},
    {"TLF...:", 1, 7, 9, 28, align_left, view_value::text,
     member_of<harbour_buffer, &harbour_buffer::telephone>()},
    {"LAT.:  ", 1, 9, 9, 9, align_right, view_value::position, {}, &harbour_buffer::latitude, 0},
    {"LON.:  ", 20, 9, 28, 9, align_right, view_value::position, {}, &harbour_buffer::longitude, 1},
    {"Type:", 1, 11, 9, 9, align_left, view_value::type,
     member_of<harbour_buffer, &harbour_buffer::type>()},
    {"Afstd.:",
     20,
     11,
     28,
     7,
     align_right,
     view_value::distance,
     member_of<harbour_buffer, &harbour_buffer::distance>(),
     nullptr,
     0,
     {},
     36},
};

const site_view_field k_site_fields[] = {
    {"Navn..:", 1, 1, 9, 28, align_left, view_value::text,
     member_of<site_buffer, &site_buffer::name>()},
    {"Bund..:", 1, 3, 9, 5, align_right, view_value::text,
     member_of<site_buffer, &site_buffer::bottom>(), nullptr, 0, "m.", 15},
    {"Top...:", 21, 3, 29, 5, align_right, view_value::text,
     member_of<site_buffer, &site_buffer::top>(), nullptr, 0, "m.", 35},
    {"Afstd.:",
     1,
     5,
     9,
     7,
     align_right,
     view_value::distance,
     member_of<site_buffer, &site_buffer::distance>(),
     nullptr,
     0,
     {},
     17},
    {"Retn..:", 21, 5, 29, 5, align_right, view_value::shown_text,
     member_of<site_buffer, &site_buffer::bearing>(), nullptr, 0, k_degree, 35},
    {k_bow_label, 1, 7, 9, 5, align_right, view_value::text,
     member_of<site_buffer, &site_buffer::bow>(), nullptr, 0, k_degree, 15},
    {"Type:", 17, 7, 23, 14, align_left, view_value::type,
     member_of<site_buffer, &site_buffer::type>()},
    {"LAT.:  ", 1, 9, 9, 9, align_right, view_value::position, {}, &site_buffer::latitude, 0},
    {"LON.:  ", 20, 9, 28, 9, align_right, view_value::position, {}, &site_buffer::longitude, 1},
    {"GPS...:", 1, 11, 9, 28, align_left, view_value::text,
     member_of<site_buffer, &site_buffer::gps>()},
};

bool in_metres() {
    return settings().distance_in_metres != 0;
}

// Nautical miles are shown with a decimal comma.
std::string shown_distance(std::string_view distance) {
    // Works on a copy and swaps just the first point: "1.25" becomes "1,25" in nautical miles and
    // stays as it is in metres.
    std::string text(distance);
    if (!in_metres()) {
        if (auto point = text.find('.'); point != std::string::npos) text[point] = ',';
    }
    return text;
}

void put_value(window* w, int row, int col, int width, int attr, int align, std::string_view text) {
    put_field(w, row, col, width, attr, align, ' ', text);
}

template <typename record>
void draw_value(window* w, const view_field<record>& f, const record& r, std::string_view distance,
                int attr) {
    switch (f.kind) {
        case view_value::position: {
            std::string magnitude;
            // One call returns the letter and fills the magnitude text. The letter is a single
            // char with no NUL after it, so its view is given a length of 1.
            const char letter = position_magnitude(r.*f.position, magnitude, f.which);
            put_value(w, f.row, f.col - 2, 1, attr, align_left, std::string_view(&letter, 1));
            put_value(w, f.row, f.col, f.width, attr, f.align, magnitude);
            return;
        }
        // The row's own member accessor is passed over here; the caller's text is drawn instead.
        case view_value::distance:
            put_value(w, f.row, f.col, f.width, attr, f.align, shown_distance(distance));
            return;
        // The text, type and shown_text kinds are drawn alike. Position rows have null text
        // accessors, so they must be handled above and not get here.
        default:
            put_value(w, f.row, f.col, f.width, attr, f.align, f.text.text(r));
            return;
    }
}

template <typename record>
void draw_view(window* w, std::span<const view_field<record>> fields, const record& r,
               std::string_view distance) {
    for (const auto& f : fields) {
        // The label goes first because a position's letter is written over the label's last blank;
        // in the other order the label would wipe the letter out.
        if (!f.label.empty()) wn_putsa(w, f.row, f.label_col, f.label, program().attr_text);
        draw_value(w, f, r, distance, program().attr_frame);
        // A unit given in a distance row is ignored, as the settings decide it at each drawing.
        const std::string_view unit =
            f.kind == view_value::distance ? (in_metres() ? "m." : "nm") : f.unit;
        if (!unit.empty()) wn_putsa(w, f.row, f.unit_col, unit, program().attr_text);
    }
}

}  // namespace

std::span<const harbour_view_field> harbour_fields() {
    // The span points at the constant table itself, so a caller may hold on to it while the
    // program runs.
    return k_harbour_fields;
}

std::span<const site_view_field> site_fields() {
    return k_site_fields;
}

void draw_harbour_view(window* w, const harbour_buffer& record, std::string_view distance) {
    draw_view(w, harbour_fields(), record, distance);
}

void draw_site_view(window* w, const site_buffer& record, std::string_view distance) {
    draw_view(w, site_fields(), record, distance);
}

void draw_harbour_value(window* w, const harbour_view_field& f, const harbour_buffer& record,
                        std::string_view distance, int attr) {
    // Writes the value alone, for a position with its letter, and leaves the label and the unit as
    // they stand in the window.
    draw_value(w, f, record, distance, attr);
}

void draw_site_value(window* w, const site_view_field& f, const site_buffer& record,
                     std::string_view distance, int attr) {
    draw_value(w, f, record, distance, attr);
}

}  // namespace marlune
