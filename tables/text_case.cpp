/*
 * Upper-cases code page 865 text byte by byte: upcase_dk walks the text in place and leaves each
 * mapping to upcase_dk_char.
 */
#include "tables/text_case.h"

namespace marlune {

char upcase_dk_char(char c) {
    // Letters above 0x7F are negative where char is signed, so the case labels match only the
    // unsigned value.
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') return static_cast<char>(u - 0x20);
    switch (u) {
        case 0x86:
            return static_cast<char>(0x8F);  // å
        case 0x91:
            return static_cast<char>(0x92);  // æ
        case 0x9B:
            return static_cast<char>(0x9D);  // ø
        case 0x81:
            return static_cast<char>(0x9A);  // ü
        case 0x84:
            return static_cast<char>(0x8E);  // ä
        case 0x94:
            return static_cast<char>(0x99);  // ö
        default:
            return c;
    }
}

void upcase_dk(char* text, size_t limit) {
    for (size_t i = 0; text[i] != '\0' && (limit == 0 || i < limit); ++i) {
        text[i] = upcase_dk_char(text[i]);
    }
}

}  // namespace marlune
