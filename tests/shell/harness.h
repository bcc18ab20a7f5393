// Runs the whole program on the headless backend in a fresh temporary home directory. The home
// holds an all-zero USER.DAT, so the run goes straight to the main screen; a test of the first
// run removes it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "screen/cp865.h"
#include "screen/headless.h"
#include "screen/keys.h"
#include "shell/startup.h"
#include "tables/session.h"
#include "ui/session.h"
#include "ui/settings.h"

namespace marlune {

struct program_run {
    headless_backend backend;
    std::string home;
    int status = -1;
    // The runs' tables, in use for the harness's lifetime so that a test reads what a run left.
    std::unique_ptr<table_session> tables = std::make_unique<table_session>();
    table_session_scope tables_in_use{*tables};
    // The program's state, likewise: what is wired into it before a run, and what a run left.
    program_session ui;
    program_session_scope ui_in_use{ui};

    explicit program_run(const headless_backend::options& opts = {}) : backend(opts) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/marlune_home_XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        home = mkdtemp(buf.data());
        std::ofstream(home + "/USER.DAT", std::ios::binary) << settings_to_file(settings_record{});
    }
    ~program_run() {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    int run(std::vector<std::string> args = {}) {
        args.insert(args.begin(), "marlune");
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // Start-up changes to the home directory; the test's own directory comes back after.
        auto cwd = std::filesystem::current_path();
        status =
            marlune_run(static_cast<int>(args.size()), argv.data(), {&backend, home, tables.get()});
        std::filesystem::current_path(cwd);
        return status;
    }
    const virtual_screen& shot(size_t i) const { return backend.captures().at(i); }
};

// The text of a screen row as UTF-8.
inline std::string screen_row(const virtual_screen& s, int row, int col = 0, int len = 80) {
    return s.utf8(row, col, len);
}

}  // namespace marlune
