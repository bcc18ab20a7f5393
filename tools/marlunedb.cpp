// marlunedb: the command-line companion of Marlune, for scripting, bulk
// loading, repair and tests. `marlunedb [-C DIR] COMMAND ...`.
//
// The command table below is the one source of marlunedb's usage texts: the
// usage lines, `--help`, `help COMMAND` and `COMMAND --help` are all made
// from it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "common/version.h"
#include "screen/files.h"
#include "store/file_io.h"
#include "store/store.h"
#include "tables/position_array.h"
#include "tables/session.h"
#include "tools/commands.h"
#include "tools/tool_support.h"

namespace marlune {

namespace {

// One entry per command: its usage words, what it does, and a line per argument and option.
const command_entry k_commands[] = {
    {"create", "TABLE FIELD... [--block-size N]", "makes a table with the fields named",
     "--block-size N  block size of the index file (default 1024)", command_create},
    {"define", "TABLE INDEX FIELD...", "defines an index over the fields and indexes every record",
     "", command_define},
    {"add", "TABLE VALUE...", "adds one record (one value per field) and prints its position", "",
     command_add},
    {"import", "TABLE [--strict] [FILE] | sites|harbours|info --format gpx|kml|csv [--strict] FILE",
     "adds one record per line of tab-separated values (standard input without FILE), or the "
     "waypoints, placemarks or rows of a file; all or nothing; prints the count, and on standard "
     "error each value that was transliterated or cut to its field",
     "FILE  a path relative to the current directory\n"
     "--strict  a value that would be transliterated or cut refuses the file\n"
     "--format gpx|kml|csv  GPX 1.1 waypoints, KML placemarks, or CSV with a header row (the "
     "table's field names, latitude and longitude, name, description)",
     command_import},
    {"list", "TABLE [INDEX] [--degrees]",
     "prints every record in the index's order (file order without INDEX): its position, a tab, "
     "its values",
     "--degrees  positions of the program's tables in signed decimal degrees", command_list},
    {"seek", "TABLE INDEX VALUE [--count N]",
     "prints the records from the first key at or after VALUE", "--count N  at most N records",
     command_seek},
    {"update", "TABLE POSITION VALUE...",
     "changes the record at the position (one value per field)", "", command_update},
    {"delete", "TABLE POSITION", "removes the record at the position", "", command_delete},
    {"copy", "SOURCE TARGET [INDEX]", "copies a table (in the index's order with INDEX)", "",
     command_copy},
    {"check", "TABLE",
     "verifies both files of a table; prints \"ok\" and counts, or each fault (exit 4)", "",
     command_check},
    {"dump", "TABLE", "shows the header, index definitions, tree and free space", "", command_dump},
    {"init", "[PREFIX]", "opens (and so makes) the three tables, the site table PREFIX+OBJK",
     "PREFIX  four characters (default FULL)", command_init},
    {"near",
     "sites|harbours|info LAT LON RADIUS [--types CODES] [--text TEXT] [--unit m|nm] [--degrees]",
     "the search of the main screen's F4: the records within RADIUS metres, nearest first, one "
     "line each: name, distance, bearing, latitude, longitude",
     "LAT LON  a position: 55:40,00N, 55\u00b040.0'N or 55.6667 (signed decimal degrees)\n"
     "RADIUS  whole metres\n"
     "--types CODES  two-letter type codes one after the other (default all of the table's)\n"
     "--text TEXT  only records whose description holds TEXT (letter case ignored)\n"
     "--unit m|nm  distances in metres (default) or nautical miles\n"
     "--degrees  positions in signed decimal degrees",
     command_near},
    {"optimise", "sites|harbours|info", "rebuilds a table as the edit menu does", "",
     command_optimise},
    {"export",
     "sites|harbours|info --format gpx|kml|csv [--near LAT LON RADIUS] [--types CODES] [FILE]",
     "writes the records (name order) to FILE or standard output",
     "--format gpx|kml|csv  GPX 1.1 waypoints, KML placemarks, or CSV: the table's fields, then "
     "latitude and longitude in signed decimal degrees\n"
     "--near LAT LON RADIUS  only records within RADIUS metres of the position (as near takes it)\n"
     "--types CODES  only records of these type codes\n"
     "FILE  a path relative to the current directory",
     command_export},
    {"duplicates", "sites|harbours|info [--within METRES]",
     "pairs of records with the same name or closer than METRES, nearest first",
     "--within METRES  the distance (default 100)", command_duplicates},
    {"map",
     "sites|harbours|info LAT LON RADIUS [--types CODES] [--width N] [--height N] [--svg FILE]",
     "draws the coastline, the radius and the records of the search that near makes, in braille "
     "text, with a list of the marks below it",
     "--types CODES  two-letter type codes (default every type)\n"
     "--width N  the picture's width in character cells\n"
     "--height N  the picture's height in character cells\n"
     "--svg FILE  writes the map as SVG instead",
     command_map},
};

const char* const k_general_options =
    "  -C DIR       the directory that holds the tables (default the home\n"
    "               directory: $MARLUNE_HOME, else $XDG_DATA_HOME/marlune);\n"
    "               only the tables: file arguments are relative to the\n"
    "               current directory\n"
    "  -h, --help   this help; help COMMAND or COMMAND --help tells about one\n"
    "  --version    the version\n";

const char* const k_general_notes =
    "Tables are named by their base name (FULLOBJK, FULLHAVN, FULLINFO; sites,\n"
    "harbours and info for the table commands). Input and output are UTF-8;\n"
    "values are separated by tabs, with \\t, \\n, \\r and \\\\ as escapes.\n"
    "\n"
    "Exit status: 0 done, 1 an operation failed (with its reason), 2 bad usage\n"
    "or bad input, 3 a table is held by another program, 4 a table is damaged.\n";

// Counted in bytes, with the indent included.
constexpr size_t k_help_width = 78;

// Prints a text in lines of at most the help's width (a longer word stands alone), the first
// after first_indent, the others after indent.
void print_wrapped(FILE* out, const std::string& text, const std::string& first_indent,
                   const std::string& indent) {
    // Words are cut at single spaces. A double space gives an empty word, which adds one space of
    // its own, so the gap between an option and its description survives. A line of 70 bytes still
    // takes a word of 7 (70 + 1 + 7 = 78), while a word of 8 starts the next line.
    std::string line = first_indent;
    // True while the line holds just its indent. It keeps a space from being put before the first
    // word, and lets a word longer than the width stand on a line of its own instead of leaving an
    // empty line before it.
    bool empty = true;
    for (size_t at = 0; at < text.size();) {
        const size_t space = text.find(' ', at);
        const std::string word =
            text.substr(at, space == std::string::npos ? std::string::npos : space - at);
        at = space == std::string::npos ? text.size() : space + 1;
        if (!empty && line.size() + 1 + word.size() > k_help_width) {
            std::fprintf(out, "%s\n", line.c_str());
            line = indent;
            empty = true;
        }
        line += (empty ? "" : " ") + word;
        empty = false;
    }
    std::fprintf(out, "%s\n", line.c_str());
}

void print_usage_line(FILE* out, const command_entry& c) {
    std::fprintf(out, "usage: marlunedb [-C DIR] %s %s\n", c.name, c.usage);
}

void print_general_help(FILE* out) {
    std::fputs(
        "usage: marlunedb [-C DIR] COMMAND ...\n"
        "       marlunedb help [COMMAND] | COMMAND --help | --version\n"
        "\n"
        "Works on Marlune's tables from a terminal or a script.\n\n",
        out);
    std::fputs(k_general_options, out);
    std::fputs("\nCommands:\n", out);
    // The commands appear in the order of k_commands. The usage words are printed unwrapped; the
    // summary is wrapped beneath them.
    for (const command_entry& c : k_commands) {
        std::fprintf(out, "  %s %s\n", c.name, c.usage);
        print_wrapped(out, c.summary, "      ", "      ");
    }
    std::fputs("\n", out);
    std::fputs(k_general_notes, out);
}

void print_command_help(FILE* out, const command_entry& c) {
    print_usage_line(out, c);
    std::fputs("\n", out);
    print_wrapped(out, c.summary, "", "");
    if (c.options[0] != '\0') {
        std::fputs("\n", out);
        const std::string options = c.options;
        // Each line of the options text is wrapped by itself, its continuation lines indented
        // further so that the option's name stands out. The last line has no line feed: its end
        // becomes the text's size, and start then passes it and ends the loop.
        for (size_t start = 0; start < options.size();) {
            size_t end = options.find('\n', start);
            if (end == std::string::npos) end = options.size();
            print_wrapped(out, options.substr(start, end - start), "  ", "      ");
            start = end + 1;
        }
    }
    std::fputs("\n", out);
    std::fputs(k_general_notes, out);
}

// The name must match exactly, letter case included. The pointer leads into the static table, so
// it stays valid for the whole run; nullptr means that there is no such command.
const command_entry* command_named(const char* name) {
    for (const command_entry& c : k_commands)
        if (std::strcmp(name, c.name) == 0) return &c;
    return nullptr;
}

constexpr int k_check_buffer_count = 4096;

// The commands that only read the tables: they open them beside the running program, and on
// a home that is not there they say so, rather than make it (and tables in it) to find nothing.
bool only_reads(const char* command) {
    // These names must match those in k_commands. A command that is not listed here gets the
    // writer role, and its home directory is made when it does not exist.
    for (const char* reader :
         {"list", "seek", "check", "dump", "near", "export", "duplicates", "map"}) {
        if (std::strcmp(command, reader) == 0) return true;
    }
    return false;
}

bool only_reads(const command_entry& c) {
    return only_reads(c.name);
}

// The check reads each index block once, leaf after leaf, so a small cache
// serves it as well as the program's and keeps its memory to the work.
int buffer_count_for(const command_entry& c) {
    // The result goes to store_init, so it has to be known before the command runs.
    return std::strcmp(c.name, "check") == 0 ? k_check_buffer_count : k_program_buffer_count;
}

bool is_help_word(const char* word) {
    return std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0;
}

// Returns the status as well, so that a caller can report the usage and leave in one statement.
int bad_usage() {
    std::fputs("usage: marlunedb [-C DIR] COMMAND ...  (marlunedb --help lists the commands)\n",
               stderr);
    return status_bad_input;
}

// The exit status once standard output is closed: a write that failed (a full disk, a closed
// pipe) is a failure, reported with its reason, even when the command itself went well.
int close_standard_output(int status) {
    int error = 0;
    // ferror also catches a write that failed earlier, while the command was still printing, when
    // this last flush has nothing left to do. errno may be 0 by then, and EIO stands in so that
    // the failure is not lost.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) error = errno ? errno : EIO;
    // The stream is closed whatever the flush said, but the first error is the one reported.
    if (std::fclose(stdout) != 0 && error == 0) error = errno ? errno : EIO;
    if (error == 0) return status;
    report_failure("standard output", std::string("cannot write: ") + std::strerror(error));
    // A command that had already failed keeps its own, more telling status; only a success is
    // turned into a failure.
    return status == status_done ? status_failed : status;
}

// Makes each directory of the path in turn, as mkdir makes one level at a time: /a/b gives /a,
// then /a/b. Starting at 1 skips a leading slash, which would give an empty name. A name that
// exists already is accepted, even if it is a plain file; the chdir in run then fails and reports
// it. On false, errno tells why.
bool make_directories(const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == '/') {
            std::string part = path.substr(0, at);
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    return true;
}

// Answers the help and version words: true with the status when the command line asked for
// one of them.
bool answer_help(int at, int argc, char** argv, int* status) {
    // With no word left there is nothing to answer; run prints the short usage for that case.
    if (at >= argc) return false;
    const char* word = argv[at];
    if (is_help_word(word)) {
        print_general_help(stdout);
        *status = status_done;
        return true;
    }
    if (std::strcmp(word, "--version") == 0) {
        std::printf("marlunedb %s\n", k_marlune_version);
        *status = status_done;
        return true;
    }
    const bool help_command = std::strcmp(word, "help") == 0;
    // The help word counts only directly after the command: `list --help` is answered here, while
    // in `list FULLOBJK --help` it is passed on to the command as an argument.
    if (!help_command && !(at + 1 < argc && is_help_word(argv[at + 1]))) return false;
    // Both forms lead to one name: the word after `help`, or the command itself before --help.
    // `help` alone leaves nullptr and gets the general help.
    const char* name = help_command ? (at + 1 < argc ? argv[at + 1] : nullptr) : word;
    if (name == nullptr) {
        print_general_help(stdout);
        *status = status_done;
        return true;
    }
    const command_entry* c = command_named(name);
    if (c == nullptr) {
        // An unknown name is still an answered request, so the result is true and the status
        // carries the failure.
        report_failure(name, "no such command");
        *status = bad_usage();
        return true;
    }
    print_command_help(stdout, *c);
    *status = status_done;
    return true;
}

// The order matters: help and an unknown command are dealt with before any directory is touched,
// the directory is entered before the store is set up, and the store is set up before the command
// runs.
int run(int argc, char** argv) {
    int at = 1;
    std::string dir;
    // -C is recognised only as the first argument and with another one after it. With `-C DIR list
    // FULLOBJK`, at moves from 1 to 3, where the command stands.
    const bool dir_given = at + 1 < argc && std::strcmp(argv[at], "-C") == 0;
    if (dir_given) {
        dir = argv[at + 1];
        at += 2;
    }
    int status = status_done;
    if (answer_help(at, argc, argv, &status)) return status;
    if (at >= argc) return bad_usage();
    const command_entry* c = command_named(argv[at]);
    if (c == nullptr) {
        report_failure(argv[at], "no such command");
        return bad_usage();
    }
    // Only the default home is made on demand. A directory named with -C has to exist already;
    // otherwise the chdir below fails and the result is status_bad_input.
    if (!dir_given) {
        dir = home_from_environment();
        struct stat st {};
        // This has to come before make_directories, which would create the very directory whose
        // absence is to be reported.
        if (at < argc && only_reads(argv[at]) && ::stat(dir.c_str(), &st) != 0) {
            report_failure("home", "the directory " + dir + " does not exist");
            return status_failed;
        }
        if (!make_directories(dir)) {
            report_failure("home",
                           "cannot make the directory " + dir + ": " + std::strerror(errno));
            return status_failed;
        }
    }
    // Must come before the chdir: afterwards the current directory is that of the tables, and file
    // arguments are meant relative to the one the user started in.
    remember_start_directory();
    if (::chdir(dir.c_str()) != 0) {
        report_failure("-C " + dir,
                       std::string("cannot change to the directory: ") + std::strerror(errno));
        return status_bad_input;
    }
    store_init(buffer_count_for(*c), k_program_block_size);
    store_set_role(only_reads(*c) ? store_role::reader : store_role::writer);
    file_clear_last_error();
    {
        // The command's tables, when it works on the program's.
        const auto tables = std::make_unique<table_session>();
        // Declared after the session, so it is destroyed first: the scope ends while the session
        // it refers to still exists.
        const table_session_scope in_use(*tables);
        // A search reads a table's positions from the cache the program and earlier
        // runs left there, instead of walking its records.
        std::error_code no_directory;
        // This overload reports a failure in the error code instead of throwing. The command then
        // runs without the position cache. As the chdir is done, .cache lies in the directory of
        // the tables.
        const std::filesystem::path here = std::filesystem::current_path(no_directory);
        if (!no_directory) use_position_cache((here / ".cache").string());
        // The arguments start after the command's name, so args[0] is the table in `map sites
        // ...`, with or without -C before it.
        status = c->run(command_args(argv + at + 1, argv + argc));
    }
    report_store_warning();
    // status_usage is a signal from a command to this function and does not leave it: the usage
    // line goes to standard error and the caller sees status_bad_input.
    if (status == status_usage) {
        print_usage_line(stderr, *c);
        status = status_bad_input;
    }
    return status;
}

}  // namespace

}  // namespace marlune

int main(int argc, char** argv) {
    // A write past the file size limit (ulimit -f) fails with its reason
    // (EFBIG) instead of ending the tool halfway.
    std::signal(SIGXFSZ, SIG_IGN);
    // run has returned, and its session is gone, before standard output is closed. Help and
    // version texts take this way too, so a failed write of those also shows in the exit status.
    return marlune::close_standard_output(marlune::run(argc, argv));
}
