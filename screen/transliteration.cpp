#include "screen/transliteration.h"

#include <unicode/utf16.h>

#include <string>
#include <vector>

#include "screen/cp865.h"
#include "screen/icu_library.h"
#include "screen/platform.h"

namespace marlune {

namespace {

constexpr UChar32 k_double_acute = 0x030B;
constexpr UChar32 k_diaeresis = 0x0308;

// Texts as the library takes them: UTF-16.
using utf16 = std::u16string;

void append_utf16(utf16& text, UChar32 ch) {
    if (ch < 0x10000) {
        text += static_cast<char16_t>(ch);
        return;
    }
    text += static_cast<char16_t>(U16_LEAD(ch));
    text += static_cast<char16_t>(U16_TRAIL(ch));
}

// The character at at, and at moved past it.
UChar32 next_char(const utf16& text, size_t& at) {
    UChar32 ch;
    const size_t length = text.size();
    U16_NEXT(text.data(), at, length, ch);
    return ch;
}

UChar32 first_char(const utf16& text) {
    size_t at = 0;
    return text.empty() ? -1 : next_char(text, at);
}

utf16 utf16_of(std::string_view utf8) {
    utf16 out;
    for (size_t pos = 0; pos < utf8.size();)
        append_utf16(out, static_cast<UChar32>(next_utf8(utf8, pos)));
    return out;
}

// Made on first need; null when the library is missing (then step 3 answers for everything
// the code page lacks).
const icu_tools* tools() {
    transliteration_state& state = the_platform().transliteration;
    icu_tools& made = state.tools;
    if (!state.tried) {
        state.tried = true;
        std::string why;
        made.icu = icu_library(why);
        if (made.icu) {
            UErrorCode error = U_ZERO_ERROR;
            made.nfc = made.icu->nfc_instance(&error);
            made.nfd = made.icu->nfd_instance(&error);
            if (U_FAILURE(error)) made.icu = nullptr;
        }
        if (made.icu) {
            const utf16 id = u"Any-Latin; Latin-ASCII";
            UErrorCode error = U_ZERO_ERROR;
            UParseError where;
            made.to_ascii =
                made.icu->open_transliterator(id.data(), static_cast<int32_t>(id.size()),
                                              UTRANS_FORWARD, nullptr, 0, &where, &error);
            if (U_FAILURE(error)) made.to_ascii = nullptr;
        }
    }
    return made.icu ? &made : nullptr;
}

// The code page's byte for a character of a text, or -1.
int text_byte(UChar32 ch) {
    if (ch < 0) return -1;
    const int byte = unicode_to_cp865(static_cast<char32_t>(ch));
    if (byte < 0 || (byte < 0x80 && ch >= 0x80)) return -1;
    return byte;
}

bool is_mark(const icu_tools& t, UChar32 ch) {
    return (U_MASK(t.icu->char_type(ch)) & U_GC_M_MASK) != 0;
}

// The text in the normal form of normaliser; false when the library fails.
bool normalized(const icu_tools& t, const UNormalizer2* normaliser, const utf16& text, utf16& out) {
    out.assign(text.size() * 3 + 4, u'\0');
    UErrorCode error = U_ZERO_ERROR;
    int32_t length = t.icu->normalize(normaliser, text.data(), static_cast<int32_t>(text.size()),
                                      out.data(), static_cast<int32_t>(out.size()), &error);
    if (error == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<size_t>(length), u'\0');
        error = U_ZERO_ERROR;
        length = t.icu->normalize(normaliser, text.data(), static_cast<int32_t>(text.size()),
                                  out.data(), static_cast<int32_t>(out.size()), &error);
    }
    if (U_FAILURE(error) || length < 0) return false;
    out.resize(static_cast<size_t>(length));
    return true;
}

// The one character a text composes into, or -1 when it is none or more.
UChar32 composed_character(const icu_tools& t, const utf16& text) {
    utf16 composed;
    if (!normalized(t, t.nfc, text, composed) || composed.empty()) return -1;
    const UChar32 first = first_char(composed);
    return composed.size() == static_cast<size_t>(U16_LENGTH(first)) ? first : -1;
}

// Step 1: the code page's byte for the letter of a cluster (a character and the marks after it)
// with as many of its marks as the code page has a character for; -1 when there is none.
int nearest_letter(const icu_tools& t, const utf16& cluster) {
    utf16 parts;
    if (!normalized(t, t.nfd, cluster, parts) || parts.empty()) return -1;
    size_t at = 0;
    const UChar32 letter = next_char(parts, at);
    if (is_mark(t, letter)) return -1;
    std::vector<UChar32> marks;
    while (at < parts.size()) {
        const UChar32 mark = next_char(parts, at);
        if (!is_mark(t, mark)) return -1;
        marks.push_back(mark == k_double_acute ? k_diaeresis : mark);
    }
    // The letter with its first marks, as many as make a character of the code page: a mark
    // stacked on another (a Vietnamese tone on a circumflex or horn) goes first, so that no
    // letter keeps a tone on a letter it is not.
    for (size_t kept = marks.size() + 1; kept-- > 0;) {
        utf16 candidate;
        append_utf16(candidate, letter);
        for (size_t m = 0; m < kept; ++m)
            append_utf16(candidate, marks[m]);
        const int byte = text_byte(composed_character(t, candidate));
        if (byte >= 0) return byte;
    }
    return -1;
}

// Step 2 on a run of text in place; false when the library has no transliterator.
bool transliterate(const icu_tools& t, utf16& text) {
    if (!t.to_ascii) return false;
    const utf16 given = text;
    for (size_t capacity = given.size() * 4 + 16;;) {
        text = given;
        text.resize(capacity);
        int32_t length = static_cast<int32_t>(given.size());
        int32_t limit = length;
        UErrorCode error = U_ZERO_ERROR;
        t.icu->transliterate(t.to_ascii, text.data(), &length, static_cast<int32_t>(capacity), 0,
                             &limit, &error);
        // A result longer than the buffer is cut, with its whole length given: again, larger.
        if (length >= 0 && static_cast<size_t>(length) >= capacity) {
            capacity = static_cast<size_t>(length) + 1;
            continue;
        }
        if (U_FAILURE(error) || length < 0) {
            text = given;
            return false;
        }
        text.resize(static_cast<size_t>(length));
        return true;
    }
}

// The clusters of a text: each character with the marks that follow it.
std::vector<utf16> clusters_of(const icu_tools& t, const utf16& text) {
    std::vector<utf16> out;
    for (size_t at = 0; at < text.size();) {
        const UChar32 ch = next_char(text, at);
        if (!is_mark(t, ch) || out.empty()) out.emplace_back();
        append_utf16(out.back(), ch);
    }
    return out;
}

// The byte of a cluster that is one character of the code page, or -1.
int exact_byte(const utf16& cluster) {
    const UChar32 first = first_char(cluster);
    if (cluster.size() != static_cast<size_t>(U16_LENGTH(first))) return -1;
    return text_byte(first);
}

// Steps 2 and 3 for a run of clusters that step 1 could not give.
void append_transliterated(const icu_tools& t, utf16 run, std::string* bytes) {
    if (!transliterate(t, run)) {
        for (const utf16& cluster : clusters_of(t, run))
            if (!is_mark(t, first_char(cluster))) *bytes += '?';
        return;
    }
    for (const utf16& cluster : clusters_of(t, run)) {
        if (is_mark(t, first_char(cluster))) continue;  // a mark left alone shows nothing
        int byte = exact_byte(cluster);
        if (byte < 0) byte = nearest_letter(t, cluster);
        *bytes += byte < 0 ? '?' : static_cast<char>(byte);
    }
}

// Without the library: each character the code page lacks is "?".
void append_unfitted(std::string_view text, std::string* bytes) {
    for (size_t pos = 0; pos < text.size();) {
        const int byte = text_byte(static_cast<UChar32>(next_utf8(text, pos)));
        *bytes += byte < 0 ? '?' : static_cast<char>(byte);
    }
}

}  // namespace

cp865_fit utf8_to_cp865_transliterated(std::string_view text, std::string* bytes) {
    bytes->clear();
    if (!is_valid_utf8(text)) return cp865_fit::not_utf8;
    if (utf8_text_to_cp865(text, bytes)) return cp865_fit::exact;
    bytes->clear();
    const icu_tools* t = tools();
    if (!t) {
        append_unfitted(text, bytes);
        return cp865_fit::transliterated;
    }
    const utf16 given = utf16_of(text);
    utf16 composed;
    if (!normalized(*t, t->nfc, given, composed)) composed = given;
    utf16 run;  // clusters for steps 2 and 3
    for (const utf16& cluster : clusters_of(*t, composed)) {
        int byte = exact_byte(cluster);
        if (byte < 0) byte = nearest_letter(*t, cluster);
        if (byte < 0) {
            run += cluster;
            continue;
        }
        if (!run.empty()) {
            append_transliterated(*t, run, bytes);
            run.clear();
        }
        *bytes += static_cast<char>(byte);
    }
    if (!run.empty()) append_transliterated(*t, run, bytes);
    return cp865_fit::transliterated;
}

}  // namespace marlune
