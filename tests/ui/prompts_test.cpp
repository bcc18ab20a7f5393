#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "screen/keys.h"
#include "tests/ui_support/bare_screen.h"
#include "ui/input.h"

namespace marlune {

namespace {

struct answer_case {
    const char* name;
    bool mouse;
    std::function<void(headless_backend&)> script;
    int answer;
};

// "Forlade program" is 15 characters: the window starts at column (71 - 15) / 2 = 28 and the J
// of " (J/N)" stands at row 12, column 28 + 15 + 4 = 47.
TEST(AskYesNo, AnswersByKeyAndByMouse) {
    const answer_case cases[] = {
        {"J", false, [](auto& b) { b.type("J"); }, 1},
        {"j", false, [](auto& b) { b.type("j"); }, 1},
        {"n", false, [](auto& b) { b.type("n"); }, 0},
        {"Esc", false, [](auto& b) { b.key(key::esc); }, 0},
        {"Enter", false, [](auto& b) { b.key(key::enter); }, 0},
        {"F1 without a mouse answers N", false, [](auto& b) { b.key(key::f1).type("j"); }, 0},
        {"space without a mouse answers N", false, [](auto& b) { b.type(" j"); }, 0},
        {"j with a mouse", true, [](auto& b) { b.type("j"); }, 1},
        {"F1 with a mouse is no answer", true, [](auto& b) { b.key(key::f1).type("j"); }, 1},
        {"Down with a mouse is no answer", true, [](auto& b) { b.key(key::down).type("J"); }, 1},
        {"space with a mouse is no answer", true, [](auto& b) { b.type(" J"); }, 1},
        {"Esc with a mouse", true, [](auto& b) { b.key(key::esc).type("J"); }, 0},
        {"click on J", true, [](auto& b) { b.click(12, 47); }, 1},
        {"click on N", true, [](auto& b) { b.click(12, 49); }, 0},
        {"click on the text", true, [](auto& b) { b.click(12, 32); }, 0},
        {"click outside the window", true, [](auto& b) { b.click(2, 2).type("j"); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bare_screen bare(c.mouse);
        c.script(bare.backend);
        EXPECT_EQ(ask_yes_no("Forlade program", " A D V A R S E L "), c.answer);
        EXPECT_EQ(wn_open_count(), 0);
    }
}

TEST(AskYesNo, WindowPlacement) {
    bare_screen bare(false);
    std::string row11, row12;
    bare.backend.call([&] {
        row11 = video().utf8(11, 28, 25);
        row12 = video().utf8(12, 28, 25);
        EXPECT_EQ(video().at(12, 29).attr, 0x4F);
        EXPECT_EQ(video().at(13, 53).attr, 0x07);  // shadow
    });
    bare.backend.type("n");
    ask_yes_no("Forlade program", " A D V A R S E L ");
    EXPECT_EQ(row11, "╔═══ A D V A R S E L ═══╗");
    EXPECT_EQ(row12, "║ Forlade program (J/N) ║");
}

TEST(ShowMessage, PlacedInTheMiddleAndEndedByAKeyOrAClickOnIt) {
    for (int extra : {0, 18, 25}) {
        SCOPED_TRACE(extra);
        bare_screen bare(true, extra);
        const int row = extra / 2 + 11;
        std::string top, text;
        bare.backend.call([&] {
            top = video().utf8(row, 29, 24);
            text = video().utf8(row + 1, 29, 24);
        });
        // A click beside the message does nothing; one on it ends the message.
        bare.backend.click(row + 1, 29).click(row + 1, 52).capture().click(row + 1, 40).capture();
        show_message("Ingen records fundet", " Tryk tast ");
        EXPECT_EQ(top, "╔═════ Tryk tast ══════╗");
        EXPECT_EQ(text, "║ Ingen records fundet ║");
        ASSERT_EQ(bare.backend.captures().size(), 1u);  // the last snapshot came after the end
        EXPECT_EQ(bare.backend.captures()[0].utf8(row + 1, 31, 20), "Ingen records fundet");
        EXPECT_EQ(wn_open_count(), 0);
        EXPECT_EQ(video().utf8(row + 1, 31, 20), std::string(20, ' '));
    }
}

TEST(ShowMessage, KeysTypedBeforeItAreDiscarded) {
    for (bool looked : {true, false}) {
        SCOPED_TRACE(looked ? "keys already read from the terminal" : "keys the terminal holds");
        bare_screen bare(false);
        bare.backend.typed_ahead("ab").key(key::enter);
        if (looked) input_pump(0);  // a and b wait in the queue, Enter is still to come
        show_message("Hej", " Tryk tast ");
        // a and b were dropped and Enter ended the message; had a ended it, b would wait now.
        EXPECT_FALSE(key_waiting());
        EXPECT_TRUE(bare.backend.script_done());
    }
}

// The sign at row 12, column 43 turns / ─ \ │ on every tick while the box is open.
TEST(StatusBox, SignTurnsStopsAndIsNotDrawnOverAMessage) {
    bare_screen bare(false);
    std::string before = video().text(11, 30, 20);
    status_box();
    EXPECT_TRUE(status_box_open());
    EXPECT_EQ(video().utf8(12, 34, 10), "Arbejder │");
    EXPECT_EQ(video().utf8(11, 32, 14), "╔══ STATUS ══╗");
    for (int i = 0; i < 6; ++i)
        bare.backend.advance_ticks(1);
    std::string signs;
    for (int i = 0; i < 6; ++i) {
        key_waiting();
        signs += video().utf8(12, 43, 1);
    }
    EXPECT_EQ(signs, "/─\\│/─");

    // A message while the box is open: ticks pass, the sign does not move over the message.
    bare.backend.advance_ticks(1).advance_ticks(1).capture().key(key::enter);
    show_message("Vent", " Tryk tast ");
    const virtual_screen& during = bare.backend.captures().at(0);
    EXPECT_EQ(during.utf8(12, 39, 4), "Vent");
    EXPECT_EQ(video().utf8(12, 43, 1), "─");  // as it was before the message
    bare.backend.advance_ticks(1);
    key_waiting();
    EXPECT_EQ(video().utf8(12, 43, 1), "\\");  // and turns on afterwards

    status_box();
    EXPECT_FALSE(status_box_open());
    EXPECT_EQ(video().text(11, 30, 20), before);
    bare.backend.advance_ticks(1);
    key_waiting();
    EXPECT_EQ(video().text(11, 30, 20), before);  // the sign has stopped
}

TEST(PollEscape, TakesAWaitingEsc) {
    bare_screen bare(false);
    EXPECT_FALSE(poll_escape());
    bare.backend.typed_ahead("a").typed_ahead(key::esc);
    EXPECT_FALSE(poll_escape());
    EXPECT_TRUE(poll_escape());
    EXPECT_FALSE(poll_escape());
    // An Esc the user has yet to press is not seen by a poll.
    bare.backend.key(key::esc);
    EXPECT_FALSE(poll_escape());
    EXPECT_EQ(key_read(), key::esc);
}

}  // namespace

}  // namespace marlune
