// Searching from the main screen: F4 in a list pane runs the search dialog (edit/search_dialog.h)
// over the pane and lists what it finds in the other pane, nearest first.
//
// search_from_pane(side): the harbour side, the harbour pane browsing the harbour list, searches
// the dive sites (or the local information, by loop.right_shows_sites) around the settings' site
// (or information) centre; the site side, the site pane browsing its list, searches the harbours
// around the settings' harbour centre. The centre is edited in the settings record, so it is kept
// with the settings; the radius (loop.zoom_radius, "1852" at the start) and the text
// (loop.search_text) are shared by the searches and kept for the run. The pane that searched is
// taken as zoomed (F2 "Unzoom"), its description becomes the empty text and the dialog stays drawn
// in it; F4, F5 (and in the harbour pane F6) are blanked. The search itself is position_search
// (tables/search.h), so it runs only for a radius above 0. The results are listed in the other
// pane from their first page; when there are none, the key to that pane (F9 from the harbour
// pane, F8 from the site pane) is blanked and "Ingen records fundet??" is said. Afterwards
// loop.search_mode is 1 (searched from the harbour pane) or 2 (from the site pane): the panes'
// titles and labels follow it until F2 or Enter in the pane that searched ends the search (the
// open or close of main_screen.h), which drops the results.
//
// REQUIRES: no zoom table exists (the pane browses its list and the other pane shows none).
#pragma once

#include "ui/panes.h"

namespace marlune {

void search_from_pane(side_id side);

}  // namespace marlune
