// marlunedb's GPX, KML and CSV through gpsbabel, the converter that GPS users put between their
// programs: what marlunedb writes, gpsbabel reads and writes again, and marlunedb reads back with
// every name, position (to the stored hundredth of a minute) and description.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/tool_fixture.h"

namespace marlune {

namespace {

namespace fs = std::filesystem;

const char* const k_gpsbabel = "/usr/bin/gpsbabel";

struct place {
    std::string latitude, longitude, description;  // as listed (description escaped)
    bool operator==(const place&) const = default;
};

void PrintTo(const place& p, std::ostream* os) {
    *os << p.latitude << " " << p.longitude << " \"" << p.description << "\"";
}

class Gpsbabel : public tool_dir_test {
  protected:
    void SetUp() override {
        tool_dir_test::SetUp();
        ASSERT_EQ(access(k_gpsbabel, X_OK), 0) << "gpsbabel is needed: scripts/deps.sh installs it";
        ASSERT_EQ(run("init").status, 0);
    }

    // gpsbabel from one format and file of this test's directory to another.
    void convert(const std::string& in_format, const std::string& in, const std::string& out_format,
                 const std::string& out) const {
        const std::string command = std::string(k_gpsbabel) + " -i " + in_format + " -f '" +
                                    (dir / in).string() + "' -o " + out_format + " -F '" +
                                    (dir / out).string() + "' 2>&1";
        const run_result r = shell(command);
        ASSERT_EQ(r.status, 0) << command << "\n" << r.out;
    }

    static run_result shell(const std::string& command) {
        FILE* pipe = popen(command.c_str(), "r");
        std::string out;
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        const int status = pclose(pipe);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
    }

    // The site table of a directory by name.
    static std::map<std::string, place> sites_in(const fs::path& where) {
        std::map<std::string, place> sites;
        std::istringstream in(run_in(where, "list FULLOBJK").out);
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> f;
            std::istringstream fields(line);
            for (std::string v; std::getline(fields, v, '\t');)
                f.push_back(v);
            f.resize(12);
            sites[f[1]] = {f[2], f[3], f[11]};
        }
        return sites;
    }

    // Imports a file of this test's directory into the site table of a new directory and lists
    // what it holds.
    std::map<std::string, place> read_back(const std::string& format, const std::string& file) {
        const fs::path other = dir / ("back_" + file);
        fs::create_directories(other);
        fs::copy_file(dir / file, other / file);
        EXPECT_EQ(run_in(other, "init").status, 0);
        const run_result r = run_in(other, "import sites --format " + format + " " + file, true);
        EXPECT_EQ(r.status, 0) << r.out;
        return sites_in(other);
    }
};

// Sites all over the globe with names that need quoting in every format; descriptions of one
// line or several (as the description editor stores them) or none.
std::string random_sites(int count, bool one_line_descriptions) {
    std::mt19937 random(6140);
    std::uniform_int_distribution<int> lat(0, 1080000), lon(0, 2159999);
    const char* const names[] = {"Øresund \"Vrag\"", "Sten & <rev>", "Ålegræs, nord", "Bøje 'x'",
                                 "Kutter"};
    const char* const descriptions[] = {"", "Sandbund\\r\\n",
                                        "Stævn mod nord\\r\\n  dybde 12 m, sigt \"god\"\\r\\n",
                                        "Linje 1\\r\\nLinje 2 & <3>\\r\\n\\r\\nSidste\\r\\n"};
    std::string input;
    for (int i = 0; i < count; ++i) {
        char p1[16], p2[16];
        std::snprintf(p1, sizeof p1, "%08.2lf", lat(random) / 100.0);
        std::snprintf(p2, sizeof p2, "%08.2lf", lon(random) / 100.0);
        const char* description = descriptions[one_line_descriptions ? i % 2 : i % 4];
        input += std::string(names[i % 5]) + " " + std::to_string(i) + "\t" + p1 + "\t" + p2 +
                 "\t\t\t\t\t\td1\t\t" + description + "\n";
    }
    return input;
}

TEST_F(Gpsbabel, GpxAndKmlComeBackWithEveryNamePositionAndDescription) {
    write_file("sites.txt", random_sites(120, false));
    ASSERT_EQ(run("import FULLOBJK sites.txt").status, 0);
    const std::map<std::string, place> before = sites_in(dir);
    ASSERT_EQ(before.size(), 120u);
    for (const char* format : {"gpx", "kml"}) {
        SCOPED_TRACE(format);
        const std::string ours = std::string("ours.") + format;
        const std::string theirs = std::string("theirs.") + format;
        ASSERT_EQ(run(std::string("export sites --format ") + format + " " + ours).status, 0);
        convert(format, ours, format, theirs);
        EXPECT_EQ(read_back(format, theirs), before);
    }
}

// gpsbabel's universal CSV holds one line per waypoint: what it writes comes back with names,
// positions and one-line descriptions; what marlunedb writes, it reads with every position.
TEST_F(Gpsbabel, CsvBothWays) {
    write_file("sites.txt", random_sites(120, true));
    ASSERT_EQ(run("import FULLOBJK sites.txt").status, 0);
    const std::map<std::string, place> before = sites_in(dir);
    ASSERT_EQ(run("export sites --format gpx ours.gpx").status, 0);
    convert("gpx", "ours.gpx", "unicsv", "theirs.csv");
    EXPECT_EQ(read_back("csv", "theirs.csv"), before);

    ASSERT_EQ(run("export sites --format csv ours.csv").status, 0);
    convert("unicsv", "ours.csv", "unicsv", "again.csv");
    std::multiset<std::pair<std::string, std::string>> positions, positions_back;
    for (const auto& [name, p] : before)
        positions.insert({p.latitude, p.longitude});
    for (const auto& [name, p] : read_back("csv", "again.csv"))
        positions_back.insert({p.latitude, p.longitude});
    EXPECT_EQ(positions_back, positions);
}

}  // namespace

}  // namespace marlune
