// The transfer menu " EXPORT FRA DATABASER ", opened by the edit menu's F7: every export and merge
// starts here.
//
// transfer_menu(list_menu, side): list_menu offers the exports of many records (4 items), else the
// record menu, which also offers the exports of the record shown in the side's pane (6 items). The
// current item starts at the last, " Fortryd export ". Up and Down wrap, Home and End go to the
// first and last item, a click on an item makes it current (a click on the current item chooses
// it), Enter chooses, Esc and F10 leave with nothing done, F1 shows help; other keys do nothing. A
// key bar shows only "Hjælp " and "Slut  " while the menu is up.
//
// The copies into another site database are offered only from FULLOBJK: " Enkelt record til anden
// base " needs the open site database's name to hold FULL and a dive site shown in the right-hand
// pane, " Flere records fra FULLOBJK   " the name only; otherwise "Man kan kun exportere fra
// FULLOBJK.DB". The exports overwrite site_record and harbour_record; the record menu's caller
// reads its record back.
#pragma once

#include <string>
#include <vector>

#include "ui/panes.h"

namespace marlune {

void transfer_menu(bool list_menu, side_id side);

// The items of a variant, 30 characters each (code page 865).
const std::vector<std::string>& transfer_menu_items(int list_menu);

}  // namespace marlune
