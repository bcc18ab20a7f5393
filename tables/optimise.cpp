#include "tables/optimise.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "store/check.h"
#include "store/file_io.h"
#include "store/paths.h"
#include "store/store.h"
#include "store/swap.h"
#include "tables/failures.h"
#include "tables/position_array.h"
#include "tables/tables.h"
#include "tables/ui_hooks.h"

namespace marlune {

namespace {

// The first failure of two: the earlier one when both failed.
store_status first_failure(store_status earlier, store_status later) {
    return earlier.failed() ? earlier : later;
}

// Gives the new table a fresh index file with navn and then position (the
// indexes are defined even when the new file failed): done, or the first
// failure.
store_status rebuild_indexes(store_handle* store, table_code code) {
    if (store == nullptr) return store_status::failure(store_err_not_store);
    const store_status reset = reset_base_index_file(store);
    return first_failure(reset, define_base_indexes(store, code, true));
}

// A failure that no store call reported (a count or check that disagreed).
constexpr store_status k_copy_differs = store_status::failure(store_ok);

// Every record of a table's file-order walk, counted by its bytes. Failed
// when the table cannot be opened or the walk stops before the end.
store_status count_records(const std::string& name, std::unordered_map<std::string, long>* counts) {
    store_status status;
    store_handle* store = store_open(name, store_journal::on, &status);
    if (store == nullptr) return status;
    index_handle* physical = index_find(store, "Physical Index", &status);
    store_status step = physical ? cur_first(store, physical) : status;
    const int field_count = store_field_count(store);
    std::string payload;
    while (step.on_record()) {
        int length = 0;
        step = rec_length(store, physical, &length);
        if (!step.ok()) break;
        payload.assign(static_cast<size_t>(length) + 1, '\0');
        std::vector<char*> fields(static_cast<size_t>(field_count) + 1);
        step = rec_read(store, physical, fields.data(), payload.data(), length + 1);
        if (!step.ok()) break;
        // The values alone: slack after the last one is not part of a record.
        std::string values;
        for (int f = 0; f < field_count; ++f) {
            values += fields[static_cast<size_t>(f)] ? fields[static_cast<size_t>(f)] : "";
            values += '\0';
        }
        ++(*counts)[values];
        step = cur_next(store, physical);
    }
    const store_status walked =
        step.after_last() ? store_status() : (step.failed() ? step : k_copy_differs);
    return first_failure(walked, store_close(store));
}

// The copy holds exactly the records of the table's file-order walk and
// passes the check of both its files.
store_status copy_verified(const std::string& table, const std::string& copy) {
    std::unordered_map<std::string, long> in_table, in_copy;
    store_status counted = count_records(table, &in_table);
    if (counted.ok()) counted = count_records(copy, &in_copy);
    if (!counted.ok()) return counted;
    store_check_report report;
    if (store_check(copy, &report) != 1) return k_copy_differs;
    return in_table == in_copy ? store_status() : k_copy_differs;
}

// Copies the table into the new name in latitude order, gives the copy its
// two indexes and checks it. Everything of the copy is on disk when this
// is done.
store_status make_copy(const std::string& table, const std::string& copy, table_code code) {
    store_status status = store_copy(table, copy, "position", 0);
    if (!status.ok()) return status;
    store_handle* store = store_open(copy, store_journal::on, &status);
    if (store == nullptr) return status;
    // An open that went without its index file fails the copy with that reason.
    const store_status opened =
        status.error() == store_ok ? store_status() : store_status::failure(status.error());
    const store_status indexed = rebuild_indexes(store, code);
    status = first_failure(first_failure(opened, indexed), store_close(store));
    return status.ok() ? copy_verified(table, copy) : status;
}

// Rebuilds the closed table: done, or the failure for which the table stays
// as it was, with *why the user's text of it (made before anything else
// touches the files, so that it names this failure's own system error).
store_status rebuild_table(const std::string& table, const std::string& copy,
                           const std::string& backup, table_code code, std::string* why) {
    table_paths table_files;
    store_status status = store_status::failure(store_err_bad_path);
    if (make_table_paths(table, &table_files)) {
        file_clear_last_error();
        status = make_copy(table, copy, code);
        if (status.ok()) status = store_swap_in(table, copy, backup);
    }
    if (status.ok()) return status;
    *why = failure_text(table, status);
    // A swap that began is finished by the next open; only a copy that never
    // took the table's place is removed.
    if (status.error() != store_err_journal && status.error() != store_err_bad_path) {
        store_erase(copy);
    }
    return status;
}

}  // namespace

std::string optimise_copy_name(table_code code) {
    static const char letters[3] = {'H', 'O', 'I'};
    return letters[code < 0 || code > 2 ? 0 : code] + table_layer().site_prefix + "NEW";
}

store_status optimise_table(table_code code) {
    if (code < code_harbour || code > code_info) return store_status::failure(store_ok);
    ui_status_box();
    file_clear_last_error();
    table_slot& slot = table_layer().base[code];
    // The table's last change is committed before its files are copied.
    const bool was_open = slot.store != nullptr;
    store_status rebuilt = was_open ? store_close(slot.store) : store_status();
    std::string why = rebuilt.ok() ? "" : failure_text(slot.name, rebuilt);
    slot.store = nullptr;
    slot.current = nullptr;
    if (rebuilt.ok()) {
        rebuilt = rebuild_table(slot.name, optimise_copy_name(code), backup_name(code), code, &why);
    }
    rebuilt = rebuilt.about(static_cast<int8_t>(code));
    if (!rebuilt.ok()) show_table_message("Optimering afbrudt: " + why);
    show_store_warning(slot.name);
    slot.store = store_open(slot.name);
    show_store_warning(slot.name);
    if (slot.store != nullptr && index_find(slot.store, "navn") == nullptr) {
        // Only a crash or a failure between the renames leaves the table
        // without its index file; it is made anew from the record file.
        rebuild_indexes(slot.store, code);
        store_flush(slot.store);
    }
    slot.current = slot.store ? index_find(slot.store, "navn") : nullptr;
    // The new files' positions, for the next search, while the table is held.
    if (slot.current != nullptr && keep_position_array_for_writing(slot.store, code, true))
        position_array_write_cache(slot.store);
    // A site table that was there and is lost ends the program; one that
    // could not be had before stays as it was, as at start-up.
    if (slot.current == nullptr && code == code_site && was_open) ui_fatal_exit(fatal_no_database);
    ui_status_box();
    if (rebuilt.ok() && slot.current == nullptr) {
        return store_status::failure(store_err_no_such_index, static_cast<int8_t>(code));
    }
    return rebuilt;
}

}  // namespace marlune
