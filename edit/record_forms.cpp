/*
 * Turns a record pane into an editable form by building a list of closures, one per field, which
 * walk_form runs in an order steered by editor.last_key. A closure edits through the field editor,
 * position entry, distance entry or type picker and then redraws its value aligned. The closures
 * write straight into the caller's record buffer, so fields accepted before an Esc stay changed.
 * Only a completed walk goes on to the description.
 */
#include "edit/record_forms.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "edit/field_editor.h"
#include "edit/position_entry.h"
#include "edit/type_picker.h"
#include "geo/geo.h"
#include "screen/keys.h"
#include "screen/window.h"
#include "tables/type_codes.h"
#include "ui/fields.h"
#include "ui/program.h"
#include "ui/settings.h"
#include "ui/shell_services.h"

namespace {

constexpr int k_name_length = 28;
constexpr int k_number_length = 5;
constexpr int k_position_width = 9;
// Seven cells take the largest distance that distance_entry leaves, 2000160.
constexpr int k_distance_length = 7;

using form_field = std::function<void()>;

// Walks the fields as the last key of each says; 1 completed, 0 left with Esc.
int walk_form(const std::vector<form_field>& fields) {
    int i = 0;
    while (i < static_cast<int>(fields.size())) {
        fields[i]();
        // A closure that reads no key leaves the previous one here, so a passed-over field is left
        // in the direction the user was already moving.
        const uint16_t k = editor.last_key;
        if (k == key::esc) return 0;
        if (k == key::up) {
            if (i == 0) return 1;
            --i;
        } else {
            ++i;
        }
    }
    return 1;
}

// The fields of one form in one window, all in attr_frame.
struct form_fields {
    window* w;
    int attr = program.attr_frame;

    // The closure reads w and attr through this, so the form_fields object must outlive the list;
    // both forms hold it in a local until the walk ends.
    form_field text(int row, int col, int length, char* value, int align) const {
        return [=, this] {
            edit_field(w, row, col, 0, length, attr, attr, k_fill_char, value, FIELD_PLAIN);
            // edit_field leaves the text at the left of the field; this second drawing moves
            // numbers to the right.
            put_field(w, row, col, length, attr, align, k_fill_char, value);
        };
    }

    form_field position(int row, int col, double& value, int which) const {
        // value is captured by reference because the edit has to reach the record; a copy would be
        // lost.
        return [=, this, &value] {
            position_entry(w, row, col, attr, attr, value, which, FIELD_POSITION);
            std::string magnitude;
            // Formatted anew, because position_entry may have capped the value or switched the
            // hemisphere.
            char letter = position_magnitude(value, magnitude, which);
            put_field(w, row, col - 2, 1, attr, align_left, k_fill_char,
                      std::string_view(&letter, 1));
            put_field(w, row, col, k_position_width, attr, align_right, k_fill_char, magnitude);
        };
    }

    template <size_t N>
    form_field type(int row, int col, int width, char (&caption)[N], int kind) const {
        return [=, this, &caption] {
            pick_type(caption, N, kind);
            put_field(w, row, col, width, attr, align_left, k_fill_char, caption);
        };
    }

    // The distance of a "Land/Kort" harbour: typed in the display unit, kept in whole metres.
    template <size_t N>
    form_field distance(int row, int col, const char* type, char (&metres)[N]) const {
        static_assert(N > k_distance_length, "the field holds the whole entry");
        return [=, this, &metres] {
            // Tested when the field runs and not when the list is built, so the type picked in the
            // field just before it decides.
            if (std::strcmp(type, land_map_caption) != 0) return;
            const bool in_metres = settings.distance_in_metres != 0;
            char text[k_distance_length + 1] = {};
            // The buffer keeps metres while the field shows the display unit, so the value passes
            // through a local text: with nautical miles chosen, 1,5 typed here is stored as 2778.
            format_distance(metres, nullptr, nullptr, in_metres).copy(text, k_distance_length);
            distance_entry(w, row, col, 0, k_distance_length, attr, attr, k_fill_char, text,
                           FIELD_PLAIN);
            std::snprintf(metres, N, "%s", text);
            put_field(w, row, col, k_distance_length, attr, align_right, k_fill_char,
                      format_distance(metres, nullptr, nullptr, in_metres));
        };
    }
};

template <typename buffer>
void put_centre_if_empty(buffer& record, double latitude, double longitude) {
    // The latitude alone decides, and both coordinates are then replaced as a pair.
    if (record.latitude > 0) return;
    record.latitude = latitude;
    record.longitude = longitude;
}

}  // namespace

// One form serves two kinds of record: pane picks the search centre, the pane drawing and the type
// list.
int harbour_form(window* w, int pane, harbour_buffer& record, const char* start_text) {
    const bool info = pane != 0;
    if (info)
        put_centre_if_empty(record, settings.info_lat, settings.info_lon);
    else
        put_centre_if_empty(record, settings.harbour_lat, settings.harbour_lon);
    ui_draw_record(w, info ? code_info : code_harbour);

    const form_fields f{w};
    const std::vector<form_field> fields = {
        f.text(1, 9, k_name_length, record.name, align_left),
        f.text(3, 9, k_name_length, record.address, align_left),
        f.text(5, 9, k_name_length, record.town, align_left),
        f.text(7, 9, k_name_length, record.telephone, align_left),
        f.position(9, 9, record.latitude, 0),
        f.position(9, 28, record.longitude, 1),
        f.type(11, 9, 9, record.type, info ? type_info : type_harbour),
        f.distance(11, 28, record.type, record.distance),
    };
    if (walk_form(fields) == 0) return 0;
    ui_edit_description(pane, record.description, sizeof record.description, start_text);
    return 1;
}

// Has no distance field, and an empty record starts from the harbour centre; otherwise it runs as
// harbour_form does.
int site_form(window* w, int pane, site_buffer& record, const char* start_text) {
    put_centre_if_empty(record, settings.harbour_lat, settings.harbour_lon);
    ui_draw_record(w, code_site);

    const form_fields f{w};
    const std::vector<form_field> fields = {
        f.text(1, 9, k_name_length, record.name, align_left),
        f.text(3, 9, k_number_length, record.bottom, align_right),
        f.text(3, 29, k_number_length, record.top, align_right),
        f.text(7, 9, k_number_length, record.bow, align_right),
        f.type(7, 23, 14, record.type, type_site),
        f.position(9, 9, record.latitude, 0),
        f.position(9, 28, record.longitude, 1),
        f.text(11, 9, k_name_length, record.gps, align_left),
    };
    if (walk_form(fields) == 0) return 0;
    ui_edit_description(pane, record.description, sizeof record.description, start_text);
    return 1;
}
