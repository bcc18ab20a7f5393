// The map of a zoom list: F6 in a pane that shows a zoom result (the records near an open record,
// or a search's results) draws the coastline around the zoom's centre, its radius circle, the
// centre and every record of the list as its tag (1 to 9, then A to Z, in list order) on the whole
// screen below the top bar (map/picture.h; a taller screen gives a larger map, up to the width).
//
// Keys in the map: Left, Up, Right, Down, Home and End move a cursor from mark to mark in list
// order, and the legend line shows the marked record's name, distance and bearing beside the scale
// and "N ↑"; Enter leaves the map with the list's highlight on the marked record (the caller then
// opens it as Enter in the list does); Esc or F10 leaves it with the list as it was; F1 shows the
// help; Alt-X ends the program. The coastline is the finest installed that the map's scale can show
// (map/coastline.h), kept open from one map to the next; without one the map says "Kystlinjer er
// ikke installeret" at its top left, with a damaged one "Kystlinjefilen kan ikke læses".
#pragma once

#include "ui/panes.h"

namespace marlune {

// Whether the side's pane lists a zoom result now.
bool pane_shows_zoom_list(side_id side);

// Shows the map of the side's zoom list. true when the user chose a record with Enter: the list
// then shows it under its highlight, with the cursor on it.
bool zoom_map(side_id side);

}  // namespace marlune
