// F6 ("Op sæt") of the harbour list: the setup menu from the main screen, and what the main
// screen does when the setup has switched the site database.
//
// setup_key reads USER.DAT again (changes left unsaved in an earlier setup are gone; a missing
// file starts from the first run's values), runs the setup menu, and hands the settings that take
// effect at once to the table layer (the distance unit of zoom results). The screen mode, the list
// order and the temp-file directory wait for the next start.
// after_database_switch retitles the top bar for the new site table and shows the harbour list
// from its first page.
#pragma once

namespace marlune {

void setup_key();
void after_database_switch();

}  // namespace marlune
