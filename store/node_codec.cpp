/*
 * Turns node blocks into editable tree_node values and back. decode_node copies each slot of a
 * checked node_view into an entry; after changes, encode_node marks the neighbours with equal keys
 * and hands the entries to pack_node, which lays out the block. Such a run of equal keys is stored
 * once and its slots all point at the same bytes, so the size count, the packing and the layout
 * check must agree on where a run begins. No state is kept between calls.
 */
#include <cstring>

#include "store/keycmp.h"
#include "store/tree_internal.h"

namespace marlune {

namespace store_detail {

int tree_node::slot_size() const {
    return leaf() ? store_format::k_leaf_slot : store_format::k_internal_slot;
}

bool keys_shared(const node_entry& a, const node_entry& b) {
    return key_equal(a.key.data(), a.key.size(), b.key.data(), b.key.size());
}

// Counts a key only where its run begins, as pack_node does, so the node fits a block exactly when
// the result is at most the block size. Keys of 5, 5 and 7 bytes, the first two equal, take the
// header, three slots and 12 key bytes.
int node_used_size(const tree_node& node) {
    int size = store_format::k_node_header;
    const auto& e = node.entries;
    for (size_t i = 0; i < e.size(); ++i) {
        size += node.slot_size();
        if (i == 0 || !keys_shared(e[i - 1], e[i])) size += e[i].key.size();
    }
    return size;
}

bool decode_node(const node_view& view, int32_t block, tree_node* out) {
    out->block = block;
    out->left_child = view.left_child();
    out->prev = view.prev();
    out->next = view.next();
    // Emptied before the resize below, so every entry is made new and no flag or key from an
    // earlier decode survives in a reused node.
    out->entries.clear();
    // Room for one entry more: a change most often inserts one, and growing
    // the vector then would move every entry.
    out->entries.reserve(static_cast<size_t>(view.count()) + 1);
    out->entries.resize(static_cast<size_t>(view.count()));
    key_ref k;
    for (int i = 0; i < view.count(); ++i) {
        // On failure out stays partly filled, so the caller must not use it.
        if (!view.key(i, &k)) return false;
        node_entry& e = out->entries[static_cast<size_t>(i)];
        e.key.assign(k.bytes, k.length);
        e.value = view.value(i);
        e.child = view.leaf() ? 0 : view.child(i);
    }
    return true;
}

// Goes back to the start of the run around i, then forward to its first entry that is not fresh;
// when all are fresh, entry i's own key is the answer. The reference points into entries and ends
// with any change that moves or removes them.
const node_key& stored_key(const std::vector<node_entry>& entries, size_t i) {
    size_t first = i;
    while (first > 0 && keys_shared(entries[first - 1], entries[first]))
        --first;
    for (size_t j = first; j < entries.size(); ++j) {
        if (j > first && !keys_shared(entries[j - 1], entries[j])) break;
        if (!entries[j].fresh) return entries[j].key;
    }
    return entries[i].key;
}

// Slots grow up from the header and keys fill the end of the block in slot order. With a block of
// 1024 bytes and keys of 5, 5 (shared) and 7 bytes, key_area is 1012 and the slots get offsets
// 1012, 1012 and 1017. The first entry must not be marked shared, since a shared slot repeats the
// offset and length of the one before.
bool pack_node(const node_frame& frame, const packed_entry* e, size_t count, uint8_t* data,
               int block_size) {
    int slot_size = frame.left_child == store_format::k_leaf_marker ? store_format::k_leaf_slot
                                                                    : store_format::k_internal_slot;
    int key_bytes = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!e[i].shared) key_bytes += e[i].length;
    }
    int slots_end = store_format::k_node_header + static_cast<int>(count) * slot_size;
    // Tested before anything is written, so a node that does not fit leaves the block untouched.
    if (slots_end + key_bytes > block_size) return false;
    int key_area = block_size - key_bytes;
    // The header, the slots and the keys are written whole below; only the
    // gap between the slots and the key area needs clearing.
    std::memset(data + slots_end, 0, static_cast<size_t>(key_area - slots_end));
    store_format::put_i32(data + store_format::k_node_left_child, frame.left_child);
    store_format::put_i32(data + store_format::k_node_prev, frame.prev);
    store_format::put_i32(data + store_format::k_node_next, frame.next);
    store_format::put_i16(data + store_format::k_node_key_count, static_cast<int16_t>(count));
    store_format::put_u16(data + store_format::k_node_key_area, static_cast<uint16_t>(key_area));
    int at = key_area;
    int offset = key_area;
    int length = 0;
    for (size_t i = 0; i < count; ++i) {
        if (!e[i].shared) {
            offset = at;
            // The run's bytes, from an entry that was there before (as
            // stored_key, with the runs known already).
            size_t from = i;
            // In a run of fresh, fresh, old, the third entry's bytes are written for all three
            // slots.
            while (e[from].fresh && from + 1 < count && e[from + 1].shared)
                ++from;
            length = e[from].length;
            if (length > 0) std::memcpy(data + at, e[from].key, static_cast<size_t>(length));
            at += length;
        }
        uint8_t* slot = data + store_format::k_node_header + static_cast<int>(i) * slot_size;
        store_format::put_u16(slot + store_format::k_slot_key_offset,
                              static_cast<uint16_t>(offset));
        store_format::put_u16(slot + store_format::k_slot_key_length,
                              static_cast<uint16_t>(length));
        store_format::put_i32(slot + store_format::k_slot_value, e[i].value);
        if (slot_size == store_format::k_internal_slot) {
            store_format::put_i32(slot + store_format::k_slot_child, e[i].child);
        }
    }
    return true;
}

