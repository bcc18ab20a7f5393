// Byte layouts of the two files of a table, the rules every index file keeps,
// and the constants and byte-order helpers that the cache, the tree, the
// verifier and the record store share.
//
// Byte order: every binary integer is little-endian, except the numbers inside
// free-space keys of the index file, which are big-endian so that their bytes
// sort numerically. Texts are code page 865 bytes.
//
// RECORD FILE (.DB)
//
//   Header
//   OFFSET  SIZE        MEANING
//   0       u16         names_size: bytes of the name block (each name + 1)
//   2       u16         field_count: fields of every record
//   4       names_size  field names in field order, each followed by a NUL
//
//   The data area starts at 4 + names_size (the data start) and is an
//   unbroken run of chunks up to the end of the file:
//   OFFSET  SIZE        MEANING
//   0       i16         L: > 0 a record of L payload bytes; < 0 a free chunk of
//                       -L unused bytes; 0 is never written
//   2       |L|         payload: field values in field order, each followed by
//                       a NUL (bytes after the last value's NUL are slack); or
//                       the unused bytes of a free chunk
//   A record position is the offset of a chunk's length word (i32; 0 is none).
//
// INDEX FILE (.IDX): blocks of B bytes, block n at n * B. Block 0 is the
// header; blocks 1 and up are nodes or free blocks. Block number 0 in a link
// field means none.
//
//   Header (block 0)
//   OFFSET  SIZE   MEANING
//   0       u16    block_size B
//   2       i32    root_block, 0 when the tree is empty
//   6       i32    last_block: highest block in the file, 0 in a new file
//   10      i32    first_leaf, 0 when empty
//   14      i32    last_leaf, 0 when empty
//   18      i32    free_block: head of the free-block chain, 0 when none
//   22      u16    tree_height: node levels, 1 for a root leaf, 0 when empty
//   24      u16    header_check: XOR of the twelve u16 words at 0, 2, ... 22
//   26      B-26   zero
//
//   Node
//   OFFSET  SIZE   MEANING
//   0       i32    left_child: -1 in a leaf; in an internal node the child
//                  holding every entry below separator 0
//   4       i32    prev_node on the same level, 0 if none
//   8       i32    next_node on the same level, 0 if none
//   12      i16    key_count: slots in use
//   14      u16    key_area: offset of the first key byte, B when none
//   16      ...    key_count slots: 8 bytes each in a leaf, 12 in an internal
//                  node; then zero bytes up to key_area; then the key area
//
//   Slot
//   OFFSET  SIZE   MEANING
//   0       u16    key_offset within the block
//   2       u16    key_length (keys carry no NUL in the node)
//   4       i32    value of the entry
//   8       i32    child (internal nodes only): subtree holding the entries
//                  from this separator up to the next one
//
//   Free block
//   OFFSET  SIZE   MEANING
//   0       i32    0
//   4       i32    next free block, 0 at the end of the chain
//   8       B-8    old content, unspecified
//
//   Entry kinds, told apart by the first key byte
//   KIND                    KEY BYTES                                   VALUE
//   index definition        00, index name, 00, each key field name+00 index number
//   index entry             low byte of the index number, each key      record position
//                           field value + 00
//   free space by position  FE, chunk position as u32 big-endian        chunk size
//   free space by size      FF, chunk size as u16 big-endian            chunk position
//   The definition of the built-in index is the 16 bytes 00 "Physical Index" 00
//   with value 0. Definitions and position entries have unique keys.
//
// TREE INVARIANTS (every writer keeps them; verify_index_file checks each one
// and names it by its number)
//
//   1. Header: header_check matches, block_size is the file's B, 0 <= every
//      block link <= last_block, the file holds blocks 0 to last_block, and an
//      empty tree has root_block = first_leaf = last_leaf = tree_height = 0.
//   2. Node layout: key_count >= 0; the slot array ends at or before
//      key_area <= B; every slot's key lies inside the key area; the key area
//      holds the slots' keys in slot order, contiguous, the last ending at B;
//      the bytes between the slot array and key_area are zero.
//   3. Shared keys: adjacent slots whose keys compare equal carry the same
//      key_offset and key_length (the bytes are stored once); slots whose keys
//      differ never share bytes.
//   4. Order: within a node entries rise strictly by key under the key
//      comparison, then by value as signed 32-bit; so no two entries are
//      equal, and the leaf chain read from first_leaf to last_leaf is in the
//      same strict order.
//   5. Depth: every leaf lies tree_height - 1 levels below the root; every
//      child link leads to a node of the level below, and each node has one
//      parent.
//   6. Chains: the nodes of each level are chained through next_node from
//      left to right in tree order and back through prev_node; the ends have
//      0; the leaf chain runs from first_leaf to last_leaf.
//   7. Separators: every entry under left_child is below separator 0; every
//      entry under the child of slot i is at least separator i and below
//      separator i + 1 (or the bound of the node itself for the last slot).
//   8. Filling: a stored leaf holds at least one entry; an internal node may
//      hold none (only left_child); no key is longer than B - 28.
//   9. Free blocks: the chain from free_block runs over distinct blocks in
//      1..last_block that are not nodes of the tree, each with its first four
//      bytes 0, ending with 0; every block 1..last_block is either a node of
//      the tree or on the chain.
#pragma once

