// The editing run of text_window, driven key by key through the headless screen.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "screen/cp865.h"
#include "screen/keys.h"
#include "tests/text/text_helpers.h"
#include "tests/ui_support/home_dir.h"
#include "tests/ui_support/screen_fixture.h"
#include "text/line_text.h"
#include "text/text_window.h"

namespace marlune {

namespace {

// The full-screen description's window: 78 x 19 inside, first text row on screen row 4.
constexpr int k_width = 78;
constexpr int k_height = 19;
// Row r of the view is checked at screen row k_first_row + r, with its first character in screen
// column 1.
constexpr int k_first_row = 4;
constexpr int k_colour = 0x1F;

// A key script: plain text is typed character by character (UTF-8), the rest are key words.
struct step {
    // An empty typed string marks a step as a key word, so script() looks at typed first. The
    // constructors are implicit so that a braced list can mix keys and text. The one for const
    // char* is needed beside the one for std::string because a literal may pass through only one
    // user-defined conversion on its way to a step.
    std::string typed;
    uint16_t word = 0;
    step(const char* text) : typed(text) {}
    step(std::string text) : typed(std::move(text)) {}
    step(uint16_t w) : word(w) {}
};

// Only queues the input. Nothing is handled until the editing run asks for keys.
void script(headless_backend& b, const std::vector<step>& steps) {
    for (const step& s : steps) {
        if (s.typed.empty())
            b.key(s.word);
        else
            b.type(s.typed);
    }
}

// Both ends are included: numbered(0, 29) is 30 lines, L0 to L29.
std::vector<std::string> numbered(int from, int to) {
    std::vector<std::string> out;
    for (int k = from; k <= to; ++k)
        out.push_back(std::string("L").append(std::to_string(k)));
    return out;
}

// Joins two lists, so that a long expected text can be written as the untouched lines around the
// changed one. The left list is taken by value and serves as the result.
template <typename T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<step> times(int n, uint16_t word) {
    return std::vector<step>(n, step(word));
}

// Runs one editing run on the text with the script (F10 is added at its end).
struct edit_session {
    // The screen has to outlive the window opened in run(), and the captures stay readable through
    // shots() after the run has ended.
    screen_session screen;
    window* w = nullptr;

