// The store-level commands of marlunedb: tables, indexes and records through
// the record store, and the check and dump of a table's two files.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "geo/geo.h"
#include "store/check.h"
#include "store/store.h"
#include "tables/position_array.h"
#include "tables/tables.h"
#include "tools/commands.h"
#include "tools/interchange.h"
#include "tools/line_format.h"
#include "tools/tool_support.h"
#include "tools/tsv_import.h"
#include "tools/value_changes.h"

namespace marlune {

namespace {

// Stands for "no limit" when list or seek is given no count, and is also the highest --count
// accepted.
constexpr long k_max_count = 1L << 30;

// Closes the table and turns a failed close into a failed command.
int finish(store_handle* store, int status, const std::string& what) {
    const store_status closed = store_close(store);
    if (!closed.ok()) {
        const int failure = report_store(what, closed);
        return status == status_done ? failure : status;
    }
    return status;
}

// finish for a write that told the table's position array its change: the
// change is committed first, and the array written as the table's cache file
// while the table is still held (tables/position_array.h).
int finish_with_cache(store_handle* store, int status, const std::string& what) {
    if (status == status_done) {
        const store_status flushed = store_flush(store);
        if (!flushed.ok()) return finish(store, report_store(what, flushed), what);
        position_array_write_cache(store);
    }
    return finish(store, status, what);
}

// The table's position array for a write of one record; the table's code, or
// code_none when it has no array to follow.
table_code follow_positions(store_handle* store) {
    const table_code kind = program_kind(store);
    return kind >= 0 && keep_position_array_for_writing(store, kind) ? kind : code_none;
}

// A table name from the command line (UTF-8) as the store takes it (code
// page 865; the store names the files in UTF-8 again). false (reported) when
// it holds a character that code page 865 lacks, or when it is no name in the
// working directory: a path (either separator, a drive letter) or a name that
// begins with a dot.
bool table_name(const std::string& utf8, const std::string& what, std::string* name) {
    if (utf8.find_first_of("/\\:") != std::string::npos || utf8.rfind('.', 0) == 0) {
        report_failure(what + " " + utf8,
                       "a table is named by a name in the home, never by a path");
        return false;
    }
    std::vector<std::string> converted;
    if (!to_cp865({utf8}, what, &converted)) return false;
    *name = converted[0];
    return true;
}

// Opens a table for a command; a table whose index file cannot be opened is
// not worked on (its indexes would not follow the changes). Without a table,
// *status says why (reported).
store_handle* open_table(const std::string& utf8_name, const std::string& what, int* status) {
    std::string name;
    if (!table_name(utf8_name, what, &name)) {
        *status = status_bad_input;
        return nullptr;
    }
    store_status opened;
    store_handle* store = store_open(name, store_journal::on, &opened);
    if (!store) {
        *status = report_store(what + " " + utf8_name, opened, name);
        return nullptr;
    }
    if (opened.error() != store_ok) {
        *status = report_store(what + " " + utf8_name, store_status::failure(opened.error()));
        store_close(store);
        return nullptr;
    }
    return store;
}

// The index of that name; null (reported, *status saying why) when there is none.
index_handle* named_index(store_handle* store, const std::string& utf8_name,
                          const std::string& what, int* status) {
    std::vector<std::string> name;
    if (!to_cp865({utf8_name}, what, &name)) {
        *status = status_bad_input;
        return nullptr;
    }
    store_status found;
    index_handle* index = index_find(store, name[0].c_str(), &found);
    if (!index) *status = report_store(what + " " + utf8_name, found);
    return index;
}

// How a walk prints its records: every value as stored, or (degrees) the position fields of
// the program's tables in signed decimal degrees.
struct walk_format {
    int latitude_field = -1;
    int longitude_field = -1;
};

// The format that --degrees asks for on this table; false (reported) when the table is not one
// of the program's, whose fields say which are positions.
bool degrees_format(store_handle* store, const std::string& what, walk_format* format) {
    const table_code kind = program_kind(store);
    if (kind < 0) {
        report_failure(what,
                       "--degrees needs a table of the program's kind (harbours, sites or info)");
        return false;
    }
    const record_layout layout = layout_for(kind);
    format->latitude_field = layout.latitude;
    format->longitude_field = layout.longitude;
    return true;
}

// Prints the current record and those after it, at most count lines.
// status_done when the walk ended cleanly.
int print_walk(store_handle* store, index_handle* index, store_status first, long count,
               const walk_format& format, const std::string& what) {
    std::vector<char> buffer;
    const int field_count = store_field_count(store);
    std::vector<char*> fields(static_cast<size_t>(field_count) + 1);
    std::string degrees[2];
    store_status r = first;
    for (long printed = 0; r.on_record() && printed < count; ++printed) {
        int length = 0;
        int32_t position = 0;
        r = rec_length(store, index, &length);
        if (r.on_record()) r = rec_position(store, index, &position);
        if (!r.on_record()) break;
        buffer.resize(static_cast<size_t>(length) + 1);
        r = rec_read(store, index, fields.data(), buffer.data(), length + 1);
        if (!r.on_record()) break;
        if (format.latitude_field >= 0) {
            char** lat = &fields[static_cast<size_t>(format.latitude_field)];
            char** lon = &fields[static_cast<size_t>(format.longitude_field)];
            degrees[0] = degrees_text(*lat, 0);
            degrees[1] = degrees_text(*lon, 1);
            *lat = degrees[0].data();
            *lon = degrees[1].data();
        }
        print_record(position, fields.data(), field_count);
        r = cur_next(store, index);
    }
    if (r.failed()) return report_store(what, r);
    return status_done;
}

bool parse_position(const std::string& text, int32_t* position) {
    long value = 0;
    if (!parse_whole_number(text, 1, 0x7FFFFFFF, &value)) {
        report_failure("position", "not a record position: " + text);
        return false;
    }
    *position = static_cast<int32_t>(value);
    return true;
}

// Puts the table's Physical Index on the record at the position.
// The number of the index's key fields.
size_t key_field_count(store_handle* store, index_handle* index) {
    size_t count = 0;
    const char* const* names = index_key_field_names(store, index);
    while (names != nullptr && names[count] != nullptr)
        ++count;
    return count;
}

index_handle* record_at(store_handle* store, int32_t position, const std::string& what) {
    index_handle* index = store_physical_index(store);
    if (!cur_goto(store, index, position).on_record()) {
        report_failure(what, "no record at position " + std::to_string(position));
        return nullptr;
    }
    return index;
}

// The words without the option and its value, which is read as a count; false (reported) when
// the value is not one.
bool take_count_option(const command_args& args, const char* option, const std::string& what,
                       long* count, std::vector<std::string>* words) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == option) {
            if (i + 1 == args.size() || !parse_whole_number(args[i + 1], 0, k_max_count, count)) {
                report_failure(what, std::string(option) + " needs a whole number");
                return false;
            }
            ++i;
        } else {
            words->push_back(args[i]);
        }
    }
    return true;
}

}  // namespace

