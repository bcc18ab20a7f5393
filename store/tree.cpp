/*
 * Keeps the lists of open index files and of the cursors on them, and carries calls on a cursor
 * through to the block cache. A file is shared by the cursors opened on its path and goes when the
 * last is closed; each cursor has its own position, mark and memo of an entry. A call that takes a
 * cursor first has it looked up by checked, then leaves the work on nodes to helpers such as seek,
 * insert_entry or a step function. Header changes stay in the tree_file until flush_file hands
 * them to the cache. tree_init must come before tree_create and tree_open.
 */
#include "store/tree.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "store/cache.h"
#include "store/file_io.h"
#include "store/format.h"
#include "store/keycmp.h"
#include "store/tree_internal.h"

namespace marlune {

namespace store_detail {

// delete needs the complete tree_engine, whose destructor frees the files and cursors it owns.
void part_release::operator()(tree_detail::tree_engine* part) const {
    delete part;
}

namespace tree_detail {

// Returns -1 so that a caller can record the error and return in one statement; functions that
// return a pointer write "return fail(code), nullptr".
int fail(tree_error_code code) {
    engine().tree_error = code;
    return -1;
}

const uint8_t* bytes_of(const node_key& k) {
    return k.data();
}

int entry_cmp(const node_entry& a, const node_entry& b) {
    return entry_compare(bytes_of(a.key), a.key.size(), a.value, bytes_of(b.key), b.key.size(),
                         b.value);
}

// Copies the key bytes into the entry. The callers here have valid_key pass the key first, so
// length is not negative and key is null only with length 0.
node_entry make_entry(const uint8_t* key, int length, int32_t value, int32_t child) {
    node_entry e;
    e.key.assign(key, length);
    e.value = value;
    e.child = child;
    return e;
}

}  // namespace tree_detail

using namespace tree_detail;

namespace {

// Block 0 is built whole from the fields of f, so its old content is not needed. header_on_disk
// gets the same bytes, which flush_file later compares against to see whether the header has
// changed.
int write_header(tree_file& f) {
    uint8_t* data = cache_get_new_block(f.cache, 0);
    if (!data) return fail(tree_err_write);
    store_format::encode_index_header(f, data);
    std::memcpy(f.header_on_disk, data, sizeof f.header_on_disk);
    if (cache_put_back_changed(f.cache, data, true) != 1) return fail(tree_err_write);
    return 1;
}

int read_header(tree_file& f) {
    uint8_t* data = cache_get_block(f.cache, 0);
    if (!data) return fail(tree_err_read);
    // The result is kept and acted on only after the block is put back, so a bad header does not
    // leave a buffer held.
    bool good = store_format::header_check_matches(data);
    // Assigns only the index_header part of f; path, cache and the count of users stay as they
    // are.
    static_cast<store_format::index_header&>(f) = store_format::decode_index_header(data);
    std::memcpy(f.header_on_disk, data, sizeof f.header_on_disk);
    cache_put_back(f.cache, data);
    if (!good) return fail(tree_err_header_check);
    // A node must hold the header and one slot with a key; a smaller block
    // size, or a negative block count, cannot come from a sound file.
    if (f.block_size < store_format::k_min_block_size || f.last_block < 0) {
        return fail(tree_err_header_check);
    }
    // Block 0 is the header and can never be a node, so root 0 means an empty tree, and the height
    // is made to agree with it.
    if (f.root == 0) f.height = 0;
    return 1;
}

// Compares path texts as they are: two spellings of one path count as two files. The engine must
// be set up, since trees() is followed without a test.
tree_file* find_file(const std::string& path) {
    for (auto& f : trees()->files) {
        if (f->path == path) return f.get();
    }
    return nullptr;
}

// The cursor is owned by the engine's list through a unique_ptr, so its address stays valid while
// the list grows. Each cursor counts once in users, and tree_close takes that count back.
tree_cursor* new_cursor(tree_file* f) {
    auto c = std::make_unique<tree_cursor>();
    c->file = f;
    ++f->users;
    trees()->cursors.push_back(std::move(c));
    return trees()->cursors.back().get();
}

// Destroys the tree_file, so f must not be used afterwards. Its cache file has to be unregistered
// before this, while f->cache can still be read, and no cursor may still point to it.
void drop_file(tree_file* f) {
    auto& files = trees()->files;
    files.erase(std::remove_if(files.begin(), files.end(),
                               [f](const std::unique_ptr<tree_file>& p) { return p.get() == f; }),
                files.end());
}

// The cursor when it is one of the engine's and its file is open; else null
// with the error set.
tree_cursor* checked(tree_cursor* cursor) {
    // Clears the error of the call before, so tree_error tells about the latest call. The pointer
    // passed in is only compared until it is found in the list, so one that tree_close has freed
    // is not followed.
    engine().tree_error = tree_ok;
    if (!trees()) return fail(tree_err_not_set_up), nullptr;
    for (auto& c : trees()->cursors) {
        if (c.get() != cursor) continue;
        for (auto& f : trees()->files) {
            if (f.get() == c->file) return cursor;
        }
        return fail(tree_err_not_file), nullptr;
    }
    return fail(tree_err_not_cursor), nullptr;
}

// The header goes into the cache with the other changed blocks, so that one
// flush writes them all (and the journal saves their old bytes at once).
int flush_file(tree_file& f) {
    uint8_t header[store_format::k_hdr_size];
    store_format::encode_index_header(f, header);
    // The header is encoded aside and compared first, so a flush with the same root, counts and
    // other fields does not mark block 0 as changed.
    bool changed = std::memcmp(header, f.header_on_disk, sizeof header) != 0;
    if (changed) {
        uint8_t* data = cache_get_new_block(f.cache, 0);
        if (!data) return fail(tree_err_flush);
        std::memcpy(data, header, sizeof header);
        if (cache_put_back_changed(f.cache, data, false) != 1) return fail(tree_err_flush);
    }
    if (cache_flush_file(f.cache) != 1) return fail(tree_err_flush);
    // Done only after the flush succeeded. After a failed one the old copy still differs from the
    // fields, so the next flush puts the header in the cache again.
    if (changed) std::memcpy(f.header_on_disk, header, sizeof header);
    return 1;
}

// The result of a step: 1 and the value on an entry, else the state.
bool same_position(const tree_position& a, const tree_position& b) {
    return a.state == b.state && a.block == b.block && a.slot == b.slot;
}

// Stamps the memo with the position and the cache's change count, the two things entry_here tests.
// An empty key gets first_byte 0, so key_length must be asked to tell it from a key that begins
// with a zero byte.
void remember(tree_cursor* c, const node_entry& e) {
    c->memo.pos = c->pos;
    c->memo.changes = cache_changes();
    c->memo.value = e.value;
    c->memo.key_length = e.key.size();
    c->memo.first_byte = e.key.size() > 0 ? e.key.data()[0] : 0;
}

// The memo of the entry at the cursor's position, read afresh unless it still
// holds. REQUIRES: the cursor is on an entry (state 1). nullptr on failure.
const entry_memo* entry_here(tree_cursor* c) {
    // The position alone is not enough: an insert or delete can move entries within a node, so the
    // same block and slot may then hold another entry. Any difference in the change count forces a
    // fresh read.
    if (same_position(c->memo.pos, c->pos) && c->memo.changes == cache_changes()) {
        return &c->memo;
    }
    node_entry e;
    if (read_entry(*c->file, c->pos, &e) < 0) return nullptr;
    remember(c, e);
    return &c->memo;
}

int step_result(tree_cursor* c, int32_t* value) {
    // Off an entry the state itself is the result (-2 before the first, -3 after the last), and
    // *value is left alone.
    if (c->pos.state != 1) return c->pos.state;
    const entry_memo* here = entry_here(c);
    if (!here) return -1;
    if (value) *value = here->value;
    return 1;
}

using step_fn = int (*)(tree_file&, tree_position*);

int step(tree_cursor* cursor, int32_t* value, step_fn how) {
    tree_cursor* c = checked(cursor);
    if (!c) return -1;
    // The move is made on a copy, and the entry there is read before the cursor takes the new
    // position. When either fails, the cursor is still where it was and *value is unchanged.
    // Running off an end is no failure: the cursor does move to state -2 or -3.
    tree_position p = c->pos;
    if (how(*c->file, &p) < 0) return -1;
    node_entry e;
    if (p.state == 1 && read_entry(*c->file, p, &e) < 0) return -1;
    c->pos = p;
    if (p.state != 1) return p.state;
    remember(c, e);
    if (value) *value = e.value;
    return 1;
}

// A key of length 0 is valid, even with a null pointer. Only the lower bound is tested here; the
// longest key depends on the file's block size.
bool valid_key(const uint8_t* key, int length) {
    return length >= 0 && (length == 0 || key != nullptr);
}

}  // namespace

int16_t tree_error() {
    return engine().tree_error;
}

int tree_init(int buffer_count, int buffer_size) {
    engine().tree_error = tree_ok;
    if (trees()) return fail(tree_err_set_up);
    // A failure here leaves trees() null, so the layer still counts as not set up and tree_init
    // may be called again.
    if (cache_setup(buffer_count, buffer_size) != 1) return fail(tree_err_memory);
    engine().tree.reset(new tree_engine);
    return 1;
}

// The order matters: each file is flushed while still registered with the cache, then the engine
// goes with its files and cursors, and the cache they used goes last. Cursors held by callers are
// dead afterwards.
void tree_shutdown() {
    if (!trees()) return;
    for (auto& f : trees()->files) {
        flush_file(*f);
        cache_unregister(f->cache);
    }
    trees().reset();
    cache_shutdown();
}

bool tree_is_set_up() {
    return trees() != nullptr;
}

int tree_cache_block_size() {
    return cache_buffer_size();
}

tree_cursor* tree_create(const std::string& path, int block_size) {
    engine().tree_error = tree_ok;
    if (!trees()) return fail(tree_err_not_set_up), nullptr;
    // 0 asks for the default and anything below the minimum is raised to it. This comes before the
    // test against the buffer size, so the size tested is the one the file gets.
    if (block_size == 0) block_size = store_format::k_default_block_size;
    if (block_size < store_format::k_min_block_size) block_size = store_format::k_min_block_size;
    if (block_size > cache_buffer_size()) return fail(tree_err_block_size), nullptr;
    // Making a file anew under cursors that stand in it would pull the blocks
    // away beneath them.
    if (find_file(path)) return fail(tree_err_create), nullptr;
    file_id fh = file_open(path, file_open_mode::create_trunc);
    if (fh < 0) return fail(tree_err_create), nullptr;
    // cache_register is given only the path, not a block size, so the size is put in the file's
    // first two bytes, and the handle closed, before the cache sees the file.
    uint8_t two[2];
    store_format::put_u16(two, static_cast<uint16_t>(block_size));
    bool written = file_write_at(fh, 0, two, 2) == 2;
    // file_close stands first in the condition so that the handle is closed also after a short
    // write.
    if (file_close(fh) != 1 || !written) return fail(tree_err_create), nullptr;
    cache_file* cf = cache_register(path);
    if (!cf) return fail(tree_err_open), nullptr;
    auto f = std::make_unique<tree_file>();
    f->path = path;
    f->cache = cf;
    f->block_size = block_size;
    if (write_header(*f) < 0) {
        // The file is not in the engine's list yet, so nothing else would unregister it from the
        // cache.
        cache_unregister(cf);
        return fail(tree_err_create), nullptr;
    }
    trees()->files.push_back(std::move(f));
    return new_cursor(trees()->files.back().get());
}

tree_cursor* tree_open(const std::string& path) {
    engine().tree_error = tree_ok;
    if (!trees()) return fail(tree_err_not_set_up), nullptr;
    // A file already open is joined, not read again: the new cursor sees changes that are still
    // only in the tree_file and the cache.
    if (tree_file* open = find_file(path)) return new_cursor(open);
    file_id probe = file_open(path, file_open_mode::read_only);
    if (probe < 0) return fail(tree_err_open), nullptr;
    uint8_t two[2];
    bool have_two = file_read_at(probe, 0, two, 2) == 2;
    file_close(probe);
    if (!have_two) return fail(tree_err_open), nullptr;
    // Tested on the raw file so that too large a block gets an error of its own. With buffers of
    // 1024, a file whose first two bytes give 4096 ends here with tree_err_block_size, not later
    // with tree_err_open.
    if (store_format::get_u16(two) > cache_buffer_size()) return fail(tree_err_block_size), nullptr;
    cache_file* cf = cache_register(path);
    if (!cf) return fail(tree_err_open), nullptr;
    auto f = std::make_unique<tree_file>();
    f->path = path;
    f->cache = cf;
    f->block_size = cache_block_size(cf);
    if (read_header(*f) < 0) {
        cache_unregister(cf);
        // read_header has already set the error, which says whether the read or the check failed.
        return nullptr;
    }
    trees()->files.push_back(std::move(f));
    return new_cursor(trees()->files.back().get());
}

int tree_close(tree_cursor* cursor) {
    tree_cursor* c = checked(cursor);
    if (!c) return -1;
    // Taken out now because erasing the cursor below destroys *c.
    tree_file* f = c->file;
    // Flushes also when other cursors keep the file open. The cursor is removed whatever the
    // result, so after -1 it cannot be closed a second time.
    int result = flush_file(*f);
    auto& cursors = trees()->cursors;
    cursors.erase(
        std::remove_if(cursors.begin(), cursors.end(),
                       [c](const std::unique_ptr<tree_cursor>& p) { return p.get() == c; }),
        cursors.end());
    if (--f->users == 0) {
        // A flush error is kept in preference to the close error, so tree_error tells what went
        // wrong first.
        if (cache_unregister(f->cache) != 1 && result > 0) result = fail(tree_err_close);
        drop_file(f);
    }
    return result;
}

int tree_flush(tree_cursor* cursor) {
    tree_cursor* c = checked(cursor);
    if (!c) return -1;
    return flush_file(*c->file);
}

int tree_discard_changes(tree_cursor* cursor) {
    tree_cursor* c = checked(cursor);
    if (!c) return -1;
    tree_file* f = c->file;
    // The cached blocks must go before read_header, or it would get the changed block 0 back from
    // the cache.
    cache_discard_file(f->cache);
    for (auto& other : trees()->cursors) {
        if (other->file != f) continue;
        other->pos = tree_position{};
        // State -1 stands for "no mark", which tree_back tests. The old marks and positions may
        // name blocks that the file, as put back, does not have.
        other->mark = tree_position{-1, -1, -1};
    }
    return read_header(*f) < 0 ? -1 : 1;
}

int tree_file_handle(tree_cursor* cursor) {
    tree_cursor* c = checked(cursor);
    return c ? cache_file_handle(c->file->cache) : -1;
}

int tree_insert(tree_cursor* cursor, const uint8_t* key, int key_length, int32_t value,
                bool duplicates) {
    tree_cursor* c = checked(cursor);
    if (!c) return -1;
    if (!valid_key(key, key_length)) return fail(tree_err_key_length);
    // Only the file is passed on, so where the cursor stands has no bearing on where the entry
    // goes.
    if (insert_entry(*c->file, make_entry(key, key_length, value), duplicates, nullptr) < 0) {
        return -1;
    }
    return 1;
}

int tree_delete(tree_cursor* cursor, const uint8_t* key, int key_length, int32_t value) {
    tree_cursor* c = checked(cursor);
    if (!c) return -1;
    // No entry can have such a key, so the answer is that it was not found, not that its length is
    // wrong.
    if (!valid_key(key, key_length)) return fail(tree_err_not_found);
    if (delete_entry(*c->file, make_entry(key, key_length, value)) < 0) return -1;
    return 1;
}

int tree_replace(tree_cursor* cursor, const uint8_t* old_key, int old_length, int32_t old_value,
                 const uint8_t* new_key, int new_length, int32_t new_value, bool duplicates) {
    tree_cursor* c = checked(cursor);
    if (!c) return -1;
    // Both keys are tested before replace_entry runs, so a bad new key is refused with the old
    // entry still in place.
    if (!valid_key(old_key, old_length)) return fail(tree_err_not_found);
    if (!valid_key(new_key, new_length)) return fail(tree_err_key_length);
    if (replace_entry(*c->file, make_entry(old_key, old_length, old_value),
                      make_entry(new_key, new_length, new_value), duplicates) < 0) {
        return -1;
    }
    return 1;
}

namespace {

// Finds the first entry not smaller than the key with the wanted value, and returns 2 for an exact
// hit or 3 for the next greater one. With entries (A, 5) and (A, 9), tree_find for A lands on 5
// and returns 2; tree_find_entry for (A, 7) lands on 9 and returns 3, since the key is equal but
// the value is not.
int find_impl(tree_cursor* cursor, const uint8_t* key, int key_length, int32_t* value,
              bool whole_entry) {
    tree_cursor* c = checked(cursor);
    if (!c) return -1;
    if (!valid_key(key, key_length)) return fail(tree_err_not_found);
    // *value is both input and output for a whole entry, so the wanted value is saved before it is
    // overwritten; without a pointer it is 0.
    int32_t wanted = whole_entry && value ? *value : 0;
    tree_position p;
    if (seek(*c->file, key, key_length, wanted, &p) < 0) return -1;
    node_entry e;
    if (p.state == 1 && read_entry(*c->file, p, &e) < 0) return -1;
    // As in step, the cursor moves only once the entry has been read. It also moves when the
    // search ends past the last entry.
    c->pos = p;
    if (p.state != 1) return p.state;
    if (value) *value = e.value;
    bool equal = key_compare(key, key_length, bytes_of(e.key), e.key.size()) == 0;
    if (whole_entry) equal = equal && e.value == wanted;
    return equal ? 2 : 3;
}

}  // namespace

int tree_find(tree_cursor* cursor, const uint8_t* key, int key_length, int32_t* value) {
    return find_impl(cursor, key, key_length, value, false);
}

int tree_find_entry(tree_cursor* cursor, const uint8_t* key, int key_length, int32_t* value) {
    return find_impl(cursor, key, key_length, value, true);
}

int tree_next(tree_cursor* cursor, int32_t* value) {
    return step(cursor, value, step_forward);
}

int tree_prev(tree_cursor* cursor, int32_t* value) {
    return step(cursor, value, step_back);
}

int tree_last(tree_cursor* cursor, int32_t* value) {
    return step(cursor, value, last_position);
}

int32_t tree_value(tree_cursor* cursor) {
    tree_cursor* c = checked(cursor);
    if (!c) return -1;
    int32_t value = 0;
    int r = step_result(c, &value);
    return r == 1 ? value : r;
}

int tree_key(tree_cursor* cursor, uint8_t* buffer, int size) {
    tree_cursor* c = checked(cursor);
    if (!c) return -1;
    if (c->pos.state != 1) return c->pos.state;
    // Gives what the general path below would give for size 1, but mostly without reading the
    // node: the byte and 1, or a NUL and 0 for an empty key.
    if (size == 1 && buffer) {
        // The first byte (which index an entry is of) comes from the memo.
        const entry_memo* here = entry_here(c);
        if (!here) return -1;
        buffer[0] = here->key_length > 0 ? here->first_byte : 0;
        return here->key_length > 0 ? 1 : 0;
    }
    node_entry e;
    if (read_entry(*c->file, c->pos, &e) < 0) return -1;
    if (!buffer || size <= 0) return 0;
    // For a key of 4 bytes, size 10 copies 4, puts a NUL at buffer[4] and returns 4. Size 4 also
    // returns 4 but leaves no room for a NUL, so the caller must go by the returned count.
    int n = std::min(size, e.key.size());
    if (n > 0) std::memcpy(buffer, e.key.data(), static_cast<size_t>(n));
    if (n < size) buffer[n] = 0;
    return n;
}

int tree_max_key_length(tree_cursor* cursor) {
    tree_cursor* c = checked(cursor);
    return c ? store_format::max_key_length(c->file->block_size) : -1;
}

int tree_key_length(tree_cursor* cursor) {
    tree_cursor* c = checked(cursor);
    if (!c) return -1;
    if (c->pos.state != 1) return c->pos.state;
    const entry_memo* here = entry_here(c);
    return here ? here->key_length : -1;
}

int tree_state(tree_cursor* cursor) {
    tree_cursor* c = checked(cursor);
    if (!c) return -1;
    return c->pos.state;
}

int tree_mark(tree_cursor* cursor) {
    tree_cursor* c = checked(cursor);
    if (!c) return -1;
    // Positions before the first or after the last entry can be marked too; only state -1 means
    // that there is no mark. A later mark replaces this one.
    c->mark = c->pos;
    return 1;
}

int tree_back(tree_cursor* cursor) {
    tree_cursor* c = checked(cursor);
    if (!c) return -1;
    if (c->mark.state == -1) return fail(tree_err_no_mark);
    // The mark stays set, so the cursor can go back to it again.
    c->pos = c->mark;
    return 1;
}

cache_file* tree_cache_of(tree_cursor* cursor) {
    tree_cursor* c = checked(cursor);
    return c ? c->file->cache : nullptr;
}

// Needs no cursor and leaves tree_error untouched; nullptr means that the layer is not set up or
// no file is open under exactly this path text.
cache_file* tree_cache_of_path(const std::string& path) {
    if (!trees()) return nullptr;
    tree_file* f = find_file(path);
    return f ? f->cache : nullptr;
}

std::string tree_path_of(tree_cursor* cursor) {
    tree_cursor* c = checked(cursor);
    // An empty string stands for a failure, with the reason in tree_error.
    return c ? c->file->path : std::string();
}

}  // namespace store_detail

}  // namespace marlune
