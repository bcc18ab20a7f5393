// What the table layer needs of the user interface, behind one small
// interface of its own: the status box, a message box, the fatal exit and a
// poll for a waiting Esc. The program installs its real prompts at start-up;
// marlunedb and the tests install their own. The hooks are kept in the table
// session in use (tables/session.h), so they last as long as it. Without an
// installed hook the
// status box and the poll do nothing, a message goes to stderr, and the fatal
// exit prints its message and ends the process with the code as its status.
//
// The table layer never includes a user-interface header; it calls only these.
#pragma once

#include <functional>

namespace marlune {

// Codes of the fatal exit.
enum fatal_code : int { fatal_normal = 0, fatal_no_memory = 1, fatal_no_database = 3 };

struct table_ui_hooks {
    // Opens the status box when none is open, closes it when one is.
    std::function<void()> status_box;
    // Shows a one-line message (code page 865) that the user acknowledges;
    // the program shows it as every such message, under " Tryk tast ".
    std::function<void(const char* text)> show_message;
    // Ends the program (code 1 "Out off memory", 3 "Can not find database").
    // The program's hook is its fatal_exit: it shows the message, closes the
    // tables and unwinds to the program's main, so it never returns and the
    // failed operation goes no further. A hook that does come back (the
    // tests' hook records the call) makes the table layer return from the
    // failed operation at once with its failure result; the tables stay open.
    std::function<void(int code)> fatal_exit;
    // Reads a waiting key, if any, without waiting: true when it was Esc.
    std::function<bool()> esc_waiting;
};

// Installs the hooks (replacing every hook; an empty one falls back to the
// default above).
void set_table_ui_hooks(table_ui_hooks hooks);

// The calls the table layer makes.
void ui_status_box();
void ui_show_message(const char* text);
void ui_fatal_exit(int code);
bool ui_esc_waiting();

}  // namespace marlune
