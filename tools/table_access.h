// What marlunedb's table-level commands share: opening the program's own tables in the working
// directory with marlunedb's user-interface hooks (messages to stderr, a fatal exit ends marlunedb
// with status 1, nothing waits for a key), and reading the words that name a table or a position.
#pragma once

#include <string>

// Opens the three tables (making what is missing), site table PREFIX + OBJK.
void open_with_prefix(const char* prefix);

// "sites", "harbours" or "info" as a table code; -1 for anything else.
int table_of(const std::string& word);

// A position text such as 55:30,50N: the magnitude, then the hemisphere letter of the kind (N or
// S for latitudes, E or W for longitudes); false when it is not one.
bool parse_position_argument(const std::string& text, bool latitude, double* number);
