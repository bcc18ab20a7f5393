// Checked read access to one node block as it lies in a cache buffer.
//
// A node_view never trusts the bytes: open() accepts the block only when its
// header is sane (a leaf marker or a child link, key_count >= 0, the slot
// array ending at or before key_area <= B), and every slot accessor checks
// that the slot's key lies inside the key area before handing it out. Bytes
// from a damaged file thus give an error result, never an access outside
// the block. The view does not own the bytes.
#pragma once

#include <cstdint>

#include "store/format.h"

namespace marlune {

namespace store_detail {

struct key_ref {
    const uint8_t* bytes = nullptr;
    int length = 0;
};

class node_view {
  public:
    // REQUIRES: data points at block_size readable bytes.
    // False when the block cannot be a node.
    bool open(const uint8_t* data, int block_size);

    bool leaf() const { return left_child_ == store_format::k_leaf_marker; }
    int32_t left_child() const { return left_child_; }
    int32_t prev() const { return store_format::get_i32(data_ + store_format::k_node_prev); }
    int32_t next() const { return store_format::get_i32(data_ + store_format::k_node_next); }
    int count() const { return count_; }
    int key_area() const { return key_area_; }
    int slot_size() const {
        return leaf() ? store_format::k_leaf_slot : store_format::k_internal_slot;
    }
    int slots_end() const { return store_format::k_node_header + count_ * slot_size(); }
    const uint8_t* data() const { return data_; }
    int block_size() const { return block_size_; }

    // REQUIRES: 0 <= i < count(). False when the slot's key lies outside the
    // key area.
    // Defined here, not out of line: the searches and the decoder call them
    // for every slot they touch.
    bool key(int i, key_ref* out) const {
        int offset = key_offset(i);
        int length = key_length(i);
        if (offset < key_area_ || offset + length > block_size_) return false;
        out->bytes = data_ + offset;
        out->length = length;
        return true;
    }
    int32_t value(int i) const {
        return store_format::get_i32(slot(i) + store_format::k_slot_value);
    }
    // REQUIRES: 0 <= i < count() and an internal node.
    int32_t child(int i) const {
        return store_format::get_i32(slot(i) + store_format::k_slot_child);
    }
    int key_offset(int i) const {
        return store_format::get_u16(slot(i) + store_format::k_slot_key_offset);
    }
    int key_length(int i) const {
        return store_format::get_u16(slot(i) + store_format::k_slot_key_length);
    }

  private:
    const uint8_t* slot(int i) const {
        return data_ + store_format::k_node_header + i * slot_size();
    }

    const uint8_t* data_ = nullptr;
    int block_size_ = 0;
    int32_t left_child_ = 0;
    int count_ = 0;
    int key_area_ = 0;
};

}  // namespace store_detail

}  // namespace marlune
