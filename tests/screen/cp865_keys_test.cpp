/*
 * Checks the conversions between the program's code page 865 bytes, key words and colour
 * attributes and what a terminal uses. Characters and curses codes are first converted one at a
 * time, then as sequences through key_decoder, which must remember an Esc or an open paste from
 * one input to the next. Text has two ways in: utf8_to_cp865 drops what it cannot convert, while
 * utf8_text_to_cp865 refuses the whole text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "screen/cp865.h"
#include "screen/keys.h"
#include "screen/terminal.h"

// Curses is included last: its macros must not reach the headers above.
#include <ncursesw/curses.h>

namespace marlune {

namespace {

struct byte_case {
    uint8_t byte;
    char32_t unicode;
};

TEST(Cp865, BytesAndCharactersBothWays) {
    const byte_case cases[] = {
        {0x41, U'A'},   {0x86, U'å'}, {0x8F, U'Å'}, {0x91, U'æ'}, {0x92, U'Æ'}, {0x9B, U'ø'},
        {0x9D, U'Ø'},   {0x81, U'ü'}, {0x82, U'é'}, {0x9C, U'£'}, {0xFB, U'√'}, {0xC9, U'╔'},
        {0xBB, U'╗'},   {0xCD, U'═'}, {0xBA, U'║'}, {0xC8, U'╚'}, {0xBC, U'╝'}, {0xDA, U'┌'},
        {0xBF, U'┐'},   {0xC4, U'─'}, {0xB3, U'│'}, {0xC0, U'└'}, {0xD9, U'┘'}, {0xAF, U'¤'},
        {0xFF, 0x00A0}, {0x01, U'☺'}, {0x1A, U'→'}, {0x7F, U'⌂'}, {0xE1, U'ß'}, {0xF8, U'°'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int(c.byte));
        EXPECT_EQ(cp865_to_unicode(c.byte), c.unicode);
        // Bytes below 0x20 have a picture for the screen, but the way back is not asked of them.
        if (c.byte >= 0x20) {
            EXPECT_EQ(unicode_to_cp865(c.unicode), c.byte);
        }
    }
}

TEST(Cp865, EveryUpperByteRoundTripsAndCharactersItLacksAreDropped) {
    // b is an int because a uint8_t would wrap from 0xFF to 0 and never reach 0x100.
    for (int b = 0x80; b < 0x100; ++b)
        EXPECT_EQ(unicode_to_cp865(cp865_to_unicode(static_cast<uint8_t>(b))), b) << b;
    EXPECT_EQ(unicode_to_cp865(U'€'), -1);
    EXPECT_EQ(unicode_to_cp865(U'õ'), -1);
    // Nothing takes the place of a dropped character, so the text gets shorter.
    EXPECT_EQ(utf8_to_cp865("S€ø"), "S\x9B");
    EXPECT_EQ(cp865_to_utf8("S\x9Bg \xC9\xCD"), "Søg ╔═");
    // Malformed UTF-8 is dropped, not read past the end.
    EXPECT_EQ(utf8_to_cp865("a\xC3"), "a");
    // The first two bytes of a three-byte character.
    EXPECT_EQ(utf8_to_cp865("a\xE2\x94"), "a");
}

struct char_case {
    char32_t typed;
    int word;  // -1: no key
};

// The high byte is the key's scan code and the low byte its character: a is 0x1E61, where 0x61 is
// the letter. The Danish letters have scan code 0 and their code page 865 byte, as æ in 0x0091.
// Backspace and DEL share one word.
TEST(Keys, TypedCharactersBecomeKeyWords) {
    const char_case cases[] = {
        {U'a', 0x1E61},  {U'A', 0x1E41},  {U'x', 0x2D78}, {U'1', 0x0231}, {U' ', 0x3920},
        {U'\r', 0x1C0D}, {U'\t', 0x0F09}, {0x08, 0x0E08}, {0x7F, 0x0E08}, {0x19, 0x1519},
        {U'æ', 0x0091},  {U'ø', 0x009B},  {U'å', 0x0086}, {U'Æ', 0x0092}, {U'Ø', 0x009D},
        {U'Å', 0x008F},  {U'ü', 0x0081},  {U'é', 0x0082}, {0x03, -1},     {0x1A, -1},
        {U'€', -1},      {U'☺', -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "char U+" << std::hex << uint32_t(c.typed));
        auto word = key_from_char(c.typed);
        if (c.word < 0) {
            EXPECT_FALSE(word.has_value());
        } else {
            // No expected word is 0, so a missing one shows up as a mismatch.
            EXPECT_EQ(word.value_or(0), c.word);
        }
    }
}

struct code_case {
    int code;
    uint16_t word;
};

// Keys that stand for no character have 0 in the low byte. Backspace and Enter give the same words
// as when they arrive as characters.
TEST(Keys, TerminalKeyCodesBecomeBiosWords) {
    const code_case cases[] = {
        {KEY_F(1), key::f1}, {KEY_F(2), 0x3C00}, {KEY_F(9), 0x4300},      {KEY_F(10), 0x4400},
        {KEY_HOME, 0x4700},  {KEY_UP, 0x4800},   {KEY_PPAGE, 0x4900},     {KEY_LEFT, 0x4B00},
        {KEY_RIGHT, 0x4D00}, {KEY_END, 0x4F00},  {KEY_DOWN, 0x5000},      {KEY_NPAGE, 0x5100},
        {KEY_IC, 0x5200},    {KEY_DC, 0x5300},   {KEY_BACKSPACE, 0x0E08}, {KEY_ENTER, 0x1C0D},
    };
    for (const auto& c : cases)
        EXPECT_EQ(key_from_curses(c.code).value_or(0), c.word) << c.code;
    EXPECT_FALSE(key_from_curses(KEY_F(11)).has_value());
    EXPECT_FALSE(key_from_curses(KEY_MOUSE).has_value());
}

struct sequence_case {
    const char* name;
    std::vector<int> input;  // characters; negative: minus a curses code; 0: escape timeout
    std::vector<uint16_t> words;
};

TEST(Keys, EscapeFollowedByACharacterIsAlt) {
    // An Esc is held until the next input or the timeout decides: x makes Alt-X, while a second
    // Esc releases the first and is held in turn. In a paste \r\n is one Enter but \n\r two, a tab
    // becomes a space, and Esc, Backspace and F1 give nothing. A marker that breaks off is
    // released as the keys it was made of.
    const sequence_case cases[] = {
        {"Esc alone", {0x1B, 0}, {key::esc}},
        {"Alt-X", {0x1B, 'x'}, {key::alt_x}},
        {"Alt-X shifted", {0x1B, 'X'}, {key::alt_x}},
        {"Alt-1", {0x1B, '1'}, {0x7800}},
        {"Esc then a key code", {0x1B, -KEY_F(10)}, {key::esc, key::f10}},
        {"Esc then a character without Alt", {0x1B, U'ø'}, {key::esc, 0x009B}},
        {"Esc Esc x", {0x1B, 0x1B, 'x'}, {key::esc, key::alt_x}},
        {"Ctrl-C between keys", {'a', 0x03, 'b'}, {0x1E61, 0x3062}},
        // Bracketed paste: the markers as words of their own, the text between as text only.
        {"a paste",
         {0x1B, '[', '2', '0', '0', '~', 'a', '\r', '\n', 'b', '\n', '\r', 0x1B, '[', '2', '0', '1',
          '~', 'c'},
         {key::paste_begin, 0x1E61, key::enter, 0x3062, key::enter, key::enter, key::paste_end,
          0x2E63}},
        {"no command keys inside a paste",
         {-k_curses_paste_begin, 0x1B, 'x', -KEY_F(1), '\t', 0x1B, 0, 0x08, -KEY_ENTER,
          -k_curses_paste_end, 0x1B, 0},
         {key::paste_begin, 0x2D78, 0x3920, key::enter, key::paste_end, key::esc}},
        {"Esc [ that is no marker", {0x1B, '[', '2', 'x', 0}, {key::esc, 0x1A5B, 0x0332, 0x2D78}},
        {"a marker cut short by the timeout",
         {0x1B, '[', '2', '0', 0, 'a'},
         {key::esc, 0x1A5B, 0x0332, 0x0B30, 0x1E61}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new decoder for each case, since a held Esc or an open paste would carry over.
        key_decoder d;
        std::vector<uint16_t> out;
        for (int in : c.input) {
            if (in == 0)
                d.escape_timeout(out);
            else if (in < 0)
                d.feed_code(-in, out);
            else
                d.feed_char(static_cast<char32_t>(in), out);
        }
        EXPECT_EQ(out, c.words);
    }
}

struct look_case {
    uint8_t attr;
    int colours, pairs;
    terminal_look look;
};

// The low four bits are the foreground, the next three the background and the top one blink. With
// 16 colours or more the pair is 1 + background * 16 + foreground: 0x4F gives 1 + 64 + 15 = 80.
// With 8 it is background * 8 + (foreground & 7), and bold stands for the bright bit: 0x13 gives
// 11.
TEST(TerminalColours, AttributesToPairsAndBold) {
    const look_case cases[] = {
        {0x1F, 256, 65536, {1 + 1 * 16 + 15, false, false}},  // bright white on blue
        {0x30, 256, 65536, {1 + 3 * 16 + 0, false, false}},
        {0x4F, 16, 256, {1 + 4 * 16 + 15, false, false}},
        {0x1F, 8, 64, {1 * 8 + 7, true, false}},  // 8 colours: bold for bright
        {0x13, 8, 64, {1 * 8 + 3, false, false}},
        {0x07, 8, 64, {7, false, false}},
        {0x08, 8, 64, {0, true, false}},
        {0x70, 0, 0, {0, false, true}},  // no colours: reverse for a light background
        {0x0F, 0, 0, {0, true, false}},
        {0x9F, 256, 65536, {1 + 1 * 16 + 15, false, false}},  // blink not shown
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "attr 0x" << std::hex << int(c.attr) << std::dec
                                        << " colours " << c.colours);
        EXPECT_EQ(attr_look(c.attr, c.colours, c.pairs), c.look);
    }
    // PC colours have blue in bit 0 and red in bit 2, ANSI the other way round: 6, binary 110,
    // becomes 011, yellow.
    EXPECT_EQ(pc_to_ansi_colour(1), COLOR_BLUE);
    EXPECT_EQ(pc_to_ansi_colour(3), COLOR_CYAN);
    EXPECT_EQ(pc_to_ansi_colour(4), COLOR_RED);
    EXPECT_EQ(pc_to_ansi_colour(6), COLOR_YELLOW);
}

}  // namespace

// Stored texts keep their control bytes, and the strict way in refuses what it cannot keep.
TEST(Cp865Text, StoredTextsRoundTripAndBadInputIsRefused) {
    struct text_case {
        const char* utf8;
        bool ok;
        const char* bytes;
    };
    // The first literal is split because b is a hex digit and would extend the \x9B escape.
    const text_case cases[] = {
        {"Søby\tHavn\n", true,
         "S\x9B"
         "by\tHavn\n"},
        {"Æ ø Å é ü", true, "\x92 \x9B \x8F \x82 \x81"},
        {"€", false, ""},
        {"☺", false, ""},             // a control byte's picture is not text
        {"a\xC3", false, ""},         // cut sequence
        {"\xC0\x80", false, ""},      // overlong NUL
        {"\xED\xA0\x80", false, ""},  // surrogate
        {"\xF8\x88\x80\x80\x80", false, ""},
    };
    for (const auto& c : cases) {
        std::string bytes;
        EXPECT_EQ(utf8_text_to_cp865(c.utf8, &bytes), c.ok) << c.utf8;
        // After a refusal the content of bytes is not checked. An accepted text must also convert
        // back to the same UTF-8.
        if (c.ok) {
            EXPECT_EQ(bytes, c.bytes) << c.utf8;
            EXPECT_EQ(cp865_text_to_utf8(bytes), c.utf8);
        }
    }
}

}  // namespace marlune
