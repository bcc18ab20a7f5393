// The record forms: the record panes made editable. A form draws the pane, then walks its fields
// one after the other, editing each in place in the record buffer, and a completed walk goes on to
// the record's description. Nothing reaches a table here: the edit menu saves.
//
// Harbour and information form (harbour_buffer; harbour types in the harbour pane, information
// types in the right-hand pane), fields at (row, col) of the pane's window:
//   0 name 1,9 (28)   1 address 3,9 (28)   2 town 5,9 (28)   3 telephone 7,9 (28)
//   4 latitude 9,9 and 5 longitude 9,28 (position entry, the hemisphere letter two columns left)
//   6 type 11,9 (the type picker, shown in 9)
//   7 distance 11,28 (distance entry in the display unit, 7 wide; only for "Land/Kort", any
//     other type passes it over); the buffer keeps whole metres
// Site form (site_buffer):
//   0 name 1,9 (28)   1 bottom 3,9 (5)   2 top 3,29 (5)   3 bow direction 7,9 (5)
//   4 type 7,23 (the type picker, shown in 14)   5 latitude 9,9   6 longitude 9,28
//   7 GPS position 11,9 (28)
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

struct window;

// pane: 0 the harbour pane (harbour types), 1 the right-hand pane (information types).
int harbour_form(window* w, int pane, harbour_buffer& record, const char* start_text);
int site_form(window* w, int pane, site_buffer& record, const char* start_text);
