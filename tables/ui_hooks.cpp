/*
 * Holds one process-wide set of callbacks and sends each call to its hook, or to a default when
 * that one is empty.
 */
#include "tables/ui_hooks.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace {
table_ui_hooks installed;
}

void set_table_ui_hooks(table_ui_hooks hooks) {
    installed = std::move(hooks);
}

void ui_status_box() {
    if (installed.status_box) installed.status_box();
}

void ui_show_message(const char* text) {
    if (installed.show_message) {
        installed.show_message(text);
    } else {
        std::fprintf(stderr, "%s\n", text);
    }
}

void ui_fatal_exit(int code) {
    if (installed.fatal_exit) {
        installed.fatal_exit(code);
        // Keeps a hook that comes back from falling through to std::exit, so the caller goes on
        // running.
        return;
    }
    if (code == fatal_no_memory) std::fputs("Out off memory\n", stderr);
    if (code == fatal_no_database) std::fputs("Can not find database\n", stderr);
    std::exit(code);
}

bool ui_esc_waiting() {
    return installed.esc_waiting ? installed.esc_waiting() : false;
}
