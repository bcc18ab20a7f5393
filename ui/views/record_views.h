// The record views: where each value of a harbour, information or dive-site record sits in its
// 38 x 13 pane, written once as one field table per record kind. The record panes of the main
// screen draw a record from its table; the record forms walk the same table to edit it.
//
// A field is a label (in attr_text, at label_col of the field's row; empty for none), a value at
// (row, col) of the given width and alignment (with put_field in attr_frame, fill ' '), and an
// optional unit after it (in attr_text, at unit_col). Positions show the hemisphere letter two
// columns left of the magnitude text. The distance's unit is "m." or "nm" as the settings say,
// and its text in nautical miles is shown with a decimal comma.
//
// Harbour and information records (harbour_buffer), in table and editing order:
//   name 1,9 (28)  address 3,9 (28)  town 5,9 (28)  telephone 7,9 (28)
//   latitude 9,9 and longitude 9,28 (9)  type 11,9 (9)  distance 11,28 (7, unit at 36)
// Dive sites (site_buffer):
//   name 1,9 (28)  bottom 3,9 (5, "m.")  top 3,29 (5, "m.")  distance 5,9 (7, unit at 17)
//   bearing 5,29 (5, "°")  bow 7,9 (5, "°")  type 7,23 (14)  latitude 9,9 and longitude 9,28
//   GPS 11,9 (28)
// A site's distance and bearing belong to zoom results and are shown, never edited.
//
// Drawing never changes the record: the distance shown is the caller's, because it depends on
// where the record was opened from. The pane is not cleared first.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "tables/tables.h"
#include "ui/fields.h"

namespace marlune {

struct window;

enum class view_value {
    text,       // a text member, edited as typed
    position,   // a latitude or longitude (which: 0 latitude, 1 longitude)
    type,       // the type caption, chosen with the type picker
    distance,   // the distance the caller shows; a harbour's is edited for "Land/Kort"
    shown_text  // a text member that is shown, never edited
};

// A text member of a record: its bytes (with the NUL) to edit, its text to show.
template <typename record>
struct text_member {
    std::span<char> (*bytes)(record&) = nullptr;
    const char* (*text)(const record&) = nullptr;
};

template <typename record>
struct view_field {
    std::string_view label;
    int label_col;
    int row;
    int col;
    int width;
    field_align align;
    view_value kind;
    // The member: a text member, or a position's double.
    text_member<record> text = {};
    double record::*position = nullptr;
    int which = 0;
    // A unit written after the value; for the distance the unit of the settings.
    std::string_view unit = {};
    int unit_col = 0;
};

using harbour_view_field = view_field<harbour_buffer>;
using site_view_field = view_field<site_buffer>;

// The field tables, in drawing and editing order.
std::span<const harbour_view_field> harbour_fields();
std::span<const site_view_field> site_fields();

// The record drawn from its table; distance is the text shown as its distance (before the
// decimal comma).
void draw_harbour_view(window* w, const harbour_buffer& record, std::string_view distance);
void draw_site_view(window* w, const site_buffer& record, std::string_view distance);

// One field's value drawn as the view shows it, in attr (what a form shows again after editing
// it); distance is used by the distance field only.
void draw_harbour_value(window* w, const harbour_view_field& f, const harbour_buffer& record,
                        std::string_view distance, int attr);
void draw_site_value(window* w, const site_view_field& f, const site_buffer& record,
                     std::string_view distance, int attr);

}  // namespace marlune
