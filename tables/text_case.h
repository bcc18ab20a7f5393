// Upper case for code page 865 texts, Danish letters included. The zoom
// search's text filter and the program's type-ahead search share it.
#pragma once

#include <cstddef>

namespace marlune {

// Converts the first limit characters of a NUL-terminated text (all of it
// when limit is 0 or longer than the text) to upper case in place: a-z, and
// the code page 865 letters å Å, æ Æ, ø Ø, ü Ü, ä Ä, ö Ö. Other bytes stay.
void upcase_dk(char* text, size_t limit);

// One byte in upper case by the same rule.
char upcase_dk_char(char c);

}  // namespace marlune
