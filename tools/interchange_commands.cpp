// marlunedb's interchange commands on the program's own tables: export in GPX, KML or CSV,
// import from GPX, KML or CSV, and the pairs of records that look like the same place.
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "geo/geo.h"
#include "screen/cp865.h"
#include "store/file_io.h"
#include "store/store.h"
#include "tables/tables.h"
#include "tables/type_codes.h"
#include "tables/zoom.h"
#include "tools/commands.h"
#include "tools/interchange.h"
#include "tools/table_access.h"
#include "tools/tool_support.h"
#include "tools/value_changes.h"

namespace marlune {

namespace {

// Both the reach of duplicates when --within is not given and the fixed reach of the warnings
// after an import.
constexpr long k_default_within = 100;  // metres
constexpr size_t k_max_pairs = 100000;
constexpr size_t k_max_warnings = 20;

// Matches the lower case words exactly. On false *format is left unset, so callers must test the
// result before they read it.
bool format_of(const std::string& word, interchange_format* format) {
    if (word == "gpx")
        *format = interchange_format::gpx;
    else if (word == "kml")
        *format = interchange_format::kml;
    else if (word == "csv")
        *format = interchange_format::csv;
    else
        return false;
    return true;
}

// The strings are copied, so a record stays usable when the cursor has moved on or the tables are
// closed. A null value becomes an empty string, which keeps every field at its own index.
stored_record copy_values(char** values, int fields) {
    stored_record r(static_cast<size_t>(fields));
    for (int i = 0; i < fields; ++i)
        if (values[i]) r[static_cast<size_t>(i)] = values[i];
    return r;
}

// Hands every record of an open base table, in name order, to take (its value array, valid until
// the next read). Done when every record was read; else the first failure, which ends the walk:
// a record that cannot be read is never passed over in silence.
store_status each_record(table_code code, const std::function<void(char** values)>& take) {
    store_handle* store = table_store(code);
    index_handle* index = store ? index_find(store, "navn") : nullptr;
    if (!index) return store_status();
    file_clear_last_error();
    store_status r = cur_first(store, index);
    for (; r.on_record(); r = cur_next(store, index)) {
        const store_status read = read_whole_record(code, store, index);
        if (read.failed()) return read;
        if (read.on_record()) take(values_of(code));
    }
    return r.failed() ? r : store_status();
}

// Every record of an open base table in name order, into out.
store_status all_records(table_code code, std::vector<stored_record>* out) {
    return each_record(
        code, [&](char** values) { out->push_back(copy_values(values, table_field_count(code))); });
}

// The names and positions of every record of an open base table in name order, into places.
store_status table_places(table_code code, place_list* places) {
    const record_layout l = layout_for(code);
    return each_record(code, [&](char** values) {
        places->add(values[l.name] ? values[l.name] : "",
                    position_number(values[l.latitude] ? values[l.latitude] : ""),
                    position_number(values[l.longitude] ? values[l.longitude] : ""));
    });
}

// While on is false the position and radius are not looked at, and selected_records takes the
// whole table.
struct near_filter {
    bool on = false;
    double latitude = 0, longitude = 0;
    long radius = 0;
};

// The records an export takes into out: within the radius (latitude order) or all (name order),
// of the types given. Failed when the walk could not read a record of the table.
store_status selected_records(table_code code, const near_filter& near, const std::string& codes,
                              std::vector<stored_record>* out) {
    const record_layout l = layout_for(code);
    if (near.on) {
        file_clear_last_error();
        return zoom_walk(table_store(code), code, near.latitude, near.longitude,
                         static_cast<int32_t>(near.radius), codes.c_str(), "",
                         [&](char** values, long) {
                             out->push_back(copy_values(values, l.fields));
                             return true;
                         });
    }
    std::vector<stored_record> every;
    const store_status walked = all_records(code, &every);
    for (stored_record& r : every)
        if (type_in_codes(r[static_cast<size_t>(l.type)].c_str(), codes.c_str()))
            out->push_back(std::move(r));
    return walked;
}

// The file to import (the file argument as given), a regular file of at most the interchange
// limit: status_done, or the failure (reported).
int open_input(const std::string& argument, std::unique_ptr<regular_file_input>* in) {
    if (!input_file_usable(argument, "import")) return status_bad_input;
    *in = std::make_unique<regular_file_input>(file_argument(argument));
    std::string why = (*in)->why();
    if ((*in)->is_open() && (*in)->size() > k_max_interchange_bytes)
        why = "larger than " + std::to_string(k_max_interchange_bytes >> 20) + " MiB";
    if (why.empty()) return status_done;
    report_failure("import", "cannot read " + argument + " (" + why + ")");
    return status_failed;
}

std::string position_words(const place_list& places, size_t i) {
    return position_text(position_latitude, places.latitude(i)) + "\t" +
           position_text(position_longitude, places.longitude(i));
}

std::string pair_line(const duplicate_pair& p, const place_list& places) {
    char metres[32];
    std::snprintf(metres, sizeof metres, "%.0f", std::floor(p.metres));
    return std::string(metres) + "\t" + cp865_text_to_utf8(std::string(places.name(p.first))) +
           "\t" + position_words(places, p.first) + "\t" +
           cp865_text_to_utf8(std::string(places.name(p.second))) + "\t" +
           position_words(places, p.second);
}

// Warns of the pairs of places that look like the same one where at least one of them is new:
// the places from existing on.
void warn_new_pairs(const place_list& places, size_t existing) {
    bool truncated = false;
    size_t warned = 0;
    for (const duplicate_pair& p :
         find_duplicates(places, k_default_within, k_max_pairs, &truncated)) {
        if (p.second < existing) continue;
        if (warned++ == k_max_warnings) {
            report_failure("import", "warning: more records like others");
            break;
        }
        report_failure("import", "warning: the same place twice? " + pair_line(p, places));
    }
}

int import_format(const command_args& args, bool strict) {
    // import TABLE --format gpx|kml|csv FILE
    if (args.size() != 4) return status_usage;
    const table_code code = table_of(args[0]);
    interchange_format format;
    if (code < 0 || !format_of(args[2], &format)) return status_usage;
    std::unique_ptr<regular_file_input> in;
    const int usable = open_input(args[3], &in);
    if (usable != status_done) return usable;
    // A reader that cannot be had fails the import as a file that cannot be read does.
    std::string missing;
    if (!load_reader(format, &missing)) {
        report_failure("import", missing);
        return status_failed;
    }
    const record_layout l = layout_for(code);
    const int opened = open_program_table(code, "import", table_use::write);
    if (opened != status_done) {
        // A bad file is still told as such (the file is judged before the table).
        value_changes unused(strict);
        std::string message;
        if (read_records(
                *in, format, l, [](stored_record&) { return true; }, &unused, &message))
            return opened;
        report_failure(args[3], message);
        return status_bad_input;
    }
    // The places already there, and each record's place as it is added: what the warnings of
    // likely duplicates compare.
    place_list places;
    const store_status known = table_places(code, &places);
    if (known.failed()) {
        // An import into a table one of whose records cannot be read would add to a damaged
        // table: nothing is added.
        const int failure = report_store("import", known);
        close_tables();
        return failure;
    }
    const size_t existing = places.size();
    value_changes changes(strict);
    record_adder adder(table_store(code), "import");
    std::vector<const char*> array;
    std::string message;
    const bool read = read_records(
        *in, format, l,
        [&](stored_record& r) {
            value_array(r, &array);
            if (!adder.add(array.data())) return false;
            places.add(l, r);
            return true;
        },
        &changes, &message);
    if (!read && !message.empty()) {
        adder.abandon();
        close_tables();
        report_failure(args[3], message);
        return status_bad_input;
    }
    changes.report(args[3]);
    const int status = adder.commit();
    warn_new_pairs(places, existing);
    close_tables();
    return status;
}

}  // namespace

// Looks at the second word only. An incomplete "TABLE --format" is also taken here, and gets its
// usage status from import_format.
bool is_format_import(const command_args& args) {
    return args.size() >= 2 && args[1] == "--format";
}

int command_import_format(const command_args& args, bool strict) {
    return import_format(args, strict);
}

int command_export(const command_args& args) {
    if (args.size() < 3 || args[1] != "--format") return status_usage;
    const table_code code = table_of(args[0]);
    interchange_format format;
    if (code < 0 || !format_of(args[2], &format)) return status_usage;
    near_filter near;
    std::string codes = all_codes_of(type_kind_of(code));
    std::string file;
    for (size_t at = 3; at < args.size(); ++at) {
        if (args[at] == "--near" && at + 3 < args.size()) {
            near.on = true;
            if (!position_argument(args[at + 1], position_latitude, "export", &near.latitude) ||
                !position_argument(args[at + 2], position_longitude, "export", &near.longitude))
                return status_bad_input;
            if (!parse_whole_number(args[at + 3], 0, INT32_MAX, &near.radius)) {
                report_failure("export", "the radius of --near is whole metres");
                return status_bad_input;
            }
            at += 3;
        } else if (args[at] == "--types" && at + 1 < args.size()) {
            if (!type_codes_argument(code, args[at + 1], "export", &codes)) return status_bad_input;
            ++at;
        } else if (file.empty() && args[at].rfind("--", 0) != 0) {
            file = args[at];
        } else {
            return status_usage;
        }
    }
    const int opened = open_program_table(code, "export", table_use::read);
    if (opened != status_done) return opened;
    std::vector<stored_record> records;
    const store_status selected = selected_records(code, near, codes, &records);
    // A record that cannot be read fails the export, as it fails near: nothing is written and a
    // file named is left as it was.
    const int failure = selected.failed() ? report_store("export", selected) : status_done;
    close_tables();
    if (failure != status_done) return failure;
    const record_layout l = layout_for(code);
    // Standard output is checked, with its reason, when marlunedb closes it.
    if (file.empty()) {
        standard_output standard;
        return write_records(standard, format, l, records) ? status_done : status_failed;
    }
    std::ostringstream out;
    std::string why = "cannot be written";
    if (!write_records(out, format, l, records) ||
        !write_regular_file(file_argument(file), out.str(), &why)) {
        report_failure("export", "cannot write " + file + " (" + why + ")");
        return status_failed;
    }
    return status_done;
}

int command_duplicates(const command_args& args) {
    if (args.empty() || (args.size() != 1 && args.size() != 3)) return status_usage;
    const table_code code = table_of(args[0]);
    long within = k_default_within;
    if (code < 0 || (args.size() == 3 && args[1] != "--within")) return status_usage;
    if (args.size() == 3 && !parse_whole_number(args[2], 0, 20000000, &within)) {
        report_failure("duplicates", "--within takes whole metres, at most 20000000");
        return status_bad_input;
    }
    const int opened = open_program_table(code, "duplicates", table_use::read);
    if (opened != status_done) return opened;
    place_list places;
    const store_status known = table_places(code, &places);
    const int failure = known.failed() ? report_store("duplicates", known) : status_done;
    close_tables();
    if (failure != status_done) return failure;
    bool truncated = false;
    for (const duplicate_pair& p :
         find_duplicates(places, static_cast<double>(within), k_max_pairs, &truncated))
        std::printf("%s\n", pair_line(p, places).c_str());
    if (truncated) report_failure("duplicates", "more pairs than shown");
    return status_done;
}

}  // namespace marlune
