// The type picker of the record forms: a pop-up list of a type table's captions (tables/
// type_codes.h) from which the user chooses one with the arrow keys, Home, End or a click, and
// takes it with Enter. Only Enter ends it; Esc does nothing there.
//
// Per kind, the window (outer top-left corner, interior size) and its first entry:
//   type_harbour  "Havn" at 9, 8, 14 x 6, rows " %-11.11s"; starts on "Havn/Alm."
//   type_site     "Vrag" at 9, 46, 21 x 8, rows " %-19.19s"; starts on "Usikker pos."
//   type_info     "Info" at 9, 46, 14 x 8, rows " %-11.11s"; starts on "Klub"
// A field that holds one of the table's captions starts on that entry instead; any other text
// (an empty field, or damaged data) starts on the kind's first entry. Up from the first entry goes
// to the last and Down from the last to the first. After every key but Enter the picker pauses
// (pause_msec(80)); keys typed meanwhile are kept and used in order (a key session, screen/bios.h).
//
// The chosen caption is copied into field, cut to size - 1 characters. editor.last_key
// (edit/field_editor.h) is left as it was, so that a form goes on as its previous field said.
//
// REQUIRES: field holds size >= 1 bytes and a NUL-terminated text.
#pragma once

#include <cstddef>

namespace marlune {

void pick_type(char* field, size_t size, int kind);

// The entry the picker starts on for a field's text (exposed for tests).
int first_type_entry(const char* field, int kind);

}  // namespace marlune
