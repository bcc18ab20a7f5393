// F7 on the main screen: the print menu and report (print/reports.h) of the pane in focus, with
// what the reports read of the command loop's state.
//
// Harbour pane: the search report while a search started there (search_mode 1) is
// shown; nothing while the site pane's list is browsed and no harbour is open; else the harbour
// report. Site pane: the search report in search mode 2; nothing while the harbour list
// is browsed and nothing is open in the site pane; else the site or information report.
//
// After a list printout the list of the pane that shows the table listed is drawn again (its
// position was moved) when the pane shows its list; when the pane shows a record opened from
// that list, the table's position is put back on that record instead.
#pragma once

#include "ui/panes.h"

namespace marlune {

void print_from_pane(side_id side);

}  // namespace marlune
