// Internal parts of the tree layer shared by tree.cpp and the verifier: the
// in-memory form of a node and its encoding into a block.
//
// A node is decoded whole for every change, changed in memory (where it may
// hold more than fits while an overflow is resolved), and encoded back: keys
// packed at the end of the block in slot order, a run of adjacent keys that
// compare equal stored once, zeros between the slot array and the key area.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/node.h"

// A cursor's or mark's place: state 1 on (block, slot); -2 before the first
// entry; -3 after the last (block and slot -1).
struct tree_position {
    int16_t state = -2;
    int32_t block = -1;
    int16_t slot = -1;
};

struct node_entry {
    std::string key;
    int32_t value = 0;
    int32_t child = 0;  // internal nodes only
    // Positions standing on this entry; they follow it when the node is
    // stored, to whatever block and slot it went.
    std::vector<tree_position*> riders;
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

// True when the keys of a and b compare equal (their bytes are then stored
// once when the two are adjacent).
bool keys_shared(const node_entry& a, const node_entry& b);

// Bytes the node takes when encoded: header, slots, key bytes stored once per
// run of shared keys.
int node_used_size(const tree_node& node);

// False when a slot's key lies outside the key area.
bool decode_node(const node_view& view, int32_t block, tree_node* out);

// REQUIRES: node_used_size(node) <= block_size.
void encode_node(const tree_node& node, uint8_t* data, int block_size);

struct cache_file;
struct tree_cursor;

// For the verifier: the cache registration of the tree file a cursor walks,
// or of the tree file open under this path; null when there is none.
cache_file* tree_cache_of(tree_cursor* cursor);
cache_file* tree_cache_of_path(const std::string& path);
// The path the cursor's tree file was opened under; empty when none.
std::string tree_path_of(tree_cursor* cursor);
