// Records and cursors: the record and index halves of adding, changing and
// deleting, reading the current record, and moving an index's cursor.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "store/engine.h"
#include "store/file_io.h"
#include "store/journal.h"
#include "store/keys.h"
#include "store/record_pages.h"
#include "store/store.h"
#include "store/store_internal.h"

namespace marlune {

using namespace store_detail;

namespace {

// Payload bytes read together with the length word.
constexpr int k_first_read = 510;

// Common entry: clears the error and checks both handles.
bool enter(store_handle* store, index_handle* index) {
    // The error is cleared before the handles are checked, so an error found after the call
    // belongs to this call. The store is checked first because the index check looks into it.
    engine().last_error = 0;
    return valid_store(store) && valid_index(store, index);
}

// As enter, but refuses Physical Index (number 0), whose place is a file position in phys_position
// and not an entry of the tree.
bool enter_defined(store_handle* store, index_handle* index) {
    if (!enter(store, index)) return false;
    if (index->number == 0) {
        engine().last_error = store_err_physical;
        return false;
    }
    return true;
}

// The state of a defined index after its tree cursor moved: on an entry of
// this index gives 1, anything else off_end (the end in the direction of
// travel).
int settle(index_handle* index, int off_end) {
    int state = tree_state(index->cursor);
    if (state == 1) {
        // The defined indexes share one tree, and each key starts with the low byte of its index's
        // number. A cursor stepping off the end of index 2 can therefore stand on an entry of
        // index 3: the tree says 1, but the first byte is 3, so the state becomes off_end.
        uint8_t first = 0;
        if (tree_key(index->cursor, &first, 1) < 0) return fail(store_err_index_file);
        if (first != static_cast<uint8_t>(index->number & 0xFF)) state = off_end;
    }
    // The tree cursor stays on the neighbour's entry while the state says -2 or -3, so moves and
    // reads must look at the state before they use the cursor.
    index->state = static_cast<int16_t>(state);
    return state;
}

// After entries were removed: each defined index on a record takes its state
// from its cursor, which may have moved on to the entry that followed.
void settle_all(store_handle* store) {
    for (index_handle* i = store->indexes; i; i = i->next) {
        // Indexes already at -2 or -3 are left alone. The others can only have been pushed
        // forward, so leaving the index here means its end, -3.
        if (i->number != 0 && i->state == 1) settle(i, -3);
    }
}

// A tree step's result turned into the index's: 1 after a move that must
// still be checked against the index, -1 with error 9.
int after_step(index_handle* index, int r, int off_end) {
    // A failed step leaves the recorded state as it was. The tree's own ends (-2, -3) are also the
    // index's ends and need no look at the key; any other result does.
    if (r == -1) return fail(store_err_index_file);
    if (r == -2 || r == -3) {
        index->state = static_cast<int16_t>(r);
        return r;
    }
    return settle(index, off_end);
}

// The current record's position: 1, the state -2/-3, or -1.
int current_position(store_handle* store, index_handle* index, int32_t* position) {
    // Physical Index answers from phys_position alone. A defined index takes the position from the
    // value of the entry under its cursor.
    if (index->number == 0) {
        if (index->state != 1) return index->state;
        if (index->phys_position == 0) return fail(store_err_no_record);
        *position = index->phys_position;
        return 1;
    }
    if (index->state != 1) return index->state;
    // A cursor leaves its index only when its entry is removed, and the
    // operations that remove entries settle every index's state afterwards;
    // so the tree's own state is all that needs asking here.
    int state = tree_state(index->cursor);
    if (state != 1) {
        index->state = static_cast<int16_t>(state);
        return state;
    }
    *position = tree_value(index->cursor);
    // The chunks start at data_start, so an entry with a lower value cannot point at a record.
    if (*position < store->data_start) return fail(store_err_record_file);
    return 1;
}

// Whether every index key of the values fits the store's key limit, so that
// a record is refused before anything is written rather than added to the
// record file and then missing from an index.
bool keys_fit(store_handle* store, const char* const* values) {
    const long limit = max_key_length(store);
    for (index_handle* i = store->indexes; i; i = i->next) {
        // One key over the limit refuses the record for the whole table; a key of exactly the
        // limit passes. Physical Index has no key and is skipped.
        if (i->number != 0 && record_key_length(i, values) > limit) return false;
    }
    return true;
}

// Checks values for a new record: 1 with *n, or -1 (23 or 11).
int check_values(store_handle* store, const char* const* values, int* n) {
    // The length stays a long until it has passed the limit, so narrowing it to int below loses
    // nothing.
    long length = natural_length(store, values);
    if (length > k_max_record_length) return fail(store_err_record_too_long);
    if (!keys_fit(store, values)) return fail(store_err_key_too_long);
    *n = static_cast<int>(length);
    return 1;
}

// Walks the record file itself, not the tree. The result doubles as the index's state, with
// position 0 when there is no record; on -1 the old place and state are kept.
int phys_first(store_handle* store, index_handle* index) {
    int32_t found = 0;
    int r = record_first(store, &found);
    if (r == -1) return -1;
    index->phys_position = r == 1 ? found : 0;
    index->state = static_cast<int16_t>(r);
    return r;
}

// From before the first record (-2) the next one is the first; the end (-3) is final until another
// call places the cursor. Otherwise the walk goes on from phys_position.
int phys_next(store_handle* store, index_handle* index) {
    if (index->state == -2) return phys_first(store, index);
    if (index->state == -3) return -3;
    int32_t found = 0;
    int r = record_next(store, index->phys_position, &found);
    if (r == -1) return -1;
    index->phys_position = r == 1 ? found : 0;
    index->state = static_cast<int16_t>(r);
    return r;
}

// Searches for the number byte alone, which sorts before the longer keys that start with it, so
// the cursor lands on the index's first entry. For an empty index it lands on a later index's
// entry or past the tree, and both come out as -3.
int defined_first(index_handle* index) {
    uint8_t key = static_cast<uint8_t>(index->number & 0xFF);
    int32_t value = 0;
    int r = tree_find(index->cursor, &key, 1, &value);
    return after_step(index, r, -3);
}

// Searches for the first place of the next index number and steps back one entry. For index 2 it
// looks for byte 3, and the entry before that is the last of index 2; if index 2 is empty, the
// step lands on a lower number and gives -2. A search that ends past the whole tree (-3) is no
// failure here, as the step back still works from there.
int defined_last(index_handle* index) {
    uint8_t key = static_cast<uint8_t>((index->number + 1) & 0xFF);
    int32_t value = 0;
    if (tree_find(index->cursor, &key, 1, &value) == -1) return fail(store_err_index_file);
    return after_step(index, tree_prev(index->cursor, &value), -2);
}

// Compares every field, not only those in a key. A field the record does not hold (null) equals an
// empty value, and letter case does not count.
bool record_matches(const record_buffer& record, const char* const* values, int field_count) {
    for (int i = 0; i < field_count; ++i) {
        const char* stored = record.fields[static_cast<size_t>(i)];
        if (!equal_folded(stored ? stored : "", values[i])) return false;
    }
    return true;
}

// Gives 2 when an entry with an equal key was found and the tree's other result when the cursor
// stands on a later entry of the same index. If that later entry belongs to another index, settle
// turns the result into -3.
int seek_key(index_handle* index, const std::string& key) {
    if (key_length(key) > max_key_length(index->store)) return fail(store_err_key_too_long);
    int32_t value = 0;
    int r = tree_find(index->cursor, key_bytes(key), key_length(key), &value);
    if (r == -1) return fail(store_err_index_file);
    if (r == -3) {
        index->state = -3;
        return -3;
    }
    int state = settle(index, -3);
    return state == 1 ? r : state;
}

}  // namespace

namespace {

// The checks come before the first write. The record is placed before its index entries because
// its position is the value each entry stores.
int add_record(store_handle* store, index_handle* index, const char* const* values) {
    int n = 0;
    if (check_values(store, values, &n) != 1) return -1;
    int32_t position = 0;
    if (record_place(store, values, n, &position) != 1) return -1;
    int result = 1;
    std::string key;
    for (index_handle* i = store->indexes; i; i = i->next) {
        if (i->number == 0) continue;
        build_record_key(i, values, &key);
        // The store's own idx_cursor does the inserting, not the cursor of the index concerned. A
        // failure is remembered while the loop goes on, and the -1 reaches journal_settle in
        // rec_add.
        if (tree_insert(store->idx_cursor, key_bytes(key), key_length(key), position, true) != 1) {
            result = fail(store_err_index_file);
        }
    }
    // Without an index no cursor is placed on the new record; store_copy adds its records this
    // way.
    if (!index) return result;
    if (index->number == 0) {
        index->phys_position = position;
        index->state = 1;
        return result;
    }
    build_record_key(index, values, &key);
    int32_t value = position;
    // Several records can have the same key, so the search takes key and position together to land
    // on the entry just added. Only 2 means that very entry; after any other result but -1 the
    // state is taken from wherever the cursor stands.
    int r = tree_find_entry(index->cursor, key_bytes(key), key_length(key), &value);
    if (r == 2) {
        index->state = 1;
    } else if (r != -1) {
        settle(index, -3);
    }
    return result;
}

int update_record(store_handle* store, index_handle* index, const char* const* values) {
    int n = 0;
    if (check_values(store, values, &n) != 1) return -1;
    int32_t position = 0;
    int r = current_position(store, index, &position);
    if (r != 1) return r;
    record_buffer old;
    if (record_read(store, position, &old) != 1) return -1;
    std::vector<std::string> old_keys;
    // The old keys are built before the rewrite, while the old field values can still be read.
    // Physical Index gets an empty string so that slot k matches the k-th index of the list in the
    // loop below.
    for (index_handle* i = store->indexes; i; i = i->next) {
        old_keys.push_back(i->number == 0 ? std::string() : record_key(i, old.fields.data()));
    }
    int32_t moved = 0;
    // The rewritten record may land elsewhere; moved is its position afterwards, equal to position
    // when it stayed in place.
    if (record_rewrite(store, position, old.stored_length, values, n, &moved) != 1) return -1;
    int result = 1;
    size_t k = 0;
    for (index_handle* i = store->indexes; i; i = i->next, ++k) {
        if (i->number == 0) continue;
        std::string key = record_key(i, values);
        // An entry can stay only if both its key and its position are unchanged. If a record at
        // 600 stays there and only a field outside this key changed, the index is skipped; if it
        // moved to 900, every defined index needs its entry replaced. The keys are compared byte
        // for byte, so a change of letter case alone is written too.
        if (key == old_keys[k] && moved == position) continue;
        if (tree_replace(store->idx_cursor, key_bytes(old_keys[k]), key_length(old_keys[k]),
                         position, key_bytes(key), key_length(key), moved, true) != 1) {
            result = fail(store_err_index_file);
        }
    }
    settle_all(store);
    // Physical Index is put on the updated record whichever index the update came through, since
    // the old position may no longer hold it.
    index_handle* physical = physical_index(store);
    physical->phys_position = moved;
    physical->state = 1;
    return result;
}

int delete_record(store_handle* store, index_handle* index) {
    // Deleting needs a current record, so an index at -2 or -3 gives an error here, where rec_read
    // and rec_update's position lookup would hand back the state.
    if (index->state != 1) return fail(store_err_no_record);
    int32_t position = 0;
    int r = current_position(store, index, &position);
    if (r != 1) return r == -1 ? -1 : fail(store_err_no_record);
    // The record is read before it is freed, because its fields are needed to build the keys of
    // the entries to remove and its stored length to free the chunk.
    record_buffer record;
    if (record_read(store, position, &record) != 1) return -1;
    if (record_free(store, position, record.stored_length) != 1) return -1;
    int result = 1;
    std::string key;
    for (index_handle* i = store->indexes; i; i = i->next) {
        if (i->number == 0) continue;
        build_record_key(i, record.fields.data(), &key);
        // The position picks out this record's entry among others with an equal key.
        if (tree_delete(store->idx_cursor, key_bytes(key), key_length(key), position) != 1) {
            result = fail(store_err_index_file);
        }
    }
    settle_all(store);
    // Physical Index is moved on one record whichever index the delete came through. The error
    // code is kept across that step so that a failed tree_delete stays the one reported; if the
    // step itself fails, its own error stands.
    int16_t code = engine().last_error;
    if (phys_next(store, physical_index(store)) == -1) return -1;
    engine().last_error = code;
    return result;
}

}  // namespace

// A write that fails in any of the three rolls the transaction back at once.
int store_detail::raw::rec_add(store_handle* store, index_handle* index,
                               const char* const* values) {
    // enter is not used here because the index may be null, which means that no cursor is to be
    // placed.
    engine().last_error = 0;
    if (!valid_store(store)) return -1;
    if (index && !valid_index(store, index)) return -1;
    new_version(store);
    return journal_settle(store, add_record(store, index, values));
}

int store_detail::raw::rec_update(store_handle* store, index_handle* index,
                                  const char* const* values) {
    if (!enter(store, index)) return -1;
    new_version(store);
    return journal_settle(store, update_record(store, index, values));
}

int store_detail::raw::rec_delete(store_handle* store, index_handle* index) {
    if (!enter(store, index)) return -1;
    new_version(store);
    return journal_settle(store, delete_record(store, index));
}

namespace {

// Where a read by position takes its bytes from.
enum class read_source { view_or_cache, file };

// Both ways return the number of bytes got, which can fall short near the end of the file; the
// callers compare it with what they need.
long read_bytes(store_handle* store, read_source from, int64_t offset, void* buffer, size_t count) {
    if (from == read_source::file) return record_pages_read_file(store, offset, buffer, count);
    return record_pages_read(store, offset, buffer, count);
}

// Reads the record whose chunk starts at position into buffer, cut to size - 1 bytes plus a
// terminator, and splits it into fields. For size 1001 and a payload of 800 bytes, the first read
// brings 510 of them and the second the other 290, from position + 512.
int read_at(store_handle* store, int32_t position, char** fields, char* buffer, int size,
            read_source from = read_source::view_or_cache) {
    if (!fields || !buffer || size < 1) return fail(store_err_record_file);
    if (position < store->data_start) return fail(store_err_record_file);
    // The length word and the start of the payload in one read; a longer
    // payload is read on into the buffer.
    uint8_t head[2 + k_first_read];
    int want = size - 1 < k_first_read ? size - 1 : k_first_read;
    long got = read_bytes(store, from, position, head, static_cast<size_t>(2 + want));
    if (got < 2) return fail(store_err_record_file);
    // The length word is signed, low byte first: bytes 2C 01 give 300. A negative word marks a
    // chunk without a record and 0 is never valid, so both are refused.
    int word = static_cast<int16_t>(head[0] | (head[1] << 8));
    if (word <= 0) return fail(store_err_record_file);
    int count = word < size ? word : size - 1;
    int first = count < want ? count : want;
    // The first read asks for up to 510 payload bytes before the length is known, so a short
    // record at the end of the file makes it come back short. Only the bytes this record needs
    // have to be there.
    if (got < 2 + first) return fail(store_err_record_file);
    std::memcpy(buffer, head + 2, static_cast<size_t>(first));
    if (count > first && read_bytes(store, from, position + 2 + first, buffer + first,
                                    static_cast<size_t>(count - first)) != count - first) {
        return fail(store_err_record_file);
    }
    // count is at most size - 1, so the terminator always fits.
    buffer[count] = '\0';
    split_fields(buffer, count, store->field_count, fields);
    return 1;
}

// Points *bytes into the record pages instead of copying. A result of 1 with *bytes still null is
// no error: the record cannot be had as a view and the caller has to read it. The viewed bytes
// have no terminator added, so *length must be used.
int view_at(store_handle* store, int32_t position, const char** bytes, int* length) {
    *bytes = nullptr;
    *length = 0;
    if (position < store->data_start) return fail(store_err_record_file);
    size_t available = 0;
    const uint8_t* head = record_pages_view(store, position, 2, &available);
    if (head == nullptr) return 1;
    if (available < 2) return fail(store_err_record_file);
    int word = static_cast<int16_t>(head[0] | (head[1] << 8));
    if (word <= 0) return fail(store_err_record_file);
    // A second view is needed because the payload's length is known only once the word has been
    // read.
    const uint8_t* payload =
        record_pages_view(store, position + 2, static_cast<size_t>(word), &available);
    // Changed bytes held in memory: rec_read serves.
    if (payload == nullptr && record_pages_held_within(store, position + 2, word)) return 1;
    // The held changes are ruled out by now, so a missing or short view means that the length word
    // does not fit the file.
    if (payload == nullptr || available < static_cast<size_t>(word)) {
        return fail(store_err_record_file);
    }
    *bytes = reinterpret_cast<const char*>(payload);
    *length = word;
    return 1;
}

}  // namespace

int store_detail::raw::rec_read(store_handle* store, index_handle* index, char** fields,
                                char* buffer, int size) {
    if (!enter(store, index)) return -1;
    // The buffer is checked before the cursor, so a bad one is an error even at an end of the
    // index. With no current record the result is the state, -2 or -3, and the buffer is left
    // untouched.
    if (!fields || !buffer || size < 1) return fail(store_err_record_file);
    int32_t position = 0;
    int r = current_position(store, index, &position);
    if (r != 1) return r;
    return read_at(store, position, fields, buffer, size);
}

int store_detail::raw::rec_view(store_handle* store, index_handle* index, const char** bytes,
                                int* length) {
    if (!enter(store, index)) return -1;
    *bytes = nullptr;
    *length = 0;
    int32_t position = 0;
    int r = current_position(store, index, &position);
    if (r != 1) return r;
    return view_at(store, position, bytes, length);
}

// Takes no index and moves no cursor. The position must be the start of a record's chunk, as
// rec_position or rec_scan gives it; below data_start, or with a length word that is not positive,
// the read fails.
int store_detail::raw::rec_read_at(store_handle* store, int32_t position, char** fields,
                                   char* buffer, int size) {
    engine().last_error = 0;
    if (!valid_store(store)) return -1;
    return read_at(store, position, fields, buffer, size);
}

// As rec_read_at, but through the reader that rec_scan also uses.
int store_detail::raw::rec_read_file_at(store_handle* store, int32_t position, char** fields,
                                        char* buffer, int size) {
    engine().last_error = 0;
    if (!valid_store(store)) return -1;
    return read_at(store, position, fields, buffer, size, read_source::file);
}

int store_detail::raw::rec_view_at(store_handle* store, int32_t position, const char** bytes,
                                   int* length) {
    engine().last_error = 0;
    if (!valid_store(store)) return -1;
    return view_at(store, position, bytes, length);
}

int store_detail::raw::rec_length(store_handle* store, index_handle* index, int* length) {
    // Reads only the length word. The length has no terminator counted in, so a buffer for
    // rec_read needs one byte more, as copy_records allows.
    if (!enter(store, index)) return -1;
    *length = 0;
    int32_t position = 0;
    int r = current_position(store, index, &position);
    if (r != 1) return r;
    int16_t word = 0;
    if (record_read_word(store, position, &word) != 1 || word <= 0) {
        return fail(store_err_record_file);
    }
    *length = word;
    return 1;
}

int store_detail::raw::rec_position(store_handle* store, index_handle* index, int32_t* position) {
    // *position is set only when the result is 1.
    if (!enter(store, index)) return -1;
    return current_position(store, index, position);
}

int store_detail::raw::cur_first(store_handle* store, index_handle* index) {
    if (!enter(store, index)) return -1;
    return index->number == 0 ? phys_first(store, index) : defined_first(index);
}

int store_detail::raw::cur_last(store_handle* store, index_handle* index) {
    if (!enter_defined(store, index)) return -1;
    return defined_last(index);
}

int store_detail::raw::cur_next(store_handle* store, index_handle* index) {
    if (!enter(store, index)) return -1;
    if (index->number == 0) return phys_next(store, index);
    // The states at the ends are handled before the tree is stepped, because the cursor may then
    // stand on another index's entry. From before the first entry the next is the first; from the
    // end there is nothing further.
    if (index->state == -2) return defined_first(index);
    if (index->state == -3) return -3;
    int32_t value = 0;
    return after_step(index, tree_next(index->cursor, &value), -3);
}

int store_detail::raw::cur_prev(store_handle* store, index_handle* index) {
    if (!enter_defined(store, index)) return -1;
    // The mirror of cur_next: nothing comes before -2, and from the end (-3) the previous entry is
    // the last one.
    if (index->state == -2) return -2;
    if (index->state == -3) return defined_last(index);
    int32_t value = 0;
    return after_step(index, tree_prev(index->cursor, &value), -2);
}

int store_detail::raw::cur_seek(store_handle* store, index_handle* index,
                                const char* const* values) {
    if (!enter_defined(store, index)) return -1;
    // Here values holds only the key fields, in key order and none null, while cur_find takes a
    // whole record's values. For index 2 with "Li" and "Oslo" the key is the byte 2 followed by
    // LiOslo.
    std::string key(1, static_cast<char>(index->number & 0xFF));
    for (int16_t i = 0; i < index->key_field_count; ++i)
        key += values[i];
    return seek_key(index, key);
}

int store_detail::raw::cur_find(store_handle* store, index_handle* index,
                                const char* const* values) {
    if (!enter_defined(store, index)) return -1;
    // An equal key does not prove an equal record, so each entry with this key is followed to its
    // record and all fields are compared. The result is 2 with the cursor on the first full match,
    // 3 when the key exists but no record matches, and seek_key's result when the key is not
    // there.
    std::string key = record_key(index, values);
    int r = seek_key(index, key);
    if (r != 2) return r;
    record_buffer record;
    for (;;) {
        int32_t position = tree_value(index->cursor);
        if (record_read(store, position, &record) != 1) return -1;
        if (record_matches(record, values, store->field_count)) return 2;
        int32_t value = 0;
        r = tree_next(index->cursor, &value);
        if (r == -1) return fail(store_err_index_file);
        std::string found;
        // The run of equal keys ends at the end of the tree or at the first key that compares as
        // different.
        if (r == -3 || !current_key(index->cursor, &found) || key_compare(found, key) != 0) {
            // On the entry after the last equal key; when that is past this
            // index's end, reads report -3.
            settle(index, -3);
            return 3;
        }
    }
}

int store_detail::raw::cur_mark(store_handle* store, index_handle* index) {
    if (!enter_defined(store, index)) return -1;
    if (tree_mark(index->cursor) == -1) return fail(store_err_index_file);
    // The tree's mark knows nothing of the index's own ends, so the state is saved beside it.
    index->mark_state = index->state;
    return 1;
}

int store_detail::raw::cur_back(store_handle* store, index_handle* index) {
    if (!enter_defined(store, index)) return -1;
    // A mark_state of 0 counts as no mark set, and there is nothing to go back to.
    if (index->mark_state == 0 || tree_back(index->cursor) == -1) {
        return fail(store_err_index_file);
    }
    // A mark made at an end gets its state back as saved. Settling it instead could turn -2 into
    // -3, since the tree cursor may stand on a neighbouring index's entry.
    if (index->mark_state != 1) {
        index->state = index->mark_state;
        return index->state;
    }
    return settle(index, -3);
}

int store_detail::raw::cur_goto(store_handle* store, index_handle* index, int32_t position) {
    if (!enter(store, index)) return -1;
    if (index->number != 0) return fail(store_err_physical);
    // The records are walked from the first one, so that only a position where a record really
    // starts is accepted; the cost grows with the records before it. With records at 600, 700 and
    // 900, going to 700 succeeds, while 800 stops at 900 and fails with the cursor left where it
    // was.
    int32_t found = 0;
    int r = record_first(store, &found);
    while (r == 1 && found < position)
        r = record_next(store, found, &found);
    if (r == -1) return -1;
    if (r != 1 || found != position) return fail(store_err_no_record);
    index->phys_position = found;
    index->state = 1;
    return 1;
}

int store_detail::raw::cur_key(store_handle* store, index_handle* index, char* buffer, int size) {
    if (!enter_defined(store, index)) return -1;
    if (buffer == nullptr || size < 1) return fail(store_err_index_file);
    if (index->state != 1) return index->state;
    const int length = tree_key_length(index->cursor);
    if (length < 1) return length == -2 || length == -3 ? length : fail(store_err_index_file);
    // The key with its number byte, then the number byte dropped.
    static std::vector<uint8_t> key;
    key.resize(static_cast<size_t>(length) + 1);
    if (tree_key(index->cursor, key.data(), length + 1) != length) {
        return fail(store_err_index_file);
    }
    // The number byte is not counted, and one byte of the buffer is kept for the terminator. A key
    // of 5 bytes, the number and Oslo, with size 3 copies Os and returns 4, so a result of size or
    // more tells the caller that the text was cut.
    const int copied = std::min(length - 1, size - 1);
    std::memcpy(buffer, key.data() + 1, static_cast<size_t>(copied));
    buffer[copied] = '\0';
    return length - 1;
}

namespace {

// Bytes a record-file scan reads at once: far more than the longest chunk
// (2 + 32768 bytes), so that a chunk is cut by a read's end at most once.
constexpr size_t k_scan_read = 1 << 20;

// The length word of the chunk at bytes.
int chunk_word(const char* bytes) {
    // The bytes go through uint8_t first, as a signed char of 0x80 or more would spoil the upper
    // bits. Bytes 9C FF give FF9C, which as a signed 16-bit word is -100.
    return static_cast<int16_t>(static_cast<uint8_t>(bytes[0]) |
                                (static_cast<uint8_t>(bytes[1]) << 8));
}

// The bytes of a chunk with its length word, 0 for the word 0 that no chunk has.
size_t chunk_bytes(int word) {
    // The sign only tells records from other chunks; the size is the same either way, so 100 and
    // -100 both take 102 bytes. The negation is done in int, so -32768 gives 32770 without
    // overflow.
    if (word == 0) return 0;
    return 2 + static_cast<size_t>(word < 0 ? -word : word);
}

}  // namespace

// Visits the records in file order: 1 when the end was reached, 0 when the visitor stopped the
// walk, -1 on an error. The visitor gets the position, the payload without a terminator, and its
// length; the pointer holds only during the call, because the window is moved and refilled.
int store_detail::raw::rec_scan(store_handle* store, record_scan_visitor visit, void* context) {
    engine().last_error = 0;
    if (!valid_store(store)) return -1;
    const store_state* state = state_of(store);
    std::unique_ptr<char[]> window(new (std::nothrow) char[k_scan_read]);
    if (window == nullptr) return fail(store_err_memory);
    int64_t offset = store->data_start;  // the file offset of window[0]
    size_t held = 0;                     // bytes of the file in the window
    size_t at = 0;                       // the next chunk's place in the window
    while (true) {
        const size_t chunk = held - at >= 2 ? chunk_bytes(chunk_word(&window[at])) : 0;
        // A word of 0 would give a chunk of no bytes and the walk would never move on, so it ends
        // the scan as damage.
        if (held - at >= 2 && chunk == 0) return fail(store_err_record_file);
        if (held - at < 2 || held - at < chunk) {
            // The cut chunk goes to the front and the window is read on.
            std::memmove(window.get(), window.get() + at, held - at);
            offset += static_cast<int64_t>(at);
            held -= at;
            at = 0;
            // What the file still has beyond the window. When nothing is left, any bytes still
            // held are the start of a chunk that the file cuts off, which the check after the loop
            // reports.
            const int64_t left = state->db_size - offset - static_cast<int64_t>(held);
            if (left <= 0) break;
            // The bytes held here are fewer than one chunk, at most 32770, so there is always room
            // to read and each refill makes progress. A 200-byte chunk starting 76 bytes before
            // the window's end leaves 76 bytes at the front and room for 1048500 more.
            const size_t want = std::min(k_scan_read - held, static_cast<size_t>(left));
            // Through the held writes, so that a scan inside a transaction sees its records.
            if (record_pages_read_file(store, offset + static_cast<int64_t>(held),
                                       window.get() + held, want) != static_cast<long>(want)) {
                return fail(store_err_record_file);
            }
            held += want;
            continue;
        }
        // Chunks with a negative word hold no record: they are stepped over without a visit.
        const int word = chunk_word(&window[at]);
        if (word > 0 && !visit(context, static_cast<int32_t>(offset + static_cast<int64_t>(at)),
                               &window[at + 2], word)) {
            return 0;
        }
        at += chunk;
    }
    // Bytes at the end that make no whole chunk: the file is damaged.
    if (held != 0) return fail(store_err_record_file);
    return 1;
}

int64_t store_record_file_bytes(store_handle* store) {
    // A store that is not valid gives 0. Unlike the calls around it, this one does not clear the
    // last error first.
    if (!valid_store(store)) return 0;
    return state_of(store)->db_size;
}

long store_detail::raw::store_read_record_bytes(store_handle* store, int64_t offset, char* buffer,
                                                size_t count) {
    engine().last_error = 0;
    if (!valid_store(store)) return -1;
    const int64_t size = state_of(store)->db_size;
    // An offset equal to the file's size is allowed and asks for 0 bytes, so a caller can read on
    // until it gets 0. This check also keeps the subtraction below from going negative.
    if (offset < 0 || offset > size) return fail(store_err_record_file);
    // The count is cut to the end of the file: with 5000 bytes, offset 4900 and count 4096, 100
    // are read. Anything short of that is then a real read failure and not the end of the file.
    const size_t want = std::min(count, static_cast<size_t>(size - offset));
    const long got = record_pages_read_file(store, offset, buffer, want);
    if (got != static_cast<long>(want)) return fail(store_err_record_file);
    return got;
}

}  // namespace marlune
