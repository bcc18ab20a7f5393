// The edit menu: where records are added, changed and deleted. The main screen opens it with F5
// for the pane in focus; it relabels the key bar and reads keys until F10 or Esc.
//
// edit_menu(w, side, on_record): w is the side's window; the harbour side, or the site side's
// right-hand pane (sites or information, as pane_table of ui/views/main_state.h says). on_record 0
// is the list variant (the pane shows its list: new records, the 500 m check, optimising), 1 the
// record variant (the pane shows an open record, the current record of its table: changing and
// deleting it).
//
//   key   list variant                            record variant
//   F2    "Skal record gemmes": add the buffer    "Skal record rettes": change the record
//   F3    -                                       "Skal record slettes": delete the record
//   F4    the records of the pane's table within  -
//         500 m of the new one, listed in the
//         other pane ("Ingen records fundet??")
//   F5    a new record, or its form again         the form on the record
//   F9    "Skal database optimeres": optimise     -
//         (only with nothing unsaved), list again
//   F7    the transfer menu's list variant       its record variant, then the record
//         (ui_transfer_menu)                      is read back into its buffer
//         with a form unsaved, the record buffers are as they were before the transfers
//   F8    the text-file editor (both variants)
//   F1    help
//   Esc, F10  leave; with changes unsaved "Skal Rettelser droppes" first
//   Alt-X     the program ends at once
// Questions carry the title " A D V A R S E L " and take only J or j as yes. In the list variant
// the other pane is cleared before each key.
//
// unsaved: 0 at entry, the result of each form (1 completed, 0 left with Esc), 0 again after a
// save or a deletion. A save or deletion that the store refuses ("Kan ikke gemme record
// (databasefejl N)" and the like, N the store's error) changes neither the buffer nor unsaved.
// Leaving the record variant with dropped changes reads the record back from the table, so that
// the pane shows what is stored.
//
// The record buffers (tables/tables.h) keep what the forms put into them when the menu ends; the
// caller redraws its panes.
#pragma once

#include "ui/panes.h"

namespace marlune {

struct window;

void edit_menu(window* w, side_id side, int on_record);

// The name a new dive site starts with: "Ukendt" and 15 blanks (the form's editor drops them).
inline constexpr char k_new_site_name[] = "Ukendt               ";

}  // namespace marlune
