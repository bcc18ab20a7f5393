#include "shell/setup_key.h"

#include "setup/setup_menu.h"
#include "shell/command_loop.h"
#include "shell/startup.h"
#include "tables/tables.h"
#include "ui/program.h"
#include "ui/settings.h"
#include "ui/views/main_state.h"

namespace marlune {

void setup_key() {
    if (load_settings() == settings_load::missing) settings() = starting_settings();
    // The next zoom or search makes its distance texts in the unit now set.
    setup_menu();
}

void after_database_switch() {
    if (!main_screen().top_window) return;  // the first run: the main screen is not built yet
    show_db_title();
    if (const auto& hooks = current_loop_hooks(); hooks.show_first_page)
        hooks.show_first_page(side_id::harbour, program().attr_bar);
}

}  // namespace marlune
