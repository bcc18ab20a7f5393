// marlunedb map, run as the built binary.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/tool_fixture.h"

namespace marlune {

namespace {

namespace fs = std::filesystem;

// Where the low-resolution package (gmt-gshhg-low) puts its files: crude, low, intermediate.
const char* const k_low_files[] = {"/usr/share/gmt-gshhg/binned_GSHHS_c.nc",
                                   "/usr/share/gmt-gshhg/binned_GSHHS_l.nc",
                                   "/usr/share/gmt-gshhg/binned_GSHHS_i.nc"};

// Helsingør Nordhavn and the two sample sites near it.
const char k_helsingor[] = "56:02,30N 12:37,10E";

class map_command_test : public tool_dir_test {
  protected:
    void SetUp() override {
        tool_dir_test::SetUp();
        ASSERT_EQ(run("init").status, 0);
        write_file("sites.tsv",
                   "Stenrev ved Helsingør\t08762.80\t00757.40\t14\t4\t\t\t\td1\t\tStenrev\n"
                   "Sandbanke ved Helsingør\t08761.90\t00756.50\t10\t3\t\t\t\tf1\t\tSand\n"
                   "Kullen\t08775.00\t00747.00\t20\t5\t\t\t\td1\t\tLangt borte\n");
        ASSERT_EQ(run("import FULLOBJK '" + (dir / "sites.tsv").string() + "'").status, 0);
    }
    void TearDown() override {
        unsetenv("MARLUNE_COASTLINES");
        tool_dir_test::TearDown();
    }
    // The coastline directory holds only the files of the low-resolution package.
    void use_low_resolution() {
        const fs::path low = dir / "low";
        fs::create_directories(low);
        for (const char* f : k_low_files) {
            ASSERT_TRUE(fs::exists(f)) << f << " (scripts/deps.sh installs gmt-gshhg-low)";
            fs::create_symlink(f, low / fs::path(f).filename());
        }
        setenv("MARLUNE_COASTLINES", low.c_str(), 1);
    }
    static std::vector<std::string> lines(const std::string& out) {
        std::vector<std::string> v;
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);)
            v.push_back(l);
        return v;
    }
};

// The row of a picture line as cells (one UTF-8 character each).
std::vector<std::string> cells(const std::string& line) {
    std::vector<std::string> out;
    for (size_t i = 0; i < line.size();) {
        const unsigned char c = static_cast<unsigned char>(line[i]);
        const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        out.push_back(line.substr(i, n));
        i += n;
    }
    return out;
}

bool dotted(const std::string& cell) {
    // Braille U+2801 .. U+28FF: E2 A0 81 .. E2 A3 BF.
    return cell.size() == 3 && cell[0] == '\xE2' && (cell[1] & 0xFC) == 0xA0 &&
           cell != "\xE2\xA0\x80";
}

// Across the strait at Helsingør: shore west of the harbour (it lies on the Danish shore), open
// water east of it, and the Swedish shore about 4 km east, well inside the 5000 m circle.
TEST_F(map_command_test, helsingor_shows_both_shores_of_the_strait) {
    use_low_resolution();
    const run_result r =
        run(std::string("map sites ") + k_helsingor + " 5000 --width 120 --height 60");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> out = lines(r.out);
    ASSERT_GE(out.size(), 61u) << r.out;
    int centre_row = -1, centre_col = -1;
    std::vector<std::vector<std::string>> picture;
    for (int row = 0; row < 60; ++row) {
        picture.push_back(cells(out[row]));
        ASSERT_EQ(picture.back().size(), 120u) << row;
        for (int col = 0; col < 120; ++col)
            if (picture[row][col] == "+") centre_row = row, centre_col = col;
    }
    ASSERT_EQ(centre_col, 60) << r.out;
    ASSERT_EQ(centre_row, 30);
    // 1 cell = 83 m across, 167 m down. Swedish shore: 2.5 to 4.6 km east of the harbour, near
    // its latitude; the circle there is beyond 4.9 km.
    int swedish = 0, danish = 0, water = 0;
    for (int row = centre_row - 3; row <= centre_row + 3; ++row) {
        for (int col = centre_col + 30; col < centre_col + 55; ++col)
            swedish += dotted(picture[row][col]);
        for (int col = centre_col + 10; col < centre_col + 22; ++col)
            water += dotted(picture[row][col]);
    }
    // Danish shore: south of the harbour, from 0.8 to 2.5 km, runs a little west of it.
    for (int row = centre_row + 5; row <= centre_row + 15; ++row)
        for (int col = centre_col - 20; col <= centre_col + 3; ++col)
            danish += dotted(picture[row][col]);
    EXPECT_GT(swedish, 0) << r.out;
    EXPECT_GT(danish, 0) << r.out;
    EXPECT_EQ(water, 0) << r.out;
    EXPECT_EQ(out[60], "N ↑  1 tegn = 83 m");
}

