// What marlunedb's table-level commands share: opening the program's own tables in the working
// directory with marlunedb's user-interface hooks (messages to stderr, a fatal exit ends marlunedb
// with status 1, nothing waits for a key), and reading the words that name a table, a position
// or type codes.
#pragma once

#include <string>

namespace marlune {

// Opens the three tables (making what is missing), site table PREFIX + OBJK.
void open_with_prefix(const char* prefix);

// How a command uses the table it works on: a reading command opens that table alone; a writing
// one opens the three, as the program does, making what is missing.
enum class table_use { read, write };

// Opens the program's tables (prefix FULL) for a command on the table of that code: status_done,
// or the failure (reported; status_busy when another program holds it) with the tables closed,
// so that no command takes a table it never read for an empty one.
int open_program_table(table_code code, const char* command, table_use use);

// "sites", "harbours" or "info" as a table code; -1 for anything else.
table_code table_of(const std::string& word);

// The type kind (tables/type_codes.h) of a base table code.
int type_kind_of(table_code code);

// A position as typed on the command line (UTF-8), as a position number of the kind (which: 0
// latitude, 1 longitude): the forms of position_from_any_text (geo/geo.h). false (reported,
// naming the forms) otherwise.
bool position_argument(const std::string& utf8, int which, const std::string& what, double* number);

// The type codes of a --types word for the table of that code: two-letter codes one after the
// other, each one of the table's. false (reported, naming the table's codes) otherwise.
bool type_codes_argument(table_code code, const std::string& utf8, const std::string& what,
                         std::string* codes);

}  // namespace marlune
