// The zoom of the main screen: the records of the other kind within a radius of the record open
// in a pane, made into a zoom table (tables/zoom.h) and listed in the other pane from its first
// page. Its count is loop.zoom_count; k_zoom_count_none while no zoom table exists.
//
//   harbour pane's record: the sites (or the information records, as the right pane shows)
//     within the record's own distance when above 0, else the settings' harbour_radius, of the
//     settings' site (or information) codes; listed in the site pane.
//   site pane's record: the harbours within the settings' site_radius (or info_radius) of the
//     settings' harbour codes; listed in the harbour pane.
// A radius of 0 or less finds nothing and searches nothing. An empty result blanks the key that
// moves to the result's pane (its side's focus_key, ui/views/main_state.h) and says
// "Ingen records fundet??" under " Tryk tast ".
#pragma once

#include "ui/panes.h"

namespace marlune {

// The zoom around the record open in a side's pane (its record buffer).
void zoom_around_record(side_id side);

// Shows the zoom table of the last zoom or search (loop.zoom_count records) in the result side's
// pane from its first page, or says that it holds none.
void show_zoom_result(side_id result_side);

// Closing the record that a zoom result belongs to: the result side's pane is cleared, its zoom
// table goes and the lists page whole again.
void drop_zoom_result(side_id result_side);

// After the record shown in a side's pane under its zoom has changed (a deletion showed another
// one): the other pane's zoom result is made anew around the record in the pane's buffer, or, when
// the pane shows none (shown false), only dropped.
void zoom_again_around_shown(side_id side, bool shown);

}  // namespace marlune
