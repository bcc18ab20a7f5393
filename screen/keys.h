// Key words and their decoding from terminal input.
//
// Every key reaches the program as a 16-bit BIOS keyboard word: scan code in the high byte,
// character in the low byte (0 for function and cursor keys). A printable character arrives as
// its code-page-865 byte. The values 0 to 12 are not keys: wait_key uses them for a click on
// line 0 to 12 of a list pane.
//
// key_decoder turns what a terminal delivers (curses key codes and typed Unicode characters)
// into key words, by the tables in keys.cpp. Esc followed at once by a character is Alt plus that
// character; the terminal backend tells the decoder when no character followed (escape_timeout).
// Ctrl-C, Ctrl-Z and characters that code page 865 lacks give no key.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace key {
inline constexpr uint16_t esc = 0x011B;
inline constexpr uint16_t enter = 0x1C0D;
inline constexpr uint16_t tab = 0x0F09;
inline constexpr uint16_t backspace = 0x0E08;
inline constexpr uint16_t ctrl_y = 0x1519;
inline constexpr uint16_t f1 = 0x3B00;
inline constexpr uint16_t f2 = 0x3C00;
inline constexpr uint16_t f3 = 0x3D00;
inline constexpr uint16_t f4 = 0x3E00;
inline constexpr uint16_t f5 = 0x3F00;
inline constexpr uint16_t f6 = 0x4000;
inline constexpr uint16_t f7 = 0x4100;
inline constexpr uint16_t f8 = 0x4200;
inline constexpr uint16_t f9 = 0x4300;
inline constexpr uint16_t f10 = 0x4400;
inline constexpr uint16_t alt_x = 0x2D00;
inline constexpr uint16_t home = 0x4700;
inline constexpr uint16_t up = 0x4800;
inline constexpr uint16_t pgup = 0x4900;
inline constexpr uint16_t left = 0x4B00;
inline constexpr uint16_t right = 0x4D00;
inline constexpr uint16_t end = 0x4F00;
inline constexpr uint16_t down = 0x5000;
inline constexpr uint16_t pgdn = 0x5100;
inline constexpr uint16_t ins = 0x5200;
inline constexpr uint16_t del = 0x5300;
inline constexpr uint16_t shift_tab = 0x0F00;

// F1 .. F10 by number.
constexpr uint16_t fn(int n) {
    return static_cast<uint16_t>(0x3B00 + (n - 1) * 0x100);
}
}  // namespace key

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
