// What the dialog folders (edit/, text/, print/, transfer/, setup/) may ask of the program shell.
//
// They are built below the shell and never include it; the shell installs these services at
// start-up (install_main_screen) and the dialogs call them through the functions below. Without an
// installed service a call does nothing. A dialog that needs more of the shell adds a member here,
// a caller below, and the shell's installation.
#pragma once

#include <cstddef>

struct window;

struct shell_services {
    // F1 everywhere: the help viewer.
    void (*show_help)() = nullptr;

    // For the edit menu and the record forms (edit/edit_menu.h, edit/record_forms.h). Panes are
    // 0 harbour, 1 the right-hand pane, 2 the description pane; codes are table codes
    // (tables/tables.h).
    // The window of a pane.
    window* (*pane_window)(int pane) = nullptr;
    // The base table (0, 1 or 2) the pane's list and records come from.
    int (*pane_table)(int pane) = nullptr;
    // Draws the record buffer of a base table's kind in the window as its record pane.
    void (*draw_record)(window* w, int code) = nullptr;
    // The list of a table code (a base table or a zoom table) in a pane from its first page.
    void (*list_first_page)(int pane, int code) = nullptr;
    // After a deletion in a base table (was_first: the deletion's result was -2): the pane's list
    // of it places its highlight and the table's cursor on the record that followed the deleted
    // one.
    void (*list_after_delete)(int pane, int code, bool was_first) = nullptr;
    // Edits a record's description (capacity bytes with the NUL) as the pane's own text, or a
    // text made from it when the pane has none; start_text goes into an empty first line. The
    // text is drawn in the description pane and written back with the change stamp.
    void (*edit_description)(int pane, char* description, size_t capacity,
                             const char* start_text) = nullptr;
    // The pane's own description becomes the stored text (null: none) and is drawn.
    void (*show_description)(int pane, const char* stored) = nullptr;

    // The edit menu's F7: the transfer menu (transfer/transfer_menu.h), which sits beside the edit
    // menu and so is reached through the shell.
    void (*transfer_menu)(int list_menu, int pane) = nullptr;
};

// Replaces every service (an empty member: that call does nothing).
void set_shell_services(const shell_services& services);

void ui_show_help();

// The edit menu's calls; without a service they do nothing (null window, table 0).
window* ui_pane_window(int pane);
int ui_pane_table(int pane);
void ui_draw_record(window* w, int code);
void ui_list_first_page(int pane, int code);
void ui_list_after_delete(int pane, int code, bool was_first);
void ui_edit_description(int pane, char* description, size_t capacity, const char* start_text);
void ui_show_description(int pane, const char* stored);
void ui_transfer_menu(int list_menu, int pane);
