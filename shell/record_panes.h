// The record panes: a record opened on the main screen drawn in its 38 x 13 pane as labels and
// values (with put_field, ui/fields.h).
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
#include "ui/fields.h"

struct window;

void show_harbour_record(window* w, harbour_buffer& record);
void show_site_record(window* w, site_buffer& record);
