// What the dialog folders (edit/, text/, print/, transfer/, setup/) may ask of the program shell.
//
// They are built below the shell and never include it; the shell installs these services at
// start-up (install_main_screen) and the dialogs call them through the functions below. Without an
// installed service a call does nothing. A dialog that needs more of the shell adds a member here,
// a caller below, and the shell's installation.
#pragma once

struct shell_services {
    // F1 everywhere: the help viewer.
    void (*show_help)() = nullptr;
};

// Replaces every service (an empty member: that call does nothing).
void set_shell_services(const shell_services& services);

void ui_show_help();
