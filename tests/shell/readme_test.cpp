// The README shows the program as it is: its picture of the main screen is the screen that the
// program draws on the sample data, and its key tables name the labels that the key bar shows in
// each state. Both are read from README.md in the source tree, so a change to the drawing or to a
// label fails here until the README follows.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "screen/headless.h"
#include "screen/keys.h"
#include "shell/main_screen.h"
#include "shell/startup.h"
#include "tests/ui_support/screen_fixture.h"
#include "ui/key_bar.h"

namespace marlune {

namespace {

using namespace key;
namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '`'))
        s.pop_back();
    size_t start = s.find_first_not_of(" `");
    return start == std::string::npos ? "" : s.substr(start);
}

std::vector<std::string> readme_lines() {
    return lines_of(read_file(fs::path(MARLUNE_SOURCE_DIR) / "README.md"));
}

// The lines of the README's first fenced block marked as text.
std::vector<std::string> readme_picture() {
    std::vector<std::string> block;
    bool inside = false;
    for (const std::string& line : readme_lines()) {
        if (!inside && line == "```text") {
            inside = true;
        } else if (inside && line == "```") {
            return block;
        } else if (inside) {
            block.push_back(line);
        }
    }
    return {};
}

// The cells of a table row ("| a | b |" gives "a", "b"), trimmed of blanks and backticks.
std::vector<std::string> cells_of(const std::string& row) {
    std::vector<std::string> cells;
    size_t at = row.find('|');
    while (at != std::string::npos) {
        size_t next = row.find('|', at + 1);
        if (next == std::string::npos) break;
        cells.push_back(trimmed(row.substr(at + 1, next - at - 1)));
        at = next;
    }
    return cells;
}

// The README's table whose heading row starts with these cells: its rows below the rule, each
// as its cells.
std::vector<std::vector<std::string>> readme_table(const std::vector<std::string>& heading) {
    std::vector<std::string> lines = readme_lines();
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        std::vector<std::string> cells = cells_of(lines[i]);
        if (cells.size() < heading.size() ||
            !std::equal(heading.begin(), heading.end(), cells.begin()))
            continue;
        std::vector<std::vector<std::string>> rows;
        for (size_t j = i + 2; j < lines.size() && lines[j].rfind('|', 0) == 0; ++j)
            rows.push_back(cells_of(lines[j]));
        return rows;
    }
    return {};
}

std::string without_trailing_blanks(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

std::vector<std::string> screen_lines(const virtual_screen& s) {
    std::vector<std::string> lines;
    for (int r = 0; r < s.rows; ++r)
        lines.push_back(without_trailing_blanks(s.utf8(r, 0, s.cols)));
    return lines;
}

// The label of F1 .. F10 on the key bar, without its padding.
std::string drawn_label(const virtual_screen& s, int fkey) {
    return trimmed(s.utf8(s.rows - 1, key_label_column(fkey), 6));
}

using script_t = std::function<void(headless_backend&)>;

// Runs the program headless in a home directory on a script; the status.
int run_in(const std::string& home, headless_backend& backend) {
    install_main_screen();
    const fs::path back = fs::current_path();
    char name[] = "marlune";
    char* argv[] = {name, nullptr};
    run_options options;
    options.backend = &backend;
    options.home = home;
    int status = marlune_run(1, argv, options);
    fs::current_path(back);
    return status;
}

// A home as a diver's first start leaves it: the setup left at once (its starting values
// written), the sample data loaded. The site database's date, which the top bar shows, is set to
// a fixed day so that the picture does not follow the calendar.
class SampleHome : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/marlune_readme_XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        parent_ = mkdtemp(buf.data());
        home_ = parent_ + "/marlune";
        headless_backend b;
        b.key(esc).type("n").key(enter);
        ASSERT_EQ(run_in(home_, b), 0);
        // 15 June 2026 at noon UTC: the same month in every time zone.
        const struct timeval fixed[2] = {{1781524800, 0}, {1781524800, 0}};
        ASSERT_EQ(utimes((home_ + "/FULLOBJK.DB").c_str(), fixed), 0);
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        fs::remove_all(parent_, ignored);
    }

    // The screen after the script, run from the main screen with the information window closed.
    static virtual_screen screen_after(const script_t& script) {
        headless_backend b;
        b.key(enter);
        script(b);
        b.capture();
        EXPECT_EQ(run_in(home_, b), 0);
        EXPECT_EQ(b.captures().size(), 1u);
        return b.captures().empty() ? virtual_screen{} : b.captures()[0];
    }

    static std::string parent_, home_;
};

