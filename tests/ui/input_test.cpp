#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/keys.h"
#include "tests/ui_support/bare_screen.h"
#include "ui/input.h"

namespace marlune {

namespace {

constexpr uint16_t k_marker = 0x1E61;  // 'a': typed after a click that gives nothing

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

// The clock and the status sign are two subscriptions: ending one leaves the other running.
TEST_F(Clock, StoppingTheClockUnderAStatusBoxKeepsTheSignAndTheClockStopped) {
    bare_screen bare(false, 0, at(9, 0, 10));
    clock_start(1, 73, 0x30);
    status_box();
    clock_stop();
    std::string signs;
    for (int i = 0; i < 4; ++i) {
        bare.backend.advance_ticks(1);
        run(bare);
        signs += video().utf8(12, 43, 1);
    }
    EXPECT_EQ(signs, "/─\\│");
    status_box();
    const std::string stopped = shown();
    bare.backend.advance_ms(3000);
    run(bare);
    EXPECT_EQ(shown(), stopped);
}

}  // namespace

}  // namespace marlune
