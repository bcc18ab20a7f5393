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

void ui_show_info_window() {
    if (g_services.show_info_window) g_services.show_info_window();
}

void ui_list_browse(window* w, int side, int command, int index_kind, int highlight,
                    const char* const* values) {
    if (g_services.list_browse)
        g_services.list_browse(w, side, command, index_kind, highlight, values);
}

void ui_show_harbour_record(window* w, harbour_buffer& record) {
    if (g_services.show_harbour_record) g_services.show_harbour_record(w, record);
}

void ui_show_site_record(window* w, site_buffer& record) {
    if (g_services.show_site_record) g_services.show_site_record(w, record);
}
