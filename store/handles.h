// The fields of the store's handles, for the engine's own sources (and tests
// of its internals): callers of the store see the handles only as the opaque
// types store.h declares and learn what they need through its functions.
//
// Invariants: a store handle is on the engine's list of open stores from
// store_open or store_create until store_close; its index list always holds
// Physical Index (number 0, no tree cursor) and index_count counts the list;
// every index handle's store is the handle whose list holds it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/store.h"

namespace marlune {

namespace store_detail {
struct tree_cursor;
}  // namespace store_detail

// One index of an open store, including the built-in "Physical Index" (number
// 0, no tree cursor, walks the record file in file order).
struct index_handle {
    index_handle* next = nullptr;  // the store's list, most recently added first
    int16_t number = 0;
    std::string name;
    store_detail::tree_cursor* cursor = nullptr;  // null for Physical Index
    store_handle* store = nullptr;
    int16_t key_field_count = 0;
    std::vector<int16_t> key_fields;  // field numbers in key order
    int16_t state = -2;               // 1 on a record, -2 before the first, -3 after the last
    int32_t phys_position = 0;        // Physical Index only: current record, 0 when none
    int16_t mark_state = 0;           // the state cur_mark saw; 0 when no mark was taken
};

// One open table.
struct store_handle {
    store_handle* next = nullptr;  // the engine's list of open stores, newest first
    std::string db_path;           // record file path
    int db_file = -1;              // file_io handle of the record file, -1 when closed
    int16_t field_count = 0;
    std::vector<const char*> field_names;  // into names_block, followed by nullptr
    std::vector<char> names_block;         // the header's field-name block
    int32_t data_start = 0;                // 4 + names_size
    std::string idx_path;                  // empty when the store has no index file
    store_detail::tree_cursor* idx_cursor =
        nullptr;  // definitions and free space; null without index file
    int16_t index_count = 0;
    index_handle* indexes = nullptr;  // most recently added first
    uint64_t version = 0;             // as store_version tells it
};

}  // namespace marlune
