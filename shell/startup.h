// Start-up and shutdown: the program from its start to its end.
//
// marlune_main is the program: it reads the command line (--help and --version print the usage
// or the version and end with status 0; any other argument starting with "-" before "--" is an
// unknown option: a message on stderr, status 2; the first other argument names the site
// database; none of these touch a file or need a terminal), checks for a terminal (none: a
// message on stderr, status 2, before any file is touched), settles the home directory
// (MARLUNE_HOME, else $XDG_DATA_HOME/marlune, else ~/.local/share/marlune; made when missing, help
// pages copied in when it has none, refused with a message when another Marlune runs on it), takes
// the terminal, and runs start-up and the command loop. Without USER.DAT the setup runs first and
// writes it; a home that this start made gets the sample data (shell/sample_data.h). marlune_run
// does the same on a given backend and home, for the headless harness.
//
// Every end goes through fatal_exit(code) (ui/fatal_exit.h): 0 normal end; 1 "Out off memory" and 3
// "Can not find database", shown first with the title " Tryk tast ". The tables are closed, waiting
// keys discarded, and the run unwinds to marlune_main, which closes the windows, puts the cursor
// back and gives the terminal back. The exit status is the code: 0 only for a normal end.
// A quit requested by a signal (or by the end of a headless script) takes the same way with 0.
//
// A run works in the program session in use (ui/session.h): it begins a run there first, so the
// settings, the main screen and every module's state start afresh, while what the caller wired
// in before (install_main_screen) stays; the caller may read what the run left afterwards.
#pragma once

#include <string>

namespace marlune {

struct table_session;

class screen_backend;

int marlune_main(int argc, char** argv);

struct run_options {
    screen_backend* backend = nullptr;
    // The home directory; empty: from the environment as above.
    std::string home;
    // The table session the run works in (tables/session.h), which the caller may read
    // afterwards; null: a session of the run's own.
    table_session* tables = nullptr;
};
int marlune_run(int argc, char** argv, const run_options& options);

// The banner on the top bar (64 characters, code page 865) and the information window's lines.
const std::string& banner_line();
const std::string* info_lines();  // 16 lines
// Shows the information window until a key or a click on it (also used by the setup menu).
void show_info_window();
// Forms the top bar's title " Marlune / Database: PREFIX M/YY " for the open site database and
// shows it (at start-up and after the setup's database switch).
void show_db_title();

// After a change of the terminal's size, at the main screen or under the dialogs open on it: the
// screen is laid out for the rows the screen mode takes of the terminal's, as start-up lays it
// out. The top bar, the list panes and the key bars keep what they show, the key bars at the
// bottom row; the description pane takes the rows beyond 25 and shows the open record's
// description again; the dialogs stay as they are, those in the middle of the screen move with
// it (screen/window.h, wn_follow). True when laid out (or the rows stay the same); false, with
// nothing changed, before the main screen is up or while a window is open whose owner alone can
// lay it out.
bool relayout_main_screen();

// Start-up's pieces, exposed for tests.
// The site prefix from the argument (UTF-8 as typed; null: "FULL"): its first four characters
// padded with "_", in upper case with the Danish letters; characters that would make the table
// name a path (separators, dots, wildcards, control characters) become "_".
std::string form_site_prefix(const char* argument);

}  // namespace marlune
