// The record store's state: everything the engine keeps from one call to the
// next, in one object, for the store's own sources (and tests of its
// internals). Not for callers of the store.
//
// What it holds: the open stores and the interface's buffers (store.cpp),
// the failure code of the running operation and the warning not taken yet,
// the block cache of the index files (cache.cpp), the page cache of the
// record files (record_pages.cpp), the tree files and their cursors
// (tree.cpp), the journals by file (journal.cpp), the record locks of the
// open files and the process's role (table_lock.cpp), the file layer's last
// error, its sync count and its test hooks (file_io.cpp), and the code-page
// converter of the paths (paths.cpp). Each part is read and changed only by
// the source named beside it.
//
// Why there is one per process, of static storage, reached through engine():
// what it holds is the process's, whoever calls. A second open of a table
// this program has open must find the first (the list of open stores), the
// record locks are looked up by the file handles this process opened, the
// file layer's hooks and the journals' write guard see every write the
// process makes, and the exit handler closes every store still open. The
// operations of store.h take no engine, so that their callers stay as they
// are: the engine is made once, before main, and lives until the program
// ends; store_init and store_shutdown set up and release the caches and the
// trees inside it, never the object itself.
//
// Invariants: cache and tree are set (non-null) from tree_init to
// tree_shutdown, pages from record_pages_setup to record_pages_shutdown;
// store_init and store_shutdown run both. The counts and the test hooks
// outlive a shutdown (tests read and set them around one).
//
// Single-threaded, as the store is.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "store/cache.h"
#include "store/file_io.h"
#include "store/record_pages.h"
#include "store/store.h"
#include "store/table_lock.h"

namespace marlune {

namespace store_detail {

struct cache_state;
struct journal;
struct page_table;
namespace tree_detail {
struct tree_engine;

// Whether an overflowing leaf's shift, and the removal of separators from
// the parent it makes, are made on the blocks (else the decoded way, which
// gives the same bytes; tests hold the one to the other), and how many
// shifts were made so.
struct leaf_shift_switch {
    bool on_blocks = true;
    long made_on_blocks = 0;
};
}  // namespace tree_detail

// Releases a part the engine made at set-up; each is defined beside the
// part's type, so that the engine needs no part's definition.
struct part_release {
    void operator()(cache_state* part) const;               // cache.cpp
    void operator()(page_table* part) const;                // record_pages.cpp
    void operator()(tree_detail::tree_engine* part) const;  // tree.cpp
};
template <class part>
using part_ptr = std::unique_ptr<part, part_release>;

struct store_engine {
    // ---- the interface (store.cpp)
    store_handle* open_stores = nullptr;   // newest first
    bool exit_handler = false;             // the exit handler is registered
    std::vector<const char*> index_names;  // reused by store_index_names
    std::vector<const char*> key_names;    // reused by index_key_field_names
    void (*change_hook)(store_handle* store) = nullptr;
    uint64_t last_version = 0;  // the version the last handle was given
    // The code of the failure while an operation runs: every operation of raw
    // sets it to 0 on entry and to the reason when it fails; the interface
    // (status.cpp) turns the result and this code into the caller's
    // store_status. Nothing outside the engine reads it.
    int16_t last_error = 0;
    // What the last operations had to warn of, until store_take_warning.
    store_warning pending_warning;

    // ---- the block cache of the index files (cache.cpp)
    part_ptr<cache_state> cache;
    uint64_t cache_changes = 0;  // cache_changes()
    cache_counts block_counts;

    // ---- the page cache of the record files (record_pages.cpp)
    part_ptr<page_table> pages;
    uint64_t last_file_serial = 0;
    record_pages_counts page_counts;
    bool views = true;  // record files may be read through views

    // ---- the trees of the index files (tree.cpp, tree_insert.cpp)
    part_ptr<tree_detail::tree_engine> tree;
    int16_t tree_error = 0;  // tree_ok
    tree_detail::leaf_shift_switch leaf_shift;

    // ---- the journals (journal.cpp): the journal of each file it guards
    std::unordered_map<int, journal*> journal_of_file;
    uint32_t salt_counter = 0;
    bool write_guard_installed = false;

    // ---- the record locks (table_lock.cpp)
    store_role role = store_role::writer;
    int lock_wait_ms = k_lock_wait_ms;
    std::map<file_id, handle_locks> locks;

    // ---- the file layer (file_io.cpp)
    file_fault_hook fault_hook;
    file_write_guard write_guard;
    int file_error = 0;  // file_last_error()
    int64_t syncs = 0;

    // ---- the paths (paths.cpp): code page 865 to UTF-8, opened at first use
    bool converter_tried = false;
    iconv_t converter = reinterpret_cast<iconv_t>(-1);
};

namespace engine_detail {
// The engine; only engine() names it.
extern store_engine the_engine;
}  // namespace engine_detail

// The engine of this process. Inline and without a check, so that a step of
// the cache or the tree reaches its part as directly as a variable of its own.
inline store_engine& engine() {
    return engine_detail::the_engine;
}

}  // namespace store_detail

}  // namespace marlune
