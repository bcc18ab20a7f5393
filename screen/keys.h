// Key words and their decoding from terminal input.
//
// Every key reaches the program as a 16-bit BIOS keyboard word (common/key_codes.h). A printable
// character arrives as its code-page-865 byte.
//
// key_decoder turns what a terminal delivers (curses key codes and typed Unicode characters)
// into key words, by the tables in keys.cpp. Esc followed at once by a character is Alt plus that
// character; the terminal backend tells the decoder when no character followed (escape_timeout).
// Ctrl-C, Ctrl-Z and characters that code page 865 lacks give no key.
//
// Bracketed paste: a terminal that was asked for it (terminal.h) sends pasted text between the
// markers ESC [ 200 ~ and ESC [ 201 ~. The decoder hands the markers on as the two paste words
// below (the keyboard queue of bios.h takes them and never returns them as keys) and turns what
// lies between into text only: characters as their key words, every line end (CR LF, CR or LF)
// as one Enter, a tab as a blank; Esc and other control characters and function or cursor keys
// inside a paste give nothing, so a paste never acts as a command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/key_codes.h"

namespace marlune {

namespace key {
// Not keys: the start and the end of a paste, from the decoder to the keyboard queue.
inline constexpr uint16_t paste_begin = 0xFD00;
inline constexpr uint16_t paste_end = 0xFE00;
// Not a key: the terminal's size has changed (given only to a key_resize_reader, bios.h).
inline constexpr uint16_t resize = 0xFC00;
}  // namespace key

// The curses key codes the terminal backend defines for the paste markers.
inline constexpr int k_curses_paste_begin = 01001;
inline constexpr int k_curses_paste_end = 01002;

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
    bool in_paste() const { return in_paste_; }

  private:
    // A character that is not part of an escape sequence.
    void feed_plain(char32_t ch, std::vector<uint16_t>& out);
    void feed_pasted(char32_t ch, std::vector<uint16_t>& out);
    // What followed an Esc turned out to be no paste marker: the Esc and those characters as
    // they would have been read alone.
    void flush_escape(std::vector<uint16_t>& out);
    void begin_or_end_paste(bool begin, std::vector<uint16_t>& out);

    bool escape_pending_ = false;
    std::u32string sequence_;  // what followed the pending Esc, a prefix of a paste marker
    bool in_paste_ = false;
    bool after_cr_ = false;  // inside a paste: the last character was CR (an LF then is no line)
};

}  // namespace marlune