std::string SampleHome::parent_, SampleHome::home_;

// The picture: Helsingør found by typing its first letters and opened.
void open_helsingor(headless_backend& b) {
    b.type("Hel").key(enter);
}

TEST_F(SampleHome, TheReadmePictureIsTheMainScreenWithAHarbourOpened) {
    std::string drawn, in_readme;
    for (const auto& line : screen_lines(screen_after(open_helsingor)))
        drawn += line + "\n";
    for (const auto& line : readme_picture())
        in_readme += line + "\n";
    EXPECT_EQ(in_readme, drawn) << "the screen drawn:\n```text\n" << drawn << "```";
}

// Each state of the key tables: the keys that lead to it from the main screen.
struct key_state {
    const char* column;
    script_t script;
};

// The README's table with this heading has a row for each function key and, in each state's
// column, the label that the key bar shows in that state (an empty cell for a blank label).
void expect_table_matches_key_bar(const std::vector<std::string>& heading,
                                  const std::vector<key_state>& states,
                                  const std::function<virtual_screen(const script_t&)>& draw) {
    auto rows = readme_table(heading);
    ASSERT_FALSE(rows.empty()) << "no table headed " << heading[0] << " | " << heading[1];
    std::map<int, const std::vector<std::string>*> row_of;
    for (const auto& row : rows) {
        ASSERT_GT(row.size(), heading.size()) << row[0];
        if (row[0].size() >= 2 && row[0][0] == 'F') row_of[std::stoi(row[0].substr(1))] = &row;
    }
    for (int f = 1; f <= 10; ++f)
        ASSERT_TRUE(row_of.count(f)) << "no row for F" << f;
    for (size_t c = 0; c < states.size(); ++c) {
        SCOPED_TRACE(states[c].column);
        ASSERT_EQ(heading[c + 1], states[c].column);
        virtual_screen s = draw(states[c].script);
        for (int f = 1; f <= 10; ++f)
            EXPECT_EQ((*row_of[f])[c + 1], drawn_label(s, f))
                << "F" << f << "; the key bar drawn: " << s.utf8(s.rows - 1, 0, s.cols);
    }
}

TEST_F(SampleHome, TheMainScreenKeyTableNamesTheLabelsOfTheKeyBarInEachState) {
    const std::vector<key_state> states = {
        {"harbour list", [](headless_backend&) {}},
        {"harbour opened", open_helsingor},
        {"its sites",
         [](headless_backend& b) {
             open_helsingor(b);
             b.key(f9);
         }},
        {"site list", [](headless_backend& b) { b.key(f9).key(enter); }},
        {"description",
         [](headless_backend& b) {
             open_helsingor(b);
             b.key(f9).key(f9);
         }},
    };
    std::vector<std::string> heading = {"key"};
    for (const auto& s : states)
        heading.push_back(s.column);
    expect_table_matches_key_bar(heading, states, screen_after);
}

TEST_F(SampleHome, TheEditMenuKeyTableNamesTheLabelsOfItsKeyBar) {
    const std::vector<key_state> states = {
        {"in a list", [](headless_backend& b) { b.key(f5); }},
        {"on a record", [](headless_backend& b) { b.key(enter).key(f5); }},
    };
    expect_table_matches_key_bar({"key", "in a list", "on a record"}, states, screen_after);
}

}  // namespace

}  // namespace marlune
