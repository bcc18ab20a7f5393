// Zoom tables left behind by a killed program are removed at start; those of
// a program still running, or held open by one, and files that only look
// alike, stay.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "store/file_io.h"
#include "table_fixture.h"
#include "tables/tables.h"

namespace marlune {

namespace {

// The last four digits of every running process's number, read here from
// /proc as the start-up would.
std::set<std::string> running_digits() {
    std::set<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04ld", std::stol(name) % 10000);
        out.insert(digits);
    }
    return out;
}

std::string four_digits(long n) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04ld", n % 10000);
    return digits;
}

class stale_zoom_test : public table_fixture {
  protected:
    static void make(const std::string& stem, const std::vector<const char*>& extensions) {
        for (const char* ext : extensions)
            std::ofstream(stem + "." + ext) << "x";
    }
    static bool present(const std::string& file) { return std::filesystem::exists(file); }
};

TEST_F(stale_zoom_test, only_tables_no_program_runs_or_holds_are_removed) {
    const std::set<std::string> running = running_digits();
    std::vector<std::string> dead;
    for (int n = 0; n < 10000 && dead.size() < 2; ++n) {
        if (running.count(four_digits(n)) == 0) dead.push_back(four_digits(n));
    }
    ASSERT_EQ(dead.size(), 2u);
    const std::string own = four_digits(getpid());
    std::string other;  // a running process's other than this one
    for (const std::string& digits : running)
        if (digits != own && other.empty()) other = digits;
    ASSERT_FALSE(other.empty());

    make("HTMP" + own, {"DB", "IDX"});                // this program's own: removed
    make("otmp" + dead[0], {"db", "idx"});            // a killed program's, any case: removed
    make("ITMP" + dead[0], {"JNL"});                  // a journal alone: removed
    make("OTMP" + other, {"DB", "IDX"});              // a running program's: stays
    make("ITMP" + dead[1], {"DB", "IDX"});            // held open by a program: stays
    make("HTMPABCD", {"DB"});                         // not four digits: stays
    make("XTMP" + dead[0], {"DB"});                   // another stem: stays
    std::ofstream("HTMP" + dead[0] + ".TXT") << "x";  // another extension: stays

    const file_id held = file_open("ITMP" + dead[1] + ".DB", file_open_mode::read_write);
    ASSERT_GE(held, 0);
    ASSERT_EQ(file_lock(held), 1);
    EXPECT_EQ(remove_stale_zoom_tables(), 3);
    file_close(held);

    for (const std::string& gone :
         {"HTMP" + own + ".DB", "HTMP" + own + ".IDX", "otmp" + dead[0] + ".db",
          "otmp" + dead[0] + ".idx", "ITMP" + dead[0] + ".JNL"})
        EXPECT_FALSE(present(gone)) << gone;
    for (const std::string& kept :
         {"OTMP" + other + ".DB", "OTMP" + other + ".IDX", "ITMP" + dead[1] + ".DB",
          "ITMP" + dead[1] + ".IDX", std::string("HTMPABCD.DB"), "XTMP" + dead[0] + ".DB",
          "HTMP" + dead[0] + ".TXT"})
        EXPECT_TRUE(present(kept)) << kept;
}

}  // namespace

}  // namespace marlune
