// marlunedb's commands: each group of commands lives in its own source
// (store_commands.cpp for the store-level ones) and is listed, one line per
// command with its help, in the dispatch table of marlunedb.cpp, the one
// source of marlunedb's usage texts.
//
// A command gets the words after its name (UTF-8, as typed) and returns its
// status. Tables are named by their base name in the directory that holds the
// tables (-C DIR, default the home directory), which is marlunedb's working
// directory while a command runs; file arguments are paths relative to the
// directory marlunedb was started in (file_argument, tool_support.h).
#pragma once

#include <string>
#include <vector>

namespace marlune {

using command_args = std::vector<std::string>;
using command_fn = int (*)(const command_args& args);

// marlunedb's exit statuses. Each failure is reported on stderr with its reason before the
// command returns; status_usage alone is not an exit status: marlunedb prints the command's
// usage line and exits with status_bad_input.
enum command_status : int {
    status_done = 0,       // the command did what it was asked
    status_failed = 1,     // an operation failed (a write, a file that cannot be opened, ...)
    status_bad_input = 2,  // bad usage, or input that is not what the command takes
    status_busy = 3,       // a table is held by another program (Marlune, another marlunedb)
    status_damaged = 4,    // a table's files are damaged (check found faults, or the store did)
    status_usage = 0x100,  // the words do not fit the command: its usage, then exit 2
};

struct command_entry {
    const char* name;
    const char* usage;    // the words after the name, for the usage line
    const char* summary;  // what the command does, one line
    const char* options;  // one line per argument and option: "WORD  what it is"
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

// The map of a position search (map_command.cpp).
int command_map(const command_args& args);

// Interchange commands on the program's own tables (interchange_commands.cpp): GPX, KML and CSV
// (tools/interchange.h). import hands "import TABLE --format F FILE" to command_import_format,
// without its --strict, which refuses any value the import would change (tools/value_changes.h).
int command_export(const command_args& args);
bool is_format_import(const command_args& args);
int command_import_format(const command_args& args, bool strict);
int command_duplicates(const command_args& args);

}  // namespace marlune
