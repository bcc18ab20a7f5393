#include "screen/transliteration.h"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>
#include <vector>

#include "screen/cp865.h"

namespace {

constexpr UChar32 k_double_acute = 0x030B;
constexpr UChar32 k_diaeresis = 0x0308;

// The code page's byte for a character of a text, or -1.
int text_byte(UChar32 ch) {
    if (ch < 0) return -1;
    const int byte = unicode_to_cp865(static_cast<char32_t>(ch));
    if (byte < 0 || (byte < 0x80 && ch >= 0x80)) return -1;
    return byte;
}

bool is_mark(UChar32 ch) {
    return (U_GET_GC_MASK(ch) & U_GC_M_MASK) != 0;
}

const icu::Normalizer2* composer() {
    UErrorCode error = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(error);
    return U_SUCCESS(error) ? n : nullptr;
}

const icu::Normalizer2* decomposer() {
    UErrorCode error = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(error);
    return U_SUCCESS(error) ? n : nullptr;
}

// The one character a text composes into, or -1 when it is none or more.
UChar32 composed_character(const icu::UnicodeString& text) {
    UErrorCode error = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = composer();
    if (nfc == nullptr) return -1;
    const icu::UnicodeString composed = nfc->normalize(text, error);
    if (U_FAILURE(error) || composed.isEmpty()) return -1;
    const UChar32 first = composed.char32At(0);
    return composed.length() == U16_LENGTH(first) ? first : -1;
}

// Step 1: the code page's byte for the letter of a cluster (a character and the marks after it)
// with as many of its marks as the code page has a character for; -1 when there is none.
int nearest_letter(const icu::UnicodeString& cluster) {
    UErrorCode error = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = decomposer();
    if (nfd == nullptr) return -1;
    const icu::UnicodeString parts = nfd->normalize(cluster, error);
    if (U_FAILURE(error) || parts.isEmpty()) return -1;
    const UChar32 letter = parts.char32At(0);
    if (is_mark(letter)) return -1;
    std::vector<UChar32> marks;
    for (int32_t at = U16_LENGTH(letter); at < parts.length();) {
        const UChar32 mark = parts.char32At(at);
        at += U16_LENGTH(mark);
        if (!is_mark(mark)) return -1;
        marks.push_back(mark == k_double_acute ? k_diaeresis : mark);
    }
    // The letter with its first marks, as many as make a character of the code page: a mark
    // stacked on another (a Vietnamese tone on a circumflex or horn) goes first, so that no
    // letter keeps a tone on a letter it is not.
    for (size_t kept = marks.size() + 1; kept-- > 0;) {
        icu::UnicodeString candidate(letter);
        for (size_t m = 0; m < kept; ++m)
            candidate.append(marks[m]);
        const int byte = text_byte(composed_character(candidate));
        if (byte >= 0) return byte;
    }
    return -1;
}

// Step 2: the library's transliteration into Latin, then ASCII. Made once, on first need; null
// when the library cannot make it (its data missing), and then step 3 answers.
class latin_transliterator {
  public:
    bool transliterate(icu::UnicodeString& text) {
        std::lock_guard<std::mutex> hold(lock_);
        if (!tried_) {
            tried_ = true;
            UErrorCode error = U_ZERO_ERROR;
            transliterator_.reset(icu::Transliterator::createInstance("Any-Latin; Latin-ASCII",
                                                                      UTRANS_FORWARD, error));
            if (U_FAILURE(error)) transliterator_.reset();
        }
        if (!transliterator_) return false;
        transliterator_->transliterate(text);
        return true;
    }

  private:
    std::mutex lock_;
    bool tried_ = false;
    std::unique_ptr<icu::Transliterator> transliterator_;
};

latin_transliterator& library() {
    static latin_transliterator the_one;
    return the_one;
}

// The clusters of a text: each character with the marks that follow it.
std::vector<icu::UnicodeString> clusters_of(const icu::UnicodeString& text) {
    std::vector<icu::UnicodeString> out;
    for (int32_t at = 0; at < text.length();) {
        const UChar32 ch = text.char32At(at);
        at += U16_LENGTH(ch);
        if (is_mark(ch) && !out.empty()) {
            out.back().append(ch);
        } else {
            out.emplace_back(ch);
        }
    }
    return out;
}

// The byte of a cluster that is one character of the code page, or -1.
int exact_byte(const icu::UnicodeString& cluster) {
    const UChar32 first = cluster.char32At(0);
    if (cluster.length() != U16_LENGTH(first)) return -1;
    return text_byte(first);
}

// Steps 2 and 3 for a run of clusters that step 1 could not give.
void append_transliterated(icu::UnicodeString run, std::string* bytes) {
    if (!library().transliterate(run)) {
        for (const icu::UnicodeString& cluster : clusters_of(run))
            if (!is_mark(cluster.char32At(0))) *bytes += '?';
        return;
    }
    for (const icu::UnicodeString& cluster : clusters_of(run)) {
        if (is_mark(cluster.char32At(0))) continue;  // a mark left alone shows nothing
        int byte = exact_byte(cluster);
        if (byte < 0) byte = nearest_letter(cluster);
        *bytes += byte < 0 ? '?' : static_cast<char>(byte);
    }
}

}  // namespace

cp865_fit utf8_to_cp865_transliterated(std::string_view text, std::string* bytes) {
    bytes->clear();
    if (!is_valid_utf8(text)) return cp865_fit::not_utf8;
    if (utf8_text_to_cp865(text, bytes)) return cp865_fit::exact;
    bytes->clear();
    icu::UnicodeString given = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode error = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = composer();
    icu::UnicodeString composed = nfc ? nfc->normalize(given, error) : given;
    if (U_FAILURE(error)) composed = given;
    icu::UnicodeString run;  // clusters for steps 2 and 3
    for (const icu::UnicodeString& cluster : clusters_of(composed)) {
        int byte = exact_byte(cluster);
        if (byte < 0) byte = nearest_letter(cluster);
        if (byte < 0) {
            run.append(cluster);
            continue;
        }
        if (!run.isEmpty()) {
            append_transliterated(run, bytes);
            run.remove();
        }
        *bytes += static_cast<char>(byte);
    }
    if (!run.isEmpty()) append_transliterated(run, bytes);
    return cp865_fit::transliterated;
}
