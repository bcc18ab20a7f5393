#include "tools/line_format.h"

#include <cstdint>
#include <cstring>

namespace marlune {

namespace {

bool escaped(char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == '\\';
}

}  // namespace

void append_escaped(std::string& out, std::string_view value) {
    size_t run = 0;  // the start of the bytes not yet copied
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (!escaped(c)) continue;
        // The bytes before it are copied as one run.
        out.append(value.substr(run, i - run));
        out += '\\';
        out += c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : '\\';
        run = i + 1;
    }
    out.append(value.substr(run));
}

std::string escape_value(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    append_escaped(out, value);
    return out;
}

bool split_value_line(const std::string& line, std::vector<std::string>* values) {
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

namespace {

// The byte an escape's letter stands for; -1 for an unknown escape.
int unescaped(char letter) {
    switch (letter) {
        case 't':
            return '\t';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case '\\':
            return '\\';
        default:
            return -1;
    }
}

// Printable ASCII but the backslash: the bytes a value holds as the line does.
bool kept_as_is(unsigned char byte) {
    return byte >= 0x20 && byte < 0x80 && byte != '\\';
}

// True when one of the eight bytes is not kept as it is: a byte with the high
// bit, one below 0x20 (less than 0x20 after the high bits are known clear),
// or a backslash (a zero byte after the word is xored with backslashes).
bool word_needs_a_look(uint64_t word) {
    constexpr uint64_t ones = 0x0101010101010101ULL;
    constexpr uint64_t highs = 0x8080808080808080ULL;
    auto has_zero = [](uint64_t x) { return ((x - ones) & ~x & highs) != 0; };
    if ((word & highs) != 0) return true;
    if (((word - ones * 0x20) & ~word & highs) != 0) return true;
    return has_zero(word ^ (ones * '\\'));
}

// Where the run of bytes kept as they are that starts at i ends: eight bytes
// at a time while none needs a look, then byte by byte.
size_t plain_run_end(std::string_view text, size_t i) {
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        if (word_needs_a_look(word)) break;
    }
    while (i < text.size() && kept_as_is(static_cast<unsigned char>(text[i])))
        ++i;
    return i;
}

}  // namespace

bool append_line_values(std::string_view line, int count, value_rows* rows) {
    const size_t bytes_before = rows->bytes.size();
    const size_t starts_before = rows->starts.size();
    auto refuse = [&] {
        rows->bytes.resize(bytes_before);
        rows->starts.resize(starts_before);
        return false;
    };
    // The values are never longer than the line (an escape or a character
    // of several bytes gives one byte, a tab one NUL): room for them and the
    // last NUL, cut to what was written at the end.
    rows->bytes.resize(bytes_before + line.size() + 1);
    char* const base = rows->bytes.data();
    char* out = base + bytes_before;
    rows->starts.push_back(bytes_before);
    int values = 1;
    const std::string_view text = line;
    for (size_t i = 0; i < text.size();) {
        // A run of bytes that are their own values goes at once.
        size_t run = plain_run_end(text, i);
        if (run > i) {
            std::memcpy(out, text.data() + i, run - i);
            out += run - i;
            i = run;
            if (i == text.size()) break;
        }
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\t') {
            if (++values > count) return refuse();
            *out++ = '\0';
            rows->starts.push_back(static_cast<size_t>(out - base));
            ++i;
        } else if (byte == '\\') {
            int b = i + 1 < text.size() ? unescaped(text[i + 1]) : -1;
            if (b < 0) return refuse();
            *out++ = static_cast<char>(b);
            i += 2;
        } else if (byte < 0x80) {
            if (byte == 0) return refuse();
            *out++ = static_cast<char>(byte);
            ++i;
        } else {
            // A character never spans a tab or a backslash (both ASCII), so
            // decoding it in the line is decoding it in its value.
            char32_t ch = next_utf8(text, i);
            int b = unicode_to_cp865(ch);
            if (b < 0x80) return refuse();
            *out++ = static_cast<char>(b);
        }
    }
    if (values != count) return refuse();
    *out++ = '\0';
    rows->bytes.resize(static_cast<size_t>(out - base));
    return true;
}

}  // namespace marlune