int command_create(const command_args& args) {
    std::vector<std::string> words;
    long block_size = 1024;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--block-size") {
            if (i + 1 == args.size() || !parse_whole_number(args[i + 1], 0, 65535, &block_size)) {
                report_failure("create", "--block-size needs a number from 0 to 65535");
                return status_bad_input;
            }
            ++i;
        } else {
            words.push_back(args[i]);
        }
    }
    if (words.size() < 2) return status_usage;
    std::vector<std::string> fields;
    if (!to_cp865(command_args(words.begin() + 1, words.end()), "create", &fields)) {
        return status_bad_input;
    }
    std::vector<const char*> names = value_array(fields);
    std::string name;
    if (!table_name(words[0], "create", &name)) return status_bad_input;
    store_status created;
    store_handle* store =
        store_create(name, static_cast<int>(block_size), names.data(), store_journal::on, &created);
    if (!store) return report_store("create " + words[0], created);
    return finish(store, status_done, "create");
}

int command_define(const command_args& args) {
    if (args.size() < 3) return status_usage;
    std::vector<std::string> words;
    if (!to_cp865(command_args(args.begin() + 1, args.end()), "define", &words)) {
        return status_bad_input;
    }
    int status = status_done;
    store_handle* store = open_table(args[0], "define", &status);
    if (!store) return status;
    std::vector<const char*> fields(words.size());
    for (size_t i = 1; i < words.size(); ++i)
        fields[i - 1] = words[i].c_str();
    fields.back() = nullptr;
    const store_status defined = index_define(store, words[0].c_str(), fields.data());
    if (!defined.ok()) status = report_store("define " + args[1], defined);
    return finish(store, status, "define");
}

