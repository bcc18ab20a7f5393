// What the dialog folders (edit/, text/, print/, transfer/, setup/) may ask of the program shell,
// and what a lower dialog folder may ask of a higher one (the edit menu of the description
// editor, for one).
//
// They are built below the shell and never include it; the shell installs these services
// (install_main_screen) and the dialogs call them through the functions below. Without an
// installed service a call does nothing. A dialog that needs more adds a member here, a caller
// below, and the installation in shell/main_screen.cpp.
#pragma once

struct harbour_buffer;
struct site_buffer;
struct window;

struct shell_services {
    // F1 everywhere: the help viewer.
    void (*show_help)() = nullptr;
    // The setup menu's "about": the information window of start-up.
    void (*show_info_window)() = nullptr;
    // The list browser of a main-screen list (side 0 harbour pane, 1 site pane; the commands of
    // shell/list_browser.h), for the dialogs that change or walk a list.
    void (*list_browse)(window* w, int side, int command, int index_kind, int highlight,
                        const char* const* values) = nullptr;
    // The record panes' drawings, which the record forms share.
    void (*show_harbour_record)(window* w, harbour_buffer& record) = nullptr;
    void (*show_site_record)(window* w, site_buffer& record) = nullptr;
};

// Replaces every service (an empty member: that call does nothing).
void set_shell_services(const shell_services& services);

void ui_show_help();
void ui_show_info_window();
void ui_list_browse(window* w, int side, int command, int index_kind, int highlight,
                    const char* const* values = nullptr);
void ui_show_harbour_record(window* w, harbour_buffer& record);
void ui_show_site_record(window* w, site_buffer& record);
