// The setup menu: where the user fills the settings record (ui/settings.h) and switches the site
// database.
//
// setup_menu: the menu window (row 14, column 18, 19 x 5) with " Vælg database     ",
// " Opsætning Søgning ", " Opsætning Printer ", " Opsætning Diverse " and " Afslut Opsætning  ";
// the current item in attr_bar. Home, End, Up and Down (wrapping) move, a click on an item makes it
// current (a click on the current one acts), Enter acts, Esc acts on the last item.
//   "Vælg database": pick_file("????OBJK.DB"); a chosen file whose first four characters differ
//     (ASCII case aside) from the open site table's, confirmed with "Skal database skiftes",
//     closes the tables, makes its prefix the site prefix, opens the tables again and lets the
//     shell retitle the top bar and refill the harbour list (ui_database_switched); the setup then
//     ends at once. With the tables not open yet (the first run) only the prefix is set.
//   "Opsætning Søgning": the " SØGEDATA OPSÆTNING " dialog, a walk of 31 fields: the centre and
//     radius of the three tables, then the chosen flags of the harbour, information and site
//     types; afterwards the three code texts are rebuilt from the flags (build_type_codes).
//   "Opsætning Printer": the " PRINTER OPSÆTNING " dialog, the eight printer code texts; then
//     "Rettelser virker først efter næste opstart".
//   "Opsætning Diverse": the " DIVERSE OPSÆTNING " dialog: user name, temp-file directory (a
//     separator is appended), the screen mode (exactly one stays chosen), unit, "Snetjek" (passed
//     to the window toolkit at once), list order, printer port (cycled with "Printer port sat til
//     LPTn"; the last row names the port's target on this machine), "Om Marlune"; then "Rettelser
//     virker først efter næste opstart".
//   "Afslut Opsætning": asks "Skal Ændringer gemmes"; yes writes USER.DAT with save_settings, and
//     a write that fails says so ("USER.DAT kan ikke gemmes", the old file is kept).
// In every walk Up goes back (not before the first field) and any other key goes on; Esc (or F10
// in a field) ends the walk keeping what was changed before it.
//
// With a help page named, F1 in the menu shows that page (ui_show_help_page); without one F1
// does nothing.
//
// first_run_setup: for a home without USER.DAT. The settings get starting values a user can work
// with (starting_settings), the setup menu runs with the first-start help page on F1 (the first
// minutes with the program, for a user who has not seen its main screen yet), and USER.DAT is
// written whatever the user chose.
#pragma once

#include <string>

namespace marlune {

struct settings_record;

void setup_menu(const std::string& help_page = "");
void first_run_setup();

// Starting values: the three radii 1852 m, every type chosen (and the code texts built), distances
// in metres, screen mode Auto, the three centres on the harbour of Helsingør; everything else 0.
settings_record starting_settings();

// Rebuilds harbour_codes, info_codes and site_codes: the codes of the chosen types in table order.
void build_type_codes(settings_record& record);

// The texts of the setup that its callers and tests name (code page 865).
extern const std::string k_takes_effect_next_start;  // "Rettelser virker først efter næste opstart"
extern const std::string k_save_question;            // "Skal Ændringer gemmes"
extern const std::string k_first_start_help_page;    // "KOMIGANG.HLP"

}  // namespace marlune
