// marlunedb run as a program: the store commands, UTF-8 <-> code page 865,
// tab escapes, exit statuses.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct run_result {
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Marlunedb : public testing::Test {
  protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        dir_ = std::filesystem::temp_directory_path() /
               ("marlune_tools_" + std::to_string(getpid()) + "_" + info->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "data");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Runs marlunedb -C DIR with the arguments (no shell) and the input.
    run_result run(std::vector<std::string> args, const std::string& input = "") {
        std::string in = (dir_ / "stdin").string(), out = (dir_ / "stdout").string(),
                    err = (dir_ / "stderr").string();
        std::ofstream(in, std::ios::binary) << input;
        args.insert(args.begin(),
                    {MARLUNE_BINARY_DIR "/marlunedb", "-C", (dir_ / "data").string()});
        pid_t child = fork();
        if (child == 0) {
            int fds[3] = {open(in.c_str(), O_RDONLY),
                          open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                          open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
            for (int i = 0; i < 3; ++i)
                dup2(fds[i], i);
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
    EXPECT_NE(db.find("anden\tmed tab \\"), std::string::npos);
    run_result list = run({"list", "sites"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out,
              "25\tHellerup\t5530\tVrag ved kysten, æøå ÆØÅ\n"
              "66\tHansen\t5531\tTo linjer:\\nanden\\tmed tab \\\\\n"
              "107\tÅrhus\t5610\t\n");
    run_result by_name = run({"list", "SITES", "navn"});
    EXPECT_EQ(by_name.out.substr(0, 3), "66\t");
    EXPECT_NE(by_name.out.find("\n107\tÅrhus"), std::string::npos);
    run_result seek = run({"seek", "sites", "navn", "hel", "--count", "1"});
    EXPECT_EQ(seek.status, 0);
    EXPECT_EQ(seek.out, "25\tHellerup\t5530\tVrag ved kysten, æøå ÆØÅ\n");
    // Danish letters rank above z.
    EXPECT_EQ(run({"seek", "sites", "navn", "zz"}).out, "107\tÅrhus\t5610\t\n");
    EXPECT_EQ(run({"seek", "sites", "navn", "ÿ"}).out, "");
    run_result check = run({"check", "sites"});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_EQ(check.out, "ok: 3 records, 0 free chunks, 2 indexes, 6 index entries\n");
}

// An import is one transaction: a record the store refuses halfway (a name
// longer than an index key may be) leaves none of the import's lines.
TEST_F(Marlunedb, AnImportThatFailsHalfwayAddsNothing) {
    make_sites();
    std::string before = data("SITES.DB");
    std::string lines;
    for (int i = 0; i < 200; ++i)
        lines += "Sted " + std::to_string(i) + "\t5500\ttekst\n";
    lines += std::string(1100, 'n') + "\t5500\ttekst\n";
    run_result r = run({"import", "sites"}, lines);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "0\n");
    EXPECT_NE(r.err.find("record 201"), std::string::npos) << r.err;
    EXPECT_EQ(data("SITES.DB"), before);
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
    EXPECT_EQ(run({"copy", "sites", "./SITES"}).status, 1);
    run_result dump = run({"dump", "kopi"});
    EXPECT_EQ(dump.status, 0);
    EXPECT_NE(dump.out.find("Physical Index"), std::string::npos);
    EXPECT_NE(dump.out.find("3 records"), std::string::npos);
}

struct usage_case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    int status;
    const char* message;  // part of stderr
};

void PrintTo(const usage_case& c, std::ostream* os) {
    *os << c.name;
}

class Usage : public Marlunedb, public testing::WithParamInterface<usage_case> {};

TEST_P(Usage, BadInputIsRefusedAndNothingChanges) {
    const usage_case& c = GetParam();
    make_sites();
    std::string before = data("SITES.DB");
    run_result r = run(c.args, c.input);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(data("SITES.DB"), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Usage,
    testing::Values(
        usage_case{"unknown_command", {"frobnicate"}, "", 2, "usage"},
        usage_case{"value_count", {"add", "sites", "a", "b"}, "", 2, "3 fields, 2 values"},
        usage_case{"no_code_page_865", {"add", "sites", "€uro", "1", "x"}, "", 2, "code page 865"},
        usage_case{"import_line", {"import", "sites"}, "a\tb\tc\nd\te\t日本\n", 2, "line 2"},
        usage_case{"import_escape", {"import", "sites"}, "a\tb\tc\\q\n", 2, "line 1"},
        usage_case{"import_fields", {"import", "sites"}, "a\tb\n", 2, "line 1"},
        usage_case{"missing_table", {"list", "nothere"}, "", 1, "cannot be opened"},
        usage_case{"bad_index", {"list", "sites", "dybde"}, "", 1, "no index of that name"},
        usage_case{"bad_name", {"list", "far_too_long_name"}, "", 1, "not a valid table name"}),
    [](const testing::TestParamInfo<usage_case>& info) { return info.param.name; });

TEST_F(Marlunedb, CheckNamesPlantedFaults) {
    make_sites();
    std::string db = data("SITES.DB");
    db[66] = 0;  // the second record's length word becomes 0
    db[67] = 0;
    std::ofstream((dir_ / "data" / "SITES.DB").string(), std::ios::binary) << db;
    run_result r = run({"check", "sites"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("zero length word at 66"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("where no record starts"), std::string::npos) << r.out;
}

}  // namespace
