/*
 * Translates between code page 865 and Unicode through one table, and encodes and decodes UTF-8.
 * The decoder moves at least one byte on bad input, so the loops over a text come to an end. The
 * screen pair of whole-text functions turns control bytes into pictures and drops what the code
 * page lacks, while the stored-text pair keeps ASCII bytes as they are and refuses such
 * characters.
 */
#include "screen/cp865.h"

#include "common/cp865_text.h"

namespace marlune {

namespace {}  // namespace

char32_t cp865_to_unicode(uint8_t byte) {
    return k_cp865_unicode[byte];
}

int unicode_to_cp865(char32_t ch) {
    if (ch < 0x80) return static_cast<int>(ch);
    for (int b = 0; b < 256; ++b) {
        // Printable ASCII was answered above, so the search covers just the picture bytes and the
        // upper half.
        if ((b < 0x20 || b >= 0x7F) && k_cp865_unicode[b] == ch) return b;
    }
    return -1;
}

// Does not check ch for surrogates or values past U+10FFFF. U+00E6 gives 0xC0 | 3 and 0x80 | 0x26,
// the bytes C3 A6.
void append_utf8(std::string& out, char32_t ch) {
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

// The caller must keep pos below the size, since the lead byte is read unchecked.
char32_t next_utf8(std::string_view text, size_t& pos) {
    auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t lead = byte(pos);
    int extra = lead < 0x80    ? 0
                : lead >= 0xF8 ? -1
                : lead >= 0xF0 ? 3
                : lead >= 0xE0 ? 2
                : lead >= 0xC0 ? 1
                               : -1;
    if (extra == 0) return byte(pos++);
    // pos + extra is the index of the last continuation byte: a two-byte lead at index 3 of a
    // 4-byte text needs index 4 and is cut.
    if (extra < 0 || pos + extra >= text.size()) {
        ++pos;
        return 0xFFFD;
    }
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for 1, 2 or 3 further bytes.
    char32_t ch = lead & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        uint8_t next = byte(pos + i);
        if ((next & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        ch = (ch << 6) | (next & 0x3F);
    }
    static constexpr char32_t k_least[] = {0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms by the least value for the length: C0 80 decodes to 0, below 0x80.
    if (ch < k_least[extra] || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) {
        ++pos;
        return 0xFFFD;
    }
    pos += extra + 1;
    return ch;
}

std::string cp865_to_utf8(std::string_view bytes) {
    std::string out;
    for (char c : bytes)
        append_utf8(out, cp865_to_unicode(static_cast<uint8_t>(c)));
    return out;
}

std::string utf8_to_cp865(std::string_view text) {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        int b = unicode_to_cp865(next_utf8(text, pos));
        // Malformed bytes are dropped as well, as U+FFFD has no byte in the code page.
        if (b >= 0) out += static_cast<char>(b);
    }
    return out;
}

bool is_valid_utf8(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        size_t start = pos;
        // A malformed byte gives U+FFFD and advances by one; the character itself takes three.
        if (next_utf8(text, pos) == 0xFFFD && pos - start != 3) return false;
    }
    return true;
}

std::string cp865_text_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t at = 0;
    while (at < bytes.size()) {
        // A run of ASCII is the same in both: copied whole.
        size_t end = at;
        while (end < bytes.size() && static_cast<uint8_t>(bytes[end]) < 0x80)
            ++end;
        out.append(bytes.substr(at, end - at));
        // When the run reaches the end there is no byte left to translate below.
        if (end == bytes.size()) break;
        append_utf8(out, cp865_to_unicode(static_cast<uint8_t>(bytes[end])));
        at = end + 1;
    }
    return out;
}

bool utf8_text_to_cp865(std::string_view text, std::string* bytes) {
    bytes->clear();
    size_t pos = 0;
    while (pos < text.size()) {
        char32_t ch = next_utf8(text, pos);
        int b = unicode_to_cp865(ch);
        // U+FFFD is not in the code page, so a malformed sequence fails here too; the pictures of
        // the control bytes stand for nothing in a stored text.
        if (b < 0 || (b < 0x80 && ch >= 0x80)) return false;
        *bytes += static_cast<char>(b);
    }
    return true;
}

}  // namespace marlune
