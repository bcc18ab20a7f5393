/*
 * Lets the user fill in a search: a position, a text, a distance and a choice of types.
 * search_form holds references to the caller's values, so each field edit reaches them at once,
 * while the type marks live in a copy taken from the settings and come back as a string of codes.
 * search_dialog draws the form once, then runs one field at a time and uses editor().last_key to
 * pick the next. Each edit redraws its own value, because the field editor leaves it in a
 * different layout.
 */
#include "edit/search_dialog.h"

#include <array>
#include <cstdio>

#include "edit/field_editor.h"
#include "edit/mark_row.h"
#include "edit/position_entry.h"
#include "geo/geo.h"
#include "screen/bios.h"
#include "screen/keys.h"
#include "screen/window.h"
#include "tables/type_codes.h"
#include "ui/fields.h"
#include "ui/program.h"
#include "ui/settings.h"
#include "ui/texts.h"

namespace marlune {

namespace {

// Rows and columns inside the window.
constexpr int k_position_row = 1;
constexpr int k_latitude_col = 9;
constexpr int k_longitude_col = 28;
constexpr int k_position_width = 9;
// The labels are seven characters wide, so the letter falls on their last blank: LAT. covers
// columns 1 to 7 and the letter stands at 9 - 2 = 7. A label must therefore be written before its
// letter.
constexpr int k_letter_offset = 2;  // the hemisphere letter stands two columns left of its field
constexpr int k_text_row = 3;
constexpr int k_text_col = 9;
constexpr int k_distance_col = 28;
constexpr int k_distance_width = 7;
constexpr int k_unit_col = 36;
constexpr int k_types_row = 4;
constexpr int k_first_type_row = 5;
constexpr int k_type_col = 5;
// Lies within the three blanks that open each type row, columns 5 to 7; captions start at column
// 8.
constexpr int k_mark_col = 6;

// The values give the order of the walk, and reaching field_count ends the dialog.
enum dialog_field : int {
    field_latitude,
    field_longitude,
    field_text,
    field_distance,
    field_types,
    field_count,
};

// The type-table kind of a dialog kind: the plain site dialog lists the site types.
int type_kind_of(int kind) {
    return kind == search_harbours ? type_harbour : kind == search_info ? type_info : type_site;
}

bool in_metres() {
    return settings().distance_in_metres != 0;
}

struct search_form {
    window* w;
    int kind;
    double& latitude;
    double& longitude;
    // Holds whole metres; the display unit appears only on the screen and in the edit field.
    std::string& distance;
    std::string& text;
    // Must not exceed k_type_entries, since it bounds the indexes into chosen.
    int types;                                 // rows of the type list
    std::array<int, k_type_entries> chosen{};  // the dialog's own copy of the settings' flags

    const type_table& table() const { return type_table_of(type_kind_of(kind)); }

    void show_value(int row, int col, int width, std::string_view value) const {
        put_field(w, row, col, width, program().attr_frame, align_right, k_fill_char, value);
    }
    void show_position(int which) const {
        std::string magnitude;
        char letter = position_magnitude(which == 0 ? latitude : longitude, magnitude, which);
        int col = which == 0 ? k_latitude_col : k_longitude_col;
        wn_putc(w, k_position_row, col - k_letter_offset, letter);
        show_value(k_position_row, col, k_position_width, magnitude);
    }
    std::string shown_distance() const {
        return format_distance(distance.c_str(), nullptr, nullptr, in_metres());
    }
    void show_distance() const {
        show_value(k_text_row, k_distance_col, k_distance_width, shown_distance());
    }
    // The caption is cut and padded to a fixed width, so the row overwrites whatever stood there,
    // an old mark included. The mark has to follow the row text, which would blank it.
    void show_type(int row) const {
        char line[40];
        const char* format = type_kind_of(kind) == type_site ? "   %-25.25s" : "   %-10.10s";
        std::snprintf(line, sizeof line, format, table()[row].caption);
        wn_putsa(w, k_first_type_row + row, k_type_col, line, program().attr_frame);
        if (chosen[row])
            wn_putca(w, k_first_type_row + row, k_mark_col, k_mark_char, program().attr_frame);
    }

    void draw() const {
        // The plain site dialog leaves the window's colours, border and title as they are.
        if (kind != search_sites_plain) {
            wn_color(w, program().attr_text, program().attr_text);
            wn_dborder(w, k_double_border);
            wn_titlea(w, search_title(kind), program().attr_text);
        }
        wn_puts(w, k_position_row, 1, "LAT.:  ");
        show_position(0);
        wn_puts(w, k_position_row, 20, "LON.:  ");
        show_position(1);
        wn_puts(w, k_text_row, 1, "Tekst.:");
        show_value(k_text_row, k_text_col, k_search_text_length, text);
        wn_puts(w, k_text_row, 20, "Afstd.:");
        show_distance();
        wn_puts(w, k_text_row, k_unit_col, in_metres() ? "m." : "nm");
        wn_puts(w, k_types_row, 1, "Søg på:"_dk);
        for (int row = 0; row < types; ++row)
            show_type(row);
    }

