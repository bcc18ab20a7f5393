// The running test's suite and name as one file-name component, for the
// scratch files and directories the tests make under the temporary directory.
// A parameterised test's names hold "/" ("Cases/Suite", "Name/3"); each
// becomes "_", so removing the directory removes all the test made.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace marlune {

inline std::string test_file_name() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return name;
}

}  // namespace marlune
