#include <gtest/gtest.h>

#include <cstring>

#include "screen/video.h"
#include "screen/window.h"
#include "shell/command_loop.h"
#include "shell/main_screen.h"
#include "tables/tables.h"
#include "tests/ui_support/bare_screen.h"
#include "ui/shell_services.h"

namespace {

// The dialogs below the shell draw the record panes through the services the main screen
// installs; without them the calls do nothing.
TEST(ShellServices, TheMainScreenInstallsTheRecordPanes) {
    bare_screen bare(false);
    window* w = wn_open(0, 3, 0, 38, 13, 0x1F, 0x1F, 0, 0, 0);
    harbour_buffer harbour{};
    std::strcpy(harbour.name, "Havnen");
    site_buffer site{};
    std::strcpy(site.name, "Vraget");

    set_shell_services({});
    ui_show_harbour_record(w, harbour);
    EXPECT_EQ(video().text(5, 1, 16), std::string(16, ' '));

    install_main_screen();
    ui_show_harbour_record(w, harbour);
    EXPECT_EQ(video().text(5, 1, 16), " Navn..: Havnen ");
    wn_clr(w);
    ui_show_site_record(w, site);
    EXPECT_EQ(video().text(5, 1, 16), " Navn..: Vraget ");
    EXPECT_EQ(video().text(7, 1, 8), " Bund..:");

    set_shell_services({});
    set_loop_hooks({});
}

}  // namespace
