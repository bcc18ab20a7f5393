#include "screen/transliteration.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "screen/cp865.h"

namespace marlune {

namespace {

// The code page bytes of a text written here in UTF-8 with characters the code page has.
std::string cp865(const char* utf8) {
    std::string bytes;
    EXPECT_TRUE(utf8_text_to_cp865(utf8, &bytes)) << utf8;
    return bytes;
}

struct fit_case {
    const char* given;
    const char* stored;  // UTF-8 of the code page's characters
    cp865_fit fit;
};

TEST(transliteration, characters_the_code_page_lacks_become_near_ones) {
    const fit_case cases[] = {
        {"Ærøskøbing Havn", "Ærøskøbing Havn", cp865_fit::exact},
        {"Łeba Port", "Leba Port", cp865_fit::transliterated},
        {"Kırklareli", "Kirklareli", cp865_fit::transliterated},
        {"Győr ő Ő ű", "Györ ö Ö ü", cp865_fit::transliterated},
        {"Şile ş", "Sile s", cp865_fit::transliterated},
        // The code page has the sharp s and the accented letters: they stay.
        {"Straße ß é", "Straße ß é", cp865_fit::exact},
        {"“Vraget” – 12 m", "\"Vraget\" - 12 m", cp865_fit::transliterated},
        // Vietnamese: the letter keeps the mark the code page has (ô), drops the tone.
        {"Hồ Chí Minh Port", "Hô Chí Minh Port", cp865_fit::transliterated},
        {"Đà Nẵng", "Dà Nang", cp865_fit::transliterated},
        // A tone stacked on a letter the code page lacks goes with that letter's mark.
        {"Rừng Bắc Ệ", "Rung Bac E", cp865_fit::transliterated},
        // A mark that composes with nothing is dropped; a decomposed letter is composed.
        {"Kaz̲h̲ah Moz̧affar", "Kazhah Mozaffar", cp865_fit::transliterated},
        {"Cafe\xCC\x81", "Café", cp865_fit::transliterated},
        // Other scripts are spelled in Latin letters.
        {"Октябрьский", "Oktabr'skij", cp865_fit::transliterated},
        // Nothing fits a picture of a control byte (0x01, 0x7F), nor a private character.
        {"a\xE2\x98\xBA"
         "b\xEE\x80\x80"
         "c\xE2\x8C\x82",
         "a?b?c?", cp865_fit::transliterated},
    };
    for (const fit_case& c : cases) {
        SCOPED_TRACE(c.given);
        std::string bytes;
        EXPECT_EQ(utf8_to_cp865_transliterated(c.given, &bytes), c.fit);
        EXPECT_EQ(bytes, cp865(c.stored)) << cp865_text_to_utf8(bytes);
    }
}

TEST(transliteration, text_that_is_not_utf8_is_refused) {
    for (const char* given : {"\xC5"
                              "ben",
                              "ab\xE2\x82", "\xED\xA0\x80"}) {
        std::string bytes = "left over";
        EXPECT_EQ(utf8_to_cp865_transliterated(given, &bytes), cp865_fit::not_utf8);
        EXPECT_TRUE(bytes.empty());
    }
}

TEST(transliteration, the_users_locale_changes_nothing) {
    std::string in_c, in_utf8;
    const char* given = "Łódź – Kırklareli “Hồ”";
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    utf8_to_cp865_transliterated(given, &in_c);
    if (std::setlocale(LC_ALL, "C.UTF-8") != nullptr) {
        utf8_to_cp865_transliterated(given, &in_utf8);
        EXPECT_EQ(in_utf8, in_c);
    }
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(in_c, cp865("Lódz - Kirklareli \"Hô\""));
}

}  // namespace

}  // namespace marlune