int command_add(const command_args& args) {
    if (args.empty()) return status_usage;
    int status = status_done;
    store_handle* store = open_table(args[0], "add", &status);
    if (!store) return status;
    std::vector<std::string> values;
    value_changes changes;
    if (!record_values(store, command_args(args.begin() + 1, args.end()), "add", changes,
                       &values)) {
        store_close(store);
        return status_bad_input;
    }
    changes.report("add");
    index_handle* index = store_physical_index(store);
    std::vector<const char*> array = value_array(values);
    const table_code kind = follow_positions(store);
    const uint64_t version_before = store_version(store);
    const store_status added = rec_add(store, index, array.data());
    if (!added.ok()) {
        status = report_store("add", added);
    } else {
        int32_t position = 0;
        rec_position(store, index, &position);
        std::printf("%d\n", position);
        if (kind >= 0) tell_position_added(store, kind, version_before, array.data(), position);
    }
    return finish_with_cache(store, status, "add");
}

int command_import(const command_args& given) {
    // --strict, anywhere: any value the import would change refuses the input.
    command_args args;
    bool strict = false;
    for (const std::string& word : given) {
        if (word == "--strict")
            strict = true;
        else
            args.push_back(word);
    }
    if (is_format_import(args)) return command_import_format(args, strict);
    if (args.empty() || args.size() > 2) return status_usage;
    std::unique_ptr<regular_file_input> file;
    if (args.size() == 2) {
        if (!input_file_usable(args[1], "import")) return status_bad_input;
        file = std::make_unique<regular_file_input>(file_argument(args[1]));
        if (!file->is_open()) {
            report_failure("import", "cannot read " + args[1] + " (" + file->why() + ")");
            return status_failed;
        }
    }
    standard_input standard;
    std::istream& in = file ? static_cast<std::istream&>(*file) : standard;
    int status = status_done;
    store_handle* store = open_table(args[0], "import", &status);
    if (!store) return status;
    // Records are added as their lines are read, in one transaction: a bad
    // line drops them all, so bad input leaves the table as it was.
    value_changes changes(strict);
    record_adder adder(store, "import");
    const import_end end = import_lines(
        in, store, changes, [&](const char* const* values) { return adder.add(values); });
    if (end == import_end::bad_line) {
        adder.abandon();
        store_close(store);
        return status_bad_input;
    }
    changes.report(args.size() == 2 ? args[1] : "import");
    return finish(store, adder.commit(), "import");
}

int command_list(const command_args& args) {
    bool degrees = false;
    const std::vector<std::string> words = without_flag(args, "--degrees", &degrees);
    if (words.empty() || words.size() > 2) return status_usage;
    int status = status_done;
    store_handle* store = open_table(words[0], "list", &status);
    if (!store) return status;
    walk_format format;
    if (degrees && !degrees_format(store, "list", &format))
        return finish(store, status_bad_input, "list");
    index_handle* index = words.size() == 2 ? named_index(store, words[1], "list", &status)
                                            : store_physical_index(store);
    if (!index) return finish(store, status, "list");
    status = print_walk(store, index, cur_first(store, index), k_max_count, format, "list");
    return finish(store, status, "list");
}

int command_seek(const command_args& args) {
    long count = k_max_count;
    std::vector<std::string> words;
    if (!take_count_option(args, "--count", "seek", &count, &words)) return status_bad_input;
    if (words.size() != 3) return status_usage;
    std::string value;
    if (!typed_value(words[2], "seek", &value)) return status_bad_input;
    int status = status_done;
    store_handle* store = open_table(words[0], "seek", &status);
    if (!store) return status;
    index_handle* index = named_index(store, words[1], "seek", &status);
    if (!index) return finish(store, status, "seek");
    // The value is a prefix of the first key field; the others stay empty.
    std::vector<std::string> keys(key_field_count(store, index));
    if (!keys.empty()) keys[0] = value;
    std::vector<const char*> array = value_array(keys);
    const store_status found = cur_seek(store, index, array.data());
    if (found.found()) {
        status = print_walk(store, index, store_status(), count, walk_format{}, "seek");
    } else if (!found.after_last()) {
        status = report_store("seek", found);
    }
    return finish(store, status, "seek");
}

