/*
 * Loads a node's header fields from its block and refuses a header whose values cannot hold.
 */
#include "store/node.h"

namespace marlune {

namespace store_detail {

bool node_view::open(const uint8_t* data, int block_size) {
    data_ = data;
    block_size_ = block_size;
    left_child_ = store_format::get_i32(data + store_format::k_node_left_child);
    count_ = store_format::get_i16(data + store_format::k_node_key_count);
    key_area_ = store_format::get_u16(data + store_format::k_node_key_area);
    if (left_child_ != store_format::k_leaf_marker && left_child_ <= 0) return false;
    if (count_ < 0) return false;
    // Slots must end before the key area starts, and that within the block; the fields stay set
    // even on false.
    return slots_end() <= key_area_ && key_area_ <= block_size;
}

}  // namespace store_detail

}  // namespace marlune
