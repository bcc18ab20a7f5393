// Internal parts of the tree layer, shared by its sources (tree.cpp: files,
// cursors and the public calls; tree_blocks.cpp; tree_steps.cpp;
// tree_insert.cpp; tree_delete.cpp) and the verifier. Not for other callers.
//
// Positions follow their entries by riding on them: a change loads a leaf with
// the positions standing in it attached to their entries, moves entries
// between nodes, and on storing each node every rider takes the entry's new
// block and slot. A removed entry hands its riders to the entry after it.
//
// The encoded layout of a node: keys packed at the end of the block in slot
// order, a run of adjacent keys that compare equal stored once, zeros between
// the slot array and the key area. The common changes of blocks laid out so
// (packed, as the cache remembers: cache_block_packed) are made on the bytes
// themselves, giving the bytes the decoded way gives: an insertion into free
// room, the shift of an overflowing leaf to its neighbours and the
// separators its parent then loses or renews (tree_insert.cpp), the removal
// of a leaf entry and the check whether an underfilled leaf could merge
// (tree_delete.cpp). Every other change decodes the node whole, changes it
// in memory (where it may hold more than fits while an overflow is
// resolved), and encodes it back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "store/engine.h"
#include "store/format.h"
#include "store/keycmp.h"
#include "store/node.h"
#include "store/node_key.h"
#include "store/tree.h"

namespace marlune {

namespace store_detail {

struct cache_file;

// A cursor's or mark's place: state 1 on (block, slot); -2 before the first
// entry; -3 after the last (block and slot -1).
struct tree_position {
    int16_t state = -2;
    int32_t block = -1;
    int16_t slot = -1;
};

struct node_entry {
    node_key key;
    int32_t value = 0;
    int32_t child = 0;  // internal nodes only
    // Positions standing on this entry; they follow it when the node is
    // stored, to whatever block and slot it went.
    std::vector<tree_position*> riders;
    // The entry an insertion or replacement brings in. Joining a run of
    // adjacent equal keys it takes the bytes the run has stored (its slot
    // takes that key_offset), whatever its own spelling.
    bool fresh = false;
};

struct tree_node {
    int32_t block = 0;
    int32_t left_child = -1;
    int32_t prev = 0;
    int32_t next = 0;
    std::vector<node_entry> entries;

    bool leaf() const { return left_child == -1; }
    int slot_size() const;
};

// The units of an internal node are its children: unit 0 is left_child, unit
// i + 1 the child of slot i.
int32_t child_of_unit(const tree_node& p, int unit);
int unit_count(const tree_node& p);
// Removes a unit: a slot, or the left_child, whose place the first slot's
// child then takes. False when no unit is left.
bool remove_unit(tree_node& p, int unit);

// True when the keys of a and b compare equal (their bytes are then stored
// once when the two are adjacent).
bool keys_shared(const node_entry& a, const node_entry& b);

// The key bytes encoding stores for entry i: those of its run of shared
// keys, taken from an entry that was there before (not fresh) when there is
// one.
const node_key& stored_key(const std::vector<node_entry>& entries, size_t i);

// Bytes the node takes when encoded: header, slots, key bytes stored once per
// run of shared keys.
int node_used_size(const tree_node& node);

// False when a slot's key lies outside the key area.
bool decode_node(const node_view& view, int32_t block, tree_node* out);

// Encodes the node into a block; false (the block untouched) when it does not
// fit.
bool encode_node(const tree_node& node, uint8_t* data, int block_size);

// One entry as packing writes it: its key bytes (wherever they lie), value,
// child (internal nodes), whether it is the entry coming in (see
// node_entry::fresh) and whether its key compares equal to the one before.
struct packed_entry {
    const uint8_t* key = nullptr;
    int length = 0;
    int32_t value = 0;
    int32_t child = 0;
    bool fresh = false;
    bool shared = false;
};

// The header fields of a node besides its count and key area.
struct node_frame {
    int32_t left_child = store_format::k_leaf_marker;
    int32_t prev = 0;
    int32_t next = 0;
};

// What encode_node does, for entries given by their bytes: keys packed at the
// end of the block in slot order, a run of shared keys once (its bytes from
// an entry that is not fresh where the run has one), zeros between the slots
// and the key area. The first entry's shared flag must be false. False (the
// block untouched) when the entries do not fit.
bool pack_node(const node_frame& frame, const packed_entry* entries, size_t count, uint8_t* data,
               int block_size);

// True when the block holds exactly what encode_node makes of its decoded
// entries (every key inside the key area, keys packed in slot order up to
// the end of the block, a run of equal keys stored once, zeros between the
// slots and the key area). Only such a node is changed in place: the change
// then writes the bytes that decoding, changing and encoding would.
bool encoded_canonically(const node_view& view);

// ---- the tree layer's own state (tree.cpp) -------------------------------

// The header fields are kept in memory while the file is open and written
// to block 0 at each flush.
struct tree_file : store_format::index_header {
    std::string path;
    cache_file* cache = nullptr;
    int users = 0;
    std::vector<uint8_t> scratch;  // one block, for encoding a node
    // Three blocks, for a leaf and its two neighbours packed before any of
    // them is written (tree_insert.cpp).
    std::vector<uint8_t> shift_scratch;
    // The header as block 0 holds it, so that a flush with no change of it
    // writes nothing.
    uint8_t header_on_disk[store_format::k_hdr_size] = {};
};

// What a cursor last read of the entry at its position, so that the value
// and key questions after a step read no block again. It holds while the
// cursor stays there and the block cache saw no change (cache_changes).
struct entry_memo {
    tree_position pos{-1, -1, -1};
    uint64_t changes = 0;
    int32_t value = 0;
    int key_length = 0;
    uint8_t first_byte = 0;
};

struct tree_cursor {
    tree_file* file = nullptr;
    tree_position pos;
    tree_position mark{-1, -1, -1};
    entry_memo memo;
};

namespace tree_detail {

// The lists of the entries a shift moves, kept from one shift to the next so
// that a shift allocates nothing once they have grown (the engine is
// single-threaded).
struct moved_lists {
    std::vector<packed_entry> right, left;
};

// The engine's tree part (engine.h): set from tree_init to tree_shutdown.
struct tree_engine {
    std::vector<std::unique_ptr<tree_file>> files;
    std::vector<std::unique_ptr<tree_cursor>> cursors;
    moved_lists moved;
};

// The tree part of the engine; null while the trees are not set up.
inline part_ptr<tree_engine>& trees() {
    return engine().tree;
}

// Sets the tree error; -1.
int fail(tree_error_code code);
const uint8_t* bytes_of(const node_key& k);
int entry_cmp(const node_entry& a, const node_entry& b);
node_entry make_entry(const uint8_t* key, int length, int32_t value, int32_t child = 0);

// ---- blocks (tree_blocks.cpp) ---------------------------------------------
// Every block comes through the cache; a link outside 1..last_block, a block
// that cannot be read or is not a node of the kind expected sets the error.

bool in_range(const tree_file& f, int32_t block);

// A block pinned in the cache for the length of a scope (none when the link
// is out of range or the read fails).
class pinned_block {
  public:
    pinned_block(tree_file& f, int32_t block);
    ~pinned_block();
    pinned_block(const pinned_block&) = delete;
    pinned_block& operator=(const pinned_block&) = delete;
    const uint8_t* data() const { return data_; }

