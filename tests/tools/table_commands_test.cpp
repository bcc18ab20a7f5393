// marlunedb's table commands, run as the built binary.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "geo/geo.h"
#include "tables/tables.h"
#include "tests/damaged_record.h"
#include "tests/test_name.h"
#include "tests/tools/tool_fixture.h"

namespace marlune {

namespace {

namespace fs = std::filesystem;

// Adds a splitter for the program's output to the shared fixture. Tests pick values by field
// number: a line from list starts with the record number, while a line from near starts with the
// first field.
class table_commands_test : public tool_dir_test {
  protected:
    static std::vector<std::vector<std::string>> lines_of(const std::string& out) {
        std::vector<std::vector<std::string>> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> fields;
            size_t start = 0;
            // Each tab closes a field and the rest of the line is the last one, so empty fields
            // keep their place: "a\t\tb" gives three fields and a closing tab gives an empty one.
            // Escapes are left as printed.
            for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
                fields.push_back(line.substr(start, tab - start));
            }
            fields.push_back(line.substr(start));
            lines.push_back(fields);
        }
        return lines;
    }
};

// Without a prefix the three FULL tables are made. A prefix is upper-cased and filled up with
// underscores to four characters, so ab gives AB__OBJK.
TEST_F(table_commands_test, init_makes_the_tables_of_a_prefix) {
    EXPECT_EQ(run("init").status, 0);
    EXPECT_EQ(run("init ab").status, 0);
    for (const char* file : {"FULLHAVN.DB", "FULLHAVN.IDX", "FULLOBJK.DB", "FULLOBJK.IDX",
                             "FULLINFO.DB", "FULLINFO.IDX", "AB__OBJK.DB", "AB__OBJK.IDX"}) {
        EXPECT_TRUE(fs::exists(dir / file)) << file;
    }
    EXPECT_EQ(run("init a b").status, 2);
}

// A prefix with a national letter, upper-cased in the code page, names the
// site table in UTF-8 on disk.
TEST_F(table_commands_test, init_with_a_national_letter_names_utf8_files) {
    EXPECT_EQ(run("init øst").status, 0);
    EXPECT_TRUE(fs::exists(dir / "ØST_OBJK.DB"));
    EXPECT_TRUE(fs::exists(dir / "ØST_OBJK.IDX"));
    EXPECT_EQ(run("check ØST_OBJK").status, 0);
}

// A prefix with path characters names a table in the home and nowhere else:
// the home is a directory of its own inside an outer one, and nothing new
// appears beside it.
TEST_F(table_commands_test, init_with_path_characters_writes_only_inside_the_home) {
    fs::path outer = dir;
    // run() works in dir, so moving dir one level down leaves the outer directory free to show any
    // file that escapes.
    dir = outer / "home";
    fs::create_directories(dir);
    struct prefix_case {
        const char* argument;
        const char* table;
    };
    // Dots, slashes, colons and backslashes each become an underscore before the name is filled up
    // to four: "../x" gives ___X and "a/b" gives A_B_.
    for (prefix_case c : {prefix_case{"../x", "___XOBJK"}, prefix_case{"/etc", "_ETCOBJK"},
                          prefix_case{"a/b", "A_B_OBJK"}, prefix_case{"..", "____OBJK"},
                          prefix_case{"c:\\x", "C__XOBJK"}}) {
        SCOPED_TRACE(c.argument);
        EXPECT_EQ(run(std::string("init '") + c.argument + "'").status, 0);
        EXPECT_TRUE(fs::exists(dir / (std::string(c.table) + ".DB")));
    }
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(outer))
        beside.push_back(entry.path().filename().string());
    EXPECT_EQ(beside, std::vector<std::string>{"home"});
    // Joining a directory with an absolute path drops the directory, so a prefix of /etc taken as
    // it stands would end up at the root. Both spellings are looked for because prefixes are
    // upper-cased.
    EXPECT_FALSE(fs::exists("/etcOBJK.DB"));
    EXPECT_FALSE(fs::exists("/ETCOBJK.DB"));
    dir = outer;
}

struct usage_case {
    const char* arguments;
    int status;
};

