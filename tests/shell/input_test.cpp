#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bare.h"
#include "screen/keys.h"
#include "shell/input.h"

namespace {

constexpr uint16_t k_marker = 0x1E61;  // 'a': typed after a click that gives nothing

struct click_case {
    const char* name;
    int row, col;
    int pane;
    uint16_t expect;
    void (*setup)() = nullptr;
};

TEST(WaitKey, ClicksBecomeKeyWords) {
    const click_case cases[] = {
        {"key bar F1", 24, 1, 0, key::f1},
        {"key bar F1 right end", 24, 6, 0, key::f1},
        {"key bar gap", 24, 7, 0, k_marker},
        {"key bar F2", 24, 9, 0, key::f2},
        {"key bar F5", 24, 35, 0, key::f5},
        {"key bar F9", 24, 70, 0, key::f9},
        {"key bar before F10", 24, 73, 0, k_marker},
        {"key bar F10", 24, 74, 0, key::f10},
        {"site list from the harbour pane", 5, 50, 0, key::f9},
        {"site list from the description", 5, 50, 2, key::f8},
        {"site list line", 5, 50, 1, 1},
        {"site list last line", 16, 78, 1, 12},
        {"site list zoomed", 5, 50, 1, key::f2, [] { loop.site_zoom = true; }},
        {"harbour list from the site pane", 4, 10, 1, key::f8},
        {"harbour list from the description", 4, 10, 2, key::f9},
        {"harbour list line", 4, 10, 0, 0},
        {"harbour list zoomed", 4, 10, 0, key::f2, [] { loop.harbour_zoom = true; }},
        {"between the lists", 5, 39, 0, k_marker},
        {"description in focus", 20, 10, 2, key::f2},
        {"description from the harbour pane", 20, 10, 0, key::f8},
        {"description from the site pane", 20, 10, 1, key::f9},
        {"harbour top border", 3, 10, 0, key::up},
        {"harbour bottom border", 17, 10, 0, key::down},
        {"site top border", 3, 50, 1, key::up},
        {"site border not in focus", 3, 50, 0, k_marker},
        {"description top border", 18, 10, 2, key::up},
        {"description bottom border", 23, 10, 2, key::down},
        {"full view", 10, 10, 2, key::f2, [] { loop.desc_full = true; }},
        {"full view top border", 3, 10, 2, key::up, [] { loop.desc_full = true; }},
        {"clicks disabled", 5, 10, 0, k_marker, [] { loop.clicks_enabled = 0; }},
        {"clicks disabled, key bar", 24, 1, 0, key::f1, [] { loop.clicks_enabled = 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bare_screen bare(true);
        loop.active_pane = c.pane;
        if (c.setup) c.setup();
        bare.backend.click(c.row, c.col).key(k_marker);
        EXPECT_EQ(wait_key(), c.expect);
    }
}

TEST(WaitKey, OnFiftyLinesTheKeyBarAndDescriptionMoveDown) {
    bare_screen bare(true, 25);
    bare.backend.click(49, 9).click(24, 9);
    EXPECT_EQ(wait_key(), key::f2);
    loop.active_pane = 2;
    bare.backend.click(48, 10);
    EXPECT_EQ(wait_key(), key::f2);  // row 24 was inside the description pane
    EXPECT_EQ(wait_key(), key::down);
}

TEST(WaitKey, DoubleClickOnTheSameLineOpensIt) {
    bare_screen bare(true);
    bare.backend.click(6, 10).click(6, 10).click(7, 10).click(6, 10).click(6, 10);
    std::vector<int> got;
    for (int i = 0; i < 5; ++i)
        got.push_back(wait_key());
    EXPECT_EQ(got, (std::vector<int>{2, key::f2, 3, 2, key::f2}));
    // The site list keeps its own mark.
    loop.active_pane = 1;
    bare.backend.click(6, 50).click(6, 50);
    EXPECT_EQ(wait_key(), 2);
    EXPECT_EQ(wait_key(), key::f2);
}

// The press gives Down at once; each tick the button stays down after the
// pause gives one more, so a hold of n ticks gives n. A quick click gives one.
TEST(WaitKey, HoldingTheButtonOnABorderRepeatsOncePerTick) {
    struct hold_case {
        int ticks_held;
        size_t downs;
    };
    const hold_case cases[] = {{0, 1}, {1, 1}, {2, 2}, {4, 4}, {20, 20}};
    for (const hold_case& c : cases) {
        SCOPED_TRACE("held " + std::to_string(c.ticks_held) + " ticks");
        bare_screen bare(true);
        bare.backend.press(17, 10);
        for (int i = 0; i < c.ticks_held; ++i)
            bare.backend.advance_ticks(1);
        bare.backend.release_ahead().key(k_marker);  // let go while the program repeats
        std::vector<int> got;
        for (uint16_t k = 0; (k = wait_key()) != k_marker;)
            got.push_back(k);
        EXPECT_EQ(got, std::vector<int>(c.downs, key::down));
    }
}

TEST(WaitKey, WithoutAMouseClicksDoNothing) {
    bare_screen bare(false);
    bare.backend.click(24, 1).click(5, 10).key(key::f3).type("ø");
    EXPECT_EQ(wait_key(), key::f3);
    EXPECT_EQ(wait_key(), 0x009B);
}

struct choice_case {
    const char* name;
    int row, col;
    uint16_t expect;
};

// A menu whose entries stand on rows 6 to 10 between columns 20 and 40, entry 2 highlighted.
TEST(WaitChoice, ClicksInsideOnAndBelowTheRegion) {
    const choice_case cases[] = {
        {"first entry", 6, 30, 1},        {"highlighted entry", 8, 30, key::enter},
        {"last entry", 10, 39, 5},        {"top row", 5, 30, key::up},
        {"row below", 11, 21, key::down}, {"on the left edge", 7, 20, k_marker},
        {"outside", 15, 30, k_marker},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bare_screen bare(true);
        bare.backend.click(c.row, c.col).key(k_marker);
        EXPECT_EQ(wait_choice(5, 10, 20, 2, 40), c.expect);
    }
}

class Clock : public testing::Test {
  protected:
    static headless_backend::options at(int h, int m, int s) {
        headless_backend::options o;
        o.start_ms = ((h * 60ull + m) * 60 + s) * 1000;
        return o;
    }
    void TearDown() override { clock_stop(); }
    static std::string shown() { return video().text(1, 73, 5); }
    // Lets the timer run: one poll per event of the script.
    static void run(bare_screen& bare) {
        while (!bare.backend.script_done())
            key_waiting();
    }
};

TEST_F(Clock, ShowsTheTimeAndBlinksTheSeparator) {
    bare_screen bare(false, 0, at(13, 7, 30));
    clock_start(1, 73, 0x30);
    EXPECT_EQ(shown(), "13 07");
    EXPECT_EQ(video().at(1, 73).attr, 0x30);
    std::string seen;
    for (int second = 0; second < 4; ++second) {
        bare.backend.advance_ms(1000);
        run(bare);
        seen += shown() + "|";
    }
    EXPECT_EQ(seen, "13.07|13 07|13.07|13 07|");
    EXPECT_EQ(video().at(1, 75).attr, 0x30);
}

TEST_F(Clock, OnlyChangedDigitsAreRewritten) {
    bare_screen bare(false, 0, at(13, 7, 50));
    clock_start(1, 73, 0x30);
    video_put(1, 73, 'x', 0x30);  // a mark on the hour digits
    bare.backend.advance_ms(1000);
    run(bare);
    EXPECT_EQ(shown(), "x3.07");
    bare.backend.advance_ms(15000);
    run(bare);
    EXPECT_EQ(shown().substr(3), "08");
    EXPECT_EQ(shown().substr(0, 2), "x3");  // the hour did not change, so it was not written
}

TEST_F(Clock, UpdatesRightAfterMidnight) {
    bare_screen bare(false, 0, at(23, 59, 59));
    clock_start(1, 73, 0x30);
    EXPECT_EQ(shown(), "23 59");
    bare.backend.advance_ms(500);
    run(bare);
    bare.backend.advance_ms(800);  // past midnight, less than a second after the last update
    run(bare);
    EXPECT_EQ(shown(), "00.00");
}

TEST_F(Clock, KeepsTurningUnderAStatusBox) {
    bare_screen bare(false, 0, at(9, 0, 10));
    clock_start(1, 73, 0x30);
    status_box();
    bare.backend.advance_ms(1100);
    run(bare);
    EXPECT_EQ(shown(), "09.00");
    EXPECT_NE(video().utf8(12, 43, 1), "│");
    status_box();
}

}  // namespace
