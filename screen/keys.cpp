/*
 * Turns typed characters and curses key codes into key words. The free functions map one input by
 * table or arithmetic; key_decoder adds the state that needs more than one input: a pending Esc,
 * the characters gathered behind it and whether a paste is open. An Esc is held back until the
 * next character, key code or escape_timeout shows whether it is plain, Alt or the start of a
 * paste marker. The caller must therefore report a pause with escape_timeout, or a lone Esc stays
 * pending.
 */
#include "screen/keys.h"

#include <ncursesw/curses.h>

#include <array>
#include <string_view>
#include <utility>

#include "screen/cp865.h"

namespace marlune {

namespace {

// Scan codes of the US keyboard for the ASCII characters (0 where no key gives the character).
constexpr std::array<uint8_t, 128> k_ascii_scan = [] {
    std::array<uint8_t, 128> t{};
    auto row = [&t](const char* chars, uint8_t first) {
        // Neighbouring keys have consecutive scan codes, so a row needs just its first: in the row
        // from 0x10, 'e' is third and gets 0x12. Shifted characters repeat the codes of their row.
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
    t[' '] = 0x39;
    // These entries must be set before the loop for control letters, which fills empty ones only:
    // Tab (0x09) keeps 0x0F instead of taking 0x17 from 'i'.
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
    // LF is Ctrl-J, scan code 0x24 of 'j' over 0x0A, while CR comes from the table as 0x1C0D.
    if (ch == '\n') return static_cast<uint16_t>(0x240A);
    if (ch == 0x7F) return key::backspace;
    if (ch < 0x80) return static_cast<uint16_t>(k_ascii_scan[ch] << 8 | ch);
    int byte = unicode_to_cp865(ch);
    if (byte < 0x80) return std::nullopt;  // code page lacks it (or a control picture)
    // The high byte stays 0 here: é, byte 0x82, gives 0x0082.
    return static_cast<uint16_t>(byte);
}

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

namespace {

// The markers without their Esc, which escape_pending_ stands for, so sequence_ compares with them
// directly.
constexpr std::u32string_view k_paste_begin_tail = U"[200~";
constexpr std::u32string_view k_paste_end_tail = U"[201~";

bool is_prefix_of(const std::u32string& part, std::u32string_view whole) {
    return part.size() <= whole.size() && whole.substr(0, part.size()) == part;
}

}  // namespace

void key_decoder::begin_or_end_paste(bool begin, std::vector<uint16_t>& out) {
    in_paste_ = begin;
    // Cleared so that an LF opening the next paste counts as a line end of its own.
    after_cr_ = false;
    out.push_back(begin ? key::paste_begin : key::paste_end);
}

void key_decoder::feed_pasted(char32_t ch, std::vector<uint16_t>& out) {
    // For CR LF, the CR gives Enter and the LF, seen with was_cr set, falls through to the control
    // character test and gives nothing. LF LF gives two Enters.
    const bool was_cr = after_cr_;
    after_cr_ = ch == '\r';
    if (ch == '\r' || (ch == '\n' && !was_cr)) {
        out.push_back(key::enter);
        return;
    }
    if (ch == '\t') ch = ' ';
    // Without the 0x7F test key_from_char would turn that character into a Backspace inside the
    // pasted text.
    if (ch < 0x20 || ch == 0x7F) return;
    if (auto word = key_from_char(ch)) out.push_back(*word);
}

void key_decoder::feed_plain(char32_t ch, std::vector<uint16_t>& out) {
    if (in_paste_) return feed_pasted(ch, out);
    if (auto word = key_from_char(ch)) out.push_back(*word);
}

void key_decoder::flush_escape(std::vector<uint16_t>& out) {
    escape_pending_ = false;
    // The state is cleared before the characters are replayed through feed_plain, so they come out
    // as plain characters and the '[' is not taken as Alt. Inside a paste the Esc is dropped but
    // they stay as text.
    const std::u32string followed = std::move(sequence_);
    sequence_.clear();
    if (!in_paste_) out.push_back(key::esc);
    for (char32_t c : followed)
        feed_plain(c, out);
}

void key_decoder::feed_char(char32_t ch, std::vector<uint16_t>& out) {
    if (escape_pending_) {
        std::u32string longer = sequence_ + ch;
        if (is_prefix_of(longer, k_paste_begin_tail) || is_prefix_of(longer, k_paste_end_tail)) {
            sequence_ = std::move(longer);
            if (sequence_ == k_paste_begin_tail || sequence_ == k_paste_end_tail) {
                escape_pending_ = false;
                const bool begin = sequence_ == k_paste_begin_tail;
                sequence_.clear();
                begin_or_end_paste(begin, out);
            }
            return;
        }
        // The gathered characters are no marker after all. Once they are flushed, ch itself is
        // still handled below, where it may be an Esc that starts a new sequence.
        if (!sequence_.empty()) {
            flush_escape(out);
        } else if (ch == 0x1B) {  // Esc Esc: the first is plain, the second waits for what follows
            if (!in_paste_) out.push_back(key::esc);
            return;
        } else {
            escape_pending_ = false;
            if (in_paste_) return feed_pasted(ch, out);
            if (auto alt = key_with_alt(ch)) {
                out.push_back(*alt);
                return;
            }
            // No Alt word exists for ch, so Esc ! gives a plain Esc here and then '!' from
            // feed_plain.
            out.push_back(key::esc);
        }
    }
    if (ch == 0x1B) {
        escape_pending_ = true;
        return;
    }
    feed_plain(ch, out);
}

void key_decoder::feed_code(int code, std::vector<uint16_t>& out) {
    // A key code cannot continue an Esc sequence, so a pending Esc goes out first and the keys
    // keep their order.
    escape_timeout(out);
    if (code == k_curses_paste_begin || code == k_curses_paste_end)
        return begin_or_end_paste(code == k_curses_paste_begin, out);
    if (in_paste_) {
        // A line end that the terminal description names as a key is still a line end.
        if (code == KEY_ENTER) feed_pasted('\r', out);
        return;
    }
    if (auto word = key_from_curses(code)) out.push_back(*word);
}

void key_decoder::escape_timeout(std::vector<uint16_t>& out) {
    if (!escape_pending_) return;
    flush_escape(out);
}

}  // namespace marlune
