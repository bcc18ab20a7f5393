// marlunedb by the shell's conventions: help and version on standard output, exit statuses that
// tell failures apart, file arguments relative to the current directory, and every failed write
// of standard output reported.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/version.h"
#include "store/format.h"
#include "tests/tools/tool_fixture.h"

namespace marlune {

namespace {

namespace fs = std::filesystem;

const std::string k_tool = MARLUNE_BINARY_DIR "/marlunedb";

struct shell_result {
    int status;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Conventions : public tool_dir_test {
  protected:
    fs::path home() const { return dir / "home"; }
    fs::path elsewhere() const { return dir / "elsewhere"; }

    void SetUp() override {
        tool_dir_test::SetUp();
        fs::create_directories(home());
        fs::create_directories(elsewhere());
        ASSERT_EQ(tool("init").status, 0);
        write_file("elsewhere/sites.txt",
                   "Vrag\t08730.00\t00735.00\t18\t9\t\t\t\tv1\t\tLinje 1\\r\\n\n"
                   "Rev\t08730.50\t00736.00\t\t\t\t\t\td1\t\t\n");
        ASSERT_EQ(tool("import FULLOBJK sites.txt").status, 0);
    }

    static std::string quoted(const std::string& path) { return "'" + path + "'"; }

    // marlunedb -C home, started in the directory elsewhere, standard output to stdout_to
    // (a file of this test when empty).
    shell_result tool(const std::string& arguments, const std::string& stdout_to = "") const {
        const fs::path out = dir / "out", err = dir / "err";
        const std::string target = stdout_to.empty() ? quoted(out.string()) : stdout_to;
        const std::string command = "cd " + quoted(elsewhere().string()) + " && " + quoted(k_tool) +
                                    " -C " + quoted(home().string()) + " " + arguments + " >" +
                                    target + " 2>" + quoted(err.string()) + " </dev/null";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, stdout_to.empty() ? slurp(out) : "",
                slurp(err)};
    }
};

// The commands that the general help lists, each with its usage words.
std::vector<std::pair<std::string, std::string>> listed_commands(const std::string& help) {
    std::vector<std::pair<std::string, std::string>> commands;
    std::istringstream in(help.substr(help.find("Commands:")));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line) && !line.empty()) {
        if (line.rfind("      ", 0) == 0) continue;  // the summary under a command
        const std::string words = line.substr(2);
        const size_t space = words.find(' ');
        commands.push_back(
            {words.substr(0, space), space == std::string::npos ? "" : words.substr(space + 1)});
    }
    return commands;
}

TEST_F(Conventions, HelpAndVersionGoToStandardOutputWithALinePerOption) {
    const shell_result general = tool("--help");
    EXPECT_EQ(general.status, 0);
    EXPECT_EQ(general.err, "");
    EXPECT_EQ(tool("-h").out, general.out);
    EXPECT_EQ(tool("help").out, general.out);
    // The help's sentences, whatever their line breaks.
    const std::string prose = std::regex_replace(general.out, std::regex("\\s+"), " ");
    EXPECT_NE(prose.find("file arguments are relative to the current directory"),
              std::string::npos);
    for (const char* status : {"0 done", "1 an operation failed", "2 bad usage",
                               "3 a table is held", "4 a table is damaged"})
        EXPECT_NE(prose.find(status), std::string::npos) << status;

    const auto commands = listed_commands(general.out);
    ASSERT_GE(commands.size(), 16u);
    for (const auto& [name, usage] : commands) {
        SCOPED_TRACE(name);
        const shell_result one = tool("help " + name);
        EXPECT_EQ(one.status, 0);
        EXPECT_EQ(one.err, "");
        EXPECT_EQ(tool(name + " --help").out, one.out);
        EXPECT_EQ(one.out.substr(0, one.out.find('\n')),
                  "usage: marlunedb [-C DIR] " + name + " " + usage);
        // Every option of the usage line has a line of its own that tells what it does.
        const std::regex option("--[a-z-]+");
        for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option);
             it != std::sregex_iterator(); ++it) {
            EXPECT_NE(one.out.find("\n  " + it->str() + " "), std::string::npos)
                << it->str() << "\n"
                << one.out;
        }
    }
    const shell_result version = tool("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("marlunedb ") + k_marlune_version + "\n");
    const shell_result unknown = tool("help frobnicate");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, "");
}