// The marks are the sites near lists, in its order, each with its tag, distance and bearing; the
// picture shows their tags.
TEST_F(map_command_test, the_marks_are_the_sites_of_near_in_its_order) {
    use_low_resolution();
    const run_result near = run(std::string("near sites ") + k_helsingor + " 2000");
    const run_result map = run(std::string("map sites ") + k_helsingor + " 2000");
    ASSERT_EQ(map.status, 0);
    const std::vector<std::string> near_lines = lines(near.out), map_lines = lines(map.out);
    ASSERT_EQ(near_lines.size(), 2u) << near.out;
    ASSERT_GE(map_lines.size(), 2u);
    const std::vector<std::string> marks(map_lines.end() - 2, map_lines.end());
    for (size_t i = 0; i < near_lines.size(); ++i) {
        const std::string name = near_lines[i].substr(0, near_lines[i].find('\t'));
        EXPECT_EQ(marks[i].rfind(std::to_string(i + 1) + "\t" + name + "\t", 0), 0u) << marks[i];
        EXPECT_NE(marks[i].find(" m\t"), std::string::npos) << marks[i];
        EXPECT_EQ(marks[i].substr(marks[i].size() - 2), "°");
        EXPECT_NE(map.out.find(std::to_string(i + 1)), std::string::npos);
    }
    EXPECT_EQ(map.out.find("\x1b["), std::string::npos) << "no colour into a pipe";
}

TEST_F(map_command_test, without_coastline_data_it_says_so_and_a_damaged_file_is_an_error) {
    fs::create_directories(dir / "none");
    setenv("MARLUNE_COASTLINES", (dir / "none").c_str(), 1);
    run_result r = run(std::string("map sites ") + k_helsingor + " 2000");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("\nKystlinjer er ikke installeret\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("+"), std::string::npos);

    std::ofstream(dir / "none" / "binned_GSHHS_h.nc") << "CDF\x01 but nothing more";
    r = run_in(dir, std::string("map sites ") + k_helsingor + " 2000", true);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("marlunedb: map: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("binned_GSHHS_h.nc"), std::string::npos) << r.out;
}

TEST_F(map_command_test, svg_has_the_shore_circle_and_named_marks) {
    use_low_resolution();
    const fs::path svg = dir / "kort.svg";
    const run_result r =
        run(std::string("map sites ") + k_helsingor + " 5000 --svg '" + svg.string() + "'");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    std::ifstream in(svg);
    std::stringstream text;
    text << in.rdbuf();
    const std::string s = text.str();
    EXPECT_EQ(s.rfind("<?xml", 0), 0u);
    EXPECT_NE(s.find("<path class=\"coast\" d=\"M"), std::string::npos);
    EXPECT_NE(s.find("r=\"5000.0\""), std::string::npos);
    EXPECT_NE(s.find(" Stenrev ved Helsingør</text>"), std::string::npos) << s;
    EXPECT_EQ(s.find("Kullen"), std::string::npos);
    EXPECT_NE(s.find("</svg>"), std::string::npos);
}

// An SVG that cannot be written whole is a failure with its reason, and nothing is left behind
// under the name; a device in the file's place is refused, never written to.
TEST_F(map_command_test, an_svg_that_cannot_be_written_is_a_failure) {
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {(dir / "no such folder" / "kort.svg").string(), "does not exist"},
        {"/dev/full", "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const run_result r = run_in(
            dir, std::string("map sites ") + k_helsingor + " 2000 --svg '" + c.path + "'", true);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.out.find("marlunedb: map: cannot write " + c.path + " (" + c.reason + ")"),
                  std::string::npos)
            << r.out;
    }
}

TEST_F(map_command_test, bad_arguments_are_usage_errors) {
    const char* cases[] = {
        "map wrecks 56:02,30N 12:37,10E 5000",
        "map sites 56:02,30E 12:37,10E 5000",
        "map sites 56:02,30N 12:37,10E 0",
        "map sites 56:02,30N 12:37,10E",
        "map sites 56:02,30N 12:37,10E 5000 --width 1",
        "map sites 56:02,30N 12:37,10E 5000 --height 100000",
        "map sites 56:02,30N 12:37,10E 5000 --svg",
        "map sites 56:02,30N 12:37,10E 5000 --unit nm",
    };
    for (const char* c : cases)
        EXPECT_EQ(run(c).status, 2) << c;
}

}  // namespace

}  // namespace marlune
