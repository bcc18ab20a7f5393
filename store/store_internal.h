// What the store's own sources share: the handles' bookkeeping, handle
// checks, the building of index keys and the tree helpers (the engine's state
// itself is engine.h's). Not for callers of the store.
//
// The engine's own parts (this header, the tree, the block cache, the record
// file and its page cache, keys and nodes) live in namespace store_detail, so
// that none of their names meets a caller's; the interface of store.h,
// file_io.h, check.h, verify.h and paths.h and the file-format constants of
// format.h (namespace store_format) are what the rest of the program sees.
//
// One success convention holds inside the engine: a call that reports how it
// went returns 1 for success and -1 for failure (with last_error or
// tree_error() set), and 0 where it can also find that there is nothing to
// do (no such chunk, not a definition, the end of the file); the block cache
// and file_io follow it. The interfaces whose results are laid down for their
// callers keep their own wider sets: the operations of namespace raw (below)
// and tree.h add 2 and 3 (found equal, on the next greater entry) and -2 and
// -3 (before the first, after the last), which are store_outcome's numbers; file_io's reads and
// writes return byte counts; store_check and verify_index_file return 1 sound, 0 faults found, -1
// not checked; paths and the key helpers answer with bool.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "store/handles.h"
#include "store/records.h"
#include "store/store.h"
#include "store/tree.h"

