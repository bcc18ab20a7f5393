/*
 * Runs the position and distance fields through scripted key presses and compares the resulting
 * numbers, texts and screen pictures. The keys are queued on the session's backend before the
 * entry function is called, because the call itself reads them and returns when the field ends.
 * Positions are numbers of minutes: a latitude counts from the south pole with the equator at
 * 5400, a longitude counts eastwards, so west is 21600 less its minutes. Distances come back as
 * text in metres, whichever unit was typed.
 */
#include "edit/position_entry.h"

#include <gtest/gtest.h>

#include <string>

#include "edit/field_editor.h"
#include "screen/cp865.h"
#include "screen/keys.h"
#include "tests/ui_support/screen_fixture.h"

namespace marlune {

namespace {

// which is 0 for a latitude and 1 for a longitude. In FIELD_POSITION mode the start value also
// decides the hemisphere that the typed digits are applied to, unless F3 or F4 changes it.
struct position_case {
    const char* name;
    int which;
    double start;
    std::vector<uint16_t> keys_before;  // before the text is typed
    const char* typed;
    double expected;
};

// 55:30,5 is 55 * 60 + 30.5 = 3330.5 minutes: north gives 5400 + 3330.5 = 8730.5, and south after
// F3 gives 5400 - 3330.5 = 2069.5. The cap of 85 degrees gives 5400 + 5100 = 10500, and 1 degree
// west gives 21600 - 60 = 21540.
TEST(PositionEntry, TypedTextsGivePositionNumbers) {
    const position_case cases[] = {
        {"55:30,5 north", 0, 8700, {}, "55:30,5", 8730.5},
        {"55:0,0 north", 0, 8700, {}, "55:0,0", 8700},
        {"89 degrees capped at 85", 0, 8700, {}, "89:00,00", 10500},
        {"a letter first gives the equator", 0, 8700, {}, "x5:00,00", 5400},
        {"F3 makes it south", 0, 8700, {key::f3}, "55:30,5", 5400 - 3330.5},
        {"a southern start stays south", 0, 1800, {}, "60:00,00", 1800},
        {"12:15 east", 1, 735, {}, "12:15,00", 735},
        {"F4 makes it west", 1, 735, {key::f4}, "1:00,00", 21540},
        {"a longitude beyond 180 is capped", 1, 735, {}, "181:00,00", 10800},
        {"F3 does nothing in a longitude", 1, 735, {key::f3}, "12:15,00", 735},
    };
    for (const auto& c : cases) {
        screen_session session;
        for (uint16_t k : c.keys_before)
            session.backend.key(k);
        session.backend.type(c.typed).key(key::enter);
        window* w = wn_open(0, 5, 5, 40, 3, 0x1F, 0x1F, 0, 0, 0);
        double value = c.start;
        position_entry(w, 1, 9, 0x30, 0, value, c.which, FIELD_POSITION);
        EXPECT_DOUBLE_EQ(value, c.expected) << c.name;
        EXPECT_EQ(wn_open_count(), 1) << c.name << ": the temporary key bar is closed";
    }
}

TEST(PositionEntry, ShowsTheLetterAndATemporaryKeyBar) {
    screen_session session;
    // The capture is queued ahead of Esc, so the picture shows the field and its key bar while
    // they are still up.
    session.backend.capture().key(key::esc);
    window* w = wn_open(0, 5, 5, 40, 3, 0x1F, 0x1F, 0, 0, 0);
    double value = 8730.5;
    position_entry(w, 1, 9, 0x30, 0, value, 0, FIELD_POSITION);
    ASSERT_EQ(session.backend.captures().size(), 1u);
    const virtual_screen& s = session.backend.captures()[0];
    // The window's interior starts at screen row 6, column 6, so field position 1, 9 is row 7,
    // column 15. The letter stands two columns before the digits, at column 13.
    EXPECT_EQ(row_text(s, 7, 13, 11), "N 55:30,50 ");
    EXPECT_EQ(row_text(s, 24, 0, 23), "1Hjælp  2       3Lati  ");
    EXPECT_EQ(row_text(s, 24, 71, 9), " 10Slut  ");
    EXPECT_DOUBLE_EQ(value, 8730.5);
}

TEST(PositionEntry, OtherModesTakeNorthAndEastWithoutAKeyBar) {
    screen_session session;
    session.backend.type("10:00,00").capture().key(key::enter);
    window* w = wn_open(0, 5, 5, 40, 3, 0x1F, 0x1F, 0, 0, 0);
    double value = 1800;  // 60 S
    // In FIELD_PLAIN the southern start does not carry over: 10:00 is taken as north, 5400 + 600 =
    // 6000.
    position_entry(w, 1, 9, 0x30, 0, value, 0, FIELD_PLAIN);
    EXPECT_DOUBLE_EQ(value, 6000);
    EXPECT_FALSE(screen_contains(session.backend.captures()[0], "Lati"));
}

struct distance_case {
    const char* name;
    bool metres;
    const char* typed;
    const char* expected;
    const char* message;  // shown, or null
};

// A nautical mile is 1852 metres, so 1,50 becomes 2778, and the cap of 1080 miles is 1080 * 1852 =
// 2000160 metres. Negative input ends at the same cap, but without the message.
TEST(DistanceEntry, MilesBecomeMetresAndTheCapIsSaid) {
    const distance_case cases[] = {
        {"2 miles", false, "2", "3704", nullptr},
        {"decimal comma", false, "1,50", "2778", nullptr},
        {"decimal point", false, "0.5", "926", nullptr},
        {"1200 miles capped", false, "1200", "2000160", "Afstand kan højst være 1080.00 sømil"},
        {"metres unchanged", true, "1852", "1852", nullptr},
        {"2500000 metres capped", true, "2500000", "2000160",
         "Afstand kan højst være 2000160 meter"},
        {"negative without a message", true, "-5", "2000160", nullptr},
        {"negative miles", false, "-1", "2000160", nullptr},
        {"huge miles do not overflow", false, "9999999", "2000160",
         "Afstand kan højst være 1080.00 sømil"},
    };
    for (const auto& c : cases) {
        screen_session session;
        settings().distance_in_metres = c.metres ? 1 : 0;
        session.backend.type(c.typed).key(key::enter).capture().key(key::enter);
        window* w = wn_open(0, 5, 5, 40, 3, 0x1F, 0x1F, 0, 0, 0);
        // Eight bytes just hold the longest result, the seven digits of 2000160 and the
        // terminator.
        char text[8] = "1";
        distance_entry(w, 1, 9, 0, 7, 0x30, 0, ' ', text, FIELD_PLAIN);
        EXPECT_STREQ(text, c.expected) << c.name;
        // The capture is reached only while a message waits for its key.
        const auto& shots = session.backend.captures();
        if (c.message) {
            ASSERT_EQ(shots.size(), 1u) << c.name;
            EXPECT_TRUE(screen_contains(shots[0], c.message)) << c.name << "\n"
                                                              << screen_dump(shots[0]);
        } else {
            EXPECT_TRUE(shots.empty()) << c.name;
        }
    }
}

}  // namespace

}  // namespace marlune
