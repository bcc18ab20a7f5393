#include "tables/optimise.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "store/paths.h"
#include "store/store.h"
#include "tables/tables.h"
#include "tables/ui_hooks.h"

namespace {

// Moves a file to the backup's path, replacing an older backup. False when
// the file could not be moved.
bool move_to_backup(const std::string& from, const std::string& to) {
    if (access(to.c_str(), F_OK) == 0) std::remove(to.c_str());
    return std::rename(from.c_str(), to.c_str()) == 0;
}

// Gives the reopened table a new index file with navn and position; false
// when any of it failed.
bool rebuild_indexes(store_handle* store, int code) {
    if (store == nullptr) return false;
    bool ok = reset_base_index_file(store) == 1;
    return define_base_indexes(store, code, true) && ok;
}

}  // namespace

void optimise_table(int code) {
    if (code < code_harbour || code > code_info) return;
    ui_status_box();
    table_slot& slot = table_layer.base[code];
    store_close(slot.store);
    slot.store = nullptr;
    slot.current = nullptr;

    std::string backup = backup_name(code);
    table_paths table, saved;
    bool named = make_table_paths(slot.name, &table) && make_table_paths(backup, &saved);
    if (named) {
        move_to_backup(table.idx_path, saved.idx_path);
        // Copying from a backup that does not hold the table's records would
        // overwrite the table with an older one.
        if (move_to_backup(table.db_path, saved.db_path)) {
            store_copy(backup + ".DB", slot.name, "position", 0);
        }
    }
    slot.store = store_open(slot.name);
    bool ok = rebuild_indexes(slot.store, code);
    if (!ok && code == code_site) ui_fatal_exit(fatal_no_database);
    if (slot.store != nullptr) slot.current = index_find(slot.store, "navn");
    ui_status_box();
}