    void edit_position(int which) {
        int col = which == 0 ? k_latitude_col : k_longitude_col;
        position_entry(w, k_position_row, col, program().attr_frame, program().attr_frame,
                       which == 0 ? latitude : longitude, which, FIELD_POSITION);
        show_position(which);
    }
    void edit_text() {
        // The zeroed array supplies the terminator that copy() does not write; a longer text is
        // cut to the field.
        char field[k_search_text_length + 1] = {};
        text.copy(field, k_search_text_length);
        edit_field(w, k_text_row, k_text_col, 0, k_search_text_length, program().attr_frame,
                   program().attr_frame, k_fill_char, field, FIELD_PLAIN);
        text = field;
        show_value(k_text_row, k_text_col, k_search_text_length, text);
    }
    void edit_distance() {
        char field[k_distance_width + 1] = {};
        shown_distance().copy(field, k_distance_width);
        distance_entry(w, k_text_row, k_distance_col, 0, k_distance_width, program().attr_frame,
                       program().attr_frame, k_fill_char, field, FIELD_PLAIN);
        // distance_entry has already turned the entry into whole metres, so show_distance can
        // format it for display again.
        distance = field;
        show_distance();
    }
    // Leaves editor.last_key as Up when the list is left upwards from its first row, Esc when
    // left with Esc, else the key read on the last row.
    void walk_types() {
        // Each visit starts at the first row. With no types the loop is skipped and last_key stays
        // as the previous field left it.
        int row = 0;
        while (row < types) {
            chosen[row] =
                mark_row(w, k_first_type_row + row, k_mark_col, chosen[row], program().attr_frame);
            uint16_t k = editor().last_key;
            if (k == key::esc) return;
            if (k == key::up) {
                if (row == 0) return;
                --row;
            } else {
                // Enter comes here too, so it flips the mark and moves down in one step; on the
                // last row this ends the list.
                ++row;
            }
        }
    }
    void run(int field) {
        switch (field) {
            case field_latitude:
                edit_position(0);
                break;
            case field_longitude:
                edit_position(1);
                break;
            case field_text:
                edit_text();
                break;
            case field_distance:
                edit_distance();
                break;
            default:
                walk_types();
                break;
        }
    }

    // Codes follow each other in table order without a separator: rows 0 and 2 with codes A and C
    // give AC. With nothing chosen the string is empty.
    std::string chosen_codes() const {
        std::string codes;
        for (int row = 0; row < types; ++row)
            if (chosen[row]) codes += table()[row].code;
        return codes;
    }
};

// Turns each nonzero flag into 1. Entries past N keep the 0 they were created with, and the
// assertion stops a flag list larger than chosen from compiling.
template <size_t N>
void copy_flags(const std::array<uint8_t, N>& flags, std::array<int, k_type_entries>& chosen) {
    static_assert(N <= k_type_entries);
    for (size_t i = 0; i < N; ++i)
        chosen[i] = flags[i] != 0;
}

}  // namespace

// The strings are static because the returned view points into them; a local string would be gone
// by the time the caller reads it.
std::string_view search_title(int kind) {
    static const std::string harbours = " Søg efter Havn "_dk;
    static const std::string sites = " Søg efter Dykke sted "_dk;
    static const std::string info = " Søg efter Info "_dk;
    if (kind == search_harbours) return harbours;
    if (kind == search_info) return info;
    return sites;
}

void search_dialog(window* w, double& latitude, double& longitude, std::string& distance,
                   std::string& text, std::string& codes, int kind) {
    // Opened before the first field and held to the end, so keys typed ahead carry over from one
    // field to the next.
    key_session keys;
    // Filled by position: distance and text have the same type, so swapping them would still
    // compile.
    search_form form{w, kind, latitude, longitude, distance, text, type_count(type_kind_of(kind))};
    switch (type_kind_of(kind)) {
        case type_harbour:
            copy_flags(settings().harbour_types, form.chosen);
            break;
        case type_info:
            copy_flags(settings().info_types, form.chosen);
            break;
        default:
            copy_flags(settings().site_types, form.chosen);
            break;
    }
    form.draw();

    int field = field_latitude;
    while (field < field_count) {
        form.run(field);
        uint16_t k = editor().last_key;
        // Values entered so far stay with the caller, and codes is still set below from the
        // current marks.
        if (k == key::esc) break;
        // Up on the latitude goes to the distance, not to the type list; from the distance it goes
        // to the text, 3 - 1 = 2. Leaving the type list upwards leads to the distance as well.
        if (k == key::up)
            field = field == field_latitude ? field_distance : field - 1;
        else
            ++field;
    }
    codes = form.chosen_codes();
}

}  // namespace marlune