    // Keys a test has queued on the backend itself come first, then the keys given here, then F10
    // to end the run. Tests that need a capture or a call in the middle of the script rely on this
    // order. The window is left open, so one open window is the normal count afterwards.
    void run(line_text& text, const std::vector<step>& keys) {
        script(screen.backend, keys);
        screen.backend.key(key::f10);
        w = wn_open(0, 3, 0, k_width, k_height, k_colour, k_colour, 0, 0, 0);
        text.editing = 1;
        text_window(w, text, k_colour, k_draw_text);
    }
    const std::vector<virtual_screen>& shots() const { return screen.backend.captures(); }
};

struct edit_case {
    const char* name;
    std::vector<std::string> before;
    std::vector<step> keys;
    std::vector<std::string> after;
};

TEST(EditRun, KeySequences) {
    using namespace key;
    // The 150 characters leave room for 10 more in a line of 160. The 78 match the inside width of
    // the window, so typing them reaches its right edge.
    const std::string a150(150, 'a');
    const std::string a100(100, 'a');
    const std::string w78(78, 'w');
    const edit_case cases[] = {
        {"typing inserts at the cursor", {"abc"}, {right, "X"}, {"aXbc"}},
        {"Enter in the middle of a line moves the rest to a new line at column 0",
         {"abcdef", "next"},
         {right, right, right, enter, "X"},
         {"abc", "Xdef", "next"}},
        {"Enter at the end of the last line", {"abc"}, {end, enter, "new"}, {"abc", "new"}},
        {"Ctrl-Y removes a line that is not the last", {"a", "b", "c"}, {ctrl_y}, {"b", "c"}},
        {"Ctrl-Y on the last line clears it", {"a", "b"}, {down, ctrl_y}, {"a", ""}},
        {"Ctrl-Y on the only line clears it", {"abc"}, {ctrl_y}, {""}},
        {"Del at the end of a 150-character line keeps 10 characters of the next",
         {a150, "0123456789abcdefghij", "rest"},
         {end, del},
         {a150 + "0123456789", "rest"}},
        {"Del behind the text pads up to the cursor",
         {"ab", "cd"},
         {tab, del},
         {"ab" + std::string(70, ' ') + "cd"}},
        {"Del on the last line does nothing", {"ab"}, {end, del}, {"ab"}},
        {"Esc undoes only the current line and the run goes on",
         {"abc", "def"},
         {"X", down, "Y", esc, "Z"},
         {"Xabc", "deZf"}},
        {"F5 on a block of all lines leaves one empty line",
         {"a", "b", "c"},
         {f3, down, down, f5},
         {""}},
        {"F5 cuts the block and the cursor goes to the line above it",
         {"a", "b", "c", "d"},
         {down, f3, down, f5, "X"},
         {"Xa", "d"}},
        {"F4 and F6 paste the block above the cursor line",
         {"a", "b", "c"},
         {f3, down, f4, down, f6},
         {"a", "b", "a", "b", "c"}},
        {"F6 with an empty clipboard does nothing", {"a", "b"}, {f6, down, f6}, {"a", "b"}},
        {"keys other than Up, Down, F3, F4, F5 do nothing while marking",
         {"a", "b"},
         {f3, enter, ctrl_y, f6, "x", f3},
         {"a", "b"}},
        {"F3 twice ends marking without a copy", {"a", "b"}, {f3, down, f3, f6}, {"a", "b"}},
        {"End goes to the end of a long line, where typing appends",
         {a100},
         {end, "X"},
         {a100 + "X"}},
        {"typing into the last column shifts the view by 15", {""}, {w78, "Y"}, {w78 + "Y"}},
        {"Home goes back to column 0 of a shifted view", {a100}, {end, home, "B"}, {"B" + a100}},
        {"Left at column 0 shifts back by 15",
         {a100},
         std::vector<step>{end} + times(71, left) + std::vector<step>{"B"},
         {std::string(30, 'a') + "B" + std::string(70, 'a')}},
        {"text typed behind a short line's end while shifted stays where it was typed",
         {a100, "ab"},
         {end, down, "Z"},
         {a100, "ab" + std::string(98, ' ') + "Z"}},
        {"Home twice goes to line 0",
         numbered(0, 29),
         {pgdn, down, home, home, "X"},
         std::vector<std::string>{"XL0"} + numbered(1, 29)},
        {"PgDn puts the last line on the last row",
         numbered(0, 29),
         {pgdn, "X"},
         numbered(0, 10) + std::vector<std::string>{"XL11"} + numbered(12, 29)},
        {"PgDn then PgUp",
         numbered(0, 49),
         {pgdn, pgup, "X"},
         std::vector<std::string>{"XL0"} + numbered(1, 49)},
        {"End in a short line goes to its end", {"abc", "d"}, {end, "X"}, {"abcX", "d"}},
        {"End at the end of a short line moves down to the window's last row",
         numbered(0, 29),
         {end, end, "X"},
         numbered(0, 17) + std::vector<std::string>{"L18X"} + numbered(19, 29)},
        {"End with one line below the window stays on the window's last row",
         numbered(0, 19),
         {down, end, end, "X"},
         numbered(0, 17) + std::vector<std::string>{"L18X", "L19"}},
        {"End on the window's last row brings the last line there",
         numbered(0, 29),
         {end, end, end, "X"},
         numbered(0, 28) + std::vector<std::string>{"L29X"}},
        {"Down stops at the last line", {"a", "b"}, {down, down, down, "X"}, {"a", "Xb"}},
        {"an empty text gets its line", {}, {"abc"}, {"abc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        edit_session s;
        auto text = make_text(c.before);
        s.run(*text, c.keys);
        EXPECT_EQ(lines_of(*text), c.after);
        // F10 as the last key shows that nothing earlier in the script ended the run. Block mode
        // must be off again, and the shift moves in steps of 15, so it has to be a multiple of
        // that.
        EXPECT_EQ(editor().last_key, key::f10);
        EXPECT_EQ(editor().block_mode, 0);
        EXPECT_EQ(text->shift % 15, 0);
    }
}

TEST(EditRun, ABlockStopsAt25LinesAndTheCursorStopsWithIt) {
    using namespace key;
    {
        edit_session s;
        auto text = make_text(numbered(0, 39));
        // Thirty Downs try to take the block past its limit. The capture is taken while marking is
        // still on. The F3 passed to run() then ends marking without a copy, so that X can be
        // typed.
        s.screen.backend.key(f3).keys(std::vector<uint16_t>(30, down)).capture();
        s.run(*text, {f3, "X"});
        // The cursor stayed on line 24, the moving end of a block of lines 0 to 24.
        EXPECT_EQ(lines_of(*text),
                  numbered(0, 23) + std::vector<std::string>{"XL24"} + numbered(25, 39));
        ASSERT_EQ(s.shots().size(), 1u);
        for (int r = 0; r < k_height; ++r) {
            EXPECT_EQ(s.shots()[0].at(k_first_row + r, 1).attr, program().attr_mark) << r;
            EXPECT_EQ(row_text(s.shots()[0], k_first_row + r, 1, 3),
                      std::string("L").append(std::to_string(6 + r)).append(6 + r < 10 ? " " : ""));
        }
    }
    {
        edit_session s;
        auto text = make_text(numbered(0, 39));
        s.screen.backend.key(f3).keys(std::vector<uint16_t>(30, down));
        s.run(*text, {f5});
        EXPECT_EQ(lines_of(*text), numbered(25, 39));
    }
}

TEST(EditRun, AMarkedLineLeavingTheBlockTakesTheTextColourAgain) {
    using namespace key;
    edit_session s;
    auto text = make_text({"a", "b", "c"});
    // The block grows to three lines and shrinks back to two. Line c has been painted in the mark
    // colour by then, so it must be painted again when it leaves the block.
    s.screen.backend.key(f3).key(down).key(down).key(up).capture();
    s.run(*text, {f3});
    ASSERT_EQ(s.shots().size(), 1u);
    EXPECT_EQ(s.shots()[0].at(k_first_row + 0, 1).attr, program().attr_mark);
    EXPECT_EQ(s.shots()[0].at(k_first_row + 1, 1).attr, program().attr_mark);
    EXPECT_EQ(s.shots()[0].at(k_first_row + 2, 1).attr, k_colour);
}

TEST(EditRun, HasItsOwnKeyBarWhileItRuns) {
    edit_session s;
    // The first capture shows the bar before marking, the second while marking is on, when the
    // label of F3 changes. The second F3 switches marking off again.
    s.screen.backend.capture().key(key::f3).capture().key(key::f3);
    auto text = make_text({"a"});
    s.run(*text, {});
    ASSERT_EQ(s.shots().size(), 2u);
    // The labels are 6 characters wide in cells of 8 columns. The last one starts at 74 and not at
    // 73 because its key number has two digits and pushes it one column to the right.
    const struct {
        int col;
        const char* label;
    } labels[] = {{1, "Hjælp "},  {17, "BlokOn"}, {25, "Kopier"}, {33, "Klip  "}, {41, "SætInd"},
                  {49, "Print "}, {57, "Import"}, {65, "Spec. "}, {74, "Slut  "}};
    for (const auto& l : labels)
        EXPECT_EQ(row_text(s.shots()[0], 24, l.col, 6), l.label) << l.col;
    EXPECT_EQ(row_text(s.shots()[0], 24, 71, 3), " 10");
    EXPECT_EQ(row_text(s.shots()[1], 24, 17, 6), "BlokOf");
    EXPECT_EQ(wn_open_count(), 1);  // only the text's window: the key bar has gone
    EXPECT_EQ(row_text(24, 17, 6), "      ");
}

TEST(EditRun, TheTextNeverPasses1000Lines) {
    using namespace key;
    {
        edit_session s;
        auto text = make_text(numbered(0, 999));
        s.screen.backend.key(enter).capture().key(enter);
        s.run(*text, {});
        ASSERT_EQ(s.shots().size(), 1u);
        EXPECT_TRUE(screen_contains(s.shots()[0], "Tekst fil for stor"));
        EXPECT_EQ(lines_of(*text), numbered(0, 999));
    }
    {
        // 980 lines and a clipboard of 25: the paste would pass 1000 and does nothing.
        edit_session s;
        auto text = make_text(numbered(0, 979));
        // F3 and 24 Downs mark 25 lines, and 980 + 25 = 1005. The paste is refused as a whole and
        // not filled up to 1000.
        s.screen.backend.key(f3).keys(std::vector<uint16_t>(24, down)).key(f4).key(f6);
        s.run(*text, {});
        EXPECT_EQ(lines_of(*text), numbered(0, 979));
        EXPECT_FALSE(screen_contains(video(), "Tekst fil for stor"));
    }
}

// Lifts a fault test's heap limit at the end.
struct heap_limit {
    // A destructor lifts the limit even when a failed ASSERT leaves the test early, so later tests
    // do not run short of lines. -1 stands for no limit.
    ~heap_limit() { set_line_heap_limit(-1); }
};

TEST(EditRun, APasteThatFindsTheHeapShortKeepsTheLinesPastedSoFar) {
    using namespace key;
    heap_limit lift;
    edit_session s;
    // All five lines are copied with the cursor on e. Two of them can be pasted before the heap
    // runs short, so a and b stand above e, and the text grows from 5 to 7 lines.
    auto text = make_text({"a", "b", "c", "d", "e"});
    s.screen.backend.key(f3).keys({down, down, down, down}).key(f4);
    // The limit is set from inside the script, after F4, because copying and building the text
    // must not be affected by it. The capture shows the message and Enter answers it.
    s.screen.backend.call([] { set_line_heap_limit(2); }).key(f6).capture().key(enter);
    // The limit is lifted before X is typed. X then shows that the cursor is on the first pasted
    // line and that the run goes on after the failure.
    s.screen.backend.call([] { set_line_heap_limit(-1); }).type("X");
    s.run(*text, {});
    ASSERT_EQ(s.shots().size(), 1u);
    EXPECT_TRUE(screen_contains(s.shots()[0], "Tekst fil for stor"));
    EXPECT_EQ(lines_of(*text), (std::vector<std::string>{"a", "b", "c", "d", "Xa", "b", "e"}));
    EXPECT_EQ(text->last, 6);
}

// The printer is a plain function with no object to record into, so it leaves its traces here. The
// address is kept because the text being edited must itself reach the printer, not a copy.
const line_text* g_printed = nullptr;
int g_prints = 0;
void fake_printer(window* w, const line_text& text) {
    EXPECT_EQ(wn_width(w), 70);
    EXPECT_EQ(wn_height(w), 16);
    g_printed = &text;
    ++g_prints;
}

TEST(EditRun, F7AsksAndPrintsThroughThePrinterWhenOneIsSet) {
    struct case_t {
        const char* name;
        bool printer;
        const char* answer;
        int prints;
    } const cases[] = {
        {"yes", true, "j", 1}, {"no", true, "n", 0}, {"no printer yet", false, "j", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter is global and has to start from zero in each case.
        g_prints = 0;
        set_text_printer(c.printer ? fake_printer : nullptr);
        edit_session s;
        auto text = make_text({"a"});
        s.screen.backend.key(key::f7).capture().type(c.answer);
        s.run(*text, {});
        // The printer is taken out before the first ASSERT, which could leave the test and let
        // fake_printer stay set for the tests that follow.
        set_text_printer(nullptr);
        ASSERT_EQ(s.shots().size(), 1u);
        EXPECT_TRUE(screen_contains(s.shots()[0], "Udprintes fra editor (J/N)"));
        EXPECT_EQ(g_prints, c.prints);
        if (c.prints) {
            EXPECT_EQ(g_printed, text.get());
        }
        EXPECT_EQ(wn_open_count(), 1);
    }
}

// Random key sequences on random texts: whatever the keys, the text keeps its shape (lines 0 to
// last have blocks of at most 160 characters followed by NULs, no block behind last) and the
// view stays valid.
TEST(EditRun, RandomKeysKeepTheTextAndTheViewValid) {
    using namespace key;
    // F10 is not in the list, as it would end the run before the script is used up. The last entry
    // is a byte above 0x7F, a letter of the code page.
    const uint16_t keys[] = {enter,
                             ctrl_y,
                             del,
                             home,
                             end,
                             up,
                             down,
                             pgup,
                             pgdn,
                             left,
                             right,
                             f3,
                             f4,
                             f5,
                             f6,
                             esc,
                             tab,
                             ins,
                             backspace,
                             uint16_t('x'),
                             uint16_t(' '),
                             uint16_t(0x91)};
    // With a fixed seed the sequence is the same each time, so a failure can be repeated from the
    // run number in the trace.
    std::mt19937 random(20261221);
    for (int run = 0; run < 60; ++run) {
        SCOPED_TRACE(run);
        std::vector<std::string> lines;
        int count = static_cast<int>(random() % 60);
        // Lengths go from 0 to 160, so both empty and completely full lines occur. A count of 0
        // starts from a text without lines.
        for (int k = 0; k < count; ++k)
            lines.push_back(std::string(random() % 161, static_cast<char>('a' + k % 26)));
        auto text = make_text(lines);
        edit_session s;
        std::vector<step> script_keys;
        // Each of the 200 picks is pressed 1, 11, 21 or 31 times, so a script has at most 6200
        // keys.
        for (int k = 0; k < 200; ++k) {
            uint16_t word = keys[random() % std::size(keys)];
            // Runs of the same key reach the edges: long lines, blocks, the window's end.
            for (int n = static_cast<int>(random() % 4) * 10 + 1; n > 0; --n)
                script_keys.push_back(step(word));
        }
        s.run(*text, script_keys);
        // Even a text that started without lines has one after editing, so last cannot be -1 here.
        ASSERT_GE(text->last, 0);
        ASSERT_LT(text->last, k_max_lines);
        // Goes through the whole table and not just up to last, so that a block left behind by a
        // removed line is found.
        for (int k = 0; k < k_max_lines; ++k) {
            if (k > text->last) {
                ASSERT_EQ(text->lines[k], nullptr) << k;
                continue;
            }
            ASSERT_NE(text->lines[k], nullptr) << k;
            const line_block& block = *text->lines[k];
            // strnlen stops at the first NUL, so the loop below is what finds old characters left
            // behind it.
            size_t length = strnlen(block.data(), block.size());
            ASSERT_LE(length, static_cast<size_t>(k_text_line_width)) << k;
            for (size_t i = length; i < block.size(); ++i)
                ASSERT_EQ(block[i], '\0') << k << " at " << i;
        }
        EXPECT_EQ(text->shift % 15, 0);
        EXPECT_GE(text->row, 0);
        EXPECT_LT(text->row, k_height);
        // The cursor must stand on a line that exists: top_line is the first line shown and row
        // counts down from it.
        EXPECT_LE(text->top_line + text->row, text->last);
    }
}

TEST(EditRun, StartsFromTheViewTheTextBringsMadeValid) {
    const struct {
        const char* name;
        int top_line, row, shift;
        int line_typed_at;
        int shift_after;
    } cases[] = {
        {"the pane's scrolled view", 10, 0, 0, 10, 0},
        {"a viewer's sideways scroll falls to a multiple of 15", 10, 2, 17, 12, 15},
        {"a view past the text's end comes back to its last line", 40, 5, 0, 29, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        edit_session s;
        auto text = make_text(numbered(0, 29));
        text->top_line = c.top_line;
        text->row = c.row;
        text->shift = c.shift;
        s.run(*text, {"X"});
        EXPECT_EQ(text->shift, c.shift_after);
        // Only the line is checked, not the column. Text typed in a shifted view may stand behind
        // blanks that were added up to the cursor.
        std::string typed = lines_of(*text)[c.line_typed_at];
        EXPECT_NE(typed.find('X'), std::string::npos) << typed;
    }
}

}  // namespace

}  // namespace marlune