// File arguments are paths from the current directory; -C names only where the tables are.
TEST_F(Conventions, FileArgumentsAreRelativeToTheCurrentDirectory) {
    const char* const formats[] = {"csv", "gpx", "kml"};
    for (const char* format : formats) {
        const std::string file = std::string("rel.") + format;
        ASSERT_EQ(tool(std::string("export sites --format ") + format + " " + file).status, 0);
        EXPECT_TRUE(fs::exists(elsewhere() / file)) << file;
        EXPECT_FALSE(fs::exists(home() / file)) << file;
    }
    for (const char* format : formats) {
        SCOPED_TRACE(format);
        const shell_result back =
            tool(std::string("import sites --format ") + format + " rel." + format);
        EXPECT_EQ(back.status, 0) << back.err;
        EXPECT_EQ(back.out, "2\n");
    }
    fs::create_directories(elsewhere() / "sub");
    EXPECT_EQ(tool("export sites --format csv sub/../sub/out.csv").status, 0);
    EXPECT_TRUE(fs::exists(elsewhere() / "sub" / "out.csv"));
    // An absolute path is taken as it is.
    EXPECT_EQ(tool("export sites --format gpx '" + (dir / "abs.gpx").string() + "'").status, 0);
    EXPECT_TRUE(fs::exists(dir / "abs.gpx"));
    // The table of the home is listed, not anything of the current directory.
    EXPECT_NE(tool("list FULLOBJK").out.find("Vrag"), std::string::npos);
}

// Every command that prints fails with the reason when its output cannot be written.
TEST_F(Conventions, AFullStandardOutputIsAFailureWithItsReason) {
    const char* const commands[] = {
        "list FULLOBJK",
        "list FULLOBJK navn --degrees",
        "dump FULLOBJK",
        "seek FULLOBJK navn R",
        "near sites 55:30,00N 12:15,00E 5000",
        "duplicates sites --within 5000",
        "check FULLOBJK",
        "export sites --format gpx",
        "export sites --format csv",
        "--help",
        "help near",
        "--version",
    };
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        ASSERT_EQ(tool(command).status, 0) << "to a file";
        const shell_result full = tool(command, "/dev/full");
        EXPECT_EQ(full.status, 1);
        EXPECT_NE(full.err.find("standard output: cannot write: No space left on device"),
                  std::string::npos)
            << full.err;
    }
    // An export file is a regular file: a device named as one is refused with the reason.
    const shell_result device = tool("export sites --format csv /dev/full");
    EXPECT_EQ(device.status, 1);
    EXPECT_NE(device.err.find("cannot write /dev/full (not a regular file)"), std::string::npos)
        << device.err;
}

struct status_case {
    const char* arguments;
    int status;
    const char* message;  // part of standard error
    bool usage;           // whether the command's usage line follows
};

// Bad usage, bad input and failures each have their status; a data error says what is wrong
// without the usage text.
TEST_F(Conventions, ExitStatusesTellFailuresApart) {
    write_file("elsewhere/bad.txt", "Kort\t08730.00\n");
    write_file("elsewhere/bad.gpx", "<gpx><wpt lat=\"91\" lon=\"1\"><name>x</name></wpt></gpx>");
    const status_case cases[] = {
        {"frobnicate", 2, "frobnicate: no such command", true},
        {"list", 2, "usage: marlunedb [-C DIR] list", true},
        {"near sites 55.5", 2, "usage: marlunedb [-C DIR] near", true},
        {"import FULLOBJK bad.txt", 2, "line 1", false},
        {"import sites --format gpx bad.gpx", 2, "latitude", false},
        {"import FULLOBJK missing.txt", 2, "missing.txt does not exist", false},
        {"import sites --format csv missing.csv", 2, "missing.csv does not exist", false},
        {"import sites --format gpx /dev/null", 2, "/dev/null is not a regular file", false},
        {"export sites --format csv --types zz", 2, "\"zz\" is not type codes", false},
        {"export sites --format csv --types v1zz", 2, "v1 v2 v3 d1 b1 f1 s1 a1", false},
        {"near harbours 55.5 12.25 100 --types v1", 2, "h1 h2 h3 s1 s2 a1", false},
        {"near sites 95.5 12.25 100", 2, "is not a latitude", false},
        {"near sites 55.5 12.25 -1", 2, "whole metres", false},
        {"list NOTHERE", 1, "cannot be opened", false},
        {"export sites --format csv nodir/out.csv", 1, "cannot write nodir/out.csv", false},
    };
    for (const status_case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const shell_result r = tool(c.arguments);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("usage:") != std::string::npos, c.usage) << r.err;
    }
    // Another table of the program's kind, and one of other fields, which has no positions.
    ASSERT_EQ(tool("create OTHER navn").status, 0);
    EXPECT_EQ(tool("list OTHER --degrees").status, 2);
}

