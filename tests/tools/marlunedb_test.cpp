// marlunedb run as a program: the store commands, UTF-8 <-> code page 865,
// tab escapes, exit statuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_name.h"

namespace marlune {

namespace {

// What one run left behind: the exit status and the text written to stdout and stderr. The status
// starts at -1, which no exited process can report, so a result that was never filled in cannot
// pass for success.
struct run_result {
    int status = -1;
    std::string out;
    std::string err;
};

// Binary mode keeps the bytes as they are on disk, so table files can be compared byte for byte. A
// missing or empty file gives an empty string.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Marlunedb : public testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time apart. Ids come round
        // again, so anything left under the same name is removed before the directory is made.
        dir_ = std::filesystem::temp_directory_path() /
               ("marlune_tools_" + std::to_string(getpid()) + "_" + test_file_name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "data");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Runs marlunedb -C DIR with the arguments (no shell) and the input;
    // in_child, when given, runs in the child before marlunedb starts
    // (limits, environment), and -C is left out when it says so.
    run_result run(std::vector<std::string> args, const std::string& input = "",
                   const std::function<bool()>& in_child = {}) {
        std::string in = (dir_ / "stdin").string(), out = (dir_ / "stdout").string(),
                    err = (dir_ / "stderr").string();
        std::ofstream(in, std::ios::binary) << input;
        args.insert(args.begin(),
                    {MARLUNE_BINARY_DIR "/marlunedb", "-C", (dir_ / "data").string()});
        pid_t child = fork();
        if (child == 0) {
            if (in_child && !in_child()) args.erase(args.begin() + 1, args.begin() + 3);
            int fds[3] = {open(in.c_str(), O_RDONLY),
                          open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                          open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
            for (int i = 0; i < 3; ++i)
                dup2(fds[i], i);
            alarm(60);  // a command that hangs ends as a failure, not as a stuck suite
            std::vector<char*> argv;
            for (std::string& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(child, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(out), slurp(err)};
    }
    std::string data(const std::string& name) { return slurp((dir_ / "data" / name).string()); }

    // Three records under two indexes. In the source "\\n" is a backslash and an n, so the program
    // receives escapes and has to resolve them itself; the third line ends in a tab, which makes
    // its last value empty rather than missing.
    void make_sites() {
        ASSERT_EQ(run({"create", "sites", "navn", "lat", "beskrivelse"}).status, 0);
        ASSERT_EQ(run({"define", "sites", "navn", "NAVN"}).status, 0);
        ASSERT_EQ(run({"define", "sites", "lat", "lat"}).status, 0);
        run_result r = run({"import", "sites"},
                           "Hellerup\t5530\tVrag ved kysten, æøå ÆØÅ\n"
                           "Hansen\t5531\tTo linjer:\\nanden\\tmed tab \\\\\n"
                           "Århus\t5610\t\n");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "3\n");
    }

    std::filesystem::path dir_;
};

TEST_F(Marlunedb, ImportListAndSeekConvertTextBothWays) {
    make_sites();
    // Stored as code page 865: æ 0x91, ø 0x9B, å 0x86, Å 0x8F.
    std::string db = data("SITES.DB");
    EXPECT_NE(db.find("\x91\x9b\x86 \x92\x9d\x8f"), std::string::npos);
    // The table holds a real tab and a single backslash: escapes belong to the text form only and
    // are resolved before storing.
    EXPECT_NE(db.find("anden\tmed tab \\"), std::string::npos);
    run_result list = run({"list", "sites"});
    EXPECT_EQ(list.status, 0);
    // The first column is the record's byte offset in SITES.DB, so these numbers depend on the
    // stored lengths. The first record takes 41 bytes: a 2-byte length word, then 8, 4 and 24
    // characters, each value with one closing byte (2 + 9 + 5 + 25), and 25 + 41 = 66. Counted in
    // UTF-8 the Danish letters would push the later records further on.
    EXPECT_EQ(list.out,
              "25\tHellerup\t5530\tVrag ved kysten, æøå ÆØÅ\n"
              "66\tHansen\t5531\tTo linjer:\\nanden\\tmed tab \\\\\n"
              "107\tÅrhus\t5610\t\n");
    run_result by_name = run({"list", "SITES", "navn"});
    // By name Hansen comes before Hellerup, although it was stored second.
    EXPECT_EQ(by_name.out.substr(0, 3), "66\t");
    EXPECT_NE(by_name.out.find("\n107\tÅrhus"), std::string::npos);
    // Seek ignores case here and starts at the first name not below the text given, which need not
    // begin with it: "zz" below lands on Århus. A text past the last name gives no lines.
    run_result seek = run({"seek", "sites", "navn", "hel", "--count", "1"});
    EXPECT_EQ(seek.status, 0);
    EXPECT_EQ(seek.out, "25\tHellerup\t5530\tVrag ved kysten, æøå ÆØÅ\n");
    // Danish letters rank above z.
    EXPECT_EQ(run({"seek", "sites", "navn", "zz"}).out, "107\tÅrhus\t5610\t\n");
    EXPECT_EQ(run({"seek", "sites", "navn", "ÿ"}).out, "");
    run_result check = run({"check", "sites"});
    EXPECT_EQ(check.status, 0) << check.out;
    // Each record has one entry in each index: 3 records times 2 indexes is 6.
    EXPECT_EQ(check.out, "ok: 3 records, 0 free chunks, 2 indexes, 6 index entries\n");
}

// An import is one transaction: a record the store refuses halfway (a name
// longer than an index key may be) leaves none of the import's lines.
// A FIFO where a file is expected never blocks a command: in a table
// file's place or as the file to import it is refused, naming it; in the
// journal's place it is set aside (with a warning) and the table is read.
TEST_F(Marlunedb, AFifoInAFilesPlaceIsRefusedOrSetAsideNeverWaitedOn) {
    make_sites();
    const std::filesystem::path home = dir_ / "data";
    ASSERT_EQ(mkfifo((home / "SITES.JNL").c_str(), 0600), 0);
    run_result r = run({"list", "sites"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r.out;
    EXPECT_NE(r.err.find("SITES.JNL.BAD"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::exists(home / "SITES.JNL.BAD"));

    ASSERT_EQ(mkfifo((dir_ / "input").c_str(), 0600), 0);
    r = run({"import", "sites", (dir_ / "input").string()});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;

    std::filesystem::rename(home / "SITES.DB", home / "SITES.OLD");
    ASSERT_EQ(mkfifo((home / "SITES.DB").c_str(), 0600), 0);
    r = run({"list", "sites"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("not a regular file"), std::string::npos) << r.err;
}

// Table names are names in the home: a path or a name with a leading dot is
// refused, and nothing is made outside the home.
TEST_F(Marlunedb, TableNamesThatArePathsAreRefused) {
    make_sites();
    const std::string outside = (dir_ / "out").string();
    std::filesystem::create_directories(outside);
    const std::vector<std::vector<std::string>> commands = {
        {"create", "../EVIL", "a"},        {"create", outside + "/ABS", "a"},
        {"create", ".HIDDEN", "a"},        {"create", "..\\BACK", "a"},
        {"create", "C:DRIVE", "a"},        {"copy", "sites", "../out/COPY"},
        {"copy", "../data/sites", "COPY"}, {"list", "../data/sites"},
        {"check", "../data/sites"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0] + " " + command[1] + " " + command[2 % command.size()]);
        run_result r = run(command);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find("a table is named by a name in the home"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "data" || name == "out" || name.rfind("std", 0) == 0) << name;
    }
    // A site prefix is made a name; the tool says which.
    run_result r = run({"init", "ab/c"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("AB_COBJK"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir_ / "data" / "AB_COBJK.DB"));
}

// Past the file size limit a write fails with its reason; the tool is not
// ended by the signal, and the table keeps its last commit.
TEST_F(Marlunedb, AWritePastTheFileSizeLimitFailsWithItsReason) {
    make_sites();
    std::string lines;
    for (int i = 0; i < 2000; ++i)
        lines += "Sted " + std::to_string(i) + "\t" + std::to_string(5000 + i) + "\t" +
                 std::string(60, 'x') + "\n";
    run_result r = run({"import", "sites"}, lines, [] {
        struct rlimit limit = {64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        return true;
    });
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("File too large"), std::string::npos) << r.err;
    EXPECT_EQ(run({"check", "sites"}).status, 0);
    const std::string listed = run({"list", "sites"}).out;
    EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 3);
}

// A reading command on a home that is not there says so and makes nothing.
TEST_F(Marlunedb, AReadingCommandOnAMissingHomeSaysSo) {
    const std::string home = (dir_ / "no" / "home").string();
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"near", "sites", "55:30,00N", "12:15,00E", "1000"},
          std::vector<std::string>{"list", "sites"}}) {
        run_result r = run(command, "", [&] {
            setenv("MARLUNE_HOME", home.c_str(), 1);
            return false;
        });
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("does not exist"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir_ / "no"));
    }
}

// An import is one transaction: a record the store refuses halfway (a name
// longer than an index key may be) leaves none of the import's lines.
TEST_F(Marlunedb, AnImportThatFailsHalfwayAddsNothing) {
    make_sites();
    std::string before = data("SITES.DB");
    std::string lines;
    for (int i = 0; i < 200; ++i)
        lines += "Sted " + std::to_string(i) + "\t5500\ttekst\n";
    // The 200 good lines come first, so the store has already taken records when the long name
    // arrives as number 201. All of them have to be undone, and the count printed is 0.
    lines += std::string(1100, 'n') + "\t5500\ttekst\n";
    run_result r = run({"import", "sites"}, lines);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "0\n");
    EXPECT_NE(r.err.find("record 201"), std::string::npos) << r.err;
    EXPECT_EQ(data("SITES.DB"), before);
    // No journal file may stay behind once the import has been undone.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "data" / "SITES.JNL"));
    EXPECT_EQ(run({"check", "sites"}).out,
              "ok: 3 records, 0 free chunks, 2 indexes, 6 index entries\n");
}

TEST_F(Marlunedb, UpdateDeleteCopyAndCheckStayClean) {
    make_sites();
    run_result moved = run({"update", "sites", "25", "Hellerup Havn", "5530",
                            "Et meget længere "
                            "stykke tekst end før"});
    ASSERT_EQ(moved.status, 0) << moved.err;
    EXPECT_NE(moved.out, "25\n");
    EXPECT_EQ(run({"delete", "sites", "66"}).status, 0);
    EXPECT_EQ(run({"delete", "sites", "67"}).status, 1);
    run_result add = run({"add", "sites", "Ny", "5000", "kort"});
    EXPECT_EQ(add.status, 0);
    EXPECT_EQ(add.out, "25\n");  // into the largest free chunk
    run_result check = run({"check", "sites"});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(run({"copy", "sites", "kopi", "navn"}).status, 0);
    EXPECT_EQ(run({"check", "KOPI"}).out,
              "ok: 3 records, 0 free chunks, 2 indexes, 6 index entries\n");
    EXPECT_EQ(run({"copy", "sites", "SITES"}).status, 1);
    run_result dump = run({"dump", "kopi"});
    EXPECT_EQ(dump.status, 0);
    EXPECT_NE(dump.out.find("Physical Index"), std::string::npos);
    EXPECT_NE(dump.out.find("3 records"), std::string::npos);
}

// Values with characters that code page 865 lacks come in transliterated, each change told
// with its line (an import) or its command, and counted.
TEST_F(Marlunedb, ValuesTheCodePageLacksAreTransliteratedAndTold) {
    make_sites();
    run_result r = run({"import", "sites"},
                       "Gdynia\t5430\tok\n\xc5\x81"
                       "eba\t5445\t\xe2\x80\x9cVrag\xe2\x80\x9d\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err,
              "marlunedb: import: line 2: navn \"\xc5\x81"
              "eba\" stored as \"Leba\"\n"
              "marlunedb: import: line 2: beskrivelse \"\xe2\x80\x9cVrag\xe2\x80\x9d\" stored as "
              "\"\\\"Vrag\\\"\"\n"
              "marlunedb: import: 2 values changed (2 transliterated, 0 cut)\n");
    run_result add = run({"add", "sites", "K\xc4\xb1rklareli", "4140", "x"});
    ASSERT_EQ(add.status, 0) << add.err;
    EXPECT_EQ(add.err,
              "marlunedb: add: navn \"K\xc4\xb1rklareli\" stored as \"Kirklareli\"\n"
              "marlunedb: add: 1 value changed (1 transliterated, 0 cut)\n");
    // Values the code page holds whole change nothing and are told nothing.
    run_result plain = run({"add", "sites", "\xc3\x86r\xc3\xb8", "5455", "Havn"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");
    const std::string listed = run({"list", "sites", "navn"}).out;
    for (const char* stored : {"\tLeba\t5445\t\"Vrag\"\n", "\tKirklareli\t4140\tx\n"})
        EXPECT_NE(listed.find(stored), std::string::npos) << listed;
    // A key to seek is typed as the names were stored.
    EXPECT_NE(run({"seek", "sites", "navn",
                   "\xc5\x81"
                   "eb"})
                  .out.find("\tLeba\t"),
              std::string::npos);
}

// One refused command. Status 2 stands for input turned down as it is read (usage, number of
// values, characters, escapes), status 1 for a request the store cannot meet (table, index or
// table name).
struct usage_case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    int status;
    const char* message;  // part of stderr
};

// Found by gtest through the argument's namespace, so a failing case is shown by its name.
void PrintTo(const usage_case& c, std::ostream* os) {
    *os << c.name;
}

// Marlunedb already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class Usage : public Marlunedb, public testing::WithParamInterface<usage_case> {};

TEST_P(Usage, BadInputIsRefusedAndNothingChanges) {
    const usage_case& c = GetParam();
    make_sites();
    std::string before = data("SITES.DB");
    run_result r = run(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // In the import_line case the first line is good and the second is not; equal bytes show that
    // the good line was not kept either.
    EXPECT_EQ(data("SITES.DB"), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Usage,
    testing::Values(
        usage_case{"unknown_command", {"frobnicate"}, "", 2, "usage"},
        usage_case{"value_count", {"add", "sites", "a", "b"}, "", 2, "3 fields, 2 values"},
        usage_case{"not_utf8",
                   {"add", "sites",
                    "\xff"
                    "uro",
                    "1", "x"},
                   "",
                   2,
                   "not UTF-8"},
        usage_case{"import_line", {"import", "sites"}, "a\tb\tc\nd\te\t\xe6\x97\n", 2, "line 2"},
        usage_case{"import_strict",
                   {"import", "sites", "--strict"},
                   "a\tb\tc\nd\te\t\xc5\x81"
                   "eba\n",
                   2,
                   "line 2: beskrivelse \"\xc5\x81"
                   "eba\" would be stored as \"Leba\""},
        usage_case{"import_escape", {"import", "sites"}, "a\tb\tc\\q\n", 2, "line 1"},
        usage_case{"import_fields", {"import", "sites"}, "a\tb\n", 2, "line 1"},
        usage_case{"missing_table", {"list", "nothere"}, "", 1, "cannot be opened"},
        usage_case{"bad_index", {"list", "sites", "dybde"}, "", 1, "no index of that name"},
        usage_case{"bad_name", {"list", "far_too_long_name"}, "", 1, "not a valid table name"}),
    [](const testing::TestParamInfo<usage_case>& info) { return info.param.name; });

struct width_case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    int status;
    std::vector<std::string> messages;  // parts of stderr
};

// Empty values still get their tab, so the number of fields stays right: 11 values give 10 tabs.
std::string tabs(const std::vector<std::string>& values) {
    std::string line;
    for (size_t i = 0; i < values.size(); ++i)
        line += (i ? "\t" : "") + values[i];
    return line;
}

// A site line of the program's site table with the name, the latitude and the distance given.
std::string site_line(const std::string& name, const std::string& lat = "08730.00",
                      const std::string& distance = "") {
    return tabs({name, lat, "00735.00", "", "", distance, "", "", "d1", "", ""});
}

std::vector<std::string> harbour_args(const std::string& table, const std::string& name,
                                      const std::string& type = "h1") {
    return {"add", table, name, "Havnevej 1", "", "", "08700.00", "00720.00", type, "", ""};
}

// The program's own tables (known by their field lists) take no value longer than the field
// the program reads it into: refused with the line and the field named, nothing written.
TEST_F(Marlunedb, TheProgramsTablesRefuseValuesLongerThanTheirFields) {
    ASSERT_EQ(run({"init"}).status, 0);
    const std::string name_47(47, 'N');
    std::string danish_29;  // 58 bytes of UTF-8, 29 characters of code page 865
    for (int i = 0; i < 29; ++i)
        danish_29 += "ø";
    // The cases run in order on the same tables, and accepted records stay for the later ones. The
    // two eight-character distances show that length alone does not decide: 00001234 passes with
    // its padding zeros, 12345678 does not.
    const width_case cases[] = {
        {"a 47-character site name on line 2",
         {"import", "FULLOBJK"},
         site_line("Kort") + "\n" + site_line(name_47) + "\n",
         2,
         {"line 2", "objekt_navn", "47 characters", "at most 29"}},
        {"a site name of 29 Danish letters fits",
         {"import", "FULLOBJK"},
         site_line(danish_29) + "\n",
         0,
         {}},
        {"a latitude is a number of any length",
         {"import", "FULLOBJK"},
         site_line("Syd", "08730.000001") + "\n",
         0,
         {}},
        {"a bow direction of 8 characters on line 3",
         {"import", "FULLOBJK"},
         site_line("Syd") + "\n" + site_line("Vest") + "\n" +
             tabs({"Nord", "08730.00", "00735.00", "", "", "", "", "12345678", "d1", "", ""}) +
             "\n",
         2,
         {"line 3", "dir", "8 characters", "at most 7"}},
        {"a zero-padded zoom distance fits",
         {"import", "FULLOBJK"},
         site_line("Nord", "08730.00", "00001234") + "\n",
         0,
         {}},
        {"a distance of 8 digits",
         {"import", "FULLOBJK"},
         site_line("Nord", "08730.00", "12345678") + "\n",
         2,
         {"line 1", "afstd"}},
        {"a harbour name of 28 characters fits",
         harbour_args("FULLHAVN", std::string(28, 'H')),
         "",
         0,
         {}},
        {"a harbour name of 29 characters",
         harbour_args("FULLHAVN", std::string(29, 'H')),
         "",
         2,
         {"add", "havne_navn", "29 characters", "at most 28"}},
        {"a type code of 3 letters", harbour_args("FULLINFO", "Klub", "k1x"), "", 2, {"type"}},
    };
    for (const width_case& c : cases) {
        SCOPED_TRACE(c.what);
        // The table name is the second argument of import and add alike.
        std::string table = c.args[1];
        std::string before = data(table + ".DB");
        run_result r = run(c.args, c.input);
        EXPECT_EQ(r.status, c.status) << r.err;
        for (const std::string& m : c.messages)
            EXPECT_NE(r.err.find(m), std::string::npos) << r.err;
        if (c.status != 0) {
            EXPECT_EQ(data(table + ".DB"), before);
        }
        EXPECT_EQ(run({"check", table}).status, 0);
    }
    // A changed record is held to the same widths.
    run_result list = run({"list", "FULLHAVN"});
    ASSERT_NE(list.out.find('\t'), std::string::npos) << list.out;
    std::vector<std::string> update = harbour_args("FULLHAVN", std::string(40, 'U'));
    update[0] = "update";
    // Turns the add arguments into an update: the record number, which is the text before the
    // first tab of the listing, goes in after the table name. The only harbour stored is the one
    // with the 28-character name.
    update.insert(update.begin() + 2, list.out.substr(0, list.out.find('\t')));
    run_result changed = run(update);
    EXPECT_EQ(changed.status, 2) << changed.err;
    EXPECT_NE(changed.err.find("havne_navn"), std::string::npos) << changed.err;
    // A table of other fields takes any length.
    make_sites();
    EXPECT_EQ(run({"add", "sites", name_47, "5530", ""}).status, 0);
}

TEST_F(Marlunedb, CheckNamesPlantedFaults) {
    make_sites();
    std::string db = data("SITES.DB");
    db[66] = 0;  // the second record's length word becomes 0
    db[67] = 0;
    std::ofstream((dir_ / "data" / "SITES.DB").string(), std::ios::binary) << db;
    run_result r = run({"check", "sites"});
    EXPECT_EQ(r.status, 4) << "damaged";
    EXPECT_NE(r.out.find("zero length word at 66"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("where no record starts"), std::string::npos) << r.out;
}

// Table names on the command line are UTF-8, and so are the files they
// name: ØST_OBJK.DB, never the raw code-page byte 0x9D. A table left under
// the raw name by an older copy is found the same way.
TEST_F(Marlunedb, TableNamesWithNationalLettersNameUtf8Files) {
    ASSERT_EQ(run({"create", "ØST_OBJK", "navn"}).status, 0);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "data" / "ØST_OBJK.DB"));
    EXPECT_TRUE(std::filesystem::exists(dir_ / "data" / "ØST_OBJK.IDX"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "data" / "\x9DST_OBJK.DB"));
    ASSERT_EQ(run({"add", "ØST_OBJK", "Vrag"}).status, 0);
    run_result check = run({"check", "ØST_OBJK"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(check.out, "ok: 1 records, 0 free chunks, 0 indexes, 0 index entries\n");

    // Both files are renamed while the command keeps the UTF-8 name, so the program has to find
    // the pair under the raw spelling by itself.
    std::filesystem::rename(dir_ / "data" / "ØST_OBJK.DB", dir_ / "data" / "\x9DST_OBJK.DB");
    std::filesystem::rename(dir_ / "data" / "ØST_OBJK.IDX", dir_ / "data" / "\x9DST_OBJK.IDX");
    check = run({"check", "ØST_OBJK"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    run_result list = run({"list", "ØST_OBJK"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("Vrag"), std::string::npos) << list.out;
    // A name with a character that code page 865 lacks makes no table.
    EXPECT_EQ(run({"create", "€ST", "navn"}).status, 2);
}

}  // namespace

}  // namespace marlune
