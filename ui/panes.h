// The main screen's panes and its two list sides, as the views, the dialogs and the shell name
// them.
//
// Panes: the harbour pane (left), the site pane (right: dive sites or local information) and
// the description pane below them. Sides: the two list panes, each with its list, its open
// record and its zoom; a side is its pane.
#pragma once

namespace marlune {

enum class pane_id { harbour, site, description };
enum class side_id { harbour, site };

constexpr pane_id pane_of(side_id side) {
    return side == side_id::harbour ? pane_id::harbour : pane_id::site;
}

constexpr bool is_list_pane(pane_id pane) {
    return pane != pane_id::description;
}

// REQUIRES: is_list_pane(pane).
constexpr side_id side_of(pane_id pane) {
    return pane == pane_id::harbour ? side_id::harbour : side_id::site;
}

constexpr side_id other_side(side_id side) {
    return side == side_id::harbour ? side_id::site : side_id::harbour;
}

// 0 for the harbour side, 1 for the site side: an index into a pair kept per side.
constexpr int side_index(side_id side) {
    return side == side_id::harbour ? 0 : 1;
}

}  // namespace marlune
