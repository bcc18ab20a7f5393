/*
 * Marks the cursor of a table's position index on construction and restores it on destruction;
 * without a store, an index or a mark, index_ stays null and the destructor does nothing.
 */
#include "transfer/table_cursors.h"

#include "store/store.h"
#include "tables/tables.h"

namespace marlune {

table_cursor_keeper::table_cursor_keeper(table_code code) : code_(code) {
    store_handle* store = table_store(code);
    index_ = store ? index_find(store, "position") : nullptr;
    if (index_ != nullptr && cur_mark(store, index_).failed()) index_ = nullptr;
}

table_cursor_keeper::~table_cursor_keeper() {
    if (index_ != nullptr) cur_back(table_store(code_), index_);
}

}  // namespace marlune
