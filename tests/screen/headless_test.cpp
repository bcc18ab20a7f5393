#include "screen/headless.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "screen/bios.h"
#include "screen/video.h"

namespace marlune {

namespace {

// Looks at the input as the program does: 'p' polls (a key when one is waiting, else '-'),
// 'w' waits for a key, 'd' discards the waiting keys. The keys got, as characters.
std::string looks(const char* steps) {
    std::string got;
    for (const char* s = steps; *s; ++s) {
        if (*s == 'p')
            got += key_waiting() ? static_cast<char>(key_read()) : '-';
        else if (*s == 'w')
            got += static_cast<char>(key_read());
        else
            key_discard();
    }
    return got;
}

struct arrival_case {
    const char* name;
    std::function<void(headless_backend&)> script;
    const char* steps;
    const char* got;
};

TEST(Headless, KeysArriveWhenTheProgramWaitsTypedAheadOnesAtAnyLook) {
    const arrival_case cases[] = {
        {"a poll does not see the next key", [](auto& b) { b.type("a"); }, "pw", "-a"},
        {"a typed-ahead key is seen by a poll", [](auto& b) { b.typed_ahead("a"); }, "p", "a"},
        {"keys typed ahead come together", [](auto& b) { b.typed_ahead("ab").type("c"); }, "ppw",
         "abc"},
        {"a key typed ahead behind one that a wait takes comes with it",
         [](auto& b) { b.type("a").typed_ahead("b").type("c"); }, "wpp", "ab-"},
        {"a discard drops the typed-ahead keys, not the next one",
         [](auto& b) { b.typed_ahead("ab").type("c"); }, "dw", "c"},
        {"a poll lets time pass and stops at the next key",
         [](auto& b) { b.advance_ms(10).advance_ms(10).type("a"); }, "pppw", "---a"},
        {"a snapshot waits for a wait", [](auto& b) { b.capture().type("a"); }, "pw", "-a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        headless_backend backend;
        c.script(backend);
        screen_attach(&backend);
        EXPECT_EQ(looks(c.steps), c.got);
        screen_attach(nullptr);
    }
}

TEST(Headless, ASnapshotIsTakenAtTheWaitAndTimeAtThePolls) {
    headless_backend backend;
    backend.advance_ms(100).capture().type("a");
    screen_attach(&backend);
    EXPECT_EQ(looks("p"), "-");
    EXPECT_EQ(msec_clock(), 100u);
    EXPECT_TRUE(backend.captures().empty());
    EXPECT_EQ(looks("w"), "a");
    EXPECT_EQ(backend.captures().size(), 1u);
    screen_attach(nullptr);
}

// The button: a click's release comes with its press; a held button is let go at a wait, or by
// the next look when the release is marked ahead.
TEST(Headless, ClickAndHold) {
    int row = 0, col = 0;
    {
        SCOPED_TRACE("click");
        headless_backend backend;
        backend.click(3, 4);
        screen_attach(&backend);
        input_pump(55);
        EXPECT_TRUE(mouse_state(row, col));  // down once
        EXPECT_EQ(row, 3);
        EXPECT_EQ(col, 4);
        EXPECT_FALSE(mouse_state(row, col));
        screen_attach(nullptr);
    }
    {
        SCOPED_TRACE("hold");
        headless_backend backend;
        backend.press(3, 4).release();
        screen_attach(&backend);
        input_pump(55);
        EXPECT_TRUE(mouse_state(row, col));
        EXPECT_TRUE(mouse_state(row, col));  // polls do not let go
        input_pump(55);
        EXPECT_TRUE(mouse_state(row, col));
        EXPECT_FALSE(mouse_state(row, col));
        screen_attach(nullptr);
    }
    {
        SCOPED_TRACE("let go while the program polls");
        headless_backend backend;
        backend.press(3, 4).advance_ms(55).release_ahead();
        screen_attach(&backend);
        input_pump(55);
        EXPECT_EQ(msec_clock(), 0u);
        // The poll lets the time pass and sees the release: down once, then up.
        EXPECT_TRUE(mouse_state(row, col));
        EXPECT_EQ(msec_clock(), 55u);
        EXPECT_FALSE(mouse_state(row, col));
        screen_attach(nullptr);
    }
}

TEST(Headless, TheBellIsCountedAndDrawsNothing) {
    headless_backend backend;
    screen_attach(&backend);
    video_reset(25, 80);
    const virtual_screen before = video();
    ring_bell();
    ring_bell();
    EXPECT_EQ(backend.bells(), 2);
    EXPECT_EQ(video().cells, before.cells);
    EXPECT_EQ(video().cursor_col, before.cursor_col);
    screen_attach(nullptr);
    ring_bell();  // with no screen attached: nothing
    EXPECT_EQ(backend.bells(), 2);
}

// The timer: a look at the input after a tick or more has passed runs every subscribed handler
// once, in the order they subscribed; a look with no tick passed runs none; ending one
// subscription leaves the others; attaching a backend ends them all.
std::string g_ran;
void first_handler() {
    g_ran += '1';
}
void second_handler() {
    g_ran += '2';
}

TEST(Headless, TickHandlersRunAtALookAfterATickInTheOrderTheySubscribed) {
    headless_backend backend;
    backend.advance_ms(10).advance_ticks(1).advance_ticks(3).advance_ticks(1).type("a");
    screen_attach(&backend);
    g_ran.clear();
    tick_token first = tick_subscribe(first_handler);
    tick_token second = tick_subscribe(second_handler);
    EXPECT_TRUE(first && second);
    EXPECT_FALSE(tick_subscribe(nullptr));
    EXPECT_EQ(looks("p"), "-");
    EXPECT_EQ(g_ran, "") << "less than a tick has passed";
    EXPECT_EQ(looks("p"), "-");
    EXPECT_EQ(g_ran, "12");
    tick_unsubscribe(first);
    EXPECT_FALSE(first);
    EXPECT_EQ(looks("p"), "-");
    EXPECT_EQ(g_ran, "122") << "three ticks at one look run it once";
    screen_attach(&backend);
    EXPECT_EQ(looks("pw"), "-a");
    EXPECT_EQ(g_ran, "122") << "attaching ends every subscription";
    screen_attach(nullptr);
}

}  // namespace

}  // namespace marlune
