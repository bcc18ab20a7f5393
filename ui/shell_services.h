// What the dialog folders (edit/, text/, print/, transfer/, setup/) may ask of the program shell,
// and what a lower dialog folder may ask of a higher one (the edit menu of the description
// editor, for one).
//
// They are built below the shell and never include it; the shell installs these services
// (install_main_screen) and the dialogs call them through the functions below. Without an
// installed service a call does nothing. A dialog that needs more adds a member here, a caller
// below, and the installation in shell/main_screen.cpp.
#pragma once

#include <cstddef>
#include <string>

#include "tables/navigation.h"

struct window;

struct shell_services {
    // F1 everywhere: the help viewer.
    void (*show_help)() = nullptr;
    // F1 where one help page answers: that page of the help viewer, without the list.
    void (*show_help_page)(const std::string& name) = nullptr;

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
    // After a deletion in the record variant: the other pane lists the zoom around the record the
    // pane shows now (shown false: no record, the zoom result is only dropped).
    void (*zoom_around_shown)(int pane, bool shown) = nullptr;
    // Edits a record's description (capacity bytes with the NUL) as the pane's own text, or a
    // text made from it when the pane has none; start_text goes into an empty first line. The
    // text is drawn in the description pane and written back with the change stamp.
    void (*edit_description)(int pane, char* description, size_t capacity,
                             const char* start_text) = nullptr;
    // The pane's own description becomes the stored text (null: none) and is drawn.
    void (*show_description)(int pane, const char* stored) = nullptr;
    // The site order and zoom count the lists follow, and the count of a zoom result that a
    // dialog made and lists (the lists' End stops on its last record).
    table_options (*list_options)() = nullptr;
    void (*set_zoom_count)(int count) = nullptr;

    // The setup's "Om Marlune": the information window of start-up.
    void (*show_info_window)() = nullptr;
    // The edit menu's F8: the text-file editor.
    void (*edit_text_file)() = nullptr;
    // After the setup has switched the site database (tables closed, prefix set, tables opened
    // again): the top bar's title and the harbour list follow the new database.
    void (*database_switched)() = nullptr;

    // The edit menu's F7: the transfer menu (transfer/transfer_menu.h), which sits beside the edit
    // menu and so is reached through the shell.
    void (*transfer_menu)(int list_menu, int pane) = nullptr;
};

// Replaces every service (an empty member: that call does nothing).
void set_shell_services(const shell_services& services);

void ui_show_help();
void ui_show_help_page(const std::string& name);

// The edit menu's calls; without a service they do nothing (null window, table 0).
window* ui_pane_window(int pane);
int ui_pane_table(int pane);
void ui_draw_record(window* w, int code);
void ui_list_first_page(int pane, int code);
void ui_list_after_delete(int pane, int code, bool was_first);
void ui_zoom_around_shown(int pane, bool shown);
void ui_edit_description(int pane, char* description, size_t capacity, const char* start_text);
void ui_show_description(int pane, const char* stored);
// Without a service: the defaults of table_options, and nothing kept.
table_options ui_list_options();
void ui_set_zoom_count(int count);

void ui_show_info_window();
void ui_edit_text_file();
void ui_database_switched();
void ui_transfer_menu(int list_menu, int pane);
