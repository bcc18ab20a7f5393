// What the dialog folders (edit/, text/, print/, transfer/, setup/) may ask of a folder above
// them: the few commands that live higher up than the dialog that reaches them.
//
// The dialogs are built below the shell and never include it; what they draw on the main
// screen (its panes, lists and records) they draw through the views below them
// (ui/views/). The shell installs these services (install_main_screen) and the dialogs call
// them through the functions below. Without an installed service a call does nothing.
#pragma once

#include <cstddef>
#include <string>

#include "ui/panes.h"

namespace marlune {

struct shell_services {
    // F1 everywhere: the help viewer.
    void (*show_help)() = nullptr;
    // F1 where one help page answers: that page of the help viewer, without the list.
    void (*show_help_page)(const std::string& name) = nullptr;

    // For the record forms (edit/record_forms.h): the description editor (text/) sits above
    // them.
    // Edits a record's description (capacity bytes with the NUL) as the side's own text, or a
    // text made from it when the pane has none; start_text goes into an empty first line. The
    // text is drawn in the description pane and written back with the change stamp.
    void (*edit_description)(side_id side, char* description, size_t capacity,
                             const char* start_text) = nullptr;
    // The side's own description becomes the stored text (null: none) and is drawn.
    void (*show_description)(side_id side, const char* stored) = nullptr;

    // The setup's "Om Marlune": the information window of start-up.
    void (*show_info_window)() = nullptr;
    // The edit menu's F8: the text-file editor.
    void (*edit_text_file)() = nullptr;
    // After the setup has switched the site database (tables closed, prefix set, tables opened
    // again): the top bar's title and the harbour list follow the new database.
    void (*database_switched)() = nullptr;

    // The edit menu's F7: the transfer menu (transfer/transfer_menu.h), which sits beside the edit
    // menu and so is reached through the shell.
    void (*transfer_menu)(bool list_menu, side_id side) = nullptr;
};

// Replaces every service (an empty member: that call does nothing).
void set_shell_services(const shell_services& services);

void ui_show_help();
void ui_show_help_page(const std::string& name);
void ui_edit_description(side_id side, char* description, size_t capacity, const char* start_text);
void ui_show_description(side_id side, const char* stored);
void ui_show_info_window();
void ui_edit_text_file();
void ui_database_switched();
void ui_transfer_menu(bool list_menu, side_id side);

}  // namespace marlune
