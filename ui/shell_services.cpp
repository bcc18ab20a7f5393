#include "ui/shell_services.h"

namespace {
shell_services g_services;
}

void set_shell_services(const shell_services& services) {
    g_services = services;
}

void ui_show_help() {
    if (g_services.show_help) g_services.show_help();
}

void ui_show_help_page(const std::string& name) {
    if (g_services.show_help_page) g_services.show_help_page(name);
}

void ui_edit_description(side_id side, char* description, size_t capacity, const char* start_text) {
    if (g_services.edit_description)
        g_services.edit_description(side, description, capacity, start_text);
}

void ui_show_description(side_id side, const char* stored) {
    if (g_services.show_description) g_services.show_description(side, stored);
}

void ui_edit_text_file() {
    if (g_services.edit_text_file) g_services.edit_text_file();
}

void ui_show_info_window() {
    if (g_services.show_info_window) g_services.show_info_window();
}

void ui_database_switched() {
    if (g_services.database_switched) g_services.database_switched();
}

void ui_transfer_menu(bool list_menu, side_id side) {
    if (g_services.transfer_menu) g_services.transfer_menu(list_menu, side);
}
