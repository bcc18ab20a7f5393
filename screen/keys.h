// Key words and their decoding from terminal input.
//
// Every key reaches the program as a 16-bit BIOS keyboard word (common/key_codes.h). A printable
// character arrives as its code-page-865 byte.
//
// key_decoder turns what a terminal delivers (curses key codes and typed Unicode characters)
// into key words, by the tables in keys.cpp. Esc followed at once by a character is Alt plus that
// character; the terminal backend tells the decoder when no character followed (escape_timeout).
// Ctrl-C, Ctrl-Z and characters that code page 865 lacks give no key.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "common/key_codes.h"

// Home, End, PgUp, PgDn, Up and Down: the keys that move through a list or a text.
constexpr bool is_movement_key(uint16_t k) {
    return k == key::home || k == key::end || k == key::pgup || k == key::pgdn || k == key::up ||
           k == key::down;
}

// The key word of a typed character (its code-page-865 byte in the low byte, the US keyboard's
// scan code in the high byte for ASCII); none for Ctrl-C, Ctrl-Z and characters the code page
// lacks.
std::optional<uint16_t> key_from_char(char32_t ch);

// Alt plus a letter or digit (Alt-X is 0x2D00); none for other characters.
std::optional<uint16_t> key_with_alt(char32_t ch);

// The key word of a curses key code (KEY_F(1), KEY_HOME, ...); none for codes without one.
std::optional<uint16_t> key_from_curses(int code);

class key_decoder {
  public:
    // Each appends to out the key words that the input completes (none, one, or two when a
    // pending Esc turns out to be plain and the input makes a key of its own).
    void feed_char(char32_t ch, std::vector<uint16_t>& out);
    void feed_code(int code, std::vector<uint16_t>& out);
    // No character came soon after an Esc: it is a plain Esc.
    void escape_timeout(std::vector<uint16_t>& out);
    bool escape_pending() const { return escape_pending_; }

  private:
    bool escape_pending_ = false;
};
