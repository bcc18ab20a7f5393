// What a click on the main screen stands for, for wait_key (ui/input.h), which reads the key bar
// row itself and asks this map for every other cell. The main screen installs it.
//
//   full description view: a click inside it is F2;
//   while loop.clicks_enabled: a click on a list pane not in focus is the key that moves the
//   focus there, on the list in focus its row code (F2 on a zoomed pane, F2 for a second click
//   on the same line: a double click, marked in loop.last_click), on the description pane F2 or
//   the focus key;
//   a press on the top or bottom border of the pane in focus is Up or Down at once (a border
//   scroll), repeated while it is held.
#pragma once

#include <optional>

#include "ui/input.h"

namespace marlune {

std::optional<screen_click> main_screen_click(int row, int col);

}  // namespace marlune
