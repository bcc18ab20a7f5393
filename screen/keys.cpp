/*
 * Translates characters and curses key codes into 16-bit key words. key_from_char and key_with_alt
 * build words from k_ascii_scan, a table worked out at compile time, while key_from_curses
 * searches k_curses_keys. key_decoder holds a single piece of state, a pending Esc, and sends its
 * input through those functions; the caller must call escape_timeout when nothing follows, or the
 * Esc stays held back.
 */
#include "screen/keys.h"

#include <ncursesw/curses.h>

#include <array>
#include <utility>

#include "screen/cp865.h"

namespace {

// Scan codes of the US keyboard for the ASCII characters (0 where no key gives the character).
constexpr std::array<uint8_t, 128> k_ascii_scan = [] {
    std::array<uint8_t, 128> t{};
    // Gives neighbouring keys rising codes: 'e', third in the row from 0x10, gets 0x12. Shifted
    // characters repeat the row with the same start, so 'e' and 'E' share a code.
    auto row = [&t](const char* chars, uint8_t first) {
        for (int i = 0; chars[i]; ++i)
            t[static_cast<unsigned char>(chars[i])] = first + i;
    };
    row("1234567890-=", 0x02);
    row("!@#$%^&*()_+", 0x02);
    row("qwertyuiop[]", 0x10);
    row("QWERTYUIOP{}", 0x10);
    row("asdfghjkl;'`", 0x1E);
    row("ASDFGHJKL:\"~", 0x1E);
    row("\\zxcvbnm,./", 0x2B);
    row("|ZXCVBNM<>?", 0x2B);
    // Set before the loop below, which fills only entries still 0: Tab (9) keeps 0x0F instead of
    // taking the 0x17 of 'i'.
    t[' '] = 0x39;
    t['\r'] = 0x1C;
    t['\t'] = 0x0F;
    t[0x1B] = 0x01;
    t[0x08] = 0x0E;
    t[0x7F] = 0x0E;
    // Control letters take their letter's key.
    for (int c = 1; c <= 26; ++c)
        if (!t[c]) t[c] = t['a' + c - 1];
    return t;
}();

constexpr std::pair<int, uint16_t> k_curses_keys[] = {
    {KEY_HOME, key::home},
    {KEY_UP, key::up},
    {KEY_PPAGE, key::pgup},
    {KEY_LEFT, key::left},
    {KEY_RIGHT, key::right},
    {KEY_END, key::end},
    {KEY_DOWN, key::down},
    {KEY_NPAGE, key::pgdn},
    {KEY_IC, key::ins},
    {KEY_DC, key::del},
    {KEY_BACKSPACE, key::backspace},
    {KEY_ENTER, key::enter},
    {KEY_BTAB, key::shift_tab},
    {KEY_A1, key::home},
    {KEY_A3, key::pgup},
    {KEY_C1, key::end},
    {KEY_C3, key::pgdn},
    {KEY_FIND, key::home},
    {KEY_SELECT, key::end},
};

}  // namespace

std::optional<uint16_t> key_from_char(char32_t ch) {
    if (ch == 0x03 || ch == 0x1A) return std::nullopt;  // Ctrl-C and Ctrl-Z do nothing
    if (ch == '\n') return static_cast<uint16_t>(0x240A);
    if (ch == 0x7F) return key::backspace;
    // 'a' gives 0x1E61: scan code 0x1E above, character 0x61 below.
    if (ch < 0x80) return static_cast<uint16_t>(k_ascii_scan[ch] << 8 | ch);
    int byte = unicode_to_cp865(ch);
    if (byte < 0x80) return std::nullopt;  // code page lacks it (or a control picture)
    return static_cast<uint16_t>(byte);
}

// Letters of either case give the same word. A digit's scan code is moved up by 0x76, so '1' gives
// 0x02 + 0x76 = 0x78, the word 0x7800.
std::optional<uint16_t> key_with_alt(char32_t ch) {
    if (ch >= 'A' && ch <= 'Z') ch += 'a' - 'A';
    if (ch >= 'a' && ch <= 'z') return static_cast<uint16_t>(k_ascii_scan[ch] << 8);
    // Alt-1 .. Alt-0 and Alt-- Alt-= have scan codes of their own.
    if ((ch >= '0' && ch <= '9') || ch == '-' || ch == '=')
        return static_cast<uint16_t>((k_ascii_scan[ch] + 0x76) << 8);
    return std::nullopt;
}

std::optional<uint16_t> key_from_curses(int code) {
    if (code >= KEY_F(1) && code <= KEY_F(10)) return key::fn(code - KEY_F(0));
    for (auto [curses, word] : k_curses_keys)
        if (curses == code) return word;
    return std::nullopt;
}

void key_decoder::feed_char(char32_t ch, std::vector<uint16_t>& out) {
    // After an Esc, 'x' gives one word, 0x2D00; a character without an Alt word gives the Esc and
    // then falls through to its own word.
    if (escape_pending_) {
        if (ch == 0x1B) {  // Esc Esc: the first is plain, the second waits for what follows
            out.push_back(key::esc);
            return;
        }
        escape_pending_ = false;
        if (auto alt = key_with_alt(ch)) {
            out.push_back(*alt);
            return;
        }
        out.push_back(key::esc);
    }
    if (ch == 0x1B) {
        escape_pending_ = true;
        return;
    }
    if (auto word = key_from_char(ch)) out.push_back(*word);
}

void key_decoder::feed_code(int code, std::vector<uint16_t>& out) {
    // A held Esc was typed before this key, so it goes out first.
    escape_timeout(out);
    if (auto word = key_from_curses(code)) out.push_back(*word);
}

void key_decoder::escape_timeout(std::vector<uint16_t>& out) {
    if (!escape_pending_) return;
    escape_pending_ = false;
    out.push_back(key::esc);
}
