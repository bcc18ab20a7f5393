#include "tables/optimise.h"

#include <cerrno>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/check.h"
#include "store/file_io.h"
#include "store/paths.h"
#include "store/store.h"
#include "tables/failures.h"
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

std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// Holds a table's record file locked while files are renamed beneath it.
struct file_hold {
    file_id handle = -1;
    explicit file_hold(const std::string& path) {
        handle = file_open(path, file_open_mode::read_write);
        if (handle >= 0 && file_lock(handle) != 1) {
            file_close(handle);
            handle = -1;
            store_error = store_err_already_open;
        }
    }
    ~file_hold() {
        if (handle >= 0) file_close(handle);
    }
    file_hold(const file_hold&) = delete;
    file_hold& operator=(const file_hold&) = delete;
};

// The old record file becomes the backup's without ever leaving the table's
// name: a second name first, which then replaces the previous backup.
bool keep_as_backup(const std::string& db, const std::string& backup_db) {
    std::string second = backup_db + ".NEW";
    file_remove(second);
    if (file_link(db, second) == 1) return file_rename(second, backup_db) == 1;
    // A file system without links: the table's record file is away for a
    // moment, until the copy takes its name.
    int why = file_last_error();
    if (why != EPERM && why != ENOTSUP && why != EXDEV) return false;
    return file_rename(db, backup_db) == 1;
}

// Puts the verified copy in the table's place and the table's files in the
// backup's. At every moment the table's name holds either the old record
// file or the new one, alone or with its own index file, so a crash loses
// nothing: a table without its index file gets a new one when it opens.
bool swap_in(const table_paths& table, const table_paths& copy, const table_paths& backup) {
    file_hold held_table(table.db_path);
    file_hold held_copy(copy.db_path);
    if (held_table.handle < 0 || held_copy.handle < 0) return false;
    bool had_index = file_rename(table.idx_path, backup.idx_path) == 1;
    if (!had_index && file_last_error() != ENOENT) return false;
    if (!keep_as_backup(table.db_path, backup.db_path) ||
        file_rename(copy.db_path, table.db_path) != 1) {
        if (had_index) file_rename(backup.idx_path, table.idx_path);
        return false;
    }
    bool ok = file_rename(copy.idx_path, table.idx_path) == 1;
    return file_sync_directory(directory_of(table.db_path)) == 1 && ok;
}

// Rebuilds the closed table: an empty text when done, else why the table
// stays as it was.
std::string rebuild_table(const std::string& table, const std::string& copy,
                          const std::string& backup, int code) {
    table_paths table_files, copy_files, backup_files;
    if (!make_table_paths(table, &table_files) || !make_table_paths(copy, &copy_files) ||
        !make_table_paths(backup, &backup_files)) {
        store_error = store_err_bad_path;
        return failure_text(table);
    }
    store_erase(copy);  // one a crash left behind
    file_clear_last_error();
    if (make_copy(table, copy, code) && swap_in(table_files, copy_files, backup_files)) return "";
    std::string why = failure_text(table);
    store_erase(copy);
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
    slot.store = store_open(slot.name);
    if (slot.store != nullptr && index_find(slot.store, "navn") == nullptr) {
        // Only a crash or a failure between the renames leaves the table
        // without its index file; it is made anew from the record file.
        rebuild_indexes(slot.store, code);
        store_flush(slot.store);
    }
    slot.current = slot.store ? index_find(slot.store, "navn") : nullptr;
    // A site table that was there and is lost ends the program; one that
    // could not be had before stays as it was, as at start-up.
    if (slot.current == nullptr && code == code_site && was_open) ui_fatal_exit(fatal_no_database);
    ui_status_box();
    return why.empty() && slot.current != nullptr ? 1 : 0;
}