  private:
    tree_file& f_;
    uint8_t* data_ = nullptr;
};

// expect_leaf: 1 a leaf, 0 an internal node, -1 either.
bool open_view(tree_file& f, int32_t block, const pinned_block& pin, node_view* view,
               int expect_leaf);
// Decodes a node for a change; a leaf takes the positions standing in it
// along as riders of its entries.
int load_node(tree_file& f, int32_t block, bool expect_leaf, tree_node* out);
// Encodes the node back; the riders take its block and their new slots.
int store_node(tree_file& f, tree_node& node);
// Writes a whole block's new bytes through the cache, without reading it.
int write_block(tree_file& f, int32_t block, const uint8_t* bytes);
// Takes a slot out of a node's bytes (v opened on data, the node as encoding
// leaves it): its key bytes go too unless a neighbour shares them (`shared`),
// and the key bytes before them close up; the freed room is zero. The new
// key_area.
int take_out_slot(uint8_t* data, const node_view& v, int slot, bool shared);
int set_link(tree_file& f, int32_t block, int offset, int32_t value);
int allocate_block(tree_file& f, int32_t* block);
int free_block(tree_file& f, int32_t block);
int unlink_and_free(tree_file& f, const tree_node& node);

// One node on the way down: its block and the unit taken there (0 for
// left_child, i + 1 for the child of slot i).
struct path_step {
    int32_t block = 0;
    int unit = 0;
};

struct descent {
    std::vector<path_step> path;  // root first; the last is the target node
    node_search_result found;     // the search in the target node
    int count = 0;                // slots of the target node
    int32_t next = 0;             // its next_node
};

// From the root to the node of the given level (0: leaf) whose range holds
// the entry; at most tree_height nodes.
int descend(tree_file& f, const uint8_t* key, int length, int32_t value, int level, descent* out);
int first_entry_under(tree_file& f, int32_t block, int level, node_entry* out);
// A copy of the first entry of the leftmost leaf under the node, with the
// node as its child.
int separator_for(tree_file& f, const tree_node& node, int level, node_entry* out);

// ---- positions (tree_steps.cpp, with the backward step posprev) ----------

int first_position(tree_file& f, tree_position* p);
int last_position(tree_file& f, tree_position* p);
int step_forward(tree_file& f, tree_position* p);
int step_back(tree_file& f, tree_position* p);
int read_entry(tree_file& f, const tree_position& p, node_entry* out);
// The first entry not smaller than (key, value), or past the end.
int seek(tree_file& f, const uint8_t* key, int length, int32_t value, tree_position* p);
// 1 when an entry next to e's place shares e's key (`skip` not counting).
int shares_neighbour(tree_file& f, const node_entry& e, const node_entry* skip);

// ---- changes (tree_insert.cpp, tree_delete.cpp) ---------------------------

int insert_entry(tree_file& f, const node_entry& e, bool duplicates, const node_entry* replaced);

// Whether a leaf's shift is made on the blocks: engine().leaf_shift (engine.h).
int delete_entry(tree_file& f, const node_entry& e);
int replace_entry(tree_file& f, const node_entry& old_e, const node_entry& new_e, bool duplicates);

}  // namespace tree_detail

// For the verifier: the cache registration of the tree file a cursor walks,
// or of the tree file open under this path; null when there is none.
cache_file* tree_cache_of(tree_cursor* cursor);
cache_file* tree_cache_of_path(const std::string& path);
// The path the cursor's tree file was opened under; empty when none.
std::string tree_path_of(tree_cursor* cursor);

}  // namespace store_detail

}  // namespace marlune