bool encode_node(const tree_node& node, uint8_t* data, int block_size) {
    const auto& e = node.entries;
    std::vector<packed_entry> packed(e.size());
    for (size_t i = 0; i < e.size(); ++i) {
        // The packed entries only borrow the key bytes, so node must stay unchanged until
        // pack_node returns.
        packed[i] = {e[i].key.data(), e[i].key.size(), e[i].value,
                     e[i].child,      e[i].fresh,      i > 0 && keys_shared(e[i - 1], e[i])};
    }
    return pack_node({node.left_child, node.prev, node.next}, packed.data(), packed.size(), data,
                     block_size);
}

// Replays pack_node's layout: at is where the next new key must begin. With key_area 1012 and keys
// of 5, 5 (shared) and 7 bytes it goes 1017, 1017, 1024 and must end at the block size.
bool encoded_canonically(const node_view& view) {
    int at = view.key_area();
    key_ref previous;
    key_ref k;
    for (int i = 0; i < view.count(); ++i) {
        if (!view.key(i, &k)) return false;
        if (i > 0 && key_equal(previous.bytes, previous.length, k.bytes, k.length)) {
            // An equal neighbour with its own copy of the key can be decoded, but pack_node would
            // not write it that way.
            if (view.key_offset(i) != view.key_offset(i - 1)) return false;
        } else {
            if (view.key_offset(i) != at) return false;
            at += k.length;
        }
        previous = k;
    }
    if (at != view.block_size()) return false;
    // The gap is zero when its first byte is and every byte equals the next.
    const uint8_t* gap = view.data() + view.slots_end();
    size_t gap_length = static_cast<size_t>(view.key_area() - view.slots_end());
    return gap_length == 0 || (gap[0] == 0 && std::memcmp(gap, gap + 1, gap_length - 1) == 0);
}

// Units number the children from the left: 0 is left_child and unit n is the child of entry n - 1,
// so three entries give units 0 to 3.
int32_t child_of_unit(const tree_node& p, int unit) {
    return unit == 0 ? p.left_child : p.entries[static_cast<size_t>(unit - 1)].child;
}

int unit_count(const tree_node& p) {
    return static_cast<int>(p.entries.size()) + 1;
}

// Removes a unit from an internal node: a slot, or the left_child, whose place
// the first slot's child then takes. False when no unit is left.
bool remove_unit(tree_node& p, int unit) {
    if (unit > 0) {
        p.entries.erase(p.entries.begin() + (unit - 1));
        return true;
    }
    if (p.entries.empty()) return false;
    // Copied before the erase destroys it. With left_child 5 and slot children 10 and 20, removing
    // unit 0 leaves left_child 10 and one slot with child 20; the first slot's key and value go
    // with it.
    p.left_child = p.entries.front().child;
    p.entries.erase(p.entries.begin());
    return true;
}

}  // namespace store_detail

}  // namespace marlune
