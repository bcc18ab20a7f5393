#include "store/node.h"

bool node_view::open(const uint8_t* data, int block_size) {
    data_ = data;
    block_size_ = block_size;
    left_child_ = fmt::get_i32(data + fmt::k_node_left_child);
    count_ = fmt::get_i16(data + fmt::k_node_key_count);
    key_area_ = fmt::get_u16(data + fmt::k_node_key_area);
    if (left_child_ != fmt::k_leaf_marker && left_child_ <= 0) return false;
    if (count_ < 0) return false;
    return slots_end() <= key_area_ && key_area_ <= block_size;
}

bool node_view::key(int i, key_ref* out) const {
    int offset = key_offset(i);
    int length = key_length(i);
    if (offset < key_area_ || offset + length > block_size_) return false;
    out->bytes = data_ + offset;
    out->length = length;
    return true;
}

int32_t node_view::value(int i) const {
    return fmt::get_i32(slot(i) + fmt::k_slot_value);
}

int32_t node_view::child(int i) const {
    return fmt::get_i32(slot(i) + fmt::k_slot_child);
}

int node_view::key_offset(int i) const {
    return fmt::get_u16(slot(i) + fmt::k_slot_key_offset);
}

int node_view::key_length(int i) const {
    return fmt::get_u16(slot(i) + fmt::k_slot_key_length);
}
