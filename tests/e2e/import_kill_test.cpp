// End-to-end: `marlunedb import` of a few thousand records killed with SIGKILL
// at random moments, each into the table as a first import left it. After
// every kill the table passes `check`, holds every record from before, and
// either none or all of the killed import.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/e2e/tool_process.h"

namespace marlune {

namespace {

using tool_process::k_tool;
using tool_process::tool;
constexpr int k_kills = 50;
constexpr int k_lines = 3000;

// Lines of names "PREFIX-n", a latitude and a text of some length.
void write_import(const std::string& path, const std::string& prefix, int count) {
    std::ofstream out(path);
    for (int i = 0; i < count; ++i) {
        out << prefix << "-" << i << "\t" << 8000 + i % 1000 << ".00\t"
            << std::string(40 + i % 90, 'z') << "\n";
    }
}

// The number of records whose name starts with each import's prefix ("B" for
// the base), from a listing in file order.
std::vector<long> counts_by_prefix(const std::string& listing, int kills) {
    std::vector<long> counts(static_cast<size_t>(kills) + 1, 0);
    size_t at = 0;
    while (at < listing.size()) {
        size_t end = listing.find('\n', at);
        if (end == std::string::npos) end = listing.size();
        size_t tab = listing.find('\t', at);
        if (tab < end) {
            std::string name = listing.substr(tab + 1, listing.find('\t', tab + 1) - tab - 1);
            if (name[0] == 'B') {
                ++counts[0];
            } else if (name[0] == 'K') {
                int trial = std::atoi(name.c_str() + 1);
                if (trial >= 1 && trial <= kills) ++counts[static_cast<size_t>(trial)];
            }
        }
        at = end + 1;
    }
    return counts;
}

TEST(ImportKill, EveryKilledImportLeavesAllOrNothingAndASoundTable) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mlkillXXXXXX";
    std::string dir = mkdtemp(pattern.data());
    ASSERT_EQ(tool(dir, {"create", "T", "navn", "lat", "tekst"}), 0);
    ASSERT_EQ(tool(dir, {"define", "T", "navn", "navn"}), 0);
    ASSERT_EQ(tool(dir, {"define", "T", "lat", "lat"}), 0);
    write_import(dir + "/base.txt", "B", 500);
    ASSERT_EQ(tool(dir, {"import", "T", dir + "/base.txt"}), 0);

    // How long a whole import into a table like it takes: the kills fall
    // within it and a little after, so that some imports finish.
    ASSERT_EQ(tool(dir, {"create", "P", "navn", "lat", "tekst"}), 0);
    ASSERT_EQ(tool(dir, {"define", "P", "navn", "navn"}), 0);
    ASSERT_EQ(tool(dir, {"define", "P", "lat", "lat"}), 0);
    ASSERT_EQ(tool(dir, {"import", "P", dir + "/base.txt"}), 0);
    write_import(dir + "/probe.txt", "P", k_lines);
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(tool(dir, {"import", "P", dir + "/probe.txt"}), 0);
    long span_us = static_cast<long>(
        1.3 * std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                  .count());

    // Each kill starts from the table as the base import left it, so that
    // every check reads a table of the same size.
    namespace fs = std::filesystem;
    fs::create_directory(dir + "/saved");
    for (const char* file : {"T.DB", "T.IDX"})
        fs::copy_file(dir + "/" + file, dir + "/saved/" + file);
    std::mt19937 rng(1852);
    int whole = 0, none = 0;
    for (int trial = 1; trial <= k_kills; ++trial) {
        for (const char* file : {"T.DB", "T.IDX"}) {
            fs::copy_file(dir + "/saved/" + file, dir + "/" + file,
                          fs::copy_options::overwrite_existing);
        }
        std::string file = dir + "/k" + std::to_string(trial) + ".txt";
        write_import(file, std::string("K").append(std::to_string(trial)), k_lines);
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl(k_tool.c_str(), k_tool.c_str(), "-C", dir.c_str(), "import", "T", file.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        long delay_us = static_cast<long>(rng() % static_cast<unsigned>(span_us + 1));
        timespec pause{delay_us / 1000000, (delay_us % 1000000) * 1000};
        nanosleep(&pause, nullptr);
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);

        std::string said;
        ASSERT_EQ(tool(dir, {"check", "T"}, &said), 0) << "kill " << trial << ": " << said;
        std::string listing;
        ASSERT_EQ(tool(dir, {"list", "T"}, &listing), 0);
        std::vector<long> counts = counts_by_prefix(listing, k_kills);
        ASSERT_EQ(counts[0], 500) << "kill " << trial;
        long now = counts[static_cast<size_t>(trial)];
        ASSERT_TRUE(now == 0 || now == k_lines) << "kill " << trial << ": " << now << " records";
        (now == k_lines ? whole : none) += 1;
        EXPECT_FALSE(std::filesystem::exists(dir + "/T.JNL")) << "check rolls back";
    }
    std::printf("%d kills: %d imports whole, %d none\n", k_kills, whole, none);
    std::filesystem::remove_all(dir);
}

}  // namespace

}  // namespace marlune
