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

window* ui_pane_window(int pane) {
    return g_services.pane_window ? g_services.pane_window(pane) : nullptr;
}

int ui_pane_table(int pane) {
    return g_services.pane_table ? g_services.pane_table(pane) : 0;
}

void ui_draw_record(window* w, int code) {
    if (g_services.draw_record) g_services.draw_record(w, code);
}

void ui_list_first_page(int pane, int code) {
    if (g_services.list_first_page) g_services.list_first_page(pane, code);
}

void ui_list_after_delete(int pane, int code, bool was_first) {
    if (g_services.list_after_delete) g_services.list_after_delete(pane, code, was_first);
}

void ui_zoom_around_shown(int pane, bool shown) {
    if (g_services.zoom_around_shown) g_services.zoom_around_shown(pane, shown);
}

void ui_edit_description(int pane, char* description, size_t capacity, const char* start_text) {
    if (g_services.edit_description)
        g_services.edit_description(pane, description, capacity, start_text);
}

void ui_show_description(int pane, const char* stored) {
    if (g_services.show_description) g_services.show_description(pane, stored);
}

table_options ui_list_options() {
    return g_services.list_options ? g_services.list_options() : table_options{};
}

void ui_set_zoom_count(int count) {
    if (g_services.set_zoom_count) g_services.set_zoom_count(count);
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

void ui_transfer_menu(int list_menu, int pane) {
    if (g_services.transfer_menu) g_services.transfer_menu(list_menu, pane);
}
