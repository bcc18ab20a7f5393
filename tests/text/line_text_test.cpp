/*
 * Checks how a text moves between its stored form, one string with CR LF line ends and a change
 * stamp last, and its form in memory, a table of separately allocated line blocks. Stored strings
 * go in through read_stored_text, and lines built by make come out through stored_text_of or
 * write_stored_text, before a round trip joins the two directions. Two tests compare heap use
 * before and after to see that memory is given back. The last tests use text_to_lines and
 * lines_to_text, which also report on the screen, so they need a live screen_session with its keys
 * queued before the call.
 */
#include "text/line_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "screen/keys.h"
#include "tables/tables.h"
#include "tests/ui_support/screen_fixture.h"
#include "ui/settings.h"

namespace marlune {

#if defined(__SANITIZE_ADDRESS__)
#define MARLUNE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test has an #if of its own because a preprocessor without __has_feature could not
// parse the call, even behind a defined() check in the same condition.
#define MARLUNE_ASAN 1
#endif
#endif
#ifndef MARLUNE_ASAN
#define MARLUNE_ASAN 0
#endif
#if MARLUNE_ASAN
// The sanitizer runtime's count of bytes in use (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// The stamp includes its own CR LF, so the tests can write an expected stored text as the body
// followed by k_stamp. It is 42 bytes long, which the capacity tests below build on.
const std::string k_stamp = change_stamp_line(5, 3, 2026, "Dykkerklubben");

// last is the index of the last line, not a count: a text without lines has last == -1 and gives
// an empty vector here.
std::vector<std::string> lines_of(const line_text& text) {
    std::vector<std::string> out;
    for (int k = 0; k <= text.last; ++k)
        out.emplace_back(text.line(k));
    return out;
}

std::unique_ptr<line_text> read(const std::string& stored, text_read* result = nullptr) {
    auto text = new_line_text();
    text_read r = read_stored_text(stored.c_str(), *text);
    if (result) *result = r;
    return text;
}

std::unique_ptr<line_text> make(const std::vector<std::string>& lines) {
    auto text = new_line_text();
    for (size_t k = 0; k < lines.size(); ++k) {
        if (k > 0) text->lines[k] = new_line_block();
        // string::copy stops at k_text_line_width characters and adds no NUL, so the end of the
        // line relies on what the new block holds behind it.
        lines[k].copy(text->line(static_cast<int>(k)), k_text_line_width);
    }
    text->last = static_cast<int>(lines.size()) - 1;
    return text;
}

TEST(ChangeStamp, DayMonthYearWithLeadingZerosThenTwoBlanksAndTheName) {
    EXPECT_EQ(k_stamp, "(c)Rettet den 05/03-2026.  Dykkerklubben\r\n");
    // A year below 1000 is padded to four digits, and an empty name still leaves the two blanks
    // before the line end.
    EXPECT_EQ(change_stamp_line(31, 12, 999, ""), "(c)Rettet den 31/12-0999.  \r\n");
}

struct read_case {
    const char* name;
    std::string stored;
    std::vector<std::string> lines;
};

TEST(ReadStoredText, LinesAreSplitAtEveryRunOfControlCharacters) {
    // A run of control bytes counts as one separator, so the four bytes of "\r\n\r\n" split once
    // and the empty line is lost, while a blank is not a control and keeps its line. A run at the
    // very end closes the last line without starting another. The literals with code page letters
    // are split because a hex escape would take the following d as one more digit.
    const read_case cases[] = {
        {"empty string", "", {}},
        {"lone line end", "\r\n", {""}},
        {"empty line between two vanishes", "Mole\r\n\r\nBund sand\r\n", {"Mole", "Bund sand"}},
        {"blank line stays", "Mole\r\n \r\nBund sand\r\n", {"Mole", " ", "Bund sand"}},
        {"no final line end", "a\r\nb", {"a", "b"}},
        {"leading controls give an empty first line", "\r\n\tabc", {"", "abc"}},
        {"bare line feeds and tabs", "a\nb\tc\x1f", {"a", "b", "c"}},
        {"code page letters kept",
         "R\x9B"
         "dvig \x86\x91\x92",
         {"R\x9B"
          "dvig \x86\x91\x92"}},
    };
    for (const auto& c : cases) {
        text_read result;
        auto text = read(c.stored, &result);
        EXPECT_EQ(result, text_read::whole) << c.name;
        EXPECT_EQ(lines_of(*text), c.lines) << c.name;
        EXPECT_EQ(text->last, static_cast<int>(c.lines.size()) - 1) << c.name;
        // Block 0 has to exist even when last is -1, so that line(0) can be read on an empty text.
        EXPECT_NE(text->lines[0], nullptr) << c.name;
    }
}

TEST(ReadStoredText, AnOverLongLineIsCutAt160AndTheNextLineFollows) {
    // The marks show the exact cut: y at index 159 is the 160th character and the last one kept, z
    // at index 160 is the first one dropped. The other 39 characters are skipped up to the line
    // end and do not become a line of their own.
    std::string longline(200, 'x');
    longline[159] = 'y';
    longline[160] = 'z';
    auto text = read(longline + "\r\nnext\r\n");
    ASSERT_EQ(text->last, 1);
    EXPECT_EQ(std::string(text->line(0)), std::string(159, 'x') + "y");
    EXPECT_EQ(std::string(text->line(1)), "next");
}

TEST(ReadStoredText, AThousandLinesFitAndMoreAreRefused) {
    std::string stored;
    for (int k = 0; k < k_max_lines; ++k)
        stored.append("L").append(std::to_string(k)).append("\r\n");
    text_read result;
    auto full = read(stored, &result);
    EXPECT_EQ(result, text_read::whole);
    EXPECT_EQ(full->last, 999);

    // One line too many is reported as too_big, but the first 1000 lines stay in the text.
    auto over = read(stored + "one more\r\n", &result);
    EXPECT_EQ(result, text_read::too_big);
    EXPECT_EQ(over->last, 999);
    EXPECT_EQ(std::string(over->line(999)), "L999");
}

TEST(ReadStoredText, ReadingAgainReplacesTheLinesAndResetsTheView) {
    auto text = read("a\r\nb\r\nc\r\n");
    text->top_line = 2;
    text->shift = 15;
    ASSERT_EQ(read_stored_text("", *text), text_read::whole);
    EXPECT_EQ(text->last, -1);
    EXPECT_EQ(text->top_line, 0);
    EXPECT_EQ(text->shift, 0);
    EXPECT_EQ(text->line(0)[0], '\0');
    EXPECT_EQ(text->lines[1], nullptr);
}

struct write_case {
    const char* name;
    std::vector<std::string> lines;
    std::string body;  // what stands before the stamp
};

TEST(StoredTextOf, EmptyLinesBlanksTrailingLinesAndOldStamps) {
    // An inner empty line is written as one blank because "a\r\n\r\nb" would be read back as two
    // lines. Trailing empty lines are dropped instead. A line is taken for an old stamp when the
    // stamp's opening words stand anywhere in it, and then the whole line goes, as with "se
    // (c)Rettet den her".
    const write_case cases[] = {
        {"two lines", {"Mole", "Bund"}, "Mole\r\nBund\r\n"},
        {"inner empty line stored as a blank", {"a", "", "b"}, "a\r\n \r\nb\r\n"},
        {"trailing empty lines left out", {"a", "", ""}, "a\r\n"},
        {"lone empty line is the empty text", {""}, ""},
        {"no lines at all", {}, ""},
        {"empty first line before text", {"", "b"}, " \r\nb\r\n"},
        {"old stamps dropped wherever they stand",
         {"(c)Rettet den 01/01-2020.  Gammel", "x", "se (c)Rettet den her", "y"},
         "x\r\ny\r\n"},
        {"blank-only line written unchanged", {"   ", "z"}, "   \r\nz\r\n"},
    };
    for (const auto& c : cases) {
        auto text = make(c.lines);
        EXPECT_EQ(stored_text_of(*text, k_stamp), c.body + k_stamp) << c.name;
    }
}

TEST(StoredTextOf, RoundTripKeepsTheLinesAndAddsTheStampOnce) {
    auto text = read("Havn\r\n \r\nDybde 12 m\r\n");
    std::string once = stored_text_of(*text, k_stamp);
    EXPECT_EQ(once, "Havn\r\n \r\nDybde 12 m\r\n" + k_stamp);

    // The stamp of the first save comes back as an ordinary fourth line. The next save has to drop
    // it before adding its own, or the stamps would pile up.
    auto again = read(once);
    EXPECT_EQ(lines_of(*again),
              (std::vector<std::string>{"Havn", " ", "Dybde 12 m",
                                        "(c)Rettet den 05/03-2026.  Dykkerklubben"}));
    std::string later_stamp = change_stamp_line(6, 3, 2026, "Dykkerklubben");
    EXPECT_EQ(stored_text_of(*again, later_stamp), "Havn\r\n \r\nDybde 12 m\r\n" + later_stamp);
}

TEST(WriteStoredText, WholeLinesThatDoNotFitAreLeftOutAndTheStampStays) {
    auto text = make({"aaaa", "bbbb", "cccc"});
    // The 13 extra bytes are two lines of 4 + 2 bytes and the NUL: 42 + 12 + 1 = 55.
    std::vector<char> dest(k_stamp.size() + 13, '#');
    // Room for the stamp and two lines of 6 bytes, not for the third.
    EXPECT_FALSE(write_stored_text(dest.data(), dest.size(), *text, k_stamp));
    EXPECT_EQ(std::string(dest.data()), "aaaa\r\nbbbb\r\n" + k_stamp);

    std::vector<char> roomy(200, '#');
    EXPECT_TRUE(write_stored_text(roomy.data(), roomy.size(), *text, k_stamp));
    EXPECT_EQ(std::string(roomy.data()), "aaaa\r\nbbbb\r\ncccc\r\n" + k_stamp);

    // When not even the stamp fits, it is cut to the capacity less one byte for the NUL, here four
    // characters.
    char tiny[5];
    EXPECT_FALSE(write_stored_text(tiny, sizeof tiny, *text, k_stamp));
    EXPECT_EQ(std::string(tiny), "(c)R");
}

// At the edge of the field: a stored text with exactly the room it needs (its
// bytes and the NUL) is written whole; one byte less leaves the last line out.
TEST(WriteStoredText, ATextThatExactlyFillsTheFieldIsWrittenWhole) {
    auto text = make({"aaaa", "bbbb", "cccc"});
    // The whole text is 18 + 42 = 60 bytes and needs a capacity of 61. At 60 the line cccc is left
    // out, at 43 only the stamp fits, and at 42 the stamp loses its last byte.
    const std::string whole = "aaaa\r\nbbbb\r\ncccc\r\n" + k_stamp;
    struct edge_case {
        size_t capacity;
        bool written_whole;
        std::string stored;
    };
    const edge_case cases[] = {
        {whole.size() + 1, true, whole},
        {whole.size(), false, "aaaa\r\nbbbb\r\n" + k_stamp},
        {k_stamp.size() + 1, false, k_stamp},
        {k_stamp.size(), false, k_stamp.substr(0, k_stamp.size() - 1)},
    };
    for (const edge_case& c : cases) {
        SCOPED_TRACE(c.capacity);
        // Eight guard bytes stand behind the capacity passed on, so a write one byte too far
        // changes a '#' and does not leave the vector.
        std::vector<char> dest(c.capacity + 8, '#');
        EXPECT_EQ(write_stored_text(dest.data(), c.capacity, *text, k_stamp), c.written_whole);
        EXPECT_EQ(std::string(dest.data()), c.stored);
        EXPECT_EQ(dest[c.capacity], '#') << "a byte written past the field";
    }
}

// Bytes the heap has handed out and not taken back. glibc keeps a few freed
// small blocks aside per size (counted as in use), so comparisons allow
// k_heap_slack; a leaked text of 1000 lines is far beyond it.
size_t heap_in_use() {
#if MARLUNE_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    struct mallinfo2 info = mallinfo2();
    // Large blocks that glibc maps directly are counted in hblkhd and not in uordblks, so the two
    // have to be added.
    return info.uordblks + info.hblkhd;
#endif
}
constexpr size_t k_heap_slack = 16 * 1024;

TEST(LineText, FreeGivesBackEveryLineTheTableAndTheHeader) {
    // The input is built before the first measurement, because its own growth would otherwise
    // count as memory of the text.
    std::string stored;
    for (int k = 0; k < k_max_lines; ++k)
        stored += "x\r\n";
    size_t before = heap_in_use();
    auto text = read(stored);
    ASSERT_EQ(text->last, k_max_lines - 1);
    // The measure sees the text's blocks, so the comparison below means something.
    ASSERT_GT(heap_in_use(), before + k_max_lines * sizeof(line_block));
    // free_line_text takes the pointer by reference and leaves it null.
    free_line_text(text);
    EXPECT_EQ(text, nullptr);
    EXPECT_LT(heap_in_use(), before + k_heap_slack);
}

TEST(LineText, MemoryProbeGivesBackWhatItTakes) {
    size_t before = heap_in_use();
    // The repetition makes a small leak visible: 17 bytes kept per call would be 17000 after the
    // loop, more than the 16384 of slack.
    for (int k = 0; k < 1000; ++k)
        ASSERT_TRUE(memory_probe());
    // A probe that kept its 4800 bytes would hold 4.8 MB here.
    EXPECT_LT(heap_in_use(), before + k_heap_slack);
}

TEST(TextToLines, TooBigATextSaysSoAndKeepsWhatFits) {
    screen_session session;
    // The message comes up inside text_to_lines, so the script must be ready before the call: the
    // capture takes the screen with the message on it, then Enter answers it.
    session.backend.capture().key(key::enter);
    std::string stored;
    for (int k = 0; k <= k_max_lines; ++k)
        stored += "x\r\n";
    auto text = text_to_lines(stored.c_str());
    EXPECT_EQ(text->last, k_max_lines - 1);
    ASSERT_EQ(session.backend.captures().size(), 1u);
    EXPECT_TRUE(screen_contains(session.backend.captures()[0], "Tekst fil for stor"));
}

std::string stamped(const line_text& text, size_t capacity, stamp_date date) {
    std::vector<char> dest(capacity, '#');
    lines_to_text(dest.data(), dest.size(), text, date);
    return dest.data();
}

TEST(LinesToText, StampsWithTheDateGivenAndTheUserName) {
    screen_session session;
    settings().user_name.set("Dykkerklubben");
    auto text = text_to_lines("Mole\r\n(c)Rettet den 01/01-2020.  Gammel\r\n");
    char dest[200];
    EXPECT_TRUE(lines_to_text(dest, sizeof dest, *text, {29, 2, 2028}));
    EXPECT_EQ(std::string(dest), "Mole\r\n(c)Rettet den 29/02-2028.  Dykkerklubben\r\n");
    // The same text is written a second time with another date, which shows that writing does not
    // change the lines.
    EXPECT_EQ(stamped(*text, 200, {1, 12, 987}),
              "Mole\r\n(c)Rettet den 01/12-0987.  Dykkerklubben\r\n");
    EXPECT_TRUE(session.backend.captures().empty());
}

TEST(LinesToText, ATextThatDoesNotFitSaysSoAndKeepsTheStamp) {
    screen_session session;
    session.backend.capture().key(key::enter);
    settings().user_name.set("Klub");
    auto text = text_to_lines("Mole\r\nBund sand\r\n");
    std::string stamp = change_stamp_line(3, 4, 2027, "Klub");
    // "Mole\r\n" takes 6 of the 8 extra bytes and the NUL one more. The next line would need 11.
    std::vector<char> dest(stamp.size() + 8, '#');
    EXPECT_FALSE(lines_to_text(dest.data(), dest.size(), *text, {3, 4, 2027}));
    EXPECT_EQ(std::string(dest.data()), "Mole\r\n" + stamp);
    ASSERT_EQ(session.backend.captures().size(), 1u);
    EXPECT_TRUE(screen_contains(session.backend.captures()[0], "Tekst fil for stor"));
}

// Without a date the stamp carries today's; a run across midnight may see
// either day.
TEST(LinesToText, WithoutADateStampsToday) {
    screen_session session;
    settings().user_name.set("Dykkerklubben");
    auto text = text_to_lines("Mole\r\n");
    // Today is read on both sides of the call, so one of the two dates matches even if the day
    // changes in between.
    stamp_date before = local_today();
    char dest[200];
    EXPECT_TRUE(lines_to_text(dest, sizeof dest, *text));
    stamp_date after = local_today();
    EXPECT_THAT(std::string(dest), testing::AnyOf(stamped(*text, sizeof dest, before),
                                                  stamped(*text, sizeof dest, after)));
}

TEST(LinesToText, ADescriptionPastTheStoredFieldKeepsTheWholeLinesThatFit) {
    screen_session session;
    session.backend.capture().key(key::enter);
    settings().user_name.set("Dykkerklubben");
    // Each line is 100 characters, 102 bytes when stored. The letter changes from line to line and
    // the "|" closes it, so a skipped, swapped or cut line shows up in the comparison.
    std::vector<std::string> lines;
    for (int k = 0; k < k_max_lines; ++k)
        lines.push_back(std::string(99, 'a' + k % 26) + "|");
    auto text = make(lines);
    std::vector<char> field(k_description_size, '#');
    EXPECT_FALSE(lines_to_text(field.data(), field.size(), *text));
    ASSERT_EQ(session.backend.captures().size(), 1u);
    EXPECT_TRUE(screen_contains(session.backend.captures()[0], "Tekst fil for stor"));

    std::string stored(field.data());
    ASSERT_LT(stored.size(), k_description_size);
    // Read back: whole lines in order, then one stamp line, and no room for one more line.
    auto back = read(stored);
    ASSERT_GE(back->last, 1);
    // The loop stops before back->last, because that line is the stamp, which is checked by its
    // opening words only as it carries today's date.
    for (int k = 0; k < back->last; ++k)
        EXPECT_EQ(std::string(back->line(k)), lines[k]) << k;
    EXPECT_EQ(std::string(back->line(back->last)).rfind("(c)Rettet den ", 0), 0u);
    // One byte of the field belongs to the NUL. If another 102 bytes still fitted in the rest, the
    // writer would have stopped too early.
    EXPECT_GT(stored.size() + lines[0].size() + 2, k_description_size - 1);
}

}  // namespace

}  // namespace marlune
