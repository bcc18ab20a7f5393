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

namespace {

// Gives the new table a fresh index file with navn and then position; false
// when any of it failed.
bool rebuild_indexes(store_handle* store, int code) {
    if (store == nullptr) return false;
    bool ok = reset_base_index_file(store) == 1;
    return define_base_indexes(store, code, true) && ok;
}

// Every record of a table's file-order walk, counted by its bytes. false when
// the table cannot be opened or the walk stops before the end.
bool count_records(const std::string& name, std::unordered_map<std::string, long>* counts) {
    store_handle* store = store_open(name);
    if (store == nullptr) return false;
    index_handle* physical = index_find(store, "Physical Index");
    bool ok = physical != nullptr;
    int r = ok ? cur_first(store, physical) : -1;
    std::string payload;
    while (ok && r == 1) {
        int length = 0;
        ok = rec_length(store, physical, &length) == 1;
        payload.assign(static_cast<size_t>(length) + 1, '\0');
        std::vector<char*> fields(static_cast<size_t>(store->field_count) + 1);
        ok = ok && rec_read(store, physical, fields.data(), payload.data(), length + 1) == 1;
        // The values alone: slack after the last one is not part of a record.
        std::string values;
        for (int f = 0; ok && f < store->field_count; ++f) {
            values += fields[static_cast<size_t>(f)] ? fields[static_cast<size_t>(f)] : "";
            values += '\0';
        }
        if (ok) ++(*counts)[values];
        r = cur_next(store, physical);
    }
    ok = ok && r == -3;
    int16_t code = store_error;
    ok = store_close(store) == 1 && ok;
    if (store_error == 0) store_error = code;
    return ok;
}

// The copy holds exactly the records of the table's file-order walk and
// passes the check of both its files.
bool copy_verified(const std::string& table, const std::string& copy) {
    std::unordered_map<std::string, long> in_table, in_copy;
    if (!count_records(table, &in_table) || !count_records(copy, &in_copy)) return false;
    store_check_report report;
    if (store_check(copy, &report) != 1) return false;
    return in_table == in_copy;
}

// Copies the table into the new name in latitude order, gives the copy its
// two indexes and checks it. Everything of the copy is on disk when this
// returns true.
bool make_copy(const std::string& table, const std::string& copy, int code) {
    if (store_copy(table, copy, "position", 0) != 1) return false;
    store_handle* store = store_open(copy);
    if (store == nullptr) return false;
    bool ok = store_error == 0 && rebuild_indexes(store, code);
    int16_t code_seen = store_error;
    ok = store_close(store) == 1 && ok;
    if (!ok && store_error == 0) store_error = code_seen;
    return ok && copy_verified(table, copy);
}

// Rebuilds the closed table: an empty text when done, else why the table
// stays as it was.
std::string rebuild_table(const std::string& table, const std::string& copy,
                          const std::string& backup, int code) {
    table_paths table_files;
    if (!make_table_paths(table, &table_files)) {
        store_error = store_err_bad_path;
        return failure_text(table);
    }
    file_clear_last_error();
    if (make_copy(table, copy, code) && store_swap_in(table, copy, backup) == 1) return "";
    std::string why = failure_text(table);
    // A swap that began is finished by the next open; only a copy that never
    // took the table's place is removed.
    if (store_error != store_err_journal) store_erase(copy);
    return why;
}

}  // namespace

std::string optimise_copy_name(int code) {
    static const char letters[3] = {'H', 'O', 'I'};
    return letters[code < 0 || code > 2 ? 0 : code] + table_layer.site_prefix + "NEW";
}

int optimise_table(int code) {
    if (code < code_harbour || code > code_info) return 0;
    ui_status_box();
    file_clear_last_error();
    table_slot& slot = table_layer.base[code];
    // The table's last change is committed before its files are copied.
    std::string why;
    bool was_open = slot.store != nullptr;
    if (was_open && store_close(slot.store) != 1) why = failure_text(slot.name);
    slot.store = nullptr;
    slot.current = nullptr;
    if (why.empty())
        why = rebuild_table(slot.name, optimise_copy_name(code), backup_name(code), code);
    if (!why.empty()) show_table_message("Optimering afbrudt: " + why);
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
    return why.empty() && slot.current != nullptr ? 1 : 0;
}
