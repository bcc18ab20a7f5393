// The one-pass reading of an import line against the way every line could
// go: split_value_line, then utf8_text_to_cp865 value by value. For random lines
// of plain letters, tabs, escapes (known and unknown), Danish letters, a
// character code page 865 lacks, broken UTF-8 and NUL bytes, the quick way
// either gives exactly those values or refuses the line (and appends
// nothing); it refuses only lines the full way cannot take whole.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tools/line_format.h"

namespace marlune {

namespace {

std::string random_line(std::mt19937& rng) {
    static const char* const pieces[] = {"a",    "Z",    " ",    "\t", "\\t", "\\n", "\\r",
                                         "\\\\", "\\q",  "\\",   "æ",  "Ø",   "å",   "é",
                                         "€",    "\xC3", "\x01", "~",  "\x7F"};
    std::string line;
    int length = static_cast<int>(rng() % 12);
    for (int i = 0; i < length; ++i) {
        size_t piece = rng() % 20;
        if (piece == 19)
            line += '\0';  // a NUL byte, which no value may hold
        else
            line += pieces[piece];
    }
    return line;
}

// The values the full way gives, or false when it refuses the line.
bool full_way(const std::string& line, int count, std::vector<std::string>* values) {
    std::vector<std::string> words;
    if (!split_value_line(line, &words) || static_cast<int>(words.size()) != count) return false;
    values->clear();
    for (const std::string& w : words) {
        std::string bytes;
        if (!utf8_text_to_cp865(w, &bytes) || bytes.find('\0') != std::string::npos) return false;
        values->push_back(bytes);
    }
    return true;
}

TEST(LineValues, OnePassGivesTheValuesOfSplitAndConversion) {
    std::mt19937 rng(865);
    int taken = 0;
    for (int i = 0; i < 200000; ++i) {
        std::string line = random_line(rng);
        int count = 1 + static_cast<int>(rng() % 3);
        value_rows rows;
        rows.bytes = "before";
        rows.bytes.push_back('\0');
        rows.starts = {0};
        std::vector<std::string> want;
        bool full = full_way(line, count, &want);
        bool quick = append_line_values(line, count, &rows);
        ASSERT_EQ(quick, full) << "line " << i;
        if (!quick) {
            EXPECT_EQ(rows.bytes, std::string("before", 7));
            EXPECT_EQ(rows.starts.size(), 1u);
            continue;
        }
        ++taken;
        ASSERT_EQ(rows.starts.size(), static_cast<size_t>(count) + 1);
        for (int v = 0; v < count; ++v)
            EXPECT_EQ(std::string(rows.value(static_cast<size_t>(v) + 1)),
                      want[static_cast<size_t>(v)])
                << "line " << i << " value " << v;
        EXPECT_EQ(rows.bytes.back(), '\0');
    }
    EXPECT_GT(taken, 10000);
}

}  // namespace

namespace {

// A value written out with its tabs, line ends and backslashes escaped reads
// back as itself, and nothing else is escaped.
TEST(LineValues, EscapedValuesReadBackAsThemselves) {
    struct escape_case {
        std::string value, escaped;
    };
    const escape_case cases[] = {
        {"", ""},
        {"Vrag ved Rønne", "Vrag ved Rønne"},
        {"a\tb", "a\\tb"},
        {"\r\nLinje to\r\n", "\\r\\nLinje to\\r\\n"},
        {"C:\\DYK\\", "C:\\\\DYK\\\\"},
        {"\\t", "\\\\t"},
        {"\t\t", "\\t\\t"},
    };
    for (const escape_case& c : cases) {
        EXPECT_EQ(escape_value(c.value), c.escaped) << c.value;
        std::vector<std::string> values;
        ASSERT_TRUE(split_value_line(escape_value(c.value), &values)) << c.value;
        ASSERT_EQ(values.size(), 1u) << c.value;
        EXPECT_EQ(values[0], c.value);
    }
}

}  // namespace

}  // namespace marlune
