// The help viewer: F1 everywhere shows the help pages.
//
// show_help lists the *.HLP files of the folder DYKHELP in the home directory (pick_file), reads
// the one chosen (read_text_pieces: blank and one-character lines show as blank lines, a page of
// k_text_file_limit characters or more is refused with "Tekst fil for stor") and shows it in a
// window at row 4, column 5, 69 wide and 17 + extra_rows high, text in attr_bar, with a key bar
// of its own that names F10 "Slut  ". Home, Up, PgUp, Left, Right, End, Down and PgDn scroll it
// (text_window's viewer steps); F10, Esc and a click on one of its text rows close it, except a
// click on its second row, which counts as Enter and is ignored like every other key; a click on
// its top border scrolls up, one below its last text row down. Nothing can be changed.
//
// No DYKHELP folder: nothing is shown. No page in it: "Kan ikke finde *.HLP". A page that cannot
// be read (missing, unreadable, a directory or a FIFO): "Kan ikke finde " + its name. The current
// directory is the same after the call as before it, on every path.
//
// show_help_page shows the named page of DYKHELP (its name as on disk in any case) in the same
// window, without the list: where a caller knows the page that answers the question of the
// moment. No DYKHELP folder: nothing is shown; a page that cannot be read: "Kan ikke finde " +
// its name, as above.
#pragma once

#include <string>

namespace marlune {

void show_help();
void show_help_page(const std::string& name);

}  // namespace marlune
