// Imports of text files into an editing run (F8 through the file picker, F9 special.txt), and
// the text-file reader behind them, with friendly and hostile files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "screen/cp865.h"
#include "screen/keys.h"
#include "tests/text/text_helpers.h"
#include "tests/ui_support/home_dir.h"
#include "tests/ui_support/screen_fixture.h"
#include "text/line_text.h"
#include "text/text_file.h"
#include "text/text_window.h"

namespace marlune {

namespace {

constexpr int k_colour = 0x1F;

// An editing run in a temporary home: the keys (F10 added), then the text's lines; the screens
// captured while messages waited.
struct import_run {
    temporary_home home;
    screen_session screen;

    // Queues the keys behind whatever the test has queued already, then builds the text and edits
    // it until F10. Messages and limits that belong before these keys must therefore be queued
    // before run() is called.
    std::unique_ptr<line_text> run(std::vector<std::string> before,
                                   const std::vector<uint16_t>& keys) {
        screen.backend.keys(keys).key(key::f10);
        window* w = wn_open(0, 3, 0, 78, 19, k_colour, k_colour, 0, 0, 0);
        auto text = make_text(before);
        // With editing set, the one call below stays in the editing run and reads keys until F10.
        // Without it, text_window handles the key it was given and returns.
        text->editing = 1;
        text_window(w, *text, k_colour, k_draw_text);
        return text;
    }
    // F9, a capture of the screen at the next wait and a key that takes a message away (F2,
    // which the editing run ignores when no message came).
    void f9_with_message() { screen.backend.key(key::f9).capture().key(key::f2); }
    bool message_shown(std::string_view text) const {
        for (const auto& shot : screen.backend.captures())
            if (screen_contains(shot, text)) return true;
        return false;
    }
};

const char k_utf8_file[] = "Første linje\r\nÆble på øen\r\n";
// Split after an escape wherever the next letter is a hex digit, as in \x92 before ble, which
// would otherwise become part of the number.
const char k_cp865_file[] =
    "F\x9Brste linje\r\n\x92"
    "ble p\x86 \x9B"
    "en\r\n";

TEST(Import, AUtf8AndACodePage865FileGiveTheSameTextAboveTheCursorLine) {
    for (const char* content : {k_utf8_file, k_cp865_file}) {
        import_run r;
        r.home.put("special.txt", content);
        auto text = r.run({"top", "slut"}, {key::down, key::f9});
        EXPECT_EQ(lines_of(*text),
                  (std::vector<std::string>{"top", "Første linje", "Æble på øen", "slut"}));
        // The cursor stayed on its line: typing goes to "slut".
        EXPECT_EQ(text->top_line + text->row, 3);
    }
}

TEST(Import, DosTextModeRulesAndTheFileNameInAnyCase) {
    import_run r;
    // CR LF and a bare LF end a line, a lone CR becomes a blank, and an empty line is kept. 0x1A
    // ends the file, so four still counts as a line without a line end and the rest is dropped.
    // The last empty line in the result is the one the text began with.
    r.home.put("SPECIAL.TXT",
               "one\r\ntwo\rstill two\n\nfour\x1A"
               "after the end\r\n");
    auto text = r.run({""}, {key::f9});
    EXPECT_EQ(lines_of(*text), (std::vector<std::string>{"one", "two still two", "", "four", ""}));
}

TEST(Import, F9WithoutSpecialTxtSaysKanIkkeFinde) {
    import_run r;
    r.f9_with_message();
    auto text = r.run({"a"}, {});
    EXPECT_TRUE(r.message_shown("Kan ikke finde special.txt"));
    EXPECT_EQ(lines_of(*text), std::vector<std::string>{"a"});
}

TEST(Import, F8ImportsTheFileChosenInThePicker) {
    import_run r;
    r.home.put("a.txt", "from a\n");
    r.home.put("B.TXT", "from b\n");
    r.home.put("c.dat", "not a text\n");
    // Down and enter take the second entry. In plain byte order B.TXT would stand before a.txt and
    // this would import "from a", so the result also shows that case is ignored in sorting. The
    // second F8 is left with Esc and adds nothing.
    auto text = r.run({"x"}, {key::f8, key::down, key::enter, key::f8, key::esc});
    EXPECT_EQ(lines_of(*text), (std::vector<std::string>{"from b", "x"}));
}

TEST(Import, F8WithoutTextFilesDoesNothing) {
    import_run r;
    auto text = r.run({"x"}, {key::f8, key::up});
    EXPECT_EQ(lines_of(*text), std::vector<std::string>{"x"});
}

TEST(Import, HostileFilesKeepTheTextsLimits) {
    std::string binary;
    for (int k = 0; k < 4096; ++k)
        binary += static_cast<char>(k * 37 % 256);
    std::string long_line(100 * 1000, 'x');
    std::string many_lines;
    for (int k = 0; k < 100 * 1000; ++k)
        many_lines += "line\r\n";
    const struct {
        const char* name;
        std::string content;
        const char* message;  // shown, or null for none
        int lines;            // of the text afterwards, -1: not checked
    } cases[] = {
        {"binary bytes", binary, nullptr, -1},
        {"a line of 100 kB in pieces of 159", long_line, nullptr, 629 + 1},
        // The text held one line: 999 go in, and the rest is counted.
        {"100000 lines", many_lines, "99001 linier kom ikke med", k_max_lines},
        {"invalid UTF-8 is code page 865",
         "Gr\xC3\xB8n\xFF"
         "d\n",
         nullptr, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        import_run r;
        r.home.put("special.txt", c.content);
        r.f9_with_message();
        auto text = r.run({"end"}, {});
        if (c.message) {
            EXPECT_TRUE(r.message_shown(c.message));
        }
        EXPECT_EQ(r.message_shown("linier kom ikke med"), c.message != nullptr);
        if (c.lines >= 0) {
            EXPECT_EQ(text->count(), c.lines);
        }
        EXPECT_LE(text->count(), k_max_lines);
        for (int k = 0; k <= text->last; ++k) {
            std::string_view line(text->line(k));
            EXPECT_LE(line.size(), 159u);
            EXPECT_TRUE(std::all_of(line.begin(), line.end(),
                                    [](char ch) {
                                        auto u = static_cast<unsigned char>(ch);
                                        return u >= 0x20 && u < 0xB0;
                                    }))
                << "line " << k;
        }
        if (std::string_view(c.name).starts_with("invalid")) {
            EXPECT_EQ(lines_of(*text)[0], "Gr  n d");
        }
    }
}

// Of a code page 865 file's bytes, the letters and signs up to 0xAF come in as
// they are; the line-drawing and other characters from 0xB0 on, and control
// characters, become blanks.
TEST(Import, LineDrawingAndControlCharactersBecomeBlanks) {
    import_run r;
    r.home.put("special.txt",
               "a\xAE"
               "b\xAF"
               "c\xB0"
               "d\xB3"
               "e\xDB"
               "f\x01"
               "g\x1F"
               "h\x20"
               "i\r\n");
    auto text = r.run({""}, {key::f9});
    ASSERT_GE(text->count(), 1);
    EXPECT_EQ(std::string(text->line(0)),
              "a\xAE"
              "b\xAF"
              "c d e f g h i");
}

TEST(Import, AFifoOrADirectoryNamedLikeATextFileIsRefusedAtOnce) {
    for (bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "FIFO" : "directory");
        import_run r;
        std::string path = (r.home.path / "special.txt").string();
        // Opening a FIFO that has no writer would normally block, so a reader that opens it like a
        // file would hang here instead of failing.
        if (fifo)
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        else
            std::filesystem::create_directory(path);
        r.f9_with_message();
        auto text = r.run({"a"}, {});
        EXPECT_TRUE(r.message_shown("Kan ikke finde special.txt"));
        EXPECT_EQ(lines_of(*text), std::vector<std::string>{"a"});
    }
}

// The limit is global. Lifting it in a destructor keeps later tests from running short when this
// one leaves early.
struct heap_limit {
    ~heap_limit() { set_line_heap_limit(-1); }
};

TEST(Import, AnImportThatFindsTheHeapShortKeepsTheLinesReadSoFar) {
    heap_limit lift;
    import_run r;
    r.home.put("special.txt", "1\n2\n3\n4\n5\n");
    // Set through the queue, not directly: run() builds its text before the first key is read, so
    // those lines do not count. Three imported lines then fit and the fourth fails. The second
    // call lifts the limit after the message, before F10.
    r.screen.backend.call([] { set_line_heap_limit(3); });
    r.f9_with_message();
    r.screen.backend.call([] { set_line_heap_limit(-1); });
    auto text = r.run({"end"}, {});
    EXPECT_TRUE(r.message_shown("Tekst fil for stor"));
    EXPECT_EQ(lines_of(*text), (std::vector<std::string>{"1", "2", "3", "end"}));
    EXPECT_EQ(text->last, 3);
}

TEST(TextFile, DecodingDecidesTheEncodingOncePerFile) {
    const struct {
        const char* name;
        std::string raw;
        bool cut;
        std::string text;  // code page 865
        bool from_utf8;
    } cases[] = {
        {"ASCII", "abc\r\ndef", false, "abc\ndef", false},
        {"UTF-8 letters", "\xC3\xA6\xC3\xB8\xC3\xA5\r\n", false, "\x91\x9B\x86\n", true},
        {"a character nothing fits", "\xE2\x82\xAC\xC3\xA6", false, "?\x91", true},
        {"characters the code page lacks are transliterated",
         "\xC5\x81"
         "eba \xE2\x80\x9Cx\xE2\x80\x9D \xE2\x80\x93 \xC5\x91\r\n",
         false, "Leba \"x\" - \x94\n", true},
        {"a byte-order mark is dropped", "\xEF\xBB\xBF\xC3\xA6", false, "\x91", true},
        {"one bad byte makes it code page 865", "\xC3\xA6\xFF", false, "\xC3\xA6\xFF", false},
        {"0x1A ends the file", "ab\x1A\xFF", false, "ab", false},
        {"a sequence split by a cut read still counts as UTF-8", "\xC3\xA6\xC3", true, "\x91",
         true},
        {"the same split in a whole file does not", "\xC3\xA6\xC3", false, "\xC3\xA6\xC3", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        text_file_content out = decode_text_file(c.raw, c.cut);
        EXPECT_EQ(out.text, c.text);
        EXPECT_EQ(out.from_utf8, c.from_utf8);
        EXPECT_EQ(out.cut, c.cut);
    }
}

TEST(TextFile, ReadsAtMostTheLimitAndRefusesWhatIsNoRegularFile) {
    temporary_home home;
    home.put("big.txt", std::string(1000, 'x'));
    text_file_content out;
    ASSERT_EQ(read_text_file("big.txt", 100, out), text_file_status::ok);
    EXPECT_EQ(out.text, std::string(100, 'x'));
    EXPECT_TRUE(out.cut);
    // A limit equal to the size reads the whole file, so nothing is cut. out is reused from the
    // read before, so the call has to reset cut itself.
    ASSERT_EQ(read_text_file("big.txt", 1000, out), text_file_status::ok);
    EXPECT_FALSE(out.cut);
    EXPECT_EQ(read_text_file("missing.txt", 100, out), text_file_status::cannot_open);
    std::filesystem::create_directory(home.path / "dir.txt");
    EXPECT_EQ(read_text_file("dir.txt", 100, out), text_file_status::not_a_file);
    // The bare name works because the temporary home is the current directory. Anything that
    // exists but is no regular file gives not_a_file, apart from cannot_open for a missing name.
    ASSERT_EQ(mkfifo("fifo.txt", 0600), 0);
    EXPECT_EQ(read_text_file("fifo.txt", 100, out), text_file_status::not_a_file);
}

// A text with a stored limit: the import stops at the line that would pass it, every line of
// the text stays, the stored form fits, and the message counts the lines left out. Lines of 98
// characters take 100 bytes each stored.
TEST(Import, AnImportStopsAtTheStoredLimitAndKeepsTheTextsOwnLines) {
    std::string file;
    for (int k = 0; k < 400; ++k)
        file += std::string(98, static_cast<char>('a' + k % 26)) + "\r\n";
    struct case_t {
        const char* name;
        size_t room_for_lines;  // of the file, beside the text's own two lines and the stamp
        const char* message;
    };
    const case_t cases[] = {
        {"all fit", 400, nullptr},
        {"ten fit", 10, "390 linier kom ikke med"},
        {"none fits", 0, "400 linier kom ikke med"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        import_run r;
        r.home.put("special.txt", file);
        auto own = make_text({"top", "slut"});
        const std::string stamp = todays_stamp_line();
        const size_t own_size = stored_text_of(*own, stamp).size();
        r.f9_with_message();
        r.screen.backend.keys({key::f10});
        window* w = wn_open(0, 3, 0, 78, 19, k_colour, k_colour, 0, 0, 0);
        auto text = make_text({"top", "slut"});
        text->stored_limit = own_size + c.room_for_lines * 100 + 99;
        text->editing = 1;
        text_window(w, *text, k_colour, k_draw_text);
        const std::vector<std::string> lines = lines_of(*text);
        ASSERT_EQ(lines.size(), std::min<size_t>(c.room_for_lines, 400) + 2);
        // The file's lines went in above the cursor line, the first.
        EXPECT_EQ(lines[lines.size() - 2], "top");
        EXPECT_EQ(lines.back(), "slut");
        EXPECT_LE(stored_text_of(*text, stamp).size(), text->stored_limit);
        if (c.message) {
            EXPECT_TRUE(r.message_shown(c.message));
        }
        EXPECT_EQ(r.message_shown("linier kom ikke med"), c.message != nullptr);
    }
}

}  // namespace

}  // namespace marlune
