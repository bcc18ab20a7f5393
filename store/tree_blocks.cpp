// Block access, node loading and storing, block allocation and freeing, and
// the descent from the root, for the tree layer.
#include <cstring>
#include <vector>

#include "store/cache.h"
#include "store/format.h"
#include "store/keycmp.h"
#include "store/tree_internal.h"

namespace marlune {

namespace store_detail {

namespace tree_detail {

bool in_range(const tree_file& f, int32_t block) {
    return block >= 1 && block <= f.last_block;
}

pinned_block::pinned_block(tree_file& f, int32_t block) : f_(f) {
    if (in_range(f, block)) data_ = cache_get_block(f.cache, block);
}

pinned_block::~pinned_block() {
    if (data_) cache_put_back(f_.cache, data_);
}

// Opens a view on a pinned node block; sets the error when the block is
// absent, unreadable, not a node, or not of the kind expected (-1: any).
bool open_view(tree_file& f, int32_t block, const pinned_block& pin, node_view* view,
               int expect_leaf) {
    if (!in_range(f, block)) return fail(tree_err_not_node), false;
    if (!pin.data()) return fail(tree_err_read), false;
    if (!view->open(pin.data(), f.block_size)) return fail(tree_err_not_node), false;
    if (expect_leaf >= 0 && view->leaf() != (expect_leaf == 1)) {
        return fail(tree_err_not_node), false;
    }
    return true;
}

void attach_riders(tree_file& f, tree_node* node) {
    int n = static_cast<int>(node->entries.size());
    for (auto& c : trees()->cursors) {
        if (c->file != &f) continue;
        for (tree_position* p : {&c->pos, &c->mark}) {
            if (p->state == 1 && p->block == node->block && p->slot >= 0 && p->slot < n) {
                node->entries[static_cast<size_t>(p->slot)].riders.push_back(p);
            }
        }
    }
}

// Decodes a node for a change. A leaf takes the positions standing in it along.
int load_node(tree_file& f, int32_t block, bool expect_leaf, tree_node* out) {
    pinned_block pin(f, block);
    node_view view;
    if (!open_view(f, block, pin, &view, expect_leaf ? 1 : 0)) return -1;
    if (!decode_node(view, block, out)) return fail(tree_err_not_node);
    if (out->leaf()) attach_riders(f, out);
    return 1;
}

int store_node(tree_file& f, tree_node& node) {
    // Encoded aside first: a node that does not fit leaves its block as it
    // was, and the block is never read only to be overwritten.
    f.scratch.resize(static_cast<size_t>(f.block_size));
    if (!encode_node(node, f.scratch.data(), f.block_size)) return fail(tree_err_write);
    if (write_block(f, node.block, f.scratch.data()) < 0) return -1;
    for (size_t i = 0; i < node.entries.size(); ++i) {
        for (tree_position* p : node.entries[i].riders) {
            p->state = 1;
            p->block = node.block;
            p->slot = static_cast<int16_t>(i);
        }
    }
    return 1;
}

int write_block(tree_file& f, int32_t block, const uint8_t* bytes) {
    uint8_t* data = cache_get_new_block(f.cache, block);
    if (!data) return fail(tree_err_read);
    std::memcpy(data, bytes, static_cast<size_t>(f.block_size));
    // The bytes come from encoding or packing a node.
    if (cache_put_back_changed(f.cache, data, false, block_layout::packed) != 1) {
        return fail(tree_err_put_back);
    }
    return 1;
}

int take_out_slot(uint8_t* data, const node_view& v, int slot, bool shared) {
    const int ss = v.slot_size();
    const int n = v.count();
    int key_area = v.key_area();
    int length = v.key_length(slot);
    if (!shared && length > 0) {
        int offset = v.key_offset(slot);
        std::memmove(data + key_area + length, data + key_area,
                     static_cast<size_t>(offset - key_area));
        std::memset(data + key_area, 0, static_cast<size_t>(length));
        for (int i = 0; i < slot; ++i) {
            uint8_t* at =
                data + store_format::k_node_header + i * ss + store_format::k_slot_key_offset;
            store_format::put_u16(at, static_cast<uint16_t>(store_format::get_u16(at) + length));
        }
        key_area += length;
        store_format::put_u16(data + store_format::k_node_key_area,
                              static_cast<uint16_t>(key_area));
    }
    uint8_t* at = data + store_format::k_node_header + slot * ss;
    std::memmove(at, at + ss, static_cast<size_t>((n - 1 - slot) * ss));
    std::memset(data + store_format::k_node_header + (n - 1) * ss, 0, static_cast<size_t>(ss));
    store_format::put_i16(data + store_format::k_node_key_count, static_cast<int16_t>(n - 1));
    return key_area;
}

// Rewrites one link field (prev_node or next_node) of a node block.
int set_link(tree_file& f, int32_t block, int offset, int32_t value) {
    if (!in_range(f, block)) return fail(tree_err_not_node);
    uint8_t* data = cache_get_block(f.cache, block);
    if (!data) return fail(tree_err_read);
    node_view view;
    if (!view.open(data, f.block_size)) {
        cache_put_back(f.cache, data);
        return fail(tree_err_not_node);
    }
    store_format::put_i32(data + offset, value);
    if (cache_put_back_changed(f.cache, data, false, block_layout::kept) != 1) {
        return fail(tree_err_put_back);
    }
    return 1;
}

int allocate_block(tree_file& f, int32_t* block) {
    if (f.free_block != 0) {
        int32_t head = f.free_block;
        if (!in_range(f, head)) return fail(tree_err_new_block);
        uint8_t* data = cache_get_block(f.cache, head);
        if (!data) return fail(tree_err_new_block);
        int32_t marker = store_format::get_i32(data + store_format::k_free_marker);
        int32_t next = store_format::get_i32(data + store_format::k_free_next);
        cache_put_back(f.cache, data);
        // A chain that leads to a live node, or out of the file, is damaged.
        if (marker != 0 || next < 0 || next > f.last_block || next == head) {
            return fail(tree_err_new_block);
        }
        f.free_block = next;
        *block = head;
        return 1;
    }
    int32_t fresh = f.last_block + 1;
    uint8_t* data = cache_get_new_block(f.cache, fresh);
    if (!data) return fail(tree_err_new_block);
    if (cache_put_back_changed(f.cache, data, true) != 1) return fail(tree_err_new_block);
    f.last_block = fresh;
    *block = fresh;
    return 1;
}

int free_block(tree_file& f, int32_t block) {
    if (!in_range(f, block)) return fail(tree_err_not_node);
    uint8_t* data = cache_get_block(f.cache, block);
    if (!data) return fail(tree_err_read);
    store_format::put_i32(data + store_format::k_free_marker, 0);
    store_format::put_i32(data + store_format::k_free_next, f.free_block);
    if (cache_put_back_changed(f.cache, data, false) != 1) return fail(tree_err_put_back);
    f.free_block = block;
    return 1;
}

// Takes a node out of its level's chain (and the leaf ends) and frees it.
int unlink_and_free(tree_file& f, const tree_node& node) {
    if (node.prev != 0) {
        if (set_link(f, node.prev, store_format::k_node_next, node.next) < 0) return -1;
    }
    if (node.next != 0) {
        if (set_link(f, node.next, store_format::k_node_prev, node.prev) < 0) return -1;
    }
    if (node.leaf()) {
        if (f.first_leaf == node.block) f.first_leaf = node.next;
        if (f.last_leaf == node.block) f.last_leaf = node.prev;
    }
    return free_block(f, node.block);
}

int32_t unit_child(const node_view& view, int unit) {
    return unit == 0 ? view.left_child() : view.child(unit - 1);
}

// Descends from the root to the node of the given level (0: leaf) whose range
// holds the entry. Each level is checked to be of the right kind, so a
// damaged file ends the walk after tree_height nodes at most.
int descend(tree_file& f, const uint8_t* key, int length, int32_t value, int level, descent* out) {
    out->path.clear();
    // One step per level taken: grown once, not step by step.
    out->path.reserve(static_cast<size_t>(f.height > level ? f.height - level : 1));
    int32_t block = f.root;
    for (int lv = f.height - 1; lv >= level; --lv) {
        pinned_block pin(f, block);
        node_view view;
        if (!open_view(f, block, pin, &view, lv == 0 ? 1 : 0)) return -1;
        node_search_result r;
        if (!node_search(view, key, length, value, &r)) return fail(tree_err_not_node);
        path_step step{block, 0};
        if (lv == level) {
            out->path.push_back(step);
            out->found = r;
            out->count = view.count();
            out->next = view.next();
            return 1;
        }
        step.unit = r.found ? r.index + 1 : r.index;
        out->path.push_back(step);
        block = unit_child(view, step.unit);
    }
    return fail(tree_err_not_node);
}

// The first entry of the leftmost leaf under a node of the given level.
int first_entry_under(tree_file& f, int32_t block, int level, node_entry* out) {
    for (int lv = level; lv >= 0; --lv) {
        pinned_block pin(f, block);
        node_view view;
        if (!open_view(f, block, pin, &view, lv == 0 ? 1 : 0)) return -1;
        if (lv > 0) {
            block = view.left_child();
            continue;
        }
        key_ref k;
        if (view.count() < 1 || !view.key(0, &k)) return fail(tree_err_not_node);
        *out = make_entry(k.bytes, k.length, view.value(0));
        return 1;
    }
    return fail(tree_err_not_node);
}

// The separator for a node: a copy of the first entry of the leftmost leaf
// under it, with the node as its child.
int separator_for(tree_file& f, const tree_node& node, int level, node_entry* out) {
    if (node.leaf()) {
        if (node.entries.empty()) return fail(tree_err_not_node);
        const node_key& key = stored_key(node.entries, 0);
        *out = make_entry(bytes_of(key), key.size(), node.entries[0].value);
    } else if (first_entry_under(f, node.left_child, level - 1, out) < 0) {
        return -1;
    }
    out->child = node.block;
    out->riders.clear();
    return 1;
}

}  // namespace tree_detail

}  // namespace store_detail

}  // namespace marlune
