// marlunedb's commands: each group of commands lives in its own source
// (store_commands.cpp for the store-level ones) and is listed, one line per
// command, in the dispatch table of marlunedb.cpp.
//
// A command gets the words after its name (UTF-8, as typed) and returns the
// exit status: 0 done, 1 a check found damage or an operation failed, 2 bad
// usage or input. Tables are named by their base name, relative to the
// directory marlunedb works in (-C DIR, default the home directory).
#pragma once

#include <string>
#include <vector>

using command_args = std::vector<std::string>;
using command_fn = int (*)(const command_args& args);

enum command_status : int { status_done = 0, status_failed = 1, status_usage = 2 };

struct command_entry {
    const char* name;
    const char* usage;  // the arguments, for the usage text
    command_fn run;
};

// Store-level commands (store_commands.cpp).
int command_create(const command_args& args);
int command_define(const command_args& args);
int command_add(const command_args& args);
int command_import(const command_args& args);
int command_list(const command_args& args);
int command_seek(const command_args& args);
int command_update(const command_args& args);
int command_delete(const command_args& args);
int command_copy(const command_args& args);
int command_check(const command_args& args);
int command_dump(const command_args& args);

// Table-level commands on the program's own tables (table_commands.cpp).
int command_init(const command_args& args);
int command_near(const command_args& args);
int command_optimise(const command_args& args);

// Interchange commands on the program's own tables (interchange_commands.cpp): GPX, KML and CSV
// (tools/interchange.h). import hands "import TABLE --format F FILE" to command_import_format,
// without its --strict, which refuses any value the import would change (tools/value_changes.h).
int command_export(const command_args& args);
bool is_format_import(const command_args& args);
int command_import_format(const command_args& args, bool strict);
int command_duplicates(const command_args& args);
