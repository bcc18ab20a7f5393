#include "store/records.h"

#include <climits>
#include <cstring>

#include "store/file_io.h"
#include "store/format.h"
#include "store/keys.h"
#include "store/record_pages.h"
#include "store/store_internal.h"

namespace marlune {

namespace store_detail {

namespace {

using store_format::get_u16;
using store_format::put_u16;

constexpr int k_header_size = store_format::k_db_names;
// The longest chunk a length word can describe.
constexpr int k_max_chunk = store_format::k_max_payload;

void grown(store_handle* store, int64_t end) {
    if (end > state_of(store)->db_size) state_of(store)->db_size = end;
}

int write_word(store_handle* store, int64_t position, int16_t word) {
    uint8_t bytes[2];
    put_u16(bytes, static_cast<uint16_t>(word));
    if (record_pages_write(store, position, bytes, 2) != 2) return fail(store_err_record_file);
    grown(store, position + 2);
    return 1;
}

// Writes the length word and the values in one call; slack after the last
// value's NUL is left as it was.
int write_record(store_handle* store, int32_t position, int stored_length,
                 const char* const* values, int n) {
    std::vector<uint8_t> chunk(2 + static_cast<size_t>(n));
    put_u16(chunk.data(), static_cast<uint16_t>(stored_length));
    size_t at = 2;
    for (int i = 0; i < store->field_count; ++i) {
        size_t len = std::strlen(values[i]) + 1;
        std::memcpy(chunk.data() + at, values[i], len);
        at += len;
    }
    if (record_pages_write(store, position, chunk.data(), chunk.size()) !=
        static_cast<long>(chunk.size())) {
        return fail(store_err_record_file);
    }
    grown(store, position + static_cast<int64_t>(chunk.size()));
    return 1;
}

int tree_failed() {
    return fail(store_err_index_file);
}

// The free chunk at position as the record file describes it: its size when
// the length word there is negative and the chunk lies inside the file,
// else 0; -1 (7) when the word cannot be read.
int free_chunk_size(store_handle* store, int64_t position) {
    if (position < store->data_start) return 0;
    int16_t word = 0;
    int r = record_read_word(store, position, &word);
    if (r < 0) return -1;
    if (r == 0 || word >= 0) return 0;
    int size = -static_cast<int>(word);
    if (position + 2 + size > state_of(store)->db_size) return 0;
    return size;
}

bool fold_equal(const std::string& a, const std::string& b) {
    return key_compare(a, b) == 0;
}

int replace_entry(tree_cursor* c, const std::string& old_key, int32_t old_value,
                  const std::string& new_key, int32_t new_value) {
    if (tree_replace(c, key_bytes(old_key), key_length(old_key), old_value, key_bytes(new_key),
                     key_length(new_key), new_value, true) != 1) {
        return tree_failed();
    }
    return 1;
}

int delete_entry(tree_cursor* c, const std::string& key, int32_t value) {
    if (tree_delete(c, key_bytes(key), key_length(key), value) != 1) return tree_failed();
    return 1;
}

int insert_entry(tree_cursor* c, const std::string& key, int32_t value) {
    if (tree_insert(c, key_bytes(key), key_length(key), value, true) != 1) return tree_failed();
    return 1;
}

int remove_free_entries(tree_cursor* c, int32_t pos, int size) {
    if (delete_entry(c, free_size_key(size), pos) != 1) return -1;
    return delete_entry(c, free_position_key(pos), size);
}

// Whether the tree holds an entry equal to (key, value), its key compared
// with letters folded: 1, 0, -1 (9).
int holds_entry(tree_cursor* c, const std::string& key, int32_t value) {
    int r = tree_find_entry(c, key_bytes(key), key_length(key), &value);
    if (r == -1) return tree_failed();
    return r == 2 ? 1 : 0;
}

// Whether the position entry of a free chunk (position, size) would equal one
// in the tree: that of another chunk of the same size whose position bytes
// fold onto these (0x4E and 0x6E, say), which the tree cannot hold twice.
// Such a chunk is left unrecorded: no entry of either kind, its negative
// length word keeping every walk right.
int position_entry_taken(tree_cursor* c, int32_t position, int size) {
    return holds_entry(c, free_position_key(position), size);
}

// Moves the size and position entries of free chunk (old_pos, old_size) to
// (new_pos, new_size); when the new position entry is taken, removes them
// (the chunk is left unrecorded).
int move_free_entries(tree_cursor* c, int32_t old_pos, int old_size, int32_t new_pos,
                      int new_size) {
    int taken = position_entry_taken(c, new_pos, new_size);
    if (taken < 0) return -1;
    if (taken > 0) return remove_free_entries(c, old_pos, old_size);
    if (replace_entry(c, free_size_key(old_size), old_pos, free_size_key(new_size), new_pos) != 1)
        return -1;
    return replace_entry(c, free_position_key(old_pos), old_size, free_position_key(new_pos),
                         new_size);
}

// The free chunk that ranks last among the size entries, checked against the
// record file: 1 with *pos and *size, 0 when there is none, -1 (9) when the
// entry does not fit the record file.
int largest_free_chunk(store_handle* store, int32_t* pos, int* size) {
    int32_t value = 0;
    int r = tree_last(store->idx_cursor, &value);
    if (r == -2 || r == -3) return 0;
    if (r != 1) return tree_failed();
    std::string key;
    if (!current_key(store->idx_cursor, &key)) return tree_failed();
    if (key.empty() || static_cast<uint8_t>(key[0]) != k_free_size_kind) return 0;
    int s = free_chunk_size(store, value);
    if (s < 0) return -1;
    if (s == 0 || !fold_equal(key, free_size_key(s))) return tree_failed();
    *pos = value;
    *size = s;
    return 1;
}

// Whether the free chunk (position, size) is recorded. Asked of its size
// entry, whose value is the position itself: a position entry found by a
// search may be that of another chunk whose position folds onto this one,
// when this one was left unrecorded.
int chunk_recorded(tree_cursor* c, int32_t position, int size) {
    return holds_entry(c, free_size_key(size), position);
}

// The free chunk that begins right after (position, size), when the index
// file records it.
int following_free_chunk(store_handle* store, int64_t q) {
    int t = free_chunk_size(store, q);
    if (t <= 0) return t;
    int r = chunk_recorded(store->idx_cursor, static_cast<int32_t>(q), t);
    if (r < 0) return -1;
    return r == 1 ? t : 0;
}

// The free chunk that ends right before position, found among the position
// entries before (0xFE, position) and checked against the record file. Keys
// of chunks whose positions differ only by letter folding compare equal, so
// every entry of such a run is tried.
int preceding_free_chunk(store_handle* store, int32_t position, int32_t* o) {
    std::string key = free_position_key(position);
    int32_t value = 0;
    int r = tree_find(store->idx_cursor, key_bytes(key), key_length(key), &value);
    if (r == -1) return -1;
    std::string run;
    for (;;) {
        r = tree_prev(store->idx_cursor, &value);
        if (r != 1) return r == -1 ? -1 : 0;
        std::string found;
        if (!current_key(store->idx_cursor, &found)) return -1;
        if (found.empty() || static_cast<uint8_t>(found[0]) != k_free_position_kind) return 0;
        if (!run.empty() && !fold_equal(found, run)) return 0;
        run = found;
        int64_t start = static_cast<int64_t>(position) - value - 2;
        if (value > 0 && start >= store->data_start &&
            fold_equal(found, free_position_key(static_cast<int32_t>(start))) &&
            free_chunk_size(store, start) == value) {
            // The one chunk that ends at position; it may be one left
            // unrecorded, which the entry found only resembles.
            int recorded = chunk_recorded(store->idx_cursor, static_cast<int32_t>(start), value);
            if (recorded <= 0) return recorded;
            *o = static_cast<int32_t>(start);
            return value;
        }
    }
}

}  // namespace

int record_read_word(store_handle* store, int64_t position, int16_t* word) {
    if (position < 0 || position + 2 > state_of(store)->db_size) return 0;
    uint8_t bytes[2];
    if (record_pages_read(store, position, bytes, 2) != 2) return fail(store_err_record_file);
    *word = static_cast<int16_t>(get_u16(bytes));
    return 1;
}

int record_file_read_header(store_handle* store) {
    uint8_t head[k_header_size];
    int64_t size = file_size(store->db_file);
    if (size < k_header_size) return fail(store_err_record_file);
    state_of(store)->db_size = size;
    if (file_read_at(store->db_file, 0, head, k_header_size) != k_header_size) {
        return fail(store_err_record_file);
    }
    int names_size = get_u16(head);
    int field_count = get_u16(head + 2);
    if (field_count < 1 || field_count > k_max_chunk || names_size < field_count ||
        k_header_size + names_size > size) {
        return fail(store_err_record_file);
    }
    store->names_block.assign(static_cast<size_t>(names_size), '\0');
    if (file_read_at(store->db_file, k_header_size, store->names_block.data(),
                     static_cast<size_t>(names_size)) != names_size) {
        return fail(store_err_record_file);
    }
    // Exactly field_count names, the last one ending the block.
    if (store->names_block.back() != '\0') return fail(store_err_record_file);
    store->field_names.clear();
    const char* start = store->names_block.data();
    for (int i = 0; i < names_size; ++i) {
        if (store->names_block[static_cast<size_t>(i)] == '\0') {
            store->field_names.push_back(start);
            start = store->names_block.data() + i + 1;
        }
    }
    if (static_cast<int>(store->field_names.size()) != field_count) {
        store->field_names.clear();
        return fail(store_err_record_file);
    }
    store->field_names.push_back(nullptr);
    store->field_count = static_cast<int16_t>(field_count);
    store->data_start = k_header_size + names_size;
    return 1;
}

int record_file_create(const std::string& path, const char* const* field_names) {
    std::vector<uint8_t> names;
    int count = 0;
    for (const char* const* f = field_names; f && *f; ++f, ++count) {
        names.insert(names.end(), *f, *f + std::strlen(*f) + 1);
    }
    if (count < 1 || names.size() > 0xFFFF) return fail(store_err_record_file);
    file_id fh = file_open(path, file_open_mode::create_trunc);
    if (fh < 0) return fail(store_err_record_file);
    uint8_t head[k_header_size];
    put_u16(head, static_cast<uint16_t>(names.size()));
    put_u16(head + 2, static_cast<uint16_t>(count));
    bool ok = file_write_at(fh, k_header_size, names.data(), names.size()) ==
                  static_cast<long>(names.size()) &&
              file_write_at(fh, 0, head, k_header_size) == k_header_size;
    ok = file_close(fh) == 1 && ok;
    if (!ok) {
        file_remove(path);
        return fail(store_err_record_file);
    }
    return 1;
}

long natural_length(const store_handle* store, const char* const* values) {
    long n = 0;
    for (int i = 0; i < store->field_count; ++i) {
        n += static_cast<long>(std::strlen(values[i])) + 1;
        if (n > k_max_record_length) return k_max_record_length + 1;
    }
    return n;
}

void split_fields(char* data, int count, int field_count, char** fields) {
    int at = 0;
    for (int i = 0; i < field_count; ++i) {
        if (at < count) {
            fields[i] = data + at;
            at += static_cast<int>(std::strlen(data + at)) + 1;
        } else {
            fields[i] = nullptr;
        }
    }
    fields[field_count] = nullptr;
}

int record_read(store_handle* store, int32_t position, record_buffer* record) {
    int16_t word = 0;
    if (position < store->data_start) return fail(store_err_record_file);
    int r = record_read_word(store, position, &word);
    if (r != 1 || word <= 0) return fail(store_err_record_file);
    record->position = position;
    record->stored_length = word;
    record->payload.assign(static_cast<size_t>(word) + 1, '\0');
    if (record_pages_read(store, position + 2, record->payload.data(), static_cast<size_t>(word)) !=
        word) {
        return fail(store_err_record_file);
    }
    std::vector<char*> fields(static_cast<size_t>(store->field_count) + 1);
    split_fields(record->payload.data(), word, store->field_count, fields.data());
    record->fields.assign(fields.begin(), fields.end());
    return 1;
}

int record_place(store_handle* store, const char* const* values, int n, int32_t* position) {
    if (store->idx_cursor && state_of(store)->may_have_free_chunks) {
        int32_t p = 0;
        int s = 0;
        int found = largest_free_chunk(store, &p, &s);
        if (found < 0) return -1;
        // No free-space entry at all: none until a chunk is freed (a bulk
        // load then asks the tree no more).
        if (found == 0) state_of(store)->may_have_free_chunks = false;
        if (found == 1 && s >= n) {
            if (n + 2 < s) {
                int rest = s - n - 2;
                if (move_free_entries(store->idx_cursor, p, s, p + n + 2, rest) != 1) return -1;
                if (write_word(store, p + n + 2, static_cast<int16_t>(-rest)) != 1) return -1;
                *position = p;
                return write_record(store, p, n, values, n);
            }
            if (remove_free_entries(store->idx_cursor, p, s) != 1) return -1;
            *position = p;
            return write_record(store, p, s, values, n);
        }
    }
    int64_t end = state_of(store)->db_size;
    if (end + 2 + n > INT32_MAX) return fail(store_err_record_file);
    *position = static_cast<int32_t>(end);
    return write_record(store, *position, n, values, n);
}

int record_free(store_handle* store, int32_t p, int s) {
    if (!store->idx_cursor) return fail(store_err_index_file);
    state_of(store)->may_have_free_chunks = true;
    tree_cursor* c = store->idx_cursor;
    int64_t q = static_cast<int64_t>(p) + s + 2;
    int t = following_free_chunk(store, q);
    if (t < 0) return -1;
    int32_t o = 0;
    int r = preceding_free_chunk(store, p, &o);
    if (r < 0) return tree_failed();
    // A merged chunk must still fit one length word; neighbours that would
    // make it longer stay separate chunks.
    if (r > 0 && t > 0 && r + s + t + 4 > k_max_chunk) {
        if (r + s + 2 <= k_max_chunk) {
            t = 0;
        } else {
            r = 0;
        }
    }
    if (r > 0 && r + s + 2 > k_max_chunk) r = 0;
    if (t > 0 && s + t + 2 > k_max_chunk) t = 0;
    // The record file's length word is written before the free-space entries change: when the
    // write fails (a full disk), the index file still describes the record as it is, instead of
    // listing a live record's chunk as free for the next add to overwrite.
    auto qpos = static_cast<int32_t>(q);
    if (r > 0 && t > 0) {
        int merged = r + s + t + 4;
        if (write_word(store, o, static_cast<int16_t>(-merged)) != 1) return -1;
        if (move_free_entries(c, o, r, o, merged) != 1) return -1;
        return remove_free_entries(c, qpos, t);
    }
    if (r > 0) {
        int merged = r + s + 2;
        if (write_word(store, o, static_cast<int16_t>(-merged)) != 1) return -1;
        return move_free_entries(c, o, r, o, merged);
    }
    if (t > 0) {
        int merged = s + t + 2;
        if (write_word(store, p, static_cast<int16_t>(-merged)) != 1) return -1;
        return move_free_entries(c, qpos, t, p, merged);
    }
    int taken = position_entry_taken(c, p, s);
    if (taken < 0) return -1;
    if (write_word(store, p, static_cast<int16_t>(-s)) != 1) return -1;
    if (taken != 0) return 1;
    if (insert_entry(c, free_size_key(s), p) != 1) return -1;
    return insert_entry(c, free_position_key(p), s);
}

int record_rewrite(store_handle* store, int32_t position, int stored_length,
                   const char* const* values, int n, int32_t* new_position) {
    if (n > stored_length) {
        if (record_place(store, values, n, new_position) != 1) return -1;
        return record_free(store, position, stored_length);
    }
    *new_position = position;
    if (n + 2 >= stored_length) return write_record(store, position, stored_length, values, n);
    if (write_record(store, position, n, values, n) != 1) return -1;
    return record_free(store, position + n + 2, stored_length - n - 2);
}

namespace {

// From the chunk at position on, the first record: 1, -3 at the end (also a
// zero length word), -1 on a read failure.
int walk_from(store_handle* store, int64_t position, int32_t* found) {
    for (;;) {
        if (position > INT32_MAX) return -3;
        int16_t word = 0;
        int r = record_read_word(store, position, &word);
        if (r < 0) return -1;
        if (r == 0 || word == 0) return -3;
        int size = word < 0 ? -static_cast<int>(word) : word;
        // A chunk that runs past the end of the file ends the walk.
        if (position + 2 + size > state_of(store)->db_size) return -3;
        if (word > 0) {
            *found = static_cast<int32_t>(position);
            return 1;
        }
        position += 2 + size;
    }
}

}  // namespace

int record_first(store_handle* store, int32_t* found) {
    return walk_from(store, store->data_start, found);
}

int record_next(store_handle* store, int32_t position, int32_t* found) {
    int16_t word = 0;
    int r = record_read_word(store, position, &word);
    if (r < 0) return -1;
    if (r == 0 || word == 0) return -3;
    int size = word < 0 ? -static_cast<int>(word) : word;
    return walk_from(store, static_cast<int64_t>(position) + 2 + size, found);
}

int record_list_free_chunks(store_handle* store) {
    if (!store->idx_cursor) return fail(store_err_index_file);
    int64_t position = store->data_start;
    for (;;) {
        int16_t word = 0;
        int r = record_read_word(store, position, &word);
        if (r < 0) return -1;
        if (r == 0 || word == 0 || position > INT32_MAX) return 1;
        int size = word < 0 ? -static_cast<int>(word) : word;
        if (position + 2 + size > state_of(store)->db_size) return 1;
        if (word < 0) {
            auto p = static_cast<int32_t>(position);
            if (insert_entry(store->idx_cursor, free_size_key(size), p) != 1) return -1;
            if (insert_entry(store->idx_cursor, free_position_key(p), size) != 1) return -1;
        }
        position += 2 + size;
    }
}

}  // namespace store_detail

}  // namespace marlune
