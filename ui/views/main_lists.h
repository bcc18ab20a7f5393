// The main screen's two lists as the shell, the dialogs and the reports name them: which list the
// user browses (the master list; the other pane shows the records near its highlighted one), and
// from which pane a search was started.
#pragma once

namespace marlune {

// The harbour pane's list, or the site pane's list (sites or information).
enum class master_list_kind { harbours, sites };

// No search; a search started in the harbour pane (its results listed in the site pane); one
// started in the site pane (its results in the harbour pane).
enum class search_mode_kind { none, from_harbour_pane, from_site_pane };

}  // namespace marlune
