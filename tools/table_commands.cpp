// marlunedb's table-level commands: init, near and optimise. They work on the
// program's own tables in the working directory through the table layer, with
// user-interface hooks of their own: messages go to stderr, a fatal exit ends
// marlunedb with status 1, nothing waits for a key.
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "geo/geo.h"
#include "store/file_io.h"
#include "store/store.h"
#include "tables/optimise.h"
#include "tables/search.h"
#include "tables/tables.h"
#include "tables/text_case.h"
#include "tables/type_codes.h"
#include "tables/ui_hooks.h"
#include "tables/zoom.h"
#include "tools/commands.h"
#include "tools/interchange.h"
#include "tools/line_format.h"
#include "tools/table_access.h"
#include "tools/tool_support.h"
#include "tools/value_changes.h"

namespace marlune {

namespace {

void install_hooks() {
    table_ui_hooks hooks;
    hooks.show_message = [](const char* text) {
        report_failure("message", cp865_text_to_utf8(text));
    };
    hooks.fatal_exit = [](int code) {
        close_tables();
        report_failure("fatal",
                       code == fatal_no_memory ? "Out off memory" : "Can not find database");
        std::exit(status_failed);
    };
    set_table_ui_hooks(hooks);
}

}  // namespace

namespace {

void prepare_tables(const char* prefix) {
    install_hooks();
    set_site_prefix(make_site_prefix(prefix));
    make_zoom_names("", getpid());
}

}  // namespace

void open_with_prefix(const char* prefix) {
    prepare_tables(prefix);
    open_tables();
}

namespace {

// The first of the three tables that is not open; null when all are.
const table_slot* first_unopened() {
    for (const table_slot& slot : table_layer().base) {
        if (slot.store == nullptr || slot.current == nullptr) return &slot;
    }
    return nullptr;
}

}  // namespace

table_code table_of(const std::string& word) {
    if (word == "harbours") return code_harbour;
    if (word == "sites") return code_site;
    if (word == "info") return code_info;
    return code_none;
}

int type_kind_of(table_code code) {
    return code == code_site ? type_site : code == code_info ? type_info : type_harbour;
}

namespace {

// Reports a table of the program that open_tables could not open, with the tables closed, and
// returns the status. The table layer goes on to the other tables after one fails, so the
// store's reason for this one is asked again, from the table alone.
int report_unopened(const std::string& name, const char* command) {
    file_clear_last_error();
    store_status opened;
    store_handle* again = store_open(name, store_journal::on, &opened);
    const int status = again ? status_failed : store_failure_status(opened);
    store_close(again);
    report_failure(command, status == status_busy ? held_reason(name)
                                                  : cp865_text_to_utf8(name) +
                                                        ": the table could not be opened or made");
    return status;
}

}  // namespace

int open_program_table(table_code code, const char* command, table_use use) {
    prepare_tables("FULL");
    if (use == table_use::read)
        open_table(code);
    else
        open_tables();
    if (table_store(code) != nullptr) return status_done;
    const std::string name = table_layer().base[code].name;
    close_tables();
    return report_unopened(name, command);
}

bool position_argument(const std::string& utf8, int which, const std::string& what,
                       double* number) {
    std::string text;
    if (utf8_text_to_cp865(utf8, &text) && position_from_any_text(text, which, number)) return true;
    report_failure(what, "\"" + utf8 + "\" is not a " + (which == 0 ? "latitude" : "longitude") +
                             ": write it like " +
                             (which == 0 ? "55:40,00N, 55\u00b040.0'N, 55.6667 or -12.5"
                                         : "12:15,00E, 12\u00b015.0'E, 12.25 or -8.5"));
    return false;
}

bool type_codes_argument(table_code code, const std::string& utf8, const std::string& what,
                         std::string* codes) {
    const std::string all = all_codes_of(type_kind_of(code));
    std::string given;
    bool known = utf8_text_to_cp865(utf8, &given) && !given.empty() && given.size() % 2 == 0;
    for (size_t at = 0; known && at < given.size(); at += 2) {
        bool found = false;
        for (size_t k = 0; k + 1 < all.size(); k += 2)
            found = found || all.compare(k, 2, given, at, 2) == 0;
        known = found;
    }
    if (known) {
        *codes = given;
        return true;
    }
    std::string listed;
    for (size_t k = 0; k + 1 < all.size(); k += 2) {
        if (k) listed += ' ';
        listed.append(all, k, 2);
    }
    report_failure(what, "\"" + utf8 + "\" is not type codes of the table, which are " +
                             cp865_text_to_utf8(listed) + " (one after the other, like " +
                             cp865_text_to_utf8(all.substr(0, 4)) + ")");
    return false;
}

namespace {

struct near_request {
    table_code code = code_none;
    double latitude = 0;
    double longitude = 0;
    long radius = 0;
    std::string codes;
    std::string text;
    bool metres = true;
    bool degrees = false;
};

// Reads the arguments of near: status_done, or status_usage for words that do not fit and
// status_bad_input (reported) for values that are wrong.
int parse_near(const command_args& args, near_request* request) {
    const std::vector<std::string> words = without_flag(args, "--degrees", &request->degrees);
    if (words.size() < 4) return status_usage;
    request->code = table_of(words[0]);
    if (request->code < 0) {
        report_failure("near", "the table is sites, harbours or info");
        return status_usage;
    }
    if (!position_argument(words[1], position_latitude, "near", &request->latitude) ||
        !position_argument(words[2], position_longitude, "near", &request->longitude))
        return status_bad_input;
    if (!parse_whole_number(words[3], 0, INT32_MAX, &request->radius)) {
        report_failure("near", "the radius is whole metres");
        return status_bad_input;
    }
    request->codes = all_codes_of(type_kind_of(request->code));
    for (size_t at = 4; at < words.size(); at += 2) {
        if (at + 1 >= words.size()) return status_usage;
        const std::string& option = words[at];
        const std::string& value = words[at + 1];
        if (option == "--types") {
            if (!type_codes_argument(request->code, value, "near", &request->codes))
                return status_bad_input;
        } else if (option == "--text") {
            if (!typed_value(value, option, &request->text)) return status_bad_input;
        } else if (option == "--unit" && (value == "m" || value == "nm")) {
            request->metres = value == "m";
        } else {
            report_failure("near", "unknown option " + option + " " + value);
            return status_usage;
        }
    }
    return status_done;
}

// A distance of the zoom table (zero-padded metres, or miles with two decimals) as the record
// pane shows it: without the padding, a decimal comma in miles, and the unit.
std::string shown_distance(const std::string& stored, bool metres) {
    std::string text = stored;
    trim_number(text.data());
    text.resize(std::strlen(text.c_str()));
    if (text.empty() || text[0] == '.') text.insert(text.begin(), '0');
    if (!metres) {
        const size_t point = text.find('.');
        if (point != std::string::npos) text[point] = ',';
    }
    return text + (metres ? " m" : " nm");
}

// Prints the zoom table's rows in distance order, one line per record: name, distance, bearing
// from the centre (whole degrees) and position, tab-separated, the position as the record pane
// shows it or in decimal degrees.
void print_near_rows(const near_request& request,
                     const std::vector<std::vector<std::string>>& rows) {
    const record_layout l = layout_for(request.code);
    const int distance_field =
        request.code == code_site ? static_cast<int>(sf_distance) : static_cast<int>(hf_distance);
    const geo_point centre =
        make_geo_point(latitude_radians(request.latitude), longitude_radians(request.longitude));
    std::string line;
    for (const std::vector<std::string>& row : rows) {
        const std::string& lat = row[static_cast<size_t>(l.latitude)];
        const std::string& lon = row[static_cast<size_t>(l.longitude)];
        const double lat_number = position_number(lat.c_str());
        const double lon_number = position_number(lon.c_str());
        line.clear();
        append_escaped(line, row[static_cast<size_t>(l.name)]);
        line += '\t' + shown_distance(row[static_cast<size_t>(distance_field)], request.metres);
        // A site's row holds the bearing from the centre that the search gave it.
        line += '\t' +
                (request.code == code_site ? row[static_cast<size_t>(sf_bearing)]
                                           : bearing_text(centre, lat.c_str(), lon.c_str())) +
                "\xF8";
        if (request.degrees) {
            line += '\t' + degrees_text(lat.c_str(), 0) + '\t' + degrees_text(lon.c_str(), 1);
        } else {
            line += '\t' + position_text(position_latitude, lat_number) + '\t' +
                    position_text(position_longitude, lon_number);
        }
        line += '\n';
        std::fputs(cp865_text_to_utf8(line).c_str(), stdout);
    }
}

}  // namespace

int command_init(const command_args& args) {
    if (args.size() > 1) return status_usage;
    // The prefix is code page 865 inside the program, as every text.
    std::vector<std::string> prefix;
    if (!args.empty() && !to_cp865({args[0]}, "init", &prefix)) return status_bad_input;
    open_with_prefix(args.empty() ? "FULL" : prefix[0].c_str());
    const table_slot* unopened = first_unopened();
    const std::string name = unopened ? unopened->name : "";
    // A prefix is four characters of a name: what stood for a path, or was
    // cut or padded, is told with the table it made.
    const std::string& made = table_layer().site_prefix;
    std::string asked = args.empty() ? "FULL" : prefix[0];
    upcase_dk(asked.data(), 0);
    if (!unopened && asked != made) {
        report_failure(
            "init", "the site table is " + cp865_text_to_utf8(table_layer().base[code_site].name));
    }
    close_tables();
    return unopened ? report_unopened(name, "init") : status_done;
}

int command_near(const command_args& args) {
    near_request request;
    const int parsed = parse_near(args, &request);
    if (parsed != status_done) return parsed;
    const int opened = open_program_table(request.code, "near", table_use::read);
    if (opened != status_done) return opened;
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
    const store_status searched = position_search_rows(question, &rows);
    int status = status_done;
    if (searched.ok())
        print_near_rows(request, rows);
    else
        status = report_store("near", searched);
    close_tables();
    return status;
}

int command_optimise(const command_args& args) {
    if (args.size() != 1) return status_usage;
    table_code code = table_of(args[0]);
    if (code < 0) {
        report_failure("optimise", "the table is sites, harbours or info");
        return status_usage;
    }
    const int opened = open_program_table(code, "optimise", table_use::write);
    if (opened != status_done) return opened;
    // A failure has been told on stderr through the message hook.
    bool ok = optimise_table(code).ok();
    close_tables();
    return ok ? status_done : status_failed;
}

}  // namespace marlune
