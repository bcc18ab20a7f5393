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