TEST_F(table_commands_test, bad_usage) {
    ASSERT_EQ(run("init").status, 0);
    // Most lines differ from a good search in one place, such as the hemisphere letter, the sign
    // of the radius or a missing option value. The last line is a good search and must give 0 on
    // the empty tables, which shows that the others fail for their own fault.
    const std::vector<usage_case> cases = {
        {"near wrecks 55:00,00N 12:00,00E 100", 2},
        {"near sites 55:00,00E 12:00,00E 100", 2},
        {"near sites N55:00,00 12:00,00E 100", 2},
        {"near sites 55:00,00N 12:00,00E -5", 2},
        {"near sites 95:00,00N 12:00,00E 100", 2},
        {"near sites 55:00,00N 12:00,00E", 2},
        {"near sites 55:00,00N 12:00,00E 100 --unit km", 2},
        {"near sites 55:00,00N 12:00,00E 100 --types", 2},
        {"optimise", 2},
        {"optimise boats", 2},
        {"near sites 55:00,00N 12:00,00E 100 --unit nm", 0},
    };
    for (const usage_case& c : cases)
        EXPECT_EQ(run(c.arguments).status, c.status) << c.arguments;
}

// near lists the same records as a scan of every record with the same
// formulas, in distance order, each as the record pane shows it: name,
// distance with its unit, bearing, position texts (or decimal degrees).
TEST_F(table_commands_test, near_matches_a_brute_force_scan) {
    ASSERT_EQ(run("init").status, 0);
    std::mt19937 random(1852);
    std::uniform_real_distribution<double> lat(8670, 8865), lon(480, 900);
    struct site {
        std::string name, posi1, posi2;
    };
    std::vector<site> sites;
    std::string input;
    for (int i = 0; i < 400; ++i) {
        char p1[16], p2[16];
        std::snprintf(p1, sizeof p1, "%08.2lf", std::round(lat(random) * 10) / 10);
        std::snprintf(p2, sizeof p2, "%08.2lf", std::round(lon(random) * 10) / 10);
        std::string name = "Sted " + std::to_string(i);
        sites.push_back({name, p1, p2});
        input += name + "\t" + p1 + "\t" + p2 + "\t\t\t\t\t\td1\t\tbeskrivelse\n";
    }
    write_file("sites.txt", input);
    ASSERT_EQ(run("import FULLOBJK sites.txt").status, 0);
    std::stable_sort(sites.begin(), sites.end(),
                     [](const site& a, const site& b) { return a.posi1 < b.posi1; });

    struct query {
        const char* lat_text;
        const char* lon_text;
        double lat, lon;
        int radius;
        bool metres;
        bool degrees;
    };
    for (query q : {query{"55:30,00N", "11:00,00E", 8730, 660, 50000, true, false},
                    query{"56.175", "12.5", 8770.5, 750, 60000, false, true}}) {
        SCOPED_TRACE(q.lat_text);
        std::vector<std::pair<std::string, std::vector<std::string>>> expected;
        double la0 = latitude_radians(q.lat), lo0 = longitude_radians(q.lon);
        for (const site& s : sites) {
            const double la = position_number(s.posi1.c_str());
            const double lo = position_number(s.posi2.c_str());
            long m = static_cast<long>(
                ellipsoid_distance(la0, lo0, latitude_radians(la), longitude_radians(lo)));
            if (m > q.radius) continue;
            char d[32];
            if (q.metres) {
                std::snprintf(d, sizeof d, "%ld", m);
            } else {
                std::snprintf(d, sizeof d, "%.2lf", m * geo::k_miles_per_metre);
            }
            std::string shown = d;
            if (!q.metres) shown[shown.find('.')] = ',';
            char lat_degrees[32], lon_degrees[32];
            std::snprintf(lat_degrees, sizeof lat_degrees, "%.6f", (la - 5400) / 60);
            std::snprintf(lon_degrees, sizeof lon_degrees, "%.6f", lo / 60);
            pad_number(d);
            expected.push_back(
                {d,
                 {s.name, shown + (q.metres ? " m" : " nm"),
                  bearing_text(la0, lo0, s.posi1.c_str(), s.posi2.c_str()) + "\u00b0",
                  q.degrees ? lat_degrees : position_text(position_latitude, la),
                  q.degrees ? lon_degrees : position_text(position_longitude, lo)}});
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        ASSERT_GT(expected.size(), 3u);

        run_result result = run(std::string("near sites ") + q.lat_text + " " + q.lon_text + " " +
                                std::to_string(q.radius) + (q.metres ? "" : " --unit nm") +
                                (q.degrees ? " --degrees" : ""));
        ASSERT_EQ(result.status, 0);
        auto lines = lines_of(result.out);
        ASSERT_EQ(lines.size(), expected.size());
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i], expected[i].second) << "line " << i;
    }
    // The zoom table is gone afterwards.
    for (const auto& entry : fs::directory_iterator(dir)) {
        EXPECT_EQ(entry.path().filename().string().find("OTMP"), std::string::npos);
    }
}

