// A private directory for one test of marlunedb, and the built binary run on it.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/test_name.h"

namespace marlune {

struct run_result {
    int status;
    std::string out;
};

class tool_dir_test : public ::testing::Test {
  protected:
    std::filesystem::path dir;

    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("marlune_tools_" + std::to_string(getpid()) + "_" + test_file_name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // marlunedb -C on a directory (this test's without one), started in that directory, so that
    // file arguments name its files: its status and standard output, with standard error after
    // it when asked for. environment (NAME=VALUE ...) is set for marlunedb alone.
    static run_result run_in(const std::filesystem::path& where, const std::string& arguments,
                             bool with_errors = false, const std::string& environment = "") {
        std::string command = "cd '" + where.string() + "' && " + environment +
                              " " MARLUNE_BINARY_DIR "/marlunedb -C '" + where.string() + "' " +
                              arguments + (with_errors ? " 2>&1" : " 2>/dev/null");
        FILE* pipe = popen(command.c_str(), "r");
        std::string out;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        int status = pclose(pipe);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
    }
    run_result run(const std::string& arguments) const { return run_in(dir, arguments); }

    void write_file(const std::string& name, const std::string& text) const {
        std::ofstream(dir / name, std::ios::binary) << text;
    }
};

}  // namespace marlune
