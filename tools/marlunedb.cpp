// marlunedb: the command-line companion of Marlune, for scripting, bulk
// loading, repair and tests. `marlunedb [-C DIR] COMMAND ...`.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "screen/files.h"
#include "store/store.h"
#include "tables/position_array.h"
#include "tools/commands.h"
#include "tools/tool_support.h"

namespace {

// One line per command.
const command_entry k_commands[] = {
    {"create", "TABLE FIELD... [--block-size N]", command_create},
    {"define", "TABLE INDEX FIELD...", command_define},
    {"add", "TABLE VALUE...", command_add},
    {"import", "TABLE [FILE] | sites|harbours|info --format gpx|csv FILE", command_import},
    {"list", "TABLE [INDEX]", command_list},
    {"seek", "TABLE INDEX VALUE [--count N]", command_seek},
    {"update", "TABLE POSITION VALUE...", command_update},
    {"delete", "TABLE POSITION", command_delete},
    {"copy", "SOURCE TARGET [INDEX]", command_copy},
    {"check", "TABLE", command_check},
    {"dump", "TABLE", command_dump},
    {"init", "[PREFIX]", command_init},
    {"near", "sites|harbours|info LAT LON RADIUS [--types CODES] [--text TEXT] [--unit m|nm]",
     command_near},
    {"optimise", "sites|harbours|info", command_optimise},
    {"export",
     "sites|harbours|info --format gpx|kml|csv [--near LAT LON RADIUS] [--types CODES] [FILE]",
     command_export},
    {"duplicates", "sites|harbours|info [--within METRES]", command_duplicates},
};

int usage() {
    std::fputs("usage: marlunedb [-C DIR] COMMAND ...\n", stderr);
    for (const command_entry& c : k_commands) {
        std::fprintf(stderr, "  %s %s\n", c.name, c.usage);
    }
    return status_usage;
}

bool make_directories(const std::string& path) {
    for (size_t at = 1; at <= path.size(); ++at) {
        if (at == path.size() || path[at] == '/') {
            std::string part = path.substr(0, at);
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
    }
    return true;
}

// Commands that only read: on a home that is not there they say so, rather
// than make it (and tables in it) to find nothing.
bool only_reads(const char* command) {
    for (const char* reader : {"list", "seek", "check", "dump", "near", "export", "duplicates"}) {
        if (std::strcmp(command, reader) == 0) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // A write past the file size limit (ulimit -f) fails with its reason
    // (EFBIG) instead of ending the tool halfway.
    std::signal(SIGXFSZ, SIG_IGN);
    int at = 1;
    std::string dir;
    if (at + 1 < argc && std::strcmp(argv[at], "-C") == 0) {
        dir = argv[at + 1];
        at += 2;
    } else {
        dir = home_from_environment();
        struct stat st {};
        if (at < argc && only_reads(argv[at]) && ::stat(dir.c_str(), &st) != 0) {
            std::fprintf(stderr, "marlunedb: the home directory %s does not exist\n", dir.c_str());
            return status_failed;
        }
        if (!make_directories(dir)) {
            std::fprintf(stderr, "marlunedb: cannot make the home directory %s\n", dir.c_str());
            return status_failed;
        }
    }
    if (at >= argc) return usage();
    if (::chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "marlunedb: cannot change to %s\n", dir.c_str());
        return status_usage;
    }
    // A search reads a table's positions from the cache the program and earlier
    // runs left there, instead of walking its records.
    std::error_code no_directory;
    const std::filesystem::path here = std::filesystem::current_path(no_directory);
    if (!no_directory) use_position_cache((here / ".cache").string());
    for (const command_entry& c : k_commands) {
        if (std::strcmp(argv[at], c.name) == 0) {
            store_init(k_program_buffer_count, k_program_block_size);
            int status = c.run(command_args(argv + at + 1, argv + argc));
            report_store_warning();
            if (status == status_usage) {
                std::fprintf(stderr, "usage: marlunedb [-C DIR] %s %s\n", c.name, c.usage);
            }
            return status;
        }
    }
    return usage();
}
