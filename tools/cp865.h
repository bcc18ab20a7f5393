// Code page 865 <-> UTF-8 for marlunedb's input and output, and the tab
// escapes of its lines.
//
// Stored texts are code page 865 bytes; marlunedb reads and writes UTF-8.
// Bytes 0x00 to 0x7F are ASCII both ways; 0x80 to 0xFF map to the characters
// of code page 865 (Danish and Norwegian letters, box drawing, ...).
#pragma once

#include <string>
#include <vector>

// The UTF-8 text of code page 865 bytes.
std::string cp865_to_utf8(const std::string& bytes);

// The code page 865 bytes of UTF-8 text; false when the text is not valid
// UTF-8 or holds a character that code page 865 lacks.
bool utf8_to_cp865(const std::string& text, std::string* bytes);

// A value for a line: tab, line feed, carriage return and backslash become
// \t, \n, \r and \\ (the value's bytes are otherwise kept).
std::string escape_value(const std::string& value);

// The values of one line, split at tabs, each unescaped. false when an
// escape is unknown or the line ends in a lone backslash.
bool split_line(const std::string& line, std::vector<std::string>* values);