TEST_F(table_commands_test, near_filters_types_and_text_in_harbours) {
    ASSERT_EQ(run("init").status, 0);
    write_file("h.txt",
               "Havn A\tVej 1\tBy\t\t08700.00\t00720.00\th2\t\tSl\xc3\xa6"
               "bested\n"
               "Havn B\tVej 2\tBy\t\t08700.50\t00720.00\th3\t\tIntet\n");
    ASSERT_EQ(run("import FULLHAVN h.txt").status, 0);
    auto all = lines_of(run("near harbours 55:00,00N 12:00,00E 5000").out);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0][1], "0 m");
    auto typed = lines_of(run("near harbours 55:00,00N 12:00,00E 5000 --types h3").out);
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed[0][0], "Havn B");
    auto text = lines_of(run("near harbours 55:00,00N 12:00,00E 5000 --text SL\xc3\x86"
                             "B")
                             .out);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0][0], "Havn A");
}

// A record in the searched band that cannot be read fails near and map: near prints none of
// the rows found before it and says the table is damaged, map draws nothing.
TEST_F(table_commands_test, near_and_map_fail_on_a_damaged_record_in_the_band) {
    ASSERT_EQ(run("init").status, 0);
    write_file("h.txt",
               "Havn A\tVej 1\tBy\t\t08700.00\t00720.00\th2\t\t\n"
               "Havn B\tVej 2\tBy\t\t08700.50\t00720.00\th3\t\t\n");
    ASSERT_EQ(run("import FULLHAVN h.txt").status, 0);
    ASSERT_EQ(lines_of(run("near harbours 55:00,00N 12:00,00E 5000").out).size(), 2u);
    damage_record(dir / "FULLHAVN.DB", "Havn B");
    ASSERT_FALSE(HasFatalFailure());

    const run_result near = run("near harbours 55:00,00N 12:00,00E 5000");
    EXPECT_EQ(near.status, 4);
    EXPECT_EQ(near.out, "");
    const run_result told = run_in(dir, "near harbours 55:00,00N 12:00,00E 5000", true);
    EXPECT_NE(told.out.find("damaged"), std::string::npos) << told.out;
    const run_result map = run("map harbours 55:00,00N 12:00,00E 5000");
    EXPECT_EQ(map.status, 1);
    EXPECT_EQ(map.out, "");
}

// A reading command opens the table it reads and no other: where the home has only the site
// table, near, export and duplicates of sites leave the other two unmade; a write makes them,
// as the program does.
TEST_F(table_commands_test, reading_commands_open_only_their_own_table) {
    ASSERT_EQ(run("init").status, 0);
    write_file("s.txt", "Sted\t08700.00\t00720.00\t\t\t\t\t\td1\t\t\n");
    ASSERT_EQ(run("import FULLOBJK s.txt").status, 0);
    const std::vector<std::string> others = {"FULLHAVN.DB", "FULLHAVN.IDX", "FULLINFO.DB",
                                             "FULLINFO.IDX"};
    for (const std::string& file : others)
        fs::remove(dir / file);
    EXPECT_EQ(lines_of(run("near sites 55:00,00N 12:00,00E 5000").out).size(), 1u);
    EXPECT_EQ(run("export sites --format csv e.csv").status, 0);
    EXPECT_EQ(run("duplicates sites").status, 0);
    for (const std::string& file : others)
        EXPECT_FALSE(fs::exists(dir / file)) << file;
    ASSERT_EQ(run("import sites --format csv e.csv").status, 0);
    for (const std::string& file : others)
        EXPECT_TRUE(fs::exists(dir / file)) << file;
}

// The type test takes whole codes only: a stored "2h" (from a foreign file) is not found across
// h2|h3; an empty type is always found. A radius of 0 asks for nothing, even at the centre.
TEST_F(table_commands_test, near_types_are_whole_codes_and_radius_zero_lists_nothing) {
    ASSERT_EQ(run("init").status, 0);
    write_file("h.txt",
               "Hel\tVej\tBy\t\t08700.00\t00720.00\th3\t\t\n"
               "Kant\tVej\tBy\t\t08700.10\t00720.00\t2h\t\t\n"
               "Uden\tVej\tBy\t\t08700.20\t00720.00\t\t\t\n"
               "Anden\tVej\tBy\t\t08700.30\t00720.00\ta1\t\t\n");
    ASSERT_EQ(run("import FULLHAVN h.txt").status, 0);
    std::vector<std::string> names;
    for (const auto& line :
         lines_of(run("near harbours 55:00,00N 12:00,00E 5000 --types h2h3").out))
        names.push_back(line[0]);
    EXPECT_EQ(names, (std::vector<std::string>{"Hel", "Uden"}));
    run_result zero = run("near harbours 55:00,00N 12:00,00E 0");
    EXPECT_EQ(zero.status, 0);
    EXPECT_EQ(zero.out, "");
}