int command_update(const command_args& args) {
    int32_t position = 0;
    if (args.size() < 2) return status_usage;
    if (!parse_position(args[1], &position)) return status_bad_input;
    int status = status_done;
    store_handle* store = open_table(args[0], "update", &status);
    if (!store) return status;
    std::vector<std::string> values;
    value_changes changes;
    if (!record_values(store, command_args(args.begin() + 2, args.end()), "update", changes,
                       &values)) {
        store_close(store);
        return status_bad_input;
    }
    changes.report("update");
    const table_code kind = follow_positions(store);
    index_handle* index = record_at(store, position, "update");
    if (!index) return finish(store, status_failed, "update");
    std::vector<const char*> array = value_array(values);
    const uint64_t version_before = store_version(store);
    const store_status changed = rec_update(store, index, array.data());
    if (!changed.ok()) {
        status = report_store("update", changed);
    } else {
        int32_t moved_to = 0;
        rec_position(store, store_physical_index(store), &moved_to);
        std::printf("%d\n", moved_to);
        if (kind >= 0) {
            const record_layout layout = layout_for(kind);
            position_array_replaced(store, version_before, position, array[layout.latitude],
                                    array[layout.longitude], moved_to);
        }
    }
    return finish_with_cache(store, status, "update");
}

int command_delete(const command_args& args) {
    int32_t position = 0;
    if (args.size() != 2) return status_usage;
    if (!parse_position(args[1], &position)) return status_bad_input;
    int status = status_done;
    store_handle* store = open_table(args[0], "delete", &status);
    if (!store) return status;
    const table_code kind = follow_positions(store);
    index_handle* index = record_at(store, position, "delete");
    if (!index) return finish(store, status_failed, "delete");
    const uint64_t version_before = store_version(store);
    const store_status deleted = rec_delete(store, index);
    if (!deleted.ok())
        status = report_store("delete", deleted);
    else if (kind >= 0)
        position_array_removed(store, version_before, position);
    return finish_with_cache(store, status, "delete");
}

int command_copy(const command_args& args) {
    if (args.size() < 2 || args.size() > 3) return status_usage;
    std::vector<std::string> name;
    if (args.size() == 3 && !to_cp865({args[2]}, "copy", &name)) return status_bad_input;
    std::string source, target;
    if (!table_name(args[0], "copy", &source) || !table_name(args[1], "copy", &target)) {
        return status_bad_input;
    }
    const store_status copied =
        store_copy(source, target, name.empty() ? nullptr : name[0].c_str(), 0);
    if (!copied.ok()) return report_store("copy", copied);
    return status_done;
}

int command_check(const command_args& args) {
    if (args.size() != 1) return status_usage;
    std::string name;
    if (!table_name(args[0], "check", &name)) return status_bad_input;
    store_check_report result;
    int r = store_check(name, &result);
    for (const std::string& fault : result.faults) {
        std::printf("%s\n", cp865_text_to_utf8(fault).c_str());
    }
    if (r < 0) {
        report_failure("check", "not a valid table name: " + args[0]);
        return status_bad_input;
    }
    if (r != 1) {
        return result.held ? status_busy : result.unread ? status_failed : status_damaged;
    }
    std::printf("ok: %ld records, %ld free chunks, %ld indexes, %ld index entries\n",
                result.records, result.free_chunks, result.indexes, result.index_entries);
    return status_done;
}

int command_dump(const command_args& args) {
    if (args.size() != 1) return status_usage;
    std::string name;
    if (!table_name(args[0], "dump", &name)) return status_bad_input;
    std::string text;
    int r = store_dump(name, &text);
    std::fputs(cp865_text_to_utf8(text).c_str(), stdout);
    return r == 1 ? status_done : status_failed;
}

}  // namespace marlune
