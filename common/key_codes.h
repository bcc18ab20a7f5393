// The key words every layer shares: 16-bit BIOS keyboard words, scan code in the high byte and
// character in the low byte (0 for function and cursor keys). The keyboard decodes terminal input
// into them (screen/keys.h), and the table layer's list operations take the movement keys' words
// as their codes (tables/navigation.h). The values 0 to 12 are not keys: wait_key uses them for a
// click on line 0 to 12 of a list pane.
//
// Header only and without dependencies, so that every folder may include it.
#pragma once

#include <cstdint>

namespace marlune {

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

}  // namespace marlune
