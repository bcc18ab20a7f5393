#include "store/store.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "store/cache.h"
#include "store/engine.h"
#include "store/file_io.h"
#include "store/format.h"
#include "store/journal.h"
#include "store/keys.h"
#include "store/paths.h"
#include "store/record_pages.h"
#include "store/store_internal.h"
#include "store/swap.h"
#include "store/table_lock.h"

namespace marlune {

using namespace store_detail;

store_warning store_take_warning() {
    store_warning warning = std::move(engine().pending_warning);
    engine().pending_warning = store_warning{};
    return warning;
}

namespace {

using store_format::k_default_block_size;
using store_format::k_min_block_size;
// Index number 0 goes by this name when the index file is unusable or defines no number 0. It has
// no cursor, because its entries are not kept in the tree.
const char k_physical_name[] = "Physical Index";

void close_all_at_exit() {
    store_shutdown();
}

bool open_already(const std::string& db_path) {
    for (store_handle* s = engine().open_stores; s; s = s->next) {
        if (s->db_path == db_path) return true;
    }
    return false;
}

// A table whose record file another program holds locked counts as open.
bool locked_elsewhere(const std::string& db_path) {
    // The lock is only a probe: the handle is closed again at once. A record file that cannot be
    // opened counts as not locked, which lets a new table be created where none exists.
    file_id fh = file_open(db_path, file_open_mode::read_only);
    if (fh < 0) return false;
    bool locked = file_lock(fh) != 1;
    file_close(fh);
    return locked;
}

// The paths of a table that is not open, or false with last_error set: 16
// for a name that makes no path, 3 when this program has the table open or,
// with held_elsewhere_too, another program holds its record file.
bool closed_table_paths(const std::string& name, bool held_elsewhere_too, table_paths* paths) {
    if (!make_table_paths(name, paths)) {
        engine().last_error = store_err_bad_path;
        return false;
    }
    if (open_already(paths->db_path) || (held_elsewhere_too && locked_elsewhere(paths->db_path))) {
        engine().last_error = store_err_already_open;
        return false;
    }
    return true;
}

// Takes over the cursor, which drop_indexes later closes, and puts the handle at the front of the
// chain, so walks meet the newest index first. A null cursor is allowed and marks an index without
// tree entries.
index_handle* add_index(store_handle* store, int16_t number, const std::string& name,
                        std::vector<int16_t> key_fields, tree_cursor* cursor) {
    auto* index = new index_handle;
    index->number = number;
    index->name = name;
    index->cursor = cursor;
    index->store = store;
    index->key_field_count = static_cast<int16_t>(key_fields.size());
    index->key_fields = std::move(key_fields);
    index->next = store->indexes;
    store->indexes = index;
    ++store->index_count;
    return index;
}

std::vector<int16_t> all_fields(const store_handle* store) {
    std::vector<int16_t> fields;
    for (int16_t i = 0; i < store->field_count; ++i)
        fields.push_back(i);
    return fields;
}

// Releases every index handle and the store's own cursor on the index file.
// false when a tree file could not be closed cleanly.
bool drop_indexes(store_handle* store) {
    // A failed close is remembered but does not stop the loop, so all handles and cursors are gone
    // on return. Index handles a caller still holds are dangling afterwards, and valid_index
    // refuses them.
    bool ok = true;
    while (index_handle* index = store->indexes) {
        store->indexes = index->next;
        if (index->cursor && tree_close(index->cursor) != 1) ok = false;
        index->cursor = nullptr;
        delete index;
    }
    store->index_count = 0;
    if (store->idx_cursor && tree_close(store->idx_cursor) != 1) ok = false;
    store->idx_cursor = nullptr;
    store->idx_path.clear();
    journal_index_changed(store);
    return ok;
}

// Puts the store into its fallback state: usable in file order, with no index file. Callers set
// store_error after this call, so that closing cursors cannot hide the code of the first failure.
void physical_only(store_handle* store) {
    drop_indexes(store);
    add_index(store, 0, k_physical_name, all_fields(store), nullptr);
}

// An exact match is enough here, because find_key_fields puts the table's own spelling into a
// definition before it is stored.
int field_number_exact(const store_handle* store, const char* name) {
    for (int i = 0; i < store->field_count; ++i) {
        if (std::strcmp(store->field_names[static_cast<size_t>(i)], name) == 0) return i;
    }
    return -1;
}

// One index definition from its key bytes: 1 made, 0 not a definition
// (the walk ends), -1 with last_error set.
int load_definition(store_handle* store, const std::string& key, int32_t number, bool* physical) {
    if (key.empty() || key[0] != static_cast<char>(k_definition_kind)) return 0;
    // The split below relies on this final NUL. Without it find would return npos, at would wrap
    // round to 0 and the loop would start over without end.
    if (key.back() != '\0') return fail(store_err_open_index_file);
    size_t at = 1;
    std::vector<std::string> parts;
    // After the kind byte come the index name and its field names, each closed by NUL. For
    // "ByName", "LAST", "FIRST" the key has 19 bytes: at goes 1, 8, 13, 19 and parts receives the
    // three names.
    while (at < key.size()) {
        size_t end = key.find('\0', at);
        parts.push_back(key.substr(at, end - at));
        at = end + 1;
    }
    if (parts.empty()) return fail(store_err_open_index_file);
    // Number 0 covers all fields of the table, so names after the first part are ignored. A second
    // definition with number 0 makes the index file unusable.
    if (number == 0) {
        if (*physical) return fail(store_err_open_index_file);
        *physical = true;
        add_index(store, 0, parts[0], all_fields(store), nullptr);
        return 1;
    }
    // The range check comes before the cast to int16_t below, which could otherwise cut a damaged
    // value down to a plausible number.
    if (number < 1 || number > k_max_index_number) return fail(store_err_open_index_file);
    for (index_handle* i = store->indexes; i; i = i->next) {
        if (i->number == number) return fail(store_err_open_index_file);
    }
    std::vector<int16_t> fields;
    for (size_t p = 1; p < parts.size(); ++p) {
        int f = field_number_exact(store, parts[p].c_str());
        if (f < 0) return fail(store_err_open_index_file);
        fields.push_back(static_cast<int16_t>(f));
    }
    // Each index gets its own cursor on the shared file, so moving through one index does not
    // disturb the place of another or of the definition walk.
    tree_cursor* cursor = tree_open(store->idx_path);
    if (!cursor) return fail(store_err_index_file);
    add_index(store, static_cast<int16_t>(number), parts[0], std::move(fields), cursor);
    return 1;
}

// Opens the index file and builds the index handles from the definitions at
// the start of its tree. On failure the store keeps Physical Index alone and
// last_error the failure's code.
void open_index_file(store_handle* store, const std::string& idx_path) {
    tree_cursor* cursor = tree_open(idx_path);
    if (!cursor) {
        physical_only(store);
        engine().last_error = store_err_open_index_file;
        return;
    }
    store->idx_cursor = cursor;
    store->idx_path = idx_path;
    bool physical = false;
    for (;;) {
        int32_t value = 0;
        int r = tree_next(cursor, &value);
        if (r == -3 || r == -2) break;
        std::string key;
        if (r != 1 || !current_key(cursor, &key)) {
            physical_only(store);
            engine().last_error = store_err_index_file;
            return;
        }
        r = load_definition(store, key, value, &physical);
        if (r == 0) break;
        if (r < 0) {
            int16_t code = engine().last_error;
            physical_only(store);
            engine().last_error = code;
            return;
        }
    }
    if (!physical) add_index(store, 0, k_physical_name, all_fields(store), nullptr);
}

// Zero asks for the default; anything else below the minimum, negative values included, is raised
// to it.
int normal_block_size(int block_size) {
    if (block_size == 0) return k_default_block_size;
    return block_size < k_min_block_size ? k_min_block_size : block_size;
}

// A new index file holding only the definition of Physical Index.
int create_index_file(const std::string& path, int block_size) {
    int size = normal_block_size(block_size);
    // A block has to fit into a cache buffer, so the size is checked after normalising and before
    // the file is made.
    if (size > tree_cache_block_size()) return fail(store_err_block_size);
    tree_cursor* cursor = tree_create(path, size);
    if (!cursor) {
        return fail(tree_error() == tree_err_block_size ? store_err_block_size
                                                        : store_err_index_file);
    }
    // The definition of Physical Index names no fields; load_definition supplies all of them from
    // the record file's header.
    const char* none[] = {nullptr};
    std::string key = definition_key(k_physical_name, none);
    bool ok = tree_insert(cursor, key_bytes(key), key_length(key), 0, false) == 1;
    // tree_close stands left of && so that the cursor is released even when the insert failed.
    ok = tree_close(cursor) == 1 && ok;
    // A file without its first definition is removed rather than left for a later open.
    if (!ok) {
        file_remove(path);
        return fail(store_err_index_file);
    }
    return 1;
}

// An index entry carries the low byte of its index's number, and keys compare
// with A to Z folded to a to z: the entries of 65 to 90 would mingle with
// those of 97 to 122. So 97 to 122 are never given, and no number is given
// whose byte folds onto one in use.
int fold_number(int number) {
    return (number >= 'A' && number <= 'Z') ? number + 0x20 : number;
}

// Both sides are folded because a file may already hold an index numbered 97: a candidate 65 folds
// to 97 and is refused, while 66 folds to 98 and stays free.
bool number_free(const store_handle* store, int number) {
    if (number >= 'a' && number <= 'z') return false;
    for (const index_handle* i = store->indexes; i; i = i->next) {
        if (fold_number(i->number) == fold_number(number)) return false;
    }
    return true;
}

void unlink_store(store_handle* store) {
    for (store_handle** p = &engine().open_stores; *p; p = &(*p)->next) {
        if (*p == store) {
            *p = store->next;
            return;
        }
    }
}

// Any failure of stat counts as "not there", not just a missing file.
bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

namespace store_detail {

int fail(int16_t code) {
    engine().last_error = code;
    return -1;
}

void new_version(store_handle* store) {
    store->version = ++engine().last_version;
}

bool open_in_this_program(const std::string& db_path) {
    return open_already(db_path);
}

bool engine_ready() {
    return tree_is_set_up() || raw::store_init(0, 0) == 1;
}

int key_buffer_size() {
    return tree_cache_block_size();
}

// The smaller of two limits counts: a key must fit a cache buffer and a tree node. With a buffer
// of 4096 and a node limit of 400 the result is 400; a negative node limit is passed over.
int max_key_length(store_handle* store) {
    int limit = key_buffer_size();
    if (store->idx_cursor) {
        int node_limit = tree_max_key_length(store->idx_cursor);
        if (node_limit >= 0 && node_limit < limit) limit = node_limit;
    }
    return limit;
}

bool valid_store(store_handle* store) {
    for (store_handle* s = engine().open_stores; s; s = s->next) {
        if (s == store) return true;
    }
    engine().last_error = store_err_not_store;
    return false;
}

bool valid_index(store_handle* store, index_handle* index) {
    for (index_handle* i = store->indexes; i; i = i->next) {
        if (i == index) return true;
    }
    engine().last_error = store_err_not_index;
    return false;
}

index_handle* physical_index(store_handle* store) {
    for (index_handle* i = store->indexes; i; i = i->next) {
        if (i->number == 0) return i;
    }
    return nullptr;
}

// For index 2 over the values "Smith" and null the key is the byte 2, "Smith" with NUL, and a lone
// NUL: 8 bytes. Null and empty values thus give the same key. The values array is addressed by
// field number, not by place in the key.
void build_record_key(const index_handle* index, const char* const* values, std::string* key) {
    key->assign(1, static_cast<char>(index->number & 0xFF));
    for (int16_t f : index->key_fields) {
        const char* v = values[f];
        if (v) *key += v;
        *key += '\0';
    }
}

std::string record_key(const index_handle* index, const char* const* values) {
    std::string key;
    build_record_key(index, values, &key);
    return key;
}

// Must agree with build_record_key byte for byte, since length checks rely on it: "Smith" and null
// give 1 + 6 + 1 = 8 without building the key.
long record_key_length(const index_handle* index, const char* const* values) {
    long length = 1;
    for (int16_t f : index->key_fields) {
        const char* v = values[f];
        length += (v ? static_cast<long>(std::strlen(v)) : 0) + 1;
    }
    return length;
}

// A commit that failed before its commit point: the change is rolled back.
int commit_failed(store_handle* store, int16_t code) {
    new_version(store);
    return journal_settle(store, fail(code));
}

int commit(store_handle* store) {
    // The record file's held writes are announced first, so that the sync of
    // the journal before the first index block is written covers them too.
    if (record_pages_announce_held(store) != 1) return commit_failed(store, store_err_record_file);
    // Every cursor of the store shares one tree file, so flushing through the
    // store's own cursor writes the free-space changes of a table without
    // defined indexes too.
    if (store->idx_cursor && tree_flush(store->idx_cursor) != 1) {
        return commit_failed(store, store_err_index_file);
    }
    // The held writes follow the index blocks, which have had the journal
    // synced before their first write: the record file's bytes need no sync
    // of the journal of their own before they are written.
    if (record_pages_write_held(store) != 1) return commit_failed(store, store_err_record_file);
    const int committed = journal_commit(store);
    if (committed != 1) new_version(store);  // a failed commit rolls the change back
    if (committed == 1) state_of(store)->never_committed = false;
    return committed;
}

// Commits first, so that the syncs cover what the commit wrote. Without an index file only the
// record file is synced.
int sync_files(store_handle* store) {
    if (commit(store) != 1) return -1;
    int idx = store->idx_cursor ? tree_file_handle(store->idx_cursor) : -1;
    if (idx >= 0 && file_sync(idx) != 1) return fail(store_err_index_file);
    if (file_sync(store->db_file) != 1) return fail(store_err_record_file);
    return 1;
}

bool current_key(tree_cursor* cursor, std::string* key) {
    int length = tree_key_length(cursor);
    if (length < 0) return false;
    // One byte more than the key is offered to tree_key and cut off again below, so the string
    // holds exactly the key's bytes, including the NULs inside it.
    key->assign(static_cast<size_t>(length) + 1, '\0');
    if (tree_key(cursor, reinterpret_cast<uint8_t*>(key->data()), length + 1) != length) {
        return false;
    }
    key->resize(static_cast<size_t>(length));
    return true;
}

}  // namespace store_detail

namespace {

// Looks up each field name (case of A to Z ignored), puts the table's
// spelling into the caller's array and the field numbers into *fields.
// false with error 18 when the table lacks one.
bool find_key_fields(const store_handle* store, const char** field_names,
                     std::vector<int16_t>* fields) {
    for (const char** f = field_names; *f; ++f) {
        int found = -1;
        for (int i = 0; i < store->field_count && found < 0; ++i) {
            if (equal_folded(store->field_names[static_cast<size_t>(i)], *f)) found = i;
        }
        if (found < 0) {
            engine().last_error = store_err_no_field;
            return false;
        }
        *f = store->field_names[static_cast<size_t>(found)];
        fields->push_back(static_cast<int16_t>(found));
    }
    return true;
}

// Whether every record's key over these fields fits the store's key limit,
// asked before a new index takes any entry so that a record it could not hold
// leaves the files as they were: 1, or -1 with 11 (or 7 when a record cannot
// be read).
int every_key_fits(store_handle* store, const std::vector<int16_t>& fields) {
    // The probe needs no number, since the number takes one byte of the key whatever its value.
    index_handle probe;
    probe.key_fields = fields;
    const long limit = max_key_length(store);
    int32_t position = 0;
    record_buffer record;
    int r = record_first(store, &position);
    while (r == 1) {
        if (record_read(store, position, &record) != 1) return -1;
        if (record_key_length(&probe, record.fields.data()) > limit) {
            return fail(store_err_key_too_long);
        }
        r = record_next(store, position, &position);
    }
    // The normal end of the walk is -3, so only -1 counts as failure; a table without records
    // passes.
    return r == -1 ? -1 : 1;
}

// Enters every record's key into a new index, in file order. A key that
// cannot be inserted makes the result -1 (error 9) and the walk goes on.
int fill_index(store_handle* store, const index_handle* index) {
    int result = 1;
    int32_t position = 0;
    record_buffer record;
    std::string entry;
    int r = record_first(store, &position);
    while (r == 1) {
        if (record_read(store, position, &record) != 1) return -1;
        build_record_key(index, record.fields.data(), &entry);
        // Entries go in through the store's own cursor; the new index's cursor is placed
        // afterwards by cur_first in define_index.
        if (tree_insert(store->idx_cursor, key_bytes(entry), key_length(entry), position, true) !=
            1) {
            result = fail(store_err_index_file);
        }
        r = record_next(store, position, &position);
    }
    return r == -1 ? -1 : result;
}

}  // namespace

int store_detail::raw::store_init(int buffer_count, int block_size) {
    engine().last_error = 0;
    if (tree_is_set_up()) return fail(store_err_set_up_twice);
    if (tree_init(buffer_count, block_size) != 1) return fail(store_err_memory);
    // The record files' pages get as much room as the index files' blocks.
    int64_t block_cache_bytes = static_cast<int64_t>(cache_buffer_count()) * cache_buffer_size();
    if (!record_pages_setup(block_cache_bytes)) {
        tree_shutdown();
        return fail(store_err_memory);
    }
    if (!engine().exit_handler) {
        std::atexit(close_all_at_exit);
        engine().exit_handler = true;
    }
    return 1;
}

namespace {

// A quick look at what every write relies on, made at open: the index file's
// header (block size, block numbers within the file, a height that matches
// the root) and its root block's own header. A table that fails it is read
// (its check tells what is wrong) but never written.
bool structure_sound(store_handle* store) {
    using namespace store_format;
    if (!store->idx_cursor) return true;
    const file_id fh = tree_file_handle(store->idx_cursor);
    uint8_t header[k_hdr_size];
    if (file_read_at(fh, 0, header, k_hdr_size) != k_hdr_size || !header_check_matches(header)) {
        return false;
    }
    const index_header h = decode_index_header(header);
    const int64_t size = file_size(fh);
    const int block = h.block_size;
    if (block < k_min_block_size || h.last_block < 1 ||
        size < (static_cast<int64_t>(h.last_block) + 1) * block) {
        return false;
    }
    auto in_file = [&](int32_t b) { return b >= 0 && b <= h.last_block; };
    if (!in_file(h.root) || !in_file(h.first_leaf) || !in_file(h.last_leaf) ||
        !in_file(h.free_block) || (h.root == 0) != (h.height == 0)) {
        return false;
    }
    if (h.root == 0) return h.first_leaf == 0 && h.last_leaf == 0;
    uint8_t node[k_node_header];
    if (file_read_at(fh, static_cast<int64_t>(h.root) * block, node, k_node_header) !=
        k_node_header) {
        return false;
    }
    const int32_t left = get_i32(node + k_node_left_child);
    const bool leaf = left == k_leaf_marker;
    const int count = get_i16(node + k_node_key_count);
    const int key_area = get_u16(node + k_node_key_area);
    const int slot = leaf ? k_leaf_slot : k_internal_slot;
    return leaf == (h.height == 1) && (leaf || (left >= 1 && in_file(left))) && count >= 0 &&
           key_area <= block && k_node_header + count * slot <= key_area;
}

}  // namespace

store_io_counts store_io_counts_now() {
    store_io_counts counts;
    counts.blocks_read = static_cast<int64_t>(cache_counters().reads);
    counts.syncs = file_sync_count();
    return counts;
}

void store_shutdown() {
    while (engine().open_stores)
        raw::store_close(engine().open_stores);
    if (tree_is_set_up()) tree_shutdown();
    record_pages_shutdown();
    engine().last_error = 0;
}

namespace {

// The store's error for a lock not had.
int16_t lock_error(lock_outcome outcome) {
    return outcome == lock_outcome::failed ? int16_t{store_err_open_record_file}
                                           : int16_t{store_err_already_open};
}

// Opens the record file for reading and takes data shared (a journal left
// behind is rolled back first); -1 with last_error set otherwise.
file_id open_record_file_to_read(const table_paths& paths) {
    lock_outcome locked = lock_outcome::failed;
    file_id fh = open_for_reading(paths.db_path, paths.idx_path, &locked);
    if (fh < 0) return fail(lock_error(locked));
    return fh;
}

// Opens the record file for writing and takes its locks; a change that never
// finished is undone (under data exclusive) before anything is read. -1 with
// last_error set otherwise.
// How often an open starts again because the table's files were renamed
// between its open and its lock; each swap costs one.
constexpr int k_max_reopens = 8;

file_id open_record_file_to_write(const table_paths& paths, store_journal journal,
                                  int* read_only_reason, int reopens = 0) {
    file_id fh = file_open(paths.db_path, file_open_mode::read_write);
    if (fh < 0 && journal == store_journal::on) {
        // A table the user may only read is opened as a reader's: it can be
        // listed and searched, and every write is refused with the reason.
        int why = file_last_error();
        if (why == EACCES || why == EROFS || why == EPERM) {
            *read_only_reason = why;
            return open_record_file_to_read(paths);
        }
    }
    if (fh < 0) return fail(store_err_open_record_file);
    const lock_outcome locked = lock_for_writing(fh, journal == store_journal::on);
    if (locked != lock_outcome::taken) {
        lock_forget(fh);
        file_close(fh);
        return fail(lock_error(locked));
    }
    if (!file_still_named(fh, paths.db_path) && reopens < k_max_reopens) {
        // The table's files were swapped between the open and the lock: the
        // lock holds the old record file, which no longer is the table's.
        lock_forget(fh);
        file_close(fh);
        return open_record_file_to_write(paths, journal, read_only_reason, reopens + 1);
    }
    if (!journal_present(paths.db_path)) return fh;
    const bool changing = lock_begin_change(fh) == 1;
    const bool recovered = changing && journal_recover(paths.db_path, paths.idx_path, fh) == 1;
    lock_end_change(fh);
    if (!recovered) {
        lock_forget(fh);
        file_close(fh);
        return fail(changing ? store_err_journal : store_err_already_open);
    }
    return fh;
}

store_handle* open_store(const std::string& name, store_journal journal, bool only_reading) {
    engine().last_error = 0;
    if (!engine_ready()) return nullptr;
    table_paths paths;
    // Another program's hold shows when the record file is locked below.
    if (!closed_table_paths(name, false, &paths)) return nullptr;
    // A swap of the table's files that never finished is finished first.
    int swapped = swap_recover(paths);
    if (swapped != 1) {
        if (swapped == 0) engine().last_error = store_err_already_open;
        return nullptr;
    }
    int read_only_reason = 0;
    file_id fh = only_reading ? open_record_file_to_read(paths)
                              : open_record_file_to_write(paths, journal, &read_only_reason);
    if (fh < 0) return nullptr;
    store_state* store = new store_state;
    store->db_path = paths.db_path;
    store->db_file = fh;
    store->file_serial = record_pages_new_serial();
    if (record_file_read_header(store) != 1) {
        lock_forget(fh);
        file_close(fh);
        delete store;
        return nullptr;
    }
    store->next = engine().open_stores;
    engine().open_stores = store;
    new_version(store);
    open_index_file(store, paths.idx_path);
    int16_t code = engine().last_error;
    if (journal == store_journal::on) {
        journal_attach(store);
        if (read_only_reason != 0) {
            journal_refuse_writes(store, store_err_record_file, read_only_reason);
        } else if (!structure_sound(store)) {
            journal_refuse_writes(store, store_err_damaged, 0);
        }
    }
    engine().last_error = code;
    return store;
}

}  // namespace

store_handle* store_detail::raw::store_open(const std::string& name, store_journal journal) {
    return open_store(name, journal, current_table_role() == store_role::reader);
}

void store_set_role(store_role role) {
    set_table_role(role);
}

namespace {}  // namespace

void store_set_change_hook(void (*began)(store_handle* store)) {
    engine().change_hook = began;
}

void store_detail::tell_change_begins(store_handle* store) {
    if (engine().change_hook != nullptr) engine().change_hook(store);
}

bool store_open_in_program(const std::string& name) {
    table_paths paths;
    return make_table_paths(name, &paths) && held_by_the_program(paths.db_path);
}

store_handle* store_detail::raw::store_create(const std::string& name, int block_size,
                                              const char* const* field_names,
                                              store_journal journal) {
    engine().last_error = 0;
    if (!engine_ready()) return nullptr;
    table_paths paths;
    if (!closed_table_paths(name, true, &paths)) return nullptr;
    if (normal_block_size(block_size) > tree_cache_block_size()) {
        engine().last_error = store_err_block_size;
        return nullptr;
    }
    journal_discard(paths.db_path);
    if (record_file_create(paths.db_path, field_names) != 1) return nullptr;
    if (create_index_file(paths.idx_path, block_size) != 1) {
        file_remove(paths.db_path);
        return nullptr;
    }
    store_handle* store = open_store(name, journal, false);
    if (store == nullptr) return nullptr;
    // A new record file holds its header alone, so no chunk of it is free.
    state_of(store)->may_have_free_chunks = false;
    state_of(store)->never_committed = true;
    return store;
}

int store_detail::raw::store_close(store_handle* store) {
    engine().last_error = 0;
    if (!valid_store(store)) return -1;
    int result = 1;
    if (state_of(store)->rollback_journal) {
        if (commit(store) != 1) result = -1;
        journal_detach(store);
    } else if (record_pages_write_held(store) != 1) {
        result = fail(store_err_record_file);
    }
    if (!drop_indexes(store)) result = fail(store_err_index_file);
    record_pages_release(store);
    lock_forget(store->db_file);
    if (file_close(store->db_file) != 1) result = fail(store_err_record_file);
    unlink_store(store);
    delete state_of(store);
    return result;
}

int store_detail::raw::store_flush(store_handle* store) {
    engine().last_error = 0;
    if (!valid_store(store)) return -1;
    return commit(store);
}

int store_detail::raw::store_rollback(store_handle* store) {
    engine().last_error = 0;
    if (!valid_store(store)) return -1;
    new_version(store);
    if (!state_of(store)->rollback_journal) return fail(store_err_journal);
    return journal_roll_back(store);
}

int store_detail::raw::store_erase(const std::string& name) {
    engine().last_error = 0;
    table_paths paths;
    if (!closed_table_paths(name, true, &paths)) return -1;
    int result = 1;
    if (file_remove(paths.db_path) != 1) result = fail(store_err_open_record_file);
    if (file_remove(paths.idx_path) != 1) result = fail(store_err_open_record_file);
    journal_discard(paths.db_path);
    return result;
}

namespace {

int replace_index_file(store_handle* store, int block_size, int overwrite) {
    drop_indexes(store);
    table_paths paths;
    if (!make_table_paths(store->db_path, &paths)) {
        physical_only(store);
        return fail(store_err_bad_path);
    }
    if (file_exists(paths.idx_path) && overwrite != 1) {
        physical_only(store);
        return fail(store_err_index_file_exists);
    }
    if (create_index_file(paths.idx_path, block_size) != 1) {
        int16_t code = engine().last_error;
        physical_only(store);
        return fail(code);
    }
    open_index_file(store, paths.idx_path);
    journal_index_changed(store);
    journal_index_renewed(store);
    state_of(store)->may_have_free_chunks = true;
    if (engine().last_error != 0) return -1;
    return journal_settle(store, record_list_free_chunks(store));
}

}  // namespace

int store_detail::raw::store_reset_indexes(store_handle* store, int block_size, int overwrite) {
    engine().last_error = 0;
    if (!valid_store(store)) return -1;
    // The old index file is replaced outside any transaction: what went
    // before is committed first, and what follows journals the new file.
    if (commit(store) != 1) return -1;
    new_version(store);
    // No reader may see the table between its two index files. The
    // free-space entries that follow begin a transaction, which lets go of
    // the lock at its end; without one it is let go here.
    if (lock_begin_change(store->db_file) != 1) return fail(store_err_already_open);
    tell_change_begins(store);
    const int result = replace_index_file(store, block_size, overwrite);
    if (!journal_in_transaction(store)) lock_end_change(store->db_file);
    return result;
}

namespace {

int define_index(store_handle* store, const char* name, const char** field_names) {
    if (!store->idx_cursor) return fail(store_err_open_index_file);
    for (index_handle* i = store->indexes; i; i = i->next) {
        if (equal_folded(i->name.c_str(), name)) return fail(store_err_index_exists);
    }
    std::vector<int16_t> fields;
    if (!find_key_fields(store, field_names, &fields)) return -1;
    std::string key = definition_key(name, field_names);
    if (key_length(key) > max_key_length(store)) return fail(store_err_key_too_long);
    int number = 1;
    while (number <= k_max_index_number && !number_free(store, number))
        ++number;
    if (number > k_max_index_number) return fail(store_err_no_index_number);
    if (every_key_fits(store, fields) != 1) return -1;
    if (tree_insert(store->idx_cursor, key_bytes(key), key_length(key), number, false) != 1) {
        return fail(store_err_index_file);
    }
    tree_cursor* cursor = tree_open(store->idx_path);
    if (!cursor) return fail(store_err_index_file);
    index_handle* index =
        add_index(store, static_cast<int16_t>(number), name, std::move(fields), cursor);
    int r = fill_index(store, index);
    if (r != 1) return r;
    r = raw::cur_first(store, index);
    return r == -1 ? -1 : 1;
}

}  // namespace

int store_detail::raw::index_define(store_handle* store, const char* name,
                                    const char** field_names) {
    engine().last_error = 0;
    if (!valid_store(store)) return -1;
    new_version(store);
    return journal_settle(store, define_index(store, name, field_names));
}

index_handle* store_detail::raw::index_find(store_handle* store, const char* name) {
    engine().last_error = 0;
    if (!valid_store(store)) return nullptr;
    for (index_handle* i = store->indexes; i; i = i->next) {
        if (equal_folded(i->name.c_str(), name)) return i;
    }
    engine().last_error = store->idx_cursor ? store_err_no_such_index : store_err_open_index_file;
    return nullptr;
}

const char* const* store_detail::raw::store_index_names(store_handle* store) {
    engine().last_error = 0;
    if (!valid_store(store)) return nullptr;
    engine().index_names.clear();
    for (index_handle* i = store->indexes; i; i = i->next) {
        engine().index_names.push_back(i->name.c_str());
    }
    engine().index_names.push_back(nullptr);
    return engine().index_names.data();
}

const char* const* store_detail::raw::index_key_field_names(store_handle* store,
                                                            index_handle* index) {
    engine().last_error = 0;
    if (!valid_store(store) || !valid_index(store, index)) return nullptr;
    engine().key_names.clear();
    for (int16_t f : index->key_fields) {
        engine().key_names.push_back(store->field_names[static_cast<size_t>(f)]);
    }
    engine().key_names.push_back(nullptr);
    return engine().key_names.data();
}

const char* const* store_detail::raw::store_field_names(store_handle* store) {
    engine().last_error = 0;
    if (!valid_store(store)) return nullptr;
    return store->field_names.data();
}

int store_detail::raw::store_field_count(store_handle* store) {
    engine().last_error = 0;
    if (!valid_store(store)) return -1;
    return store->field_count;
}

std::string store_record_path(store_handle* store) {
    return valid_store(store) ? store->db_path : std::string();
}

std::string store_index_path(store_handle* store) {
    return valid_store(store) ? store->idx_path : std::string();
}

uint64_t store_version(store_handle* store) {
    return valid_store(store) ? store->version : 0;
}

index_handle* store_physical_index(store_handle* store) {
    return valid_store(store) ? physical_index(store) : nullptr;
}

int index_number(store_handle* store, index_handle* index) {
    return valid_store(store) && valid_index(store, index) ? index->number : -1;
}

}  // namespace marlune
