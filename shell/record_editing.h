// The main screen's side of record editing: F5 ("Tools") in the harbour or site pane opens the
// edit menu (edit/edit_menu.h), and the services that the record forms ask of the shell
// (ui/shell_services.h): the editing and showing of a record's description, whose editor sits
// above the forms. The panes, lists and records the menu draws are the views' (ui/views/).
//
// edit_menu_from_pane(side): mouse clicks on the panes are off while the menu runs. A pane that
// shows its list is cleared, the menu runs in its list variant, and the list comes back from its
// first page with the description pane cleared; a pane with an open record runs the record
// variant and draws the record again from its buffer. Afterwards the key bar is the pane's again
// and the type-ahead is empty.
//
// Editing a description (the edit_description service): the pane's own description when it has
// one, else a text made from the record's. An empty first line gets the start text (a text
// without lines gets that one line). On a screen with extra rows the editing run takes place in
// the description pane; on 25 lines in a window " Beskrivelse " over the three panes (the
// full-screen view, loop.desc_full), after which the pane's view is as it was (moved up when
// lines went). The text is then drawn in the description pane and written into the record with
// the change stamp ("Tekst fil for stor" when not every line fits).
#pragma once

#include "ui/panes.h"

namespace marlune {

struct shell_services;

void edit_menu_from_pane(side_id side);

// Puts the record-editing services into services (install_main_screen calls it).
void add_record_editing_services(shell_services& services);

}  // namespace marlune
