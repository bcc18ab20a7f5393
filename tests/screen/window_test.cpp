#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/video.h"
#include "screen/window.h"

namespace marlune {

namespace {

class Toolkit : public testing::Test {
  protected:
    // Leftover windows go first, because wn_screen_size refuses with -1 while a window is open.
    void SetUp() override {
        while (wn_open_count() > 0)
            wn_close(wn_top());
        ASSERT_EQ(wn_screen_size(25, 80), 0);
        // The letters run diagonally: cell (0, 0) is 'a' and cell (3, 11) is 'o'. With a period of
        // 26 and 25 rows no two rows are alike, so text put back on the wrong row is noticed.
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < 80; ++c)
                video_put(r, c, static_cast<uint8_t>('a' + (r + c) % 26), 0x07);
    }
    void TearDown() override {
        while (wn_open_count() > 0)
            wn_close(wn_top());
    }
    std::string row(int r, int c, int len) { return video().text(r, c, len); }
    static char before_char(int r, int c) { return static_cast<char>('a' + (r + c) % 26); }
};

TEST_F(Toolkit, BorderTitleAndTextInTheirAttributes) {
    // The size counts the interior, 8 columns by 2 rows. The border adds one cell on each side, so
    // the window covers rows 2 to 5 and columns 10 to 19, and its cell (0, 0) is screen cell (3,
    // 11).
    window* w = wn_open(0, 2, 10, 8, 2, 0x1F, 0x13, 0, 0, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(row(2, 10, 10), "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB");
    EXPECT_EQ(row(3, 10, 10), "\xBA        \xBA");
    EXPECT_EQ(row(5, 10, 10), "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC");
    EXPECT_EQ(video().at(2, 10).attr, 0x13);
    EXPECT_EQ(video().at(3, 11).attr, 0x1F);

    wn_title(w, " Ab ");  // centred in the 10 columns of the top border
    EXPECT_EQ(row(2, 10, 10), "\xC9\xCD\xCD Ab \xCD\xCD\xBB");
    // Four characters in ten columns start at 10 + (10 - 4) / 2 = 13. Without an attribute of its
    // own the title takes that of the border.
    EXPECT_EQ(video().at(2, 13).attr, 0x13);
    wn_titlea(w, " much too wide ", 0x4F);  // wider than the window: nothing
    EXPECT_EQ(row(2, 10, 10), "\xC9\xCD\xCD Ab \xCD\xCD\xBB");

    wn_puts(w, 0, 5, "xyzuvw");  // cut at the right edge, no wrap
    EXPECT_EQ(row(3, 11, 8), "     xyz");
    EXPECT_EQ(row(4, 11, 8), "        ");
    EXPECT_EQ(video().at(3, 19).ch, 0xBA);
    wn_putsa(w, 1, 0, "q", 0x4F);
    EXPECT_EQ(video().at(4, 11).attr, 0x4F);

    wn_dborder(w, k_single_border);
    EXPECT_EQ(video().at(2, 10).ch, 0xDA);
    EXPECT_EQ(video().at(5, 19).ch, 0xD9);
}

TEST_F(Toolkit, NestedWindowsRestoreWhatLayBeneathAndTheCursor) {
    std::string before[25];
    for (int r = 0; r < 25; ++r)
        before[r] = row(r, 0, 80);
    video_set_cursor(7, 7);
    window* outer = wn_open(0, 1, 1, 30, 10, 0x1F, 0x1F, 1, 0, 0x70);
    // The interior starts at (2, 2), so position (2, 3) in the window is (4, 5) on the screen.
    wn_locate(outer, 2, 3);
    wn_fixcsr(outer);
    EXPECT_EQ(video().cursor_row, 4);
    EXPECT_EQ(video().cursor_col, 5);
    std::string with_outer[25];
    for (int r = 0; r < 25; ++r)
        with_outer[r] = row(r, 0, 80);
    // The border box covers rows 5 to 9 and columns 20 to 51. Its shadow falls on column 52 at the
    // right and on row 10 below, where it starts two columns in, at 22.
    window* inner = wn_open(0, 5, 20, 30, 3, 0x4F, 0x4F, 1, 0, 0x70);
    // The shadow keeps the characters beneath and takes the shadow attribute.
    EXPECT_EQ(video().at(6, 52).ch, static_cast<uint8_t>(with_outer[6][52]));
    EXPECT_EQ(video().at(6, 52).attr, 0x70);
    EXPECT_EQ(video().at(10, 22).attr, 0x70);
    EXPECT_EQ(video().at(10, 21).attr, 0x1F);  // left of the shadow: the outer window
    wn_close(inner);
    for (int r = 0; r < 25; ++r)
        EXPECT_EQ(row(r, 0, 80), with_outer[r]) << "row " << r;
    wn_close(outer);
    for (int r = 0; r < 25; ++r)
        EXPECT_EQ(row(r, 0, 80), before[r]) << "row " << r;
    EXPECT_EQ(video().cursor_row, 7);
    EXPECT_EQ(video().cursor_col, 7);
    EXPECT_EQ(wn_open_count(), 0);
}

TEST_F(Toolkit, NoBorderRowsAndPrintf) {
    window* bar = wn_open(1000, 24, 0, 80, 1, 0x30, 0x30, 0, 0, 0);
    wn_puts(bar, 0, 0, "1Hj");
    EXPECT_EQ(row(24, 0, 4), "1Hj ");
    EXPECT_EQ(video().at(23, 0).ch, static_cast<uint8_t>(before_char(23, 0)));

    window* w = wn_open(1000, 2, 2, 5, 4, 0x07, 0x07, 0, 0, 0);
    for (int r = 0; r < 4; ++r)
        wn_putc(w, r, 0, static_cast<char>('0' + r));
    // Row 1 becomes blank, the rows below move down and the last one, '3', is lost. Deleting row 0
    // then moves the rest up and leaves a blank row at the bottom.
    wn_insrow(w, 1);
    EXPECT_EQ(row(2, 2, 1) + row(3, 2, 1) + row(4, 2, 1) + row(5, 2, 1), "0 12");
    wn_delrow(w, 0);
    EXPECT_EQ(row(2, 2, 1) + row(3, 2, 1) + row(4, 2, 1) + row(5, 2, 1), " 12 ");
    wn_clr(w);
    // The six characters of "42-xyz" are cut at five columns, and the newline goes on at column 0
    // of the next row.
    wn_printf(w, "%d-%s\nab", 42, "xyz");
    EXPECT_EQ(row(2, 2, 5), "42-xy");
    EXPECT_EQ(row(3, 2, 5), "ab   ");
    EXPECT_EQ(wn_screen_size(50, 80), -1);  // refused while windows are open
}

// Closing a window that is not the newest would put back cells that the newer one saved.
TEST_F(Toolkit, OnlyTheNewestWindowCloses) {
    std::string before[25];
    for (int r = 0; r < 25; ++r)
        before[r] = row(r, 0, 80);
    window* lower = wn_open(0, 2, 2, 20, 5, 0x1F, 0x1F, 0, 0, 0);
    window* upper = wn_open(0, 4, 10, 20, 5, 0x4F, 0x4F, 1, 0, 0x70);
    // Row 5 crosses both windows, so a refused close that still restored cells would change it.
    const std::string with_both = row(5, 0, 80);
    EXPECT_FALSE(wn_close(lower));
    EXPECT_EQ(wn_open_count(), 2);
    EXPECT_EQ(row(5, 0, 80), with_both);
    EXPECT_TRUE(wn_close(upper));
    EXPECT_TRUE(wn_close(lower));
    EXPECT_FALSE(wn_close(lower));  // no longer open
    EXPECT_FALSE(wn_close(nullptr));
    for (int r = 0; r < 25; ++r)
        EXPECT_EQ(row(r, 0, 80), before[r]) << "row " << r;
}

TEST_F(Toolkit, AWindowScopeClosesOnEveryWayOut) {
    const std::string before = row(3, 0, 80);
    auto returns_early = [](bool early) {
        window_scope w(wn_open(0, 2, 2, 20, 5, 0x1F, 0x1F, 0, 0, 0));
        if (early) return 1;
        // Locals are destroyed in reverse order, so inner closes before w, as the stack demands.
        window_scope inner(wn_open(0, 3, 3, 5, 1, 0x1F, 0x1F, 0, 0, 0));
        return 2;
    };
    EXPECT_EQ(returns_early(true), 1);
    EXPECT_EQ(wn_open_count(), 0);
    EXPECT_EQ(returns_early(false), 2);
    EXPECT_EQ(wn_open_count(), 0);
    struct unwinding {};
    try {
        window_scope w(wn_open(0, 2, 2, 20, 5, 0x1F, 0x1F, 0, 0, 0));
        window_scope inner(wn_open(0, 3, 3, 5, 1, 0x1F, 0x1F, 0, 0, 0));
        throw unwinding{};
    } catch (const unwinding&) {
    }
    EXPECT_EQ(wn_open_count(), 0);
    EXPECT_EQ(row(3, 0, 80), before);
    window_scope early(wn_open(0, 2, 2, 20, 5, 0x1F, 0x1F, 0, 0, 0));
    early.close();
    EXPECT_EQ(wn_open_count(), 0);
}

}  // namespace

namespace {

// A cell's glyph (a character outside the code page) goes where the cell goes: under a shadow it
// stays and only darkens, a closed window gives it back, a scrolled row takes it along; plain
// output over it clears it, and the screen's text reads it.
TEST_F(Toolkit, GlyphsSurviveShadowsClosingAndScrolling) {
    window* base = wn_open(1000, 0, 0, 80, 25, 0x07, 0x07, 0, 0, 0);
    wn_putga(base, 5, 20, 0x2847, '.', 0x1F);
    wn_putga(base, 9, 3, 0x2801, '.', 0x1F);
    EXPECT_EQ(video().utf8(5, 20, 1), "\xE2\xA1\x87");
    EXPECT_EQ(row(5, 20, 1), ".");

    // A shadowed window whose shadow falls on (5, 20): right of it, two columns wide.
    window* over = wn_open(0, 2, 10, 7, 2, 0x4F, 0x4F, 1, 0, 0x08);
    EXPECT_EQ(video().at(5, 20).glyph, 0x2847);
    EXPECT_EQ(video().at(5, 20).attr, 0x08);
    wn_close(over);
    EXPECT_EQ(video().at(5, 20).glyph, 0x2847);
    EXPECT_EQ(video().at(5, 20).attr, 0x1F);

    wn_delrow(base, 0);  // rows move up by one
    EXPECT_EQ(video().at(8, 3).glyph, 0x2801);
    EXPECT_EQ(video().at(4, 20).glyph, 0x2847);
    wn_putc(base, 4, 20, 'x');
    EXPECT_EQ(video().at(4, 20).glyph, 0);
    EXPECT_EQ(video().utf8(4, 20, 1), "x");
    wn_close(base);
}

std::vector<window*> g_redrawn;

// A change of the rows with windows open: each window goes where its follow puts it, shows what
// it showed (a grown one blank, for its owner), and saves what lies beneath it at its new place.
TEST_F(Toolkit, TheRowsChangeUnderOpenWindowsThatFollowThem) {
    window* ground = wn_open(1000, 0, 0, 80, 24, 0x07, 0x07, 0, 0, 0);
    wn_puts(ground, 3, 0, "ground");
    window* bar = wn_open(1000, 24, 0, 80, 1, 0x30, 0x30, 0, 0, 0);
    wn_puts(bar, 0, 0, "bar");
    window* pane = wn_open(0, 10, 0, 20, 3, 0x1F, 0x1F, 0, 0, 0);
    wn_puts(pane, 0, 0, "pane");
    window* middle = wn_open(0, 11, 5, 10, 1, 0x4F, 0x4F, 1, 0, 0x08);
    wn_puts(middle, 0, 0, "mid");
    wn_set_follow(ground, wn_follow::stays);
    wn_set_follow(bar, wn_follow::bottom);
    wn_set_follow(pane, wn_follow::grows);
    EXPECT_FALSE(wn_can_follow(0));
    EXPECT_TRUE(wn_can_follow(4));
    wn_set_follow(middle, wn_follow::middle);
    ASSERT_TRUE(wn_can_follow(0));
    video_set_cursor(12, 6);
    g_redrawn.clear();
    wn_screen_rows(40, 25, [](window* w) { g_redrawn.push_back(w); });

    EXPECT_EQ(video().rows, 40);
    EXPECT_EQ(g_redrawn, std::vector<window*>{pane});
    EXPECT_EQ(row(3, 0, 6), "ground");
    EXPECT_EQ(row(39, 0, 3), "bar");
    EXPECT_EQ(row(24, 50, 3), "   ");
    // The grown pane: its border 15 rows lower, blank inside.
    EXPECT_EQ(wn_height(pane), 18);
    EXPECT_EQ(video().at(29, 0).ch, 0xC8);
    EXPECT_EQ(row(11, 1, 4), "    ");
    // The middle window 7 rows lower, its shadow on the pane beneath; the cursor in it with it.
    EXPECT_EQ(row(19, 6, 3), "mid");
    EXPECT_EQ(video().at(19, 6).attr, 0x4F);
    EXPECT_EQ(video().at(21, 9).attr, 0x08);
    EXPECT_EQ(video().cursor_row, 19);
    EXPECT_EQ(video().cursor_col, 6);
    EXPECT_TRUE(wn_close(middle));
    EXPECT_EQ(row(19, 6, 3), "   ");
    EXPECT_EQ(video().at(21, 9).attr, 0x1F);
    EXPECT_EQ(video().at(18, 5).attr, 0x1F);

    // Back to 25 rows: the pane shrinks again and the bar goes back to the last row.
    wn_screen_rows(25, 25, nullptr);
    EXPECT_EQ(wn_height(pane), 3);
    EXPECT_EQ(row(24, 0, 3), "bar");
    EXPECT_EQ(video().at(14, 0).ch, 0xC8);
}

}  // namespace

}  // namespace marlune
