// The lines of marlunedb's input and output: values separated by tabs, with the escapes \t, \n,
// \r and \\ for the bytes that would break a line. Conversion between the stored code page 865
// and marlunedb's UTF-8 is cp865_text_to_utf8 / utf8_text_to_cp865 (screen/cp865.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "screen/cp865.h"

namespace marlune {

// The most an import reads of one record (a line, a row, an XML text or tag): far more than a
// record holds (its values take at most 32 KiB of code page 865), little beside what an import
// may use.
constexpr size_t k_max_record_bytes = size_t{4} << 20;

// A value for a line: tab, line feed, carriage return and backslash become
// \t, \n, \r and \\ (the value's bytes are otherwise kept).
std::string escape_value(const std::string& value);
// The same, appended to out.
void append_escaped(std::string& out, std::string_view value);

// The values of one line, split at tabs, each unescaped. false when an
// escape is unknown or the line ends in a lone backslash.
bool split_value_line(const std::string& line, std::vector<std::string>* values);

// The values of many lines in one buffer, each value's bytes followed by a
// NUL, so that reading a long input makes no string per value.
struct value_rows {
    std::string bytes;
    std::vector<size_t> starts;  // where each value begins in bytes
    const char* value(size_t i) const { return bytes.data() + starts[i]; }
};

// Appends the values of a line as split_value_line and utf8_text_to_cp865 make
// them, in one pass over the line: exactly count values, no NUL byte, every
// escape known, every character one that code page 865 has. false for any
// other line, with nothing appended (split_value_line and the conversion then say
// what is wrong).
bool append_line_values(std::string_view line, int count, value_rows* rows);

}  // namespace marlune
