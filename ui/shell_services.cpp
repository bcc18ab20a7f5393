/*
 * Passes requests from the dialogs on to function pointers that the shell has put into the
 * session's wiring. Each ui_ function looks its pointer up anew at the call, so a replacement
 * takes effect at once, and a null pointer makes the call return without effect.
 */
#include "ui/shell_services.h"

#include "ui/session.h"

namespace marlune {

namespace {
// The services the shell installed: wiring of the session, kept from run to run.
shell_services& installed_services() {
    // The table belongs to the session in use: services installed in one session are not seen
    // while another is installed.
    return session().wiring<shell_services>();
}
}  // namespace

void set_shell_services(const shell_services& services) {
    // The whole struct is copied, so the caller's need not outlive the call, and a member left
    // null removes the service installed before.
    installed_services() = services;
}

void ui_show_help() {
    if (installed_services().show_help) installed_services().show_help();
}

void ui_show_help_page(const std::string& name) {
    if (installed_services().show_help_page) installed_services().show_help_page(name);
}

void ui_edit_description(side_id side, char* description, size_t capacity, const char* start_text) {
    if (installed_services().edit_description)
        installed_services().edit_description(side, description, capacity, start_text);
}

void ui_show_description(side_id side, const char* stored) {
    if (installed_services().show_description) installed_services().show_description(side, stored);
}

void ui_edit_text_file() {
    if (installed_services().edit_text_file) installed_services().edit_text_file();
}

void ui_show_info_window() {
    if (installed_services().show_info_window) installed_services().show_info_window();
}

void ui_database_switched() {
    if (installed_services().database_switched) installed_services().database_switched();
}

void ui_transfer_menu(bool list_menu, side_id side) {
    if (installed_services().transfer_menu) installed_services().transfer_menu(list_menu, side);
}

}  // namespace marlune
