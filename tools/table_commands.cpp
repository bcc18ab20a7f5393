// marlunedb's table-level commands: init, near and optimise. They work on the
// program's own tables in the working directory through the table layer, with
// user-interface hooks of their own: messages go to stderr, a fatal exit ends
// marlunedb with status 1, nothing waits for a key.
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "geo/geo.h"
#include "tables/optimise.h"
#include "tables/search.h"
#include "tables/tables.h"
#include "tables/text_case.h"
#include "tables/type_codes.h"
#include "tables/ui_hooks.h"
#include "tables/zoom.h"
#include "tools/commands.h"
#include "tools/line_format.h"
#include "tools/table_access.h"
#include "tools/tool_support.h"

namespace {

void install_hooks() {
    table_ui_hooks hooks;
    hooks.show_message = [](const char* text) { report("message", cp865_text_to_utf8(text)); };
    hooks.fatal_exit = [](int code) {
        close_tables();
        report("fatal", code == fatal_no_memory ? "Out off memory" : "Can not find database");
        std::exit(status_failed);
    };
    set_table_ui_hooks(hooks);
}

}  // namespace

void open_with_prefix(const char* prefix) {
    install_hooks();
    set_site_prefix(make_site_prefix(prefix));
    make_zoom_names("", getpid());
    open_tables();
}

namespace {

bool all_tables_open() {
    for (const table_slot& slot : table_layer.base) {
        if (slot.store == nullptr || slot.current == nullptr) return false;
    }
    return true;
}

}  // namespace

int table_of(const std::string& word) {
    if (word == "harbours") return code_harbour;
    if (word == "sites") return code_site;
    if (word == "info") return code_info;
    return -1;
}

namespace {

struct near_request {
    int code = -1;
    double latitude = 0;
    double longitude = 0;
    long radius = 0;
    std::string codes;
    std::string text;
    bool metres = true;
};

// Reads the arguments of near; false (reported) on bad usage.
bool parse_near(const command_args& args, near_request* request) {
    if (args.size() < 4) return false;
    request->code = table_of(args[0]);
    if (request->code < 0) {
        report("near", "the table is sites, harbours or info");
        return false;
    }
    if (!position_from_text(args[1], position_latitude, &request->latitude) ||
        !position_from_text(args[2], position_longitude, &request->longitude)) {
        report("near", "positions are written like 55:30,50N 12:15,00E");
        return false;
    }
    if (!parse_number(args[3], 0, INT32_MAX, &request->radius)) {
        report("near", "the radius is whole metres");
        return false;
    }
    request->codes = all_codes_of(request->code == code_site   ? type_site
                                  : request->code == code_info ? type_info
                                                               : type_harbour);
    for (size_t at = 4; at < args.size(); at += 2) {
        if (at + 1 >= args.size()) return false;
        const std::string& option = args[at];
        const std::string& value = args[at + 1];
        if (option == "--types" || option == "--text") {
            std::vector<std::string> converted;
            if (!to_cp865({value}, option, &converted)) return false;
            (option == "--types" ? request->codes : request->text) = converted[0];
        } else if (option == "--unit" && (value == "m" || value == "nm")) {
            request->metres = value == "m";
        } else {
            report("near", "unknown option " + option + " " + value);
            return false;
        }
    }
    return true;
}

// Prints the zoom table in afstand order: one line per record, its values
// as stored, tab-separated and escaped.
void print_rows(const std::vector<std::vector<std::string>>& rows) {
    std::string line;
    for (const std::vector<std::string>& row : rows) {
        line.clear();
        for (size_t i = 0; i < row.size(); ++i) {
            if (i > 0) line += '\t';
            append_escaped(line, row[i]);
        }
        line += '\n';
        // Tabs and the line end are the same in both code pages: the line converts whole.
        std::fputs(cp865_text_to_utf8(line).c_str(), stdout);
    }
}

}  // namespace

int command_init(const command_args& args) {
    if (args.size() > 1) return status_usage;
    // The prefix is code page 865 inside the program, as every text.
    std::vector<std::string> prefix;
    if (!args.empty() && !to_cp865({args[0]}, "init", &prefix)) return status_usage;
    open_with_prefix(args.empty() ? "FULL" : prefix[0].c_str());
    bool ok = all_tables_open();
    if (!ok) report("init", "a table could not be opened or made");
    // A prefix is four characters of a name: what stood for a path, or was
    // cut or padded, is told with the table it made.
    const std::string& made = table_layer.site_prefix;
    std::string asked = args.empty() ? "FULL" : prefix[0];
    upcase_dk(asked.data(), 0);
    if (ok && asked != made) {
        report("init", "the site table is " + cp865_text_to_utf8(table_layer.base[code_site].name));
    }
    close_tables();
    return ok ? status_done : status_failed;
}

int command_near(const command_args& args) {
    near_request request;
    if (!parse_near(args, &request)) return status_usage;
    open_with_prefix("FULL");
    position_question question;
    question.latitude = request.latitude;
    question.longitude = request.longitude;
    question.radius = request.radius;
    question.codes = request.codes.c_str();
    question.text = request.text.c_str();
    question.code = request.code;
    question.metres = request.metres;
    // The zoom table's rows, without the zoom table: printed and done. A walk that stopped early
    // on a damaged record is a failure, not a short list.
    std::vector<std::vector<std::string>> rows;
    const int searched = position_search_rows(question, &rows);
    if (searched == 1) print_rows(rows);
    close_tables();
    return searched == 1 ? status_done : status_failed;
}

int command_optimise(const command_args& args) {
    if (args.size() != 1) return status_usage;
    int code = table_of(args[0]);
    if (code < 0) {
        report("optimise", "the table is sites, harbours or info");
        return status_usage;
    }
    open_with_prefix("FULL");
    // A failure has been told on stderr through the message hook.
    bool ok = optimise_table(code) == 1;
    close_tables();
    return ok ? status_done : status_failed;
}
