// UTF-8 from outside into code page 865 when the code page lacks some of its characters: names
// and texts from every country, as GPS files, spreadsheets and editors bring them.
//
// Each character the code page has is kept as it is. A character it lacks is given, in this
// order of preference:
//   1. the same letter with the marks the code page has: the text is composed (NFC), a
//      character with marks is taken apart (NFD), the double acute is read as the umlaut it
//      lengthens (o with double acute as o with diaeresis), and the letter keeps its first marks,
//      as many as make a character of the code page (Vietnamese o with circumflex and grave
//      keeps the circumflex, but u with horn and grave keeps neither, as the grave belongs to
//      the horned letter; s with cedilla becomes s; a mark on a letter that has no composed
//      form is dropped);
//   2. else the library's transliteration into Latin and then ASCII, on the whole run of such
//      characters (l with stroke to l, dotless i to i, typographic quotes to ", dashes to -,
//      other scripts to their Latin spelling);
//   3. else "?", for what nothing fits.
// Characters of the code page are never touched by 2, so an accented letter the code page has
// (é, å, ø, ß) stays whatever surrounds it. The library is ICU, loaded when a text first needs
// it (screen/icu_library.h); without it 3 answers for every character the code page lacks. Its
// results do not depend on the user's locale.
#pragma once

#include <string>
#include <string_view>

namespace marlune {

enum class cp865_fit {
    exact,           // every character is one of the code page
    transliterated,  // some character was given by a near one, or by "?"
    not_utf8,        // the text is not valid UTF-8 (bytes is then empty)
};

// The code page 865 bytes of a UTF-8 text, as above. The pictures of the control bytes stand for
// no character of a text: they are transliterated like any character the code page lacks.
cp865_fit utf8_to_cp865_transliterated(std::string_view text, std::string* bytes);

}  // namespace marlune
