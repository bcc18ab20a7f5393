// A private directory per test, helpers for values and raw file bytes, and
// the engine shut down after each test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "store/check.h"
#include "store/file_io.h"
#include "store/store.h"
#include "tests/test_name.h"

namespace marlune {

class StoreTest : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("marlune_store_" + std::to_string(getpid()) + "_" + test_file_name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        file_set_fault_hook(nullptr);
        store_shutdown();
        std::filesystem::remove_all(dir_);
    }

    // A table name inside the test's directory.
    std::string table(const std::string& base) const { return (dir_ / base).string(); }
    std::string db(const std::string& base) const { return table(base) + ".DB"; }
    std::string idx(const std::string& base) const { return table(base) + ".IDX"; }

    std::vector<uint8_t> bytes(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    void write_bytes(const std::string& path, const std::vector<uint8_t>& data) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<long>(data.size()));
    }

    // Creates a table with the fields given.
    store_handle* create(const std::string& base, std::vector<const char*> fields,
                         int block_size = 0, store_status* status = nullptr) {
        fields.push_back(nullptr);
        return store_create(table(base), block_size, fields.data(), store_journal::on, status);
    }

    // Defines an index over one or more fields.
    store_status define(store_handle* s, const char* name, std::vector<const char*> fields) {
        fields.push_back(nullptr);
        return index_define(s, name, fields.data());
    }

    // The faults of store_check (empty when clean).
    std::vector<std::string> check(const std::string& base) {
        store_check_report report;
        store_check(table(base), &report);
        return report.faults;
    }

    std::filesystem::path dir_;
};

// Values as the store takes them.
inline std::vector<const char*> values(std::initializer_list<const char*> list) {
    std::vector<const char*> v(list);
    v.push_back(nullptr);
    return v;
}

inline int16_t word_at(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<int16_t>(b[at] | (b[at + 1] << 8));
}

// The current record's values through rec_read, or empty when not on one.
inline std::vector<std::string> read_current(store_handle* s, index_handle* ix) {
    int length = 0;
    if (!rec_length(s, ix, &length).on_record()) return {};
    std::vector<char> buffer(static_cast<size_t>(length) + 1);
    std::vector<char*> fields(static_cast<size_t>(store_field_count(s)) + 1);
    if (!rec_read(s, ix, fields.data(), buffer.data(), length + 1).on_record()) return {};
    std::vector<std::string> out;
    for (int i = 0; i < store_field_count(s); ++i)
        out.emplace_back(fields[i] ? fields[i] : "<null>");
    return out;
}

inline int32_t position_of(store_handle* s, index_handle* ix) {
    int32_t p = 0;
    return rec_position(s, ix, &p).on_record() ? p : 0;
}

}  // namespace marlune
