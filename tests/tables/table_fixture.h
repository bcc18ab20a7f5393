// A private directory with the program's three tables opened in it, recording
// hooks for the user interface, and helpers to fill and read the tables.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "store/store.h"
#include "tables/navigation.h"
#include "tables/session.h"
#include "tables/tables.h"
#include "tables/ui_hooks.h"
#include "tests/test_name.h"

namespace marlune {

// Filled by the hooks that install_hooks sets. The fatal_exit hook just records its code and
// returns, so table code runs on past a fatal error here and a test can check what follows.
struct ui_log {
    std::vector<std::string> messages;
    std::vector<int> fatal_codes;
    int status_toggles = 0;
    // The poll is counted before it is compared, so 0 presses Esc at the first poll and 2 at the
    // third; from then on it stays pressed.
    int esc_after = -1;  // polls before Esc is "pressed"; -1 never
    int polls = 0;
};

class table_fixture : public ::testing::Test {
  protected:
    // Each case works in a session of its own: no records, lists or names of an earlier case.
    std::unique_ptr<table_session> session = std::make_unique<table_session>();
    // Declared after session because members are built in declaration order and this one needs
    // *session. Destruction runs the other way, so the scope ends before the session is freed.
    table_session_scope session_in_use{*session};
    ui_log ui;
    std::filesystem::path dir;
    std::filesystem::path old_dir;

    // The order matters: table files have relative names, so the directory is entered before
    // open_tables, and the hooks are set first so that messages from opening are logged too.
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("marlune_tables_" + std::to_string(getpid()) + "_" + test_file_name());
        // An earlier process with the same number may have left this directory behind; old tables
        // in it would be opened instead of new ones.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        old_dir = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        make_zoom_names("", getpid());
        install_hooks();
        open_tables();
    }

    // Closes the tables while their directory is still current, then drops the hooks, which hold a
    // pointer to this fixture, and leaves the directory before deleting it.
    void TearDown() override {
        close_tables();
        set_table_ui_hooks({});
        std::filesystem::current_path(old_dir);
        std::filesystem::remove_all(dir);
    }

    void install_hooks() {
        table_ui_hooks hooks;
        hooks.status_box = [this] { ++ui.status_toggles; };
        hooks.show_message = [this](const char* text) { ui.messages.push_back(text); };
        hooks.fatal_exit = [this](int code) { ui.fatal_codes.push_back(code); };
        hooks.esc_waiting = [this] {
            ++ui.polls;
            return ui.esc_after >= 0 && ui.polls > ui.esc_after;
        };
        set_table_ui_hooks(hooks);
    }

    // Works through the shared harbour buffer, which keeps these values afterwards; tests change a
    // field or two and insert it again. The insert's result is dropped, so a refusal shows up in
    // later expectations.
    static void add_harbour(const char* name, double lat, double lon,
                            const char* type = "Havn/Alm.", const char* address = "",
                            const char* description = "") {
        harbour_buffer& r = harbour_record();
        std::snprintf(r.name, sizeof r.name, "%s", name);
        std::snprintf(r.address, sizeof r.address, "%s", address);
        r.town[0] = r.telephone[0] = r.distance[0] = '\0';
        r.latitude = lat;
        r.longitude = lon;
        std::snprintf(r.type, sizeof r.type, "%s", type);
        std::snprintf(r.description, sizeof r.description, "%s", description);
        insert_harbour(r);
    }

    static void add_site(const char* name, double lat, double lon, const char* type = "Naturdyk",
                         const char* description = "") {
        site_buffer& r = site_record();
        // Clears the fields not set below, so nothing from a site read or added earlier is stored
        // with this one.
        std::memset(&r, 0, sizeof r);
        std::snprintf(r.name, sizeof r.name, "%s", name);
        r.latitude = lat;
        r.longitude = lon;
        std::snprintf(r.type, sizeof r.type, "%s", type);
        std::snprintf(r.description, sizeof r.description, "%s", description);
        insert_site(r);
    }

    // Every record of a store in an index's order (file order without one).
    static std::vector<std::vector<std::string>> rows(store_handle* store, const char* index_name) {
        std::vector<std::vector<std::string>> out;
        index_handle* index =
            index_name ? index_find(store, index_name) : index_find(store, "Physical Index");
        if (index == nullptr) return out;
        int fields = store_field_count(store);
        std::vector<char*> values(static_cast<size_t>(fields) + 1);
        static char buffer[40000];
        // Moves the index's cursor, so tests read the current record before calling this. A failed
        // read ends the walk with the rows so far. Values are copied into strings before the next
        // read reuses the buffer.
        for (store_status r = cur_first(store, index); r.on_record(); r = cur_next(store, index)) {
            if (!rec_read(store, index, values.data(), buffer, sizeof buffer).on_record()) break;
            std::vector<std::string> row;
            for (int i = 0; i < fields; ++i)
                row.push_back(values[i] ? values[i] : "<null>");
            out.push_back(row);
        }
        return out;
    }

    // The first characters of each list line, trimmed of trailing blanks.
    static std::vector<std::string> list_lines(table_code code) {
        std::vector<std::string> out;
        for (char* line : list_of(code).lines) {
            std::string text(line);
            // A line of nothing but blanks becomes an empty string, which is how tests recognise
            // an unused line.
            while (!text.empty() && text.back() == ' ')
                text.pop_back();
            out.push_back(text);
        }
        return out;
    }
};

}  // namespace marlune
