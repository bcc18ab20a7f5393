// The record panes: a record opened on the main screen drawn in its 38 x 13 pane by its record
// view (ui/views/record_views.h), with the distance that fits where it was opened from:
//   harbour/information pane: the record's own distance when above 0 (a harbour of the harbour
//     list holds its radius in metres and is shown in the display unit; a zoom result's distance
//     is already in it); else the settings' radius of the list it came from (harbour_radius for
//     the harbour list, site_radius or info_radius for the site pane's list), else the text as it
//     is;
//   site pane: a site of the site list shows the settings' site_radius; a site of a zoom result
//     its stored distance.
// Showing a record leaves it as it is.
#pragma once

#include "tables/tables.h"

namespace marlune {

struct window;

void show_harbour_record(window* w, const harbour_buffer& record);
void show_site_record(window* w, const site_buffer& record);

// The description and the position of the record buffer of a base table's kind.
const char* record_description(table_code code);
double record_latitude(table_code code);
double record_longitude(table_code code);

// The record buffer of a base table's kind (harbour_record, site_record or info_record) drawn in
// w as its record pane.
void draw_record(window* w, table_code code);

}  // namespace marlune