#include <cstdint>

namespace marlune {

namespace store_format {

// Record file.
constexpr int k_db_names_size = 0;
constexpr int k_db_field_count = 2;
constexpr int k_db_names = 4;
constexpr int k_chunk_header = 2;
constexpr int k_max_payload = 32767;

// Index file blocks.
constexpr int k_default_block_size = 1024;
constexpr int k_min_block_size = 38;

// Header fields (block 0).
constexpr int k_hdr_block_size = 0;
constexpr int k_hdr_root_block = 2;
constexpr int k_hdr_last_block = 6;
constexpr int k_hdr_first_leaf = 10;
constexpr int k_hdr_last_leaf = 14;
constexpr int k_hdr_free_block = 18;
constexpr int k_hdr_tree_height = 22;
constexpr int k_hdr_check = 24;
constexpr int k_hdr_words = 12;
constexpr int k_hdr_size = 26;

// Node fields.
constexpr int k_node_left_child = 0;
constexpr int k_node_prev = 4;
constexpr int k_node_next = 8;
constexpr int k_node_key_count = 12;
constexpr int k_node_key_area = 14;
constexpr int k_node_header = 16;
constexpr int32_t k_leaf_marker = -1;

// Slot fields.
constexpr int k_slot_key_offset = 0;
constexpr int k_slot_key_length = 2;
constexpr int k_slot_value = 4;
constexpr int k_slot_child = 8;
constexpr int k_leaf_slot = 8;
constexpr int k_internal_slot = 12;

// Free block fields.
constexpr int k_free_marker = 0;
constexpr int k_free_next = 4;

// The longest key a node of block size b takes: one internal slot must fit.
constexpr int max_key_length(int b) {
    return b - k_node_header - k_internal_slot;
}

// The underfill threshold: three quarters of the room after the node header.
constexpr int underfill_threshold(int b) {
    return (3 * b - 48) / 4;
}

// First key bytes of the four entry kinds.
constexpr uint8_t k_kind_definition = 0x00;
constexpr uint8_t k_kind_free_by_position = 0xFE;
constexpr uint8_t k_kind_free_by_size = 0xFF;
constexpr char k_physical_index_name[] = "Physical Index";
constexpr int k_physical_definition_length = 16;

// Little-endian.
inline uint16_t get_u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline int16_t get_i16(const uint8_t* p) {
    return static_cast<int16_t>(get_u16(p));
}
inline int32_t get_i32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
}
inline void put_u16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put_i16(uint8_t* p, int16_t v) {
    put_u16(p, static_cast<uint16_t>(v));
}
inline void put_i32(uint8_t* p, int32_t v) {
    auto u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u);
    p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16);
    p[3] = static_cast<uint8_t>(u >> 24);
}
// The journal's and the swap record's wider numbers (files of our own).
inline void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void put_i64(uint8_t* p, int64_t v) {
    auto u = static_cast<uint64_t>(v);
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(u >> (8 * i));
}
inline uint32_t get_u32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}
inline int64_t get_i64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return static_cast<int64_t>(v);
}

// Big-endian, for the numbers inside free-space keys.
inline uint16_t get_u16_be(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t get_u32_be(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline void put_u16_be(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void put_u32_be(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// The header check over the first twelve words of block 0.
inline uint16_t header_check(const uint8_t* header) {
    uint16_t check = 0;
    for (int i = 0; i < k_hdr_words; ++i)
        check ^= get_u16(header + 2 * i);
    return check;
}

// The fields of block 0 as numbers. Decoding takes them as they stand (the
// caller judges them); encoding writes them with a fresh header_check.
struct index_header {
    int block_size = 0;
    int32_t root = 0;
    int32_t last_block = 0;
    int32_t first_leaf = 0;
    int32_t last_leaf = 0;
    int32_t free_block = 0;
    int height = 0;
};

inline bool header_check_matches(const uint8_t* header) {
    return header_check(header) == get_u16(header + k_hdr_check);
}

inline index_header decode_index_header(const uint8_t* header) {
    index_header h;
    h.block_size = get_u16(header + k_hdr_block_size);
    h.root = get_i32(header + k_hdr_root_block);
    h.last_block = get_i32(header + k_hdr_last_block);
    h.first_leaf = get_i32(header + k_hdr_first_leaf);
    h.last_leaf = get_i32(header + k_hdr_last_leaf);
    h.free_block = get_i32(header + k_hdr_free_block);
    h.height = get_u16(header + k_hdr_tree_height);
    return h;
}

inline void encode_index_header(const index_header& h, uint8_t* header) {
    put_u16(header + k_hdr_block_size, static_cast<uint16_t>(h.block_size));
    put_i32(header + k_hdr_root_block, h.root);
    put_i32(header + k_hdr_last_block, h.last_block);
    put_i32(header + k_hdr_first_leaf, h.first_leaf);
    put_i32(header + k_hdr_last_leaf, h.last_leaf);
    put_i32(header + k_hdr_free_block, h.free_block);
    put_u16(header + k_hdr_tree_height, static_cast<uint16_t>(h.height));
    put_u16(header + k_hdr_check, header_check(header));
}

}  // namespace store_format

}  // namespace marlune
