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

namespace marlune {

// The character that the byte shows on screen.
char32_t cp865_to_unicode(uint8_t byte);

// The byte for a character; -1 when code page 865 lacks it. ASCII (0x00-0x7F) maps to itself;
// the picture characters of the control bytes map back to those bytes.
int unicode_to_cp865(char32_t ch);

// Appends the UTF-8 form of ch.
void append_utf8(std::string& out, char32_t ch);

// Decodes one UTF-8 character at text[pos], advancing pos; malformed bytes (a bad lead or
// continuation byte, a cut sequence, an overlong form, a surrogate or a value past U+10FFFF) give
// U+FFFD and advance by one byte.
char32_t next_utf8(std::string_view text, size_t& pos);

// True when the whole text is well-formed UTF-8 by the rules of next_utf8.
bool is_valid_utf8(std::string_view text);

// Whole texts as the screen shows them; characters that code page 865 lacks are dropped.
std::string cp865_to_utf8(std::string_view bytes);
std::string utf8_to_cp865(std::string_view text);

// Whole stored texts (record values, text files) for programs that read and write UTF-8: the
// bytes 0x00-0x7F are themselves, not pictures. The way in is strict: false when the text is not
// valid UTF-8 or holds a character that code page 865 lacks (bytes is then undefined).
std::string cp865_text_to_utf8(std::string_view bytes);
bool utf8_text_to_cp865(std::string_view text, std::string* bytes);

}  // namespace marlune
