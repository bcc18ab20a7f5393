// The index-file verifier: reads an index file block by block through the
// block cache and checks every tree invariant listed in store/format.h
// (header, node layout, shared keys, order, depth, chains, separators,
// filling, free blocks). It never changes the file and never trusts its
// bytes: each fault found is reported as one line of text that names the
// invariant and the block, and a damaged part is not walked any further.
//
// REQUIRES: the tree layer is set up (tree_init).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace marlune {

namespace store_detail {
struct tree_cursor;
}  // namespace store_detail

struct index_check {
    std::vector<std::string> faults;  // empty when the file keeps every rule
    int block_size = 0;
    int height = 0;
    int64_t entries = 0;  // leaf entries
    int32_t nodes = 0;
    int32_t free_blocks = 0;
};

// Checks the index file at path. When a tree file with this path is open, it
// is flushed first and checked through its own registration, so the blocks
// still in the cache count. 1 when no fault was found, 0 when some were, -1
// when the file could not be checked at all (the reason is the first fault).
int verify_index_file(const std::string& path, index_check* out);

// The same for the file a cursor walks (flushed first).
int verify_tree(store_detail::tree_cursor* cursor, index_check* out);

}  // namespace marlune