namespace marlune {

namespace store_detail {

struct journal;

// Every store handle the engine hands out is one of these: the handle that
// callers see, and the bookkeeping of the record file that only the engine
// reads.
struct store_state : store_handle {
    int64_t db_size = 0;          // the record file's length: it grows only through this handle
    uint64_t file_serial = 0;     // names its pages in the record-file page cache
    int64_t last_page_read = -2;  // the page cache's last page of this file
    // The record file's read-only view (record_pages.h): view_length bytes
    // reserved, of which the first db_size are the file's.
    const uint8_t* view = nullptr;
    int64_t view_length = 0;
    bool view_refused = false;  // the system gave no view: reads go to the file
    // Bytes appended to the record file that are held in memory until the
    // commit (record_pages.h): they begin at held_from, the file's length on
    // disk, and db_size counts them.
    std::vector<uint8_t> held;
    int64_t held_from = 0;
    // Overwrites of bytes inside the file, held the same way: runs by
    // offset that neither overlap nor touch, of held_run_bytes in all.
    std::map<int64_t, std::vector<uint8_t>> held_runs;
    size_t held_run_bytes = 0;
    // false only while the store is known to have no free chunk: from
    // store_create until the first chunk is freed or the index file remade.
    bool may_have_free_chunks = true;
    journal* rollback_journal = nullptr;  // null when the store keeps none (journal.h)
    // Made by store_create and not committed yet: nothing of its files is durable, so its
    // journal serves only the rollback of a failed change in this run and is never synced
    // (journal.cpp); the first commit's syncs of both files and the directory make it durable.
    bool never_committed = false;
};

// REQUIRES: the handle came from store_open or store_create (valid_store).
inline store_state* state_of(store_handle* store) {
    return static_cast<store_state*>(store);
}
inline const store_state* state_of(const store_handle* store) {
    return static_cast<const store_state*>(store);
}

// Sets the engine's last_error (engine.h) and returns -1.
int fail(int16_t code);

// The operations of store.h with the engine's own results (1, 2, 3, -1 with
// last_error set, -2, -3), as store.h describes each; status.cpp makes the
// interface's store_status of them. The engine calls these among its parts.
namespace raw {
int store_init(int buffer_count, int block_size);
int store_close(store_handle* store);
int store_flush(store_handle* store);
int store_rollback(store_handle* store);
int store_erase(const std::string& name);
int store_reset_indexes(store_handle* store, int block_size, int overwrite);
int index_define(store_handle* store, const char* name, const char** field_names);
int store_copy(const std::string& source, const std::string& target, const char* index_name,
               int block_size);
int rec_add(store_handle* store, index_handle* index, const char* const* values);
int rec_update(store_handle* store, index_handle* index, const char* const* values);
int rec_delete(store_handle* store, index_handle* index);
int rec_read(store_handle* store, index_handle* index, char** fields, char* buffer, int size);
int rec_view(store_handle* store, index_handle* index, const char** bytes, int* length);
int rec_read_at(store_handle* store, int32_t position, char** fields, char* buffer, int size);
int rec_view_at(store_handle* store, int32_t position, const char** bytes, int* length);
int rec_read_file_at(store_handle* store, int32_t position, char** fields, char* buffer, int size);
int rec_length(store_handle* store, index_handle* index, int* length);
int rec_position(store_handle* store, index_handle* index, int32_t* position);
int cur_first(store_handle* store, index_handle* index);
int cur_last(store_handle* store, index_handle* index);
int cur_next(store_handle* store, index_handle* index);
int cur_prev(store_handle* store, index_handle* index);
int cur_seek(store_handle* store, index_handle* index, const char* const* values);
int cur_find(store_handle* store, index_handle* index, const char* const* values);
int cur_mark(store_handle* store, index_handle* index);
int cur_back(store_handle* store, index_handle* index);
int cur_goto(store_handle* store, index_handle* index, int32_t position);
int cur_key(store_handle* store, index_handle* index, char* buffer,
            int size);                                                        // length or -1/-2/-3
int rec_scan(store_handle* store, record_scan_visitor visit, void* context);  // 1, 0 stopped, -1
long store_read_record_bytes(store_handle* store, int64_t offset, char* buffer,
                             size_t count);  // the count read, or -1
store_handle* store_open(const std::string& name, store_journal journal = store_journal::on);
store_handle* store_create(const std::string& name, int block_size, const char* const* field_names,
                           store_journal journal = store_journal::on);
index_handle* index_find(store_handle* store, const char* name);
const char* const* store_index_names(store_handle* store);
const char* const* index_key_field_names(store_handle* store, index_handle* index);
const char* const* store_field_names(store_handle* store);
int store_field_count(store_handle* store);
}  // namespace raw

// Gives the handle a version no handle of this process had (store_handle::version).
void new_version(store_handle* store);
// Tells the change hook (store_set_change_hook) that the store begins to change.
void tell_change_begins(store_handle* store);

// Whether a store of this program has the record file of that path open.
bool open_in_this_program(const std::string& db_path);

// Sets up the engine with the defaults when needed. false with last_error set.
bool engine_ready();
// The key buffer's size: the block cache's block size.
int key_buffer_size();
// The longest key the store takes, one limit for every key it builds (a
// definition, a record's index entry, a search key): the key buffer, and no
// more than the index file's nodes hold (its block size - 28).
int max_key_length(store_handle* store);

// Handle checks: false with error 1 / 2 set.
bool valid_store(store_handle* store);
bool valid_index(store_handle* store, index_handle* index);

// The store's Physical Index handle (there is always one).
index_handle* physical_index(store_handle* store);

// The key of a record for an index: its number's low byte, then each key
// field's value (null counts as empty) followed by NUL.
std::string record_key(const index_handle* index, const char* const* values);
// The same key built into *key, whose room a loop over indexes then reuses.
void build_record_key(const index_handle* index, const char* const* values, std::string* key);
// The length of that key, without building it.
long record_key_length(const index_handle* index, const char* const* values);

// Writes what the store holds in memory and, with a journal, commits the
// transaction (store_flush without the handle check). 1 or -1.
int commit(store_handle* store);
// commit, then syncs both files also for a store without a journal (the
// finished copy of store_copy). 1 or -1.
int sync_files(store_handle* store);

// The key of the entry under the cursor; false when it is not on one or the
// key cannot be read.
bool current_key(tree_cursor* cursor, std::string* key);

inline const uint8_t* key_bytes(const std::string& key) {
    return reinterpret_cast<const uint8_t*>(key.data());
}
inline int key_length(const std::string& key) {
    return static_cast<int>(key.size());
}

}  // namespace store_detail

}  // namespace marlune
