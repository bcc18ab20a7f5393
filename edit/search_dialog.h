// The search dialog: the four things a position search needs (a centre, a text to look for in
// descriptions, a radius and the types to include), asked for in a window the caller already
// has on screen. It does not search: the caller hands the results to the zoom search
// (tables/search.h).
//
// search_dialog draws into w and walks the user through its fields, editing the arguments in
// place:
//   latitude, longitude  the centre, position numbers (geo/geo.h), through position entry
//                        (edit/position_entry.h) with the hemisphere letter;
//   text                 the text to look for, at most k_search_text_length characters;
//   distance             the radius as decimal text of whole metres, shown and typed in the
//                        display unit (metres, or nautical miles with a decimal comma); on
//                        return 0 to 2000160 as the distance entry caps it;
//   codes                output: the codes of the chosen types one after the other in table
//                        order (tables/type_codes.h), empty when none is chosen.
// kind: search_harbours, search_sites and search_info give the window the text colour, a double
// border and the kind's title (search_title); search_sites_plain draws the site dialog inside
// the window as the caller made it. The chosen flags start from the settings' flags of the
// kind's types; the dialog changes only its own copy.
//
// The walk: latitude, longitude, text, distance, type list. Up goes to the previous field, from
// the latitude to the distance; any other key to the next. In the type list Enter toggles a row
// and moves down, Up moves up (and on the first row back to the distance), any other key moves
// down; the dialog ends after the last row or on Esc. On return editor.last_key
// (edit/field_editor.h) holds the key that ended it: Esc when the user left with Esc, or with F10
// in a field (whose text is kept).
//
// REQUIRES: w has room for the rows of the kind's type list (5 onwards) and for 38 columns.
#pragma once

#include <string>
#include <string_view>

namespace marlune {

struct window;

enum search_kind : int {
    search_harbours = 0,
    search_sites = 1,
    search_info = 2,
    search_sites_plain = 3,  // dive sites, the window's look left as it is
};

constexpr int k_search_text_length = 9;

void search_dialog(window* w, double& latitude, double& longitude, std::string& distance,
                   std::string& text, std::string& codes, int kind);

// The title the dialog gives its window, code page 865: " Søg efter Havn ", " Søg efter Dykke
// sted " or " Søg efter Info " (search_sites_plain: the sites' title). The main screen's panes
// carry it while a search is active.
std::string_view search_title(int kind);

}  // namespace marlune
