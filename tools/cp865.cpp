/*
 * Converts text between code page 865 and UTF-8 and packs values into tab-separated lines. Both
 * directions share one table: cp865_to_utf8 indexes it by byte, and utf8_to_cp865 searches it for
 * each decoded character above ASCII. escape_value and split_line are a pair of their own: a value
 * escaped by the first comes back unchanged from the second.
 */
#include "tools/cp865.h"

#include <cstdint>

namespace {

// Unicode code points of the bytes 0x80 to 0xFF.
constexpr char32_t k_upper_half[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00A4,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Three bytes are the longest form needed, as the largest code point in the table is 0x25A0.
// Example: 0x00E6 gives 0xC0 | 3 and 0x80 | 0x26, the bytes C3 A6.
void put_utf8(char32_t c, std::string* out) {
    if (c < 0x80) {
        *out += static_cast<char>(c);
    } else if (c < 0x800) {
        *out += static_cast<char>(0xC0 | (c >> 6));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out += static_cast<char>(0xE0 | (c >> 12));
        *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The next code point of UTF-8 text from at; false on a malformed sequence.
bool next_code_point(const std::string& text, size_t* at, char32_t* c) {
    auto lead = static_cast<uint8_t>(text[*at]);
    int extra;
    char32_t value;
    if (lead < 0x80) {
        extra = 0;
        value = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        value = lead & 0x07;
    } else {
        return false;
    }
    // The sequence needs extra + 1 bytes. The caller keeps *at below the size, so the subtraction
    // cannot wrap, and a text cut off inside a character fails here before the loop reads past its
    // end.
    if (text.size() - *at <= static_cast<size_t>(extra)) return false;
    for (int i = 1; i <= extra; ++i) {
        auto b = static_cast<uint8_t>(text[*at + static_cast<size_t>(i)]);
        if ((b & 0xC0) != 0x80) return false;
        value = (value << 6) | (b & 0x3F);
    }
    // The least value that needs each length. A longer form than necessary is malformed: C0 80
    // decodes to 0, which is below 0x80, and is refused. *at and *c change only on success.
    static constexpr char32_t k_least[] = {0, 0x80, 0x800, 0x10000};
    if (value < k_least[extra] || value > 0x10FFFF) return false;
    *at += static_cast<size_t>(extra) + 1;
    *c = value;
    return true;
}

}  // namespace

std::string cp865_to_utf8(const std::string& bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        auto b = static_cast<uint8_t>(ch);
        put_utf8(b < 0x80 ? b : k_upper_half[b - 0x80], &out);
    }
    return out;
}

bool utf8_to_cp865(const std::string& text, std::string* bytes) {
    bytes->clear();
    size_t at = 0;
    while (at < text.size()) {
        char32_t c = 0;
        // A failure here or in the table search leaves the part converted so far in *bytes, so the
        // result counts only when the function returns true.
        if (!next_code_point(text, &at, &c)) return false;
        if (c < 0x80) {
            *bytes += static_cast<char>(c);
            continue;
        }
        int found = -1;
        for (int i = 0; i < 128 && found < 0; ++i) {
            if (k_upper_half[i] == c) found = i;
        }
        if (found < 0) return false;
        *bytes += static_cast<char>(0x80 + found);
    }
    return true;
}

std::string escape_value(const std::string& value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            // The backslash is escaped too, or a value holding a backslash followed by the letter
            // t would come back from split_line as a tab.
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
        }
    }
    return out;
}

bool split_line(const std::string& line, std::vector<std::string>* values) {
    // One empty value stands ready from the start, so an empty line gives one empty value and a
    // tab at the end of a line gives a last empty one.
    values->assign(1, std::string());
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\t') {
            values->emplace_back();
            continue;
        }
        if (c != '\\') {
            values->back() += c;
            continue;
        }
        // Steps on to the letter after the backslash, so the loop does not see that letter again
        // as plain text. On false, values holds what was split up to there.
        if (++i == line.size()) return false;
        switch (line[i]) {
            case 't':
                values->back() += '\t';
                break;
            case 'n':
                values->back() += '\n';
                break;
            case 'r':
                values->back() += '\r';
                break;
            case '\\':
                values->back() += '\\';
                break;
            default:
                return false;
        }
    }
    return true;
}
