/*
 * Turns a record view's field table into a list of editing steps and runs them in an order set by
 * the user's keys. form_fields makes one closure per editable field; walk_form calls them and
 * reads editor().last_key after each to go forward, back or out. The closures write straight into
 * the caller's record buffer, so leaving early does not undo earlier fields. Only a completed walk
 * goes on to the description.
 */
#include "edit/record_forms.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <type_traits>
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
#include "ui/views/record_panes.h"
#include "ui/views/record_views.h"

namespace marlune {

namespace {

constexpr int k_distance_length = 7;
// The entry is up to seven characters and needs a terminator; the largest distance in metres,
// 2000160, fills all seven.
static_assert(sizeof harbour_buffer{}.distance > k_distance_length, "the field holds the entry");

using form_field = std::function<void()>;

// Walks the fields as the last key of each says; 1 completed, 0 left with Esc.
int walk_form(const std::vector<form_field>& fields) {
    // A field that returns without reading a key leaves last_key as it was, so the walk passes
    // over it in the direction it was going: Up on the field behind it leads to the one before it.
    int i = 0;
    while (i < static_cast<int>(fields.size())) {
        fields[i]();
        const uint16_t k = editor().last_key;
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

// A form's fields built from its record view's table, all in attr_frame; a field the view only
// shows is left out.
template <typename record>
struct form_fields {
    window* w;
    // The caller's buffer, edited in place; it must outlive the closures.
    record& r;
    int type_kind;
    int attr = program().attr_frame;

    // Replaces what the editor left on the screen with the view's own layout. The branch is chosen
    // at compile time because each draw function belongs to one record type.
    void redraw(const view_field<record>& f) const {
        if constexpr (std::is_same_v<record, harbour_buffer>)
            draw_harbour_value(w, f, r, {}, attr);
        else
            draw_site_value(w, f, r, {}, attr);
    }

    form_field text(const view_field<record>& f) const {
        // f is captured by copy, but the window, record and attribute are reached through this, so
        // the form_fields object must live until the walk is over.
        return [=, this] {
            // Writes into the record's own bytes, which must hold f.width + 1 characters.
            edit_field(w, f.row, f.col, 0, f.width, attr, attr, k_fill_char, f.text.bytes(r).data(),
                       FIELD_PLAIN);
            redraw(f);
        };
    }

    form_field position(const view_field<record>& f) const {
        return [=, this] {
            position_entry(w, f.row, f.col, attr, attr, r.*f.position, f.which, FIELD_POSITION);
            redraw(f);
        };
    }

    form_field type(const view_field<record>& f) const {
        return [=, this] {
            const std::span<char> caption = f.text.bytes(r);
            pick_type(caption.data(), caption.size(), type_kind);
            redraw(f);
        };
    }

    // The distance of a "Land/Kort" harbour: typed in the display unit, kept in whole metres.
    form_field distance(const view_field<record>& f) const {
        return [=, this] {
            // Tested when the field is reached, not when the list is built, so a type picked
            // earlier in the same walk counts.
            if (std::strcmp(r.type, land_map_caption) != 0) return;
            const std::span<char> metres = f.text.bytes(r);
            const bool in_metres = settings().distance_in_metres != 0;
            // copy() adds no terminator; the zeroed array with its spare byte provides it.
            char text[k_distance_length + 1] = {};
            format_distance(metres.data(), nullptr, nullptr, in_metres)
                .copy(text, k_distance_length);
            distance_entry(w, f.row, f.col, 0, k_distance_length, attr, attr, k_fill_char, text,
                           FIELD_PLAIN);
            // distance_entry leaves whole metres in text whatever the display unit: 1 typed as
            // nautical miles arrives as 1852. The metres go into the record, and the field is then
            // drawn again in the display unit.
            std::snprintf(metres.data(), metres.size(), "%s", text);
            put_field(w, f.row, f.col, k_distance_length, attr, align_right, k_fill_char,
                      format_distance(metres.data(), nullptr, nullptr, in_metres));
        };
    }

    std::vector<form_field> walk(std::span<const view_field<record>> view) const {
        std::vector<form_field> fields;
        for (const auto& f : view) {
            switch (f.kind) {
                case view_value::text:
                    fields.push_back(text(f));
                    break;
                case view_value::position:
                    fields.push_back(position(f));
                    break;
                case view_value::type:
                    fields.push_back(type(f));
                    break;
                case view_value::distance:
                    // Keeps distance() from being instantiated for site records.
                    if constexpr (std::is_same_v<record, harbour_buffer>)
                        fields.push_back(distance(f));
                    break;
                // Adds no step, so the walk never stops on a field that is only shown.
                case view_value::shown_text:
                    break;
            }
        }
        return fields;
    }
};

// The latitude alone decides: with latitude 0 the longitude is replaced too, whatever it held.
template <typename buffer>
void put_centre_if_empty(buffer& record, double latitude, double longitude) {
    if (record.latitude > 0) return;
    record.latitude = latitude;
    record.longitude = longitude;
}

}  // namespace

int harbour_form(window* w, side_id side, harbour_buffer& record, const char* start_text) {
    // The information form uses the same fields as the harbour form; this flag picks its search
    // centre, pane code and type list.
    const bool info = side != side_id::harbour;
    if (info)
        put_centre_if_empty(record, settings().info_lat, settings().info_lon);
    else
        put_centre_if_empty(record, settings().harbour_lat, settings().harbour_lon);
    draw_record(w, info ? code_info : code_harbour);

    const form_fields<harbour_buffer> f{w, record, info ? type_info : type_harbour};
    // Returns before the description is touched; fields accepted so far stay in record.
    if (walk_form(f.walk(harbour_fields())) == 0) return 0;
    ui_edit_description(side, record.description, sizeof record.description, start_text);
    return 1;
}

int site_form(window* w, side_id side, site_buffer& record, const char* start_text) {
    // Sites have no centre of their own here and start from the harbour search centre.
    put_centre_if_empty(record, settings().harbour_lat, settings().harbour_lon);
    draw_record(w, code_site);

    const form_fields<site_buffer> f{w, record, type_site};
    if (walk_form(f.walk(site_fields())) == 0) return 0;
    ui_edit_description(side, record.description, sizeof record.description, start_text);
    return 1;
}

}  // namespace marlune
