#include "tables/ui_hooks.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "tables/session.h"

namespace marlune {

namespace {

// The hooks belong to the session in use: the program's run installs its
// prompts there, marlunedb and the tests their own.
table_ui_hooks& installed_hooks() {
    return table_session_in_use().ui_hooks;
}

}  // namespace

void set_table_ui_hooks(table_ui_hooks hooks) {
    installed_hooks() = std::move(hooks);
}

void ui_status_box() {
    const table_ui_hooks& installed = installed_hooks();
    if (installed.status_box) installed.status_box();
}

void ui_show_message(const char* text) {
    const table_ui_hooks& installed = installed_hooks();
    if (installed.show_message) {
        installed.show_message(text);
    } else {
        std::fprintf(stderr, "%s\n", text);
    }
}

void ui_fatal_exit(int code) {
    // A copy: the hook may end the run, and with it the session that holds it.
    const std::function<void(int)> fatal_exit = installed_hooks().fatal_exit;
    if (fatal_exit) {
        fatal_exit(code);
        return;
    }
    if (code == fatal_no_memory) std::fputs("Out off memory\n", stderr);
    if (code == fatal_no_database) std::fputs("Can not find database\n", stderr);
    std::exit(code);
}

bool ui_esc_waiting() {
    const table_ui_hooks& installed = installed_hooks();
    return installed.esc_waiting ? installed.esc_waiting() : false;
}

}  // namespace marlune