// Positions that are not positions (text, a huge number, infinity, not-a-number) count as 0.
// The search walks the latitude index by text, so such a record may lie outside the band; one
// inside it is listed with the distance of position 0, 0, never with a garbage distance.
TEST_F(table_commands_test, near_counts_positions_that_are_not_positions_as_zero) {
    ASSERT_EQ(run("init").status, 0);
    write_file("h.txt",
               "Havn\tVej\tBy\t\t08700.00\t00720.00\th2\t\t\n"
               "Tekst\tVej\tBy\t\tabc\txyz\th2\t\t\n"
               "Stor\tVej\tBy\t\t1e308\t1e308\th2\t\t\n"
               "Lang\tVej\tBy\t\t00000.1e308\t-1e20\th2\t\t\n"
               "Uendelig\tVej\tBy\t\t00000.1e400\tnan\th2\t\t\n");
    ASSERT_EQ(run("import FULLHAVN h.txt").status, 0);
    const std::vector<std::pair<std::string, std::vector<std::string>>> searches = {
        // From 55N 12E over 1080 miles: only the real harbour is that near.
        {"near harbours 55:00,00N 12:00,00E 2000160", {"Havn"}},
        // From position 0, 0 (90S 0E) the numeric-looking damage lies in the band, at 0 m.
        {"near harbours 90:00,00S 0:00,00E 1000", {"Lang", "Uendelig"}},
    };
    for (const auto& [search, names] : searches) {
        SCOPED_TRACE(search);
        std::vector<std::string> listed;
        for (const auto& line : lines_of(run(search).out)) {
            ASSERT_EQ(line.size(), 5u);
            const std::string& d = line[1];
            ASSERT_GT(d.size(), 2u);
            EXPECT_EQ(d.substr(d.size() - 2), " m") << line[0];
            EXPECT_EQ(d.find_first_not_of("0123456789"), d.size() - 2) << line[0] << ": " << d;
            if (line[0] != "Havn") {
                EXPECT_EQ(d, "0 m") << line[0];
            }
            listed.push_back(line[0]);
        }
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, names);
    }
}

TEST_F(table_commands_test, optimise_rebuilds_and_keeps_a_backup) {
    ASSERT_EQ(run("init").status, 0);
    std::string input;
    for (int i = 0; i < 30; ++i) {
        input += "Sted " + std::to_string(100 + i) + "\t0870" + std::to_string(i % 10) +
                 ".00\t00720.00\t\t\t\t\t\td1\t\t" + std::string(300, 'x') + "\n";
    }
    write_file("s.txt", input);
    ASSERT_EQ(run("import FULLOBJK s.txt").status, 0);
    auto listed = lines_of(run("list FULLOBJK").out);
    ASSERT_EQ(listed.size(), 30u);
    // Every second record goes, which leaves 15 holes between the remaining ones. The numbers come
    // from the listing made before the first delete and stay good, since deleting does not move
    // other records.
    for (size_t i = 0; i < listed.size(); i += 2) {
        ASSERT_EQ(run("delete FULLOBJK " + listed[i][0]).status, 0);
    }
    // Taken after the deletes, so the smaller file below comes from the rebuild alone. The backup
    // must have this same size.
    auto before = fs::file_size(dir / "FULLOBJK.DB");
    EXPECT_EQ(run("optimise sites").status, 0);
    EXPECT_LT(fs::file_size(dir / "FULLOBJK.DB"), before);
    EXPECT_EQ(fs::file_size(dir / "OFULLBAK.DB"), before);
    // Listing by name goes through the index, so this also shows that the index was rebuilt with
    // the 15 records left.
    EXPECT_EQ(lines_of(run("list FULLOBJK navn").out).size(), 15u);
    EXPECT_EQ(run("check FULLOBJK").status, 0);
}

}  // namespace

}  // namespace marlune
