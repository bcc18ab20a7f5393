// Test support for running the whole program headless on small tables: a private home
// directory with USER.DAT and the three tables made through the table layer, a run of the real
// start-up and command loop on a scripted headless backend, and readers of the main screen.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "screen/cp865.h"
#include "screen/headless.h"
#include "shell/main_screen.h"
#include "shell/startup.h"
#include "tables/session.h"
#include "tables/tables.h"
#include "tables/ui_hooks.h"
#include "ui/program.h"
#include "ui/session.h"
#include "ui/settings.h"
#include "ui/views/main_state.h"

namespace marlune {

struct harbour_row {
    std::string name;  // UTF-8
    double latitude = 8730;
    double longitude = 735;
    std::string type = "Havn/Alm.";
    std::string distance;
    std::string description;
    std::string address = "Havnevej 1";
};

struct site_row {
    std::string name;  // UTF-8
    double latitude = 8730;
    double longitude = 735;
    std::string description;
    std::string type = "Naturdyk";
};

inline harbour_row harbour(const std::string& name, double latitude = 8730,
                           double longitude = 735) {
    harbour_row h;
    h.name = name;
    h.latitude = latitude;
    h.longitude = longitude;
    return h;
}

inline site_row site(const std::string& name, double latitude = 8730, double longitude = 735) {
    site_row r;
    r.name = name;
    r.latitude = latitude;
    r.longitude = longitude;
    return r;
}

class program_test : public ::testing::Test {
  protected:
    // The tables of the case and of its runs, in use for the case, so that it reads what a run
    // left.
    std::unique_ptr<table_session> tables = std::make_unique<table_session>();
    table_session_scope tables_in_use{*tables};
    // The program's state for the case: the main screen's wiring installed into it, each run
    // starting afresh in it, and what the last run left read from it.
    program_session ui;
    program_session_scope ui_in_use{ui};
    std::string home_dir;
    settings_record user;  // written as USER.DAT before each run

    void SetUp() override {
        char pattern[] = "/tmp/marlune_screen_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_dir = pattern;
        user = settings_record{};
        user.distance_in_metres = 1;
        user.harbour_radius.set("2000");
        user.site_radius.set("2000");
        user.info_radius.set("2000");
        user.harbour_codes.set(all_codes_of_kind(0));
        user.site_codes.set(all_codes_of_kind(1));
        user.info_codes.set(all_codes_of_kind(2));
        user.user_name.set("Testklubben");
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(home_dir, ignored);
    }

    static const char* all_codes_of_kind(int kind);

    // Makes the three tables in the home directory with these records.
    void make_tables(const std::vector<harbour_row>& harbours, const std::vector<site_row>& sites,
                     const std::vector<harbour_row>& infos = {}) {
        std::string back = std::filesystem::current_path();
        ASSERT_EQ(chdir(home_dir.c_str()), 0);
        table_layer() = table_layer_state{};
        set_table_ui_hooks({});
        open_tables();
        for (const auto& h : harbours) {
            fill_harbour(h);
            insert_harbour(harbour_record());
        }
        for (const auto& i : infos) {
            fill_harbour(i);
            insert_info(harbour_record());
        }
        for (const auto& s : sites) {
            std::memset(&site_record(), 0, sizeof site_record());
            copy(site_record().name, sizeof site_record().name, s.name);
            site_record().latitude = s.latitude;
            site_record().longitude = s.longitude;
            copy(site_record().type, sizeof site_record().type, s.type);
            copy(site_record().description, sizeof site_record().description, s.description);
            insert_site(site_record());
        }
        close_tables();
        ASSERT_EQ(chdir(back.c_str()), 0);
    }

    // Runs the program on the script until it runs out; the final screen.
    const virtual_screen& run(headless_backend& backend) {
        std::ofstream(home_dir + "/USER.DAT", std::ios::binary) << settings_to_file(user);
        install_main_screen();
        std::string back = std::filesystem::current_path();
        char name[] = "marlune";
        char* argv[] = {name, nullptr};
        run_options options;
        options.backend = &backend;
        options.home = home_dir;
        options.tables = tables.get();
        status = marlune_run(1, argv, options);
        EXPECT_EQ(chdir(back.c_str()), 0);
        return backend.final_screen();
    }

    int status = -1;

  private:
    static void copy(char* field, size_t size, const std::string& utf8) {
        std::memset(field, 0, size);
        utf8_to_cp865(utf8).copy(field, size - 1);
    }
    static void fill_harbour(const harbour_row& h) {
        std::memset(&harbour_record(), 0, sizeof harbour_record());
        copy(harbour_record().name, sizeof harbour_record().name, h.name);
        copy(harbour_record().address, sizeof harbour_record().address, h.address);
        harbour_record().latitude = h.latitude;
        harbour_record().longitude = h.longitude;
        copy(harbour_record().type, sizeof harbour_record().type, h.type);
        copy(harbour_record().distance, sizeof harbour_record().distance, h.distance);
        copy(harbour_record().description, sizeof harbour_record().description, h.description);
    }
};

// A script that starts by leaving the information window.
inline headless_backend& start_script(headless_backend& b) {
    return b.key(0x1C0D);
}

// Rows of the panes (screen rows of line 0), their columns.
constexpr int k_list_top = 4;
constexpr int k_harbour_col = 1;
constexpr int k_site_col = 41;

// Line n of a pane's interior as UTF-8 (38 characters).
inline std::string pane_line(const virtual_screen& s, int col, int line) {
    return s.utf8(k_list_top + line, col, 38);
}

// The line of a list pane drawn in the attribute, or -1.
inline int line_in_attr(const virtual_screen& s, int col, int attr) {
    for (int line = 0; line < 13; ++line)
        if (s.at(k_list_top + line, col).attr == attr) return line;
    return -1;
}

inline std::string key_bar(const virtual_screen& s) {
    return s.utf8(24, 0, 80);
}

}  // namespace marlune
