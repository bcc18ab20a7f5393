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
    // The edit menu's F8: the text-file editor.
    void (*edit_text_file)() = nullptr;
    // The setup's "Om Marlune": the information window of start-up.
    void (*show_info_window)() = nullptr;
    // After the setup has switched the site database (tables closed, prefix set, tables opened
    // again): the top bar's title and the harbour list follow the new database.
    void (*database_switched)() = nullptr;
};

// Replaces every service (an empty member: that call does nothing).
void set_shell_services(const shell_services& services);

void ui_show_help();
void ui_edit_text_file();
void ui_show_info_window();
void ui_database_switched();
