// The order of the index tree (cbkeycmp): the key comparison and the search of
// one node.
//
// Keys compare byte by byte after folding A..Z (0x41..0x5A) to a..z; every
// other byte, the national letters of code page 865 included, stays as it is;
// the first differing byte decides as unsigned; when one key is a prefix of
// the other the shorter is smaller. Entries compare by key, then by value as
// signed 32-bit. This is the order of the entries in users' files, so it is
// never replaced by a plain binary comparison.
#pragma once

#include <array>
#include <cstdint>

#include "store/node.h"

namespace marlune {

namespace store_detail {

// <0, 0, >0 as key a is smaller than, equal to or greater than key b.
int key_compare(const uint8_t* a, int a_length, const uint8_t* b, int b_length);

// True when the two keys compare equal: the same length, and bytes that are
// equal or fold to the same letter. Inline, as node sizes are summed by
// asking it of every pair of neighbours.
// The folding of each byte value: A..Z to a..z, every other byte to itself.
extern const std::array<uint8_t, 256> k_key_fold;
inline bool key_equal(const uint8_t* a, int a_length, const uint8_t* b, int b_length) {
    if (a_length != b_length) return false;
    if (a_length == 0) return true;
    // Neighbouring keys that differ share long prefixes (an index number and
    // the start of a field value) but mostly differ near their end: an index
    // entry's key ends with its last value's last byte and a NUL. Those two
    // bytes are looked at first.
    int last = a_length - 1;
    for (int i = last; i >= 0 && i >= last - 1; --i) {
        if (a[i] != b[i] && k_key_fold[a[i]] != k_key_fold[b[i]]) return false;
    }
    for (int i = 0; i < last - 1; ++i) {
        if (a[i] != b[i] && k_key_fold[a[i]] != k_key_fold[b[i]]) return false;
    }
    return true;
}

// The same for entries (key, value).
int entry_compare(const uint8_t* a, int a_length, int32_t a_value, const uint8_t* b, int b_length,
                  int32_t b_value);

struct node_search_result {
    bool found = false;  // an equal entry is at index
    int index = 0;       // found: its slot; else where the entry belongs
    int last_cmp = 1;    // sign of the last comparison of the entry with a slot
};

// Finds where the entry (key, value) belongs in the node. False when a slot
// that the search reads is damaged (its key outside the key area).
bool node_search(const node_view& node, const uint8_t* key, int key_length, int32_t value,
                 node_search_result* out);

}  // namespace store_detail

}  // namespace marlune
