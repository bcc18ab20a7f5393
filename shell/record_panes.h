// The record panes: a record opened on the main screen drawn in its 38 x 13 pane as labels and
// values, and put_field, the padded field output of every form.
//
// Two layouts: harbour and information records (they share the harbour_buffer layout) and dive
// sites. Labels are written in the text attribute, values with put_field in the frame attribute;
// positions are shown as magnitude texts with the hemisphere letter two columns to their left.
// The distance shown depends on where the record was opened from:
//   harbour/information pane: the record's own distance when above 0 (a harbour of the harbour
//     list holds its radius in metres and is shown in the display unit; a zoom result's distance
//     is already in it); else the settings' radius of the list it came from (harbour_radius for
//     the harbour list, site_radius or info_radius for the site pane's list), else the text as it
//     is;
//   site pane: a site of the site list shows the settings' site_radius, which is also put into
//     the record's distance field; a site of a zoom result its stored distance.
// In nautical miles the decimal point is shown as a comma; the unit reads "m." or "nm".
//
// The pane is not cleared first; the command loop clears it before it opens a record.
#pragma once

#include <string_view>

#include "tables/tables.h"

struct window;

enum field_align : int { align_right = 0, align_left = 1, align_centre = 2 };

// Writes width fill characters at (row, col) in attr, then text cut to width characters, aligned
// right (ending at col + width), left (at col) or centred (at col + (width - length) / 2).
void put_field(window* w, int row, int col, int width, int attr, int align, char fill,
               std::string_view text);

void show_harbour_record(window* w, harbour_buffer& record);
void show_site_record(window* w, site_buffer& record);

// Every byte of the buffer to zero (before a new record is typed in a form).
void clear_harbour_record();
void clear_info_record();
void clear_site_record();