// A table whose index file holds no tree is damaged (4) for the commands that read it and for
// check; a table without its index file is a failure (1) of the command.
TEST_F(Conventions, ADamagedTableIsStatusFour) {
    std::string index = slurp(home() / "FULLOBJK.IDX");
    for (size_t i = 4; i < index.size(); ++i)
        index[i] = '\xAB';
    std::ofstream(home() / "FULLOBJK.IDX", std::ios::binary) << index;
    const shell_result listed = tool("list FULLOBJK navn");
    EXPECT_EQ(listed.status, 4) << listed.err;
    EXPECT_NE(listed.err.find("damaged"), std::string::npos) << listed.err;
    EXPECT_EQ(tool("check FULLOBJK").status, 4);
    fs::remove(home() / "FULLOBJK.IDX");
    EXPECT_EQ(tool("list FULLOBJK navn").status, 1);
    EXPECT_EQ(tool("check FULLOBJK").status, 1);
}

// A write into a table whose index file fails the quick check (shorter than its last block; a
// root beyond the last block, found when the write begins) is refused as damaged, 4, and leaves
// both files as they were.
TEST_F(Conventions, AWriteIntoATableThatFailsTheQuickCheckIsStatusFour) {
    using namespace store_format;
    struct plant_case {
        const char* what;
        void (*plant)(std::string& index);
    };
    const plant_case cases[] = {
        {"a file shorter than its last block",
         [](std::string& index) { index.resize(index.size() - 100); }},
        {"a root beyond the last block",
         [](std::string& index) {
             uint8_t* header = reinterpret_cast<uint8_t*>(index.data());
             put_i32(header + k_hdr_root_block, get_i32(header + k_hdr_last_block) + 3);
             put_u16(header + k_hdr_check, header_check(header));
         }},
    };
    const std::string sound = slurp(home() / "FULLOBJK.IDX");
    for (const plant_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string index = sound;
        c.plant(index);
        std::ofstream(home() / "FULLOBJK.IDX", std::ios::binary) << index;
        const std::string records = slurp(home() / "FULLOBJK.DB");
        const shell_result added = tool("add FULLOBJK a 08730.00 00735.00 '' '' '' '' '' d1 '' ''");
        EXPECT_EQ(added.status, 4) << added.err;
        EXPECT_NE(added.err.find("damaged: run marlunedb check"), std::string::npos) << added.err;
        EXPECT_EQ(slurp(home() / "FULLOBJK.IDX"), index);
        EXPECT_EQ(slurp(home() / "FULLOBJK.DB"), records);
    }
}

// --degrees prints the positions of the program's tables in signed decimal degrees, the other
// values as stored.
TEST_F(Conventions, ListWithDegrees) {
    write_file("elsewhere/west.txt", "Vest\t04785.00\t21570.00\t\t\t\t\t\t\t\t\n");
    ASSERT_EQ(tool("import FULLOBJK west.txt").status, 0);
    std::vector<std::string> lines;
    std::istringstream in(tool("list FULLOBJK navn --degrees").out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(line.find('\t') + 1));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Rev\t55.508333\t12.266667\t\t\t\t\t\td1\t\t");
    EXPECT_EQ(lines[1], "Vest\t-10.250000\t-0.500000\t\t\t\t\t\t\t\t");
    EXPECT_EQ(lines[2], "Vrag\t55.500000\t12.250000\t18\t9\t\t\t\tv1\t\tLinje 1\\r\\n");
}

}  // namespace

}  // namespace marlune
