/*
 * Queues mouse clicks and keys on a headless backend and checks the key word or list line that
 * wait_key returns for them. The answer depends on where the click falls and on the shared loop()
 * state: which pane is active, what is zoomed and whether clicks are enabled. That state is
 * therefore reset for every screen built, and a test sets the pane before it calls wait_key.
 * Clicks that should give nothing are followed by a marker key, so the wait still ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen/keys.h"
#include "shell/screen_clicks.h"
#include "tests/ui_support/bare_screen.h"
#include "ui/input.h"
#include "ui/views/main_state.h"

namespace marlune {

namespace {

constexpr uint16_t k_marker = 0x1E61;  // 'a': typed after a click that gives nothing

// The bare screen with the main screen's click map and a fresh command-loop state.
struct main_screen_input : bare_screen {
    // loop() outlives this object, so a fresh loop_state keeps the pane, the zoom flags and the
    // double-click marks of an earlier case out of this one.
    explicit main_screen_input(bool mouse = true, int extra_rows = 0)
        : bare_screen(mouse, extra_rows) {
        loop() = loop_state{};
        set_screen_click_map(main_screen_click);
    }
    // Takes the map out again so that later tests in the process don't inherit it.
    ~main_screen_input() { set_screen_click_map(nullptr); }
};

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
        {"site list zoomed", 5, 50, 1, key::f2, [] { loop().site_zoom = true; }},
        {"harbour list from the site pane", 4, 10, 1, key::f8},
        {"harbour list from the description", 4, 10, 2, key::f9},
        {"harbour list line", 4, 10, 0, 0},
        {"harbour list zoomed", 4, 10, 0, key::f2, [] { loop().harbour_zoom = true; }},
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
        {"full view", 10, 10, 2, key::f2, [] { loop().desc_full = true; }},
        {"full view top border", 3, 10, 2, key::up, [] { loop().desc_full = true; }},
        {"clicks disabled", 5, 10, 0, k_marker, [] { loop().clicks_enabled = 0; }},
        {"clicks disabled, key bar", 24, 1, 0, key::f1, [] { loop().clicks_enabled = 0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        main_screen_input bare(true);
        loop().active_pane = static_cast<pane_id>(c.pane);
        if (c.setup) c.setup();
        bare.backend.click(c.row, c.col).key(k_marker);
        EXPECT_EQ(wait_key(), c.expect);
    }
}

// 25 extra rows put the key bar on row 24 + 25 = 49 and the description's bottom border on 23 + 25
// = 48. The click on row 24 is queued before the pane changes, yet gives F2 and not F8: a click is
// judged when it is read.
TEST(WaitKey, OnFiftyLinesTheKeyBarAndDescriptionMoveDown) {
    main_screen_input bare(true, 25);
    bare.backend.click(49, 9).click(24, 9);
    EXPECT_EQ(wait_key(), key::f2);
    loop().active_pane = pane_id::description;
    bare.backend.click(48, 10);
    EXPECT_EQ(wait_key(), key::f2);  // row 24 was inside the description pane
    EXPECT_EQ(wait_key(), key::down);
}

TEST(WaitKey, DoubleClickOnTheSameLineOpensIt) {
    main_screen_input bare(true);
    bare.backend.click(6, 10).click(6, 10).click(7, 10).click(6, 10).click(6, 10);
    std::vector<int> got;
    for (int i = 0; i < 5; ++i)
        got.push_back(wait_key());
    EXPECT_EQ(got, (std::vector<int>{2, key::f2, 3, 2, key::f2}));
    // The site list keeps its own mark.
    loop().active_pane = pane_id::site;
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
        main_screen_input bare(true);
        bare.backend.press(17, 10);
        for (int i = 0; i < c.ticks_held; ++i)
            bare.backend.advance_ticks(1);
        bare.backend.release_ahead().key(k_marker);  // let go while the program repeats
        std::vector<int> got;
        // The marker was queued after the release, so reading it means that the repeats have
        // ended.
        for (uint16_t k = 0; (k = wait_key()) != k_marker;)
            got.push_back(k);
        EXPECT_EQ(got, std::vector<int>(c.downs, key::down));
    }
}

// 0x009B is ø in code page 865 with a zero high byte.
TEST(WaitKey, WithoutAMouseClicksDoNothing) {
    main_screen_input bare(false);
    bare.backend.click(24, 1).click(5, 10).key(key::f3).type("ø");
    EXPECT_EQ(wait_key(), key::f3);
    EXPECT_EQ(wait_key(), 0x009B);
}

}  // namespace

}  // namespace marlune
