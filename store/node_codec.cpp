#include <cassert>
#include <cstring>

#include "store/keycmp.h"
#include "store/tree_internal.h"

int tree_node::slot_size() const {
    return leaf() ? fmt::k_leaf_slot : fmt::k_internal_slot;
}

bool keys_shared(const node_entry& a, const node_entry& b) {
    return key_compare(
               reinterpret_cast<const uint8_t*>(a.key.data()), static_cast<int>(a.key.size()),
               reinterpret_cast<const uint8_t*>(b.key.data()), static_cast<int>(b.key.size())) == 0;
}

int node_used_size(const tree_node& node) {
    int size = fmt::k_node_header;
    const auto& e = node.entries;
    for (size_t i = 0; i < e.size(); ++i) {
        size += node.slot_size();
        if (i == 0 || !keys_shared(e[i - 1], e[i])) size += static_cast<int>(e[i].key.size());
    }
    return size;
}

bool decode_node(const node_view& view, int32_t block, tree_node* out) {
    out->block = block;
    out->left_child = view.left_child();
    out->prev = view.prev();
    out->next = view.next();
    out->entries.clear();
    out->entries.resize(static_cast<size_t>(view.count()));
    key_ref k;
    for (int i = 0; i < view.count(); ++i) {
        if (!view.key(i, &k)) return false;
        node_entry& e = out->entries[static_cast<size_t>(i)];
        e.key.assign(reinterpret_cast<const char*>(k.bytes), static_cast<size_t>(k.length));
        e.value = view.value(i);
        e.child = view.leaf() ? 0 : view.child(i);
    }
    return true;
}

void encode_node(const tree_node& node, uint8_t* data, int block_size) {
    assert(node_used_size(node) <= block_size);
    std::memset(data, 0, static_cast<size_t>(block_size));
    const auto& e = node.entries;
    int key_bytes = 0;
    for (size_t i = 0; i < e.size(); ++i) {
        if (i == 0 || !keys_shared(e[i - 1], e[i])) key_bytes += static_cast<int>(e[i].key.size());
    }
    int key_area = block_size - key_bytes;
    fmt::put_i32(data + fmt::k_node_left_child, node.left_child);
    fmt::put_i32(data + fmt::k_node_prev, node.prev);
    fmt::put_i32(data + fmt::k_node_next, node.next);
    fmt::put_i16(data + fmt::k_node_key_count, static_cast<int16_t>(e.size()));
    fmt::put_u16(data + fmt::k_node_key_area, static_cast<uint16_t>(key_area));
    int at = key_area;
    int offset = key_area;
    int length = 0;
    for (size_t i = 0; i < e.size(); ++i) {
        if (i == 0 || !keys_shared(e[i - 1], e[i])) {
            offset = at;
            length = static_cast<int>(e[i].key.size());
            if (length > 0) std::memcpy(data + at, e[i].key.data(), static_cast<size_t>(length));
            at += length;
        }
        uint8_t* slot = data + fmt::k_node_header + static_cast<int>(i) * node.slot_size();
        fmt::put_u16(slot + fmt::k_slot_key_offset, static_cast<uint16_t>(offset));
        fmt::put_u16(slot + fmt::k_slot_key_length, static_cast<uint16_t>(length));
        fmt::put_i32(slot + fmt::k_slot_value, e[i].value);
        if (!node.leaf()) fmt::put_i32(slot + fmt::k_slot_child, e[i].child);
    }
}
