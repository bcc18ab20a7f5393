// The main screen at work: the pane handlers that the command loop's frame (command_loop.h)
// passes keys to, opening and closing records with their zoom searches, the description pane,
// the full-screen description, type-ahead and the go-to dialog.
//
// Opening a record of the master list shows it in its pane, its description below, and in the
// other pane every record of the other kind within a radius (the zoom). F2 or Enter in the pane
// closes it again; in the empty other pane it makes that pane's list the master list. The
// description pane scrolls the description of the record opened last, and F2 there shows it on
// the whole screen. Typed characters locate the list in focus by name (the first letter in
// upper case, at most 20 characters, Esc takes one back); in the site list of dive sites in
// position order a typed character opens the " GÅ TIL " dialog for a latitude instead.
//
// F4 in a pane browsing its list searches (shell/search_mode.h); F5 opens the edit menu of the
// pane (shell/record_editing.h); F6 in the harbour list opens the setup (shell/setup_key.h), in a
// zoom list the map (shell/map_window.h); F7 the print menu (shell/print_key.h); F1 in every pane
// shows help (text/help_viewer.h).
#pragma once

#include <cstdint>
#include <memory>

#include "text/line_text.h"
#include "ui/panes.h"

namespace marlune {

// The descriptions of the records open in the two panes; which one the description pane shows.
struct description_state {
    std::unique_ptr<line_text> harbour_text;
    std::unique_ptr<line_text> site_text;
    bool harbour_shown = true;  // the harbour pane's record was opened last

    std::unique_ptr<line_text>& text_of(side_id side) {
        return side == side_id::harbour ? harbour_text : site_text;
    }
};

// The descriptions: a part of this run's session (ui/session.h).
description_state& descriptions();

// Installs the pane handlers and the list browser in the command loop's frame; the main screen's
// own state (descriptions, list highlights, insert mode) starts afresh when start-up fills the
// harbour list. The program's main calls it before it runs; so do tests that run the program
// headless.
void install_main_screen();

// The pane handlers.
void list_pane_key(side_id side, uint16_t key);
void desc_pane_key(uint16_t key);

// The description shown on the whole screen until Esc, Enter or F2; scrolling there leaves the
// description pane's view as it was.
void show_full_description(line_text& text);

// The description the description pane shows (null when no record is open).
line_text* shown_description();

}  // namespace marlune
