// A fresh temporary directory made the current directory (the program's home) for one test,
// with helpers to put files in it; the previous directory comes back and the directory goes
// away at the end.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace marlune {

struct temporary_home {
    std::filesystem::path path;
    std::filesystem::path previous = std::filesystem::current_path();

    temporary_home() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/marlune_home_XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        path = mkdtemp(buf.data());
        std::filesystem::current_path(path);
    }
    ~temporary_home() {
        std::filesystem::current_path(previous);
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    temporary_home(const temporary_home&) = delete;
    temporary_home& operator=(const temporary_home&) = delete;

    // Writes the bytes as the file `name` of the home directory.
    void put(const std::string& name, std::string_view bytes) const {
        std::ofstream(path / name, std::ios::binary).write(bytes.data(), bytes.size());
    }
};

}  // namespace marlune
