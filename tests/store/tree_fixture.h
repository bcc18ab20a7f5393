// Shared helpers for the tree, cache and verifier tests: a private file name
// per test and process, an engine set up and shut down around each test, and
// raw access to the blocks of a file on disk.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "store/file_io.h"
#include "store/format.h"
#include "store/tree.h"
#include "tests/test_name.h"

namespace marlune {

using namespace store_detail;

inline std::string test_path(const std::string& suffix) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/marlune_" + std::to_string(getpid()) + "_" +
           test_file_name() + suffix;
}

inline std::vector<uint8_t> read_file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void write_file_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// prefix followed by n in decimal. (Built with snprintf: GCC 12 at -O3 warns
// falsely on a literal + std::to_string.)
inline std::string numbered(const char* prefix, int n) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%d", prefix, n);
    return text;
}

inline std::vector<uint8_t> bytes_of(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// An engine with the given cache around each test; files removed afterwards.
class tree_test_base : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(tree_init(buffers_, buffer_size_), 1); }
    void TearDown() override {
        tree_shutdown();
        file_set_fault_hook(nullptr);
        for (const auto& p : paths_)
            std::remove(p.c_str());
    }
    std::string path(const std::string& suffix = ".IDX") {
        paths_.push_back(test_path(suffix));
        return paths_.back();
    }

    int buffers_ = 0;
    int buffer_size_ = 0;
    std::vector<std::string> paths_;
};

inline int insert_text(tree_cursor* c, const std::string& key, int32_t value,
                       bool duplicates = true) {
    return tree_insert(c, reinterpret_cast<const uint8_t*>(key.data()),
                       static_cast<int>(key.size()), value, duplicates);
}

inline int delete_text(tree_cursor* c, const std::string& key, int32_t value) {
    return tree_delete(c, reinterpret_cast<const uint8_t*>(key.data()),
                       static_cast<int>(key.size()), value);
}

inline std::string current_key(tree_cursor* c) {
    int n = tree_key_length(c);
    if (n < 0) return "<none>";
    std::string s(static_cast<size_t>(n), '\0');
    tree_key(c, reinterpret_cast<uint8_t*>(s.data()), n);
    return s;
}

}  // namespace marlune
