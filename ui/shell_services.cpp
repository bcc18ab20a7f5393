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

void ui_edit_text_file() {
    if (g_services.edit_text_file) g_services.edit_text_file();
}

void ui_show_info_window() {
    if (g_services.show_info_window) g_services.show_info_window();
}

void ui_database_switched() {
    if (g_services.database_switched) g_services.database_switched();
}
