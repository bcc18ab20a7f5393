// The record forms: the record panes made editable. A form draws the pane, then walks its fields
// one after the other, editing each in place in the record buffer, and a completed walk goes on to
// the record's description. Nothing reaches a table here: the edit menu saves.
//
// The fields, their places and their order are the record views' (ui/views/record_views.h);
// a form edits every field of its view but those the view only shows (a site's distance and
// bearing):
//   position fields with the position entry, the type with the type picker (harbour types in the
//   harbour pane, information types in the right-hand pane, site types for a site);
//   a harbour's distance with the distance entry in the display unit, 7 wide, only for
//   "Land/Kort" (any other type passes it over); the buffer keeps whole metres.
// Text fields are edited in FIELD_PLAIN mode from their start in attr_frame and shown again
// padded, names, addresses and captions left-aligned, numbers right-aligned.
//
// The walk: after each field the key that ended it (editor.last_key) decides: Up goes to the
// previous field and from field 0 completes the form; Esc (F10 in a text field included) leaves
// it, keeping what was accepted before; any other key goes on, and the form is completed after
// field 7. The type picker and a passed-over distance leave the key as the field before them did.
//
// Before the walk, a record whose latitude is not above 0 (an empty record) gets the harbour
// search centre (the information centre in the information form). A completed form hands the
// description to the shell's description editing (ui_edit_description) with the start text for an
// empty first line.
//
// Results: 1 completed (and the description edited), 0 left with Esc.
#pragma once

#include "tables/tables.h"
#include "ui/panes.h"

namespace marlune {

struct window;

// side: the harbour side (harbour types), or the site side (information types).
int harbour_form(window* w, side_id side, harbour_buffer& record, const char* start_text);
int site_form(window* w, side_id side, site_buffer& record, const char* start_text);

}  // namespace marlune
