// Entry of a latitude or longitude and of a distance in the fields of forms and dialogs.
//
// position_entry edits a position number (minutes of arc, see geo/geo.h) in a 9-character field
// as degrees:minutes,hundredths with the hemisphere letter two columns left of the field. With
// FIELD_POSITION a temporary key bar names F3 ("Lati") or F4 ("Long"), which switch the letter;
// with any other mode the letter is N or E. The typed magnitude is held to 85 degrees of latitude
// (5100 minutes) and to 10800 minutes of longitude; a value outside either range, negative
// included, becomes that bound.
//
// distance_entry edits a distance in the display unit (metres, or nautical miles when
// settings.distance_in_metres is 0) and leaves whole metres in text: nautical miles are read as a
// decimal number (a decimal comma, as the displays show it, counts as the point) and multiplied by
// 1852, cut towards zero. A negative result becomes 2000160; one above 2000160 (1080 nautical
// miles) shows "Afstand kan højst være ..." and becomes 2000160.
//
// REQUIRES for distance_entry: text holds length + 1 bytes (and length >= 7).
#pragma once

namespace marlune {

struct window;

void position_entry(window* w, int row, int col, int edit_attr, int done_attr, double& value,
                    int which, int mode);

void distance_entry(window* w, int row, int col, int start, int length, int edit_attr,
                    int done_attr, char fill, char* text, int mode);

}  // namespace marlune
