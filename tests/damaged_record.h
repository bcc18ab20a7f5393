// A record file damaged in one record, for the tests of what reads it: the length word before
// the record that begins with a name is made to run past the end of the file, so that every
// read of that record fails and the others stay readable.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace marlune {

inline void damage_record(const std::filesystem::path& record_file, const std::string& name) {
    std::string bytes;
    {
        std::ifstream in(record_file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const size_t payload = bytes.find(name);
    ASSERT_NE(payload, std::string::npos) << name << " in " << record_file;
    ASSERT_GE(payload, 2u);
    bytes[payload - 2] = '\xFF';
    bytes[payload - 1] = '\x7F';
    std::ofstream(record_file, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace marlune
