// Code page 865 (the Nordic DOS code page), the one character set inside Marlune.
//
// Screen cells, stored texts and key characters are code-page-865 bytes; only the edges translate:
// the terminal (bytes to Unicode on output, typed Unicode to bytes on input) and tests that write
// their expected texts in UTF-8. Both directions come from the one 256-entry table in cp865.cpp.
// Bytes 0x00-0x1F and 0x7F translate to their code-page pictures (0x01 is U+263A and so on), as a
// PC screen shows them; byte 0x00 shows as a blank.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The character that the byte shows on screen.
char32_t cp865_to_unicode(uint8_t byte);

// The byte for a character; -1 when code page 865 lacks it. ASCII (0x00-0x7F) maps to itself;
// the picture characters of the control bytes map back to those bytes.
int unicode_to_cp865(char32_t ch);

// Appends the UTF-8 form of ch.
void append_utf8(std::string& out, char32_t ch);

// Decodes one UTF-8 character at text[pos], advancing pos; malformed bytes give U+FFFD and
// advance by one byte.
char32_t next_utf8(std::string_view text, size_t& pos);

// Whole texts; characters that code page 865 lacks are dropped.
std::string cp865_to_utf8(std::string_view bytes);
std::string utf8_to_cp865(std::string_view text);

// Danish literals in the source are written in UTF-8 and read as code page 865: "Søg   "_dk.
inline std::string operator""_dk(const char* text, size_t length) {
    return utf8_to_cp865(std::string_view(text, length));
}
