// The B-tree of an index file: variable-length keys with a 32-bit value each,
// every entry in the leaves, copies of leaf entries as separators above them.
//
// (The invariants of the file this layer keeps, and which the verifier checks,
// are listed in store/format.h.)
//
// A tree file is shared by every cursor opened on the same path text; each
// cursor has its own position and one remembered mark. All block access goes
// through the block cache, which must be set up first (tree_init).
//
// Results: 1 success (steps: on an entry, its value in *value); 2 found with an
// equal key (find: key equal; find_entry: key and value equal); 3 on the next
// greater entry; -1 failure, tree_error() tells why; -2 before the first
// entry; -3 after the last entry. A cursor stays on its entry across every
// change made through any cursor of the file, except the removal of that entry.
//
// Without duplicates, an insert or replace is refused when the entry would
// stand next to one with an equal key, in its own leaf or across the leaf
// boundary; the entry a replace takes out does not count. A damaged file gives
// tree_err_not_node (or tree_err_read, tree_err_new_block) from the operation
// that meets the damage, which then writes nothing more; cursor steps refuse
// to land on an entry that is not beyond the one they leave, so every walk
// ends. tree_create refuses a path that is open.
#pragma once

#include <cstdint>
#include <string>

namespace marlune {

namespace store_detail {

struct tree_cursor;

// The tree layer's own error codes (tree_error()).
enum tree_error_code : int16_t {
    tree_ok = 0,
    tree_err_create = 1,
    tree_err_open = 2,
    tree_err_not_set_up = 3,
    tree_err_set_up = 4,
    tree_err_memory = 5,
    tree_err_read = 6,
    tree_err_new_block = 7,
    tree_err_write = 8,
    tree_err_put_back = 9,
    tree_err_flush = 10,
    tree_err_close = 11,
    tree_err_header_check = 12,
    tree_err_block_size = 13,
    tree_err_not_file = 14,
    tree_err_not_cursor = 15,
    tree_err_slot = 16,
    tree_err_duplicate_key = 17,
    tree_err_exists = 18,
    tree_err_empty = 19,
    tree_err_not_node = 20,
    tree_err_not_found = 21,
    tree_err_no_mark = 22,
    tree_err_key_length = 23,  // a key longer than B - 28 bytes, or a negative length
};

int16_t tree_error();

// Sets up the block cache (buffer count, buffer size; 0 for the defaults 5 and
// 1024). -1 with tree_err_set_up when called twice, tree_err_memory when the
// buffers cannot be had. tree_shutdown writes every dirty block, closes every
// open tree file and releases the cache; afterwards tree_init may run again.
int tree_init(int buffer_count, int buffer_size);
void tree_shutdown();
bool tree_is_set_up();
int tree_cache_block_size();

tree_cursor* tree_create(const std::string& path, int block_size);
tree_cursor* tree_open(const std::string& path);
int tree_close(tree_cursor* cursor);
int tree_flush(tree_cursor* cursor);
// Forgets every change of the cursor's file that is not in the file (the
// journal has put the file back as it was): its cached blocks are dropped,
// the header is read again, and every cursor of the file stands before the
// first entry with no mark.
int tree_discard_changes(tree_cursor* cursor);
// The file layer's handle of the cursor's file, or -1.
int tree_file_handle(tree_cursor* cursor);

int tree_insert(tree_cursor* cursor, const uint8_t* key, int key_length, int32_t value,
                bool duplicates);
int tree_delete(tree_cursor* cursor, const uint8_t* key, int key_length, int32_t value);
int tree_replace(tree_cursor* cursor, const uint8_t* old_key, int old_length, int32_t old_value,
                 const uint8_t* new_key, int new_length, int32_t new_value, bool duplicates);

// find: first entry not smaller than (key, 0). find_entry: first entry not
// smaller than (key, *value). The value of the entry reached goes to *value.
int tree_find(tree_cursor* cursor, const uint8_t* key, int key_length, int32_t* value);
int tree_find_entry(tree_cursor* cursor, const uint8_t* key, int key_length, int32_t* value);

int tree_next(tree_cursor* cursor, int32_t* value);
int tree_prev(tree_cursor* cursor, int32_t* value);
int tree_last(tree_cursor* cursor, int32_t* value);

// The current entry's value, or the cursor's state (-2, -3) when not on one.
int32_t tree_value(tree_cursor* cursor);
// Copies at most size key bytes; a NUL follows when the key is shorter than
// size. Returns the number of bytes copied, or -1 / the state.
int tree_key(tree_cursor* cursor, uint8_t* buffer, int size);
int tree_key_length(tree_cursor* cursor);
// The longest key the cursor's file takes (its block size - 28), or -1.
int tree_max_key_length(tree_cursor* cursor);
int tree_state(tree_cursor* cursor);

int tree_mark(tree_cursor* cursor);
int tree_back(tree_cursor* cursor);

}  // namespace store_detail

}  // namespace marlune
