// Deletion with freeing, merges below the underfill threshold and the root
// collapse; and the replacement of one entry by another.
#include <cstring>
#include <vector>

#include "store/cache.h"
#include "store/format.h"
#include "store/keycmp.h"
#include "store/tree_internal.h"

namespace marlune {

namespace store_detail {

namespace tree_detail {

// True when every slot's key lies inside the key area: the check decoding
// the node makes, without copying a key.
bool keys_inside(const node_view& v) {
    for (int i = 0; i < v.count(); ++i) {
        int offset = v.key_offset(i);
        if (offset < v.key_area() || offset + v.key_length(i) > v.block_size()) return false;
    }
    return true;
}

// node_used_size of the decoded node, counted from the view only until it
// reaches `enough`: the exact size below it, some size not below it else.
// REQUIRES: keys_inside(v).
int used_size_until(const node_view& v, int enough) {
    int size = store_format::k_node_header + v.count() * v.slot_size();
    key_ref previous;
    key_ref k;
    for (int i = 0; i < v.count() && size < enough; ++i) {
        v.key(i, &k);
        if (i == 0 || !key_equal(previous.bytes, previous.length, k.bytes, k.length)) {
            size += k.length;
        }
        previous = k;
    }
    return size;
}

// A leaf whose used size the caller knows: one it has just changed in place,
// after checking that its bytes are as encoding leaves them.
struct known_leaf {
    int32_t block = 0;
    int used = -1;
};

// Opens one of two leaves a merge looks at, with the checks and errors of
// load_node; the keys of a known leaf were checked when it was changed.
bool open_merge_leaf(tree_file& f, int32_t block, const pinned_block& pin, const known_leaf& known,
                     node_view* view) {
    if (!open_view(f, block, pin, view, 1)) return false;
    if (block != known.block && !keys_inside(*view)) return fail(tree_err_not_node), false;
    return true;
}

// The used size of one of the leaves, exact when below `enough`.
int merge_leaf_used(const node_view& v, int32_t block, const known_leaf& known, int enough) {
    return block == known.block ? known.used : used_size_until(v, enough);
}

// The used size no node with the view's slots can be below.
int used_at_least(const node_view& v, int32_t block, const known_leaf& known) {
    if (block == known.block) return known.used;
    return store_format::k_node_header + v.count() * v.slot_size();
}

// For the leaves left and right (left's next): 0 when merging them is out of
// the question (the merged leaf would not stay below the underfill
// threshold), 1 when the full merge should look, -1 on the failures the
// full merge would meet first. Neither leaf is decoded, and a leaf's sizes
// are counted only as far as the answer needs.
int leaf_merge_possible(tree_file& f, int32_t left, int32_t right, const known_leaf& known) {
    pinned_block left_pin(f, left);
    node_view l;
    if (!open_merge_leaf(f, left, left_pin, known, &l)) return -1;
    pinned_block right_pin(f, right);
    node_view r;
    if (!open_merge_leaf(f, right, right_pin, known, &r)) return -1;
    if (l.next() != right || r.prev() != left) return fail(tree_err_not_node);
    // The merged leaf stores the meeting keys once when they are equal.
    int shared = 0;
    key_ref last, first;
    if (l.count() > 0 && r.count() > 0 && l.key(l.count() - 1, &last) && r.key(0, &first) &&
        key_equal(last.bytes, last.length, first.bytes, first.length)) {
        shared = first.length;
    }
    // Merged below the threshold: l_used + r_used - header - shared < it.
    int limit =
        store_format::underfill_threshold(f.block_size) + store_format::k_node_header + shared;
    int l_used = merge_leaf_used(l, left, known, limit - used_at_least(r, right, known));
    int r_used = merge_leaf_used(r, right, known, limit - l_used);
    return l_used + r_used < limit ? 1 : 0;
}

int leaf_merge_possible(tree_file& f, const tree_node& p, int u) {
    return leaf_merge_possible(f, child_of_unit(p, u - 1), child_of_unit(p, u), known_leaf{});
}

// Merges the child of unit u of p into the child of unit u - 1 when the two
// together stay below the underfill threshold. 1 merged, 0 not, -1 failure.
int try_merge(tree_file& f, tree_node& p, int u, int child_level) {
    bool leaf = child_level == 0;
    if (leaf) {
        // Most offers fail; the sizes tell so without decoding both leaves.
        int possible = leaf_merge_possible(f, p, u);
        if (possible <= 0) return possible;
    }
    tree_node l, r;
    if (load_node(f, child_of_unit(p, u - 1), leaf, &l) < 0) return -1;
    if (load_node(f, child_of_unit(p, u), leaf, &r) < 0) return -1;
    if (l.next != r.block || r.prev != l.block) return fail(tree_err_not_node);
    bool both_bare = !leaf && l.entries.empty() && r.entries.empty();
    tree_node merged = l;
    if (!leaf) {
        node_entry sep;
        if (first_entry_under(f, r.left_child, child_level - 1, &sep) < 0) return -1;
        sep.child = r.left_child;
        merged.entries.push_back(std::move(sep));
    }
    for (node_entry& e : r.entries)
        merged.entries.push_back(e);
    if (!both_bare && node_used_size(merged) >= store_format::underfill_threshold(f.block_size))
        return 0;
    if (node_used_size(merged) > f.block_size) return 0;
    merged.next = r.next;
    if (store_node(f, merged) < 0) return -1;
    if (r.next != 0 && set_link(f, r.next, store_format::k_node_prev, l.block) < 0) return -1;
    if (leaf && f.last_leaf == r.block) f.last_leaf = l.block;
    if (free_block(f, r.block) < 0) return -1;
    remove_unit(p, u);
    return 1;
}

// Offers the child at unit u of p for merging with its neighbours under p.
// 1 when a merge changed p, 0 when none happened, -1 on failure.
int rebalance(tree_file& f, tree_node& p, int u, int child_level) {
    int changed = 0;
    int next = u + 1;
    if (u > 0) {
        int m = try_merge(f, p, u, child_level);
        if (m <= 0) return m;
        changed = 1;
        next = u;
    }
    if (next < unit_count(p)) {
        int m = try_merge(f, p, next, child_level);
        if (m < 0) return -1;
        if (m > 0) changed = 1;
    }
    return changed;
}

// For a leaf changed in place and offered for merging under its parent (at
// the step of the descent that led to it): 1 when rebalance would merge it
// with neither neighbour, so that the parent need not be decoded; 0 when
// rebalance should look; -1 on the failures decoding the parent and the
// leaves would meet first.
int merge_ruled_out(tree_file& f, const path_step& at, const known_leaf& leaf) {
    int32_t left = 0;
    int32_t right = 0;
    {
        pinned_block pin(f, at.block);
        node_view p;
        if (!open_view(f, at.block, pin, &p, 0)) return -1;
        if (!keys_inside(p) || at.unit > p.count()) return fail(tree_err_not_node);
        // Rebalance offers the leaf to its left neighbour, or to its right
        // one when it has none on the left.
        int u = at.unit > 0 ? at.unit : 1;
        if (u > p.count()) return 1;
        left = u == 1 ? p.left_child() : p.child(u - 2);
        right = p.child(u - 1);
    }
    int possible = leaf_merge_possible(f, left, right, leaf);
    if (possible < 0) return -1;
    return possible == 0 ? 1 : 0;
}

int make_empty(tree_file& f) {
    f.root = f.first_leaf = f.last_leaf = 0;
    f.height = 0;
    return 1;
}

// 1 when the root (an internal node) holds no slot, 0 when it holds some,
// -1 when it cannot be read or decoded: the answer, and the error, of
// decoding it, without copying its entries.
int root_is_bare(tree_file& f) {
    pinned_block pin(f, f.root);
    node_view view;
    if (!open_view(f, f.root, pin, &view, 0)) return -1;
    key_ref k;
    for (int i = 0; i < view.count(); ++i) {
        if (!view.key(i, &k)) return fail(tree_err_not_node);
    }
    return view.count() == 0 ? 1 : 0;
}

// While the root is an internal node with only left_child, that child becomes
// the root.
int collapse_root(tree_file& f) {
    while (f.height > 1) {
        if (int bare = root_is_bare(f); bare <= 0) return bare < 0 ? -1 : 1;
        tree_node root;
        if (load_node(f, f.root, false, &root) < 0) return -1;
        if (!root.entries.empty()) break;
        if (free_block(f, root.block) < 0) return -1;
        f.root = root.left_child;
        --f.height;
    }
    return 1;
}

// Takes the entry at slot i out of a decoded leaf. Positions on it go to the
// following entry, or to the first of the next leaf, or past the end.
void remove_from_leaf(tree_node& leaf, size_t i) {
    std::vector<tree_position*> riders = std::move(leaf.entries[i].riders);
    leaf.entries.erase(leaf.entries.begin() + static_cast<long>(i));
    if (i < leaf.entries.size()) {
        auto& to = leaf.entries[i].riders;
        to.insert(to.end(), riders.begin(), riders.end());
        return;
    }
    for (tree_position* p : riders) {
        if (leaf.next != 0) {
            *p = tree_position{1, leaf.next, 0};
        } else {
            *p = tree_position{-3, -1, -1};
        }
    }
}

// Positions in the leaf after slot index of count went: those on the removed
// entry stand on the one after it (the first of the next leaf, or past the
// end, when it was the last), those after it move one slot back; the places
// that remove_from_leaf and store_node give them in a decoded leaf.
void close_gap_for(tree_file& f, int32_t block, int index, int count, int32_t next) {
    for (auto& c : trees()->cursors) {
        if (c->file != &f) continue;
        for (tree_position* p : {&c->pos, &c->mark}) {
            if (p->state != 1 || p->block != block || p->slot < index || p->slot >= count) continue;
            if (p->slot > index) {
                --p->slot;
            } else if (index == count - 1) {
                *p = next != 0 ? tree_position{1, next, 0} : tree_position{-3, -1, -1};
            }
        }
    }
}

// Whether the slot at index of a leaf shares its key bytes with a neighbour,
// and whether removing it would bring together neighbours that ought to
// share theirs (never in a leaf whose entries are in order).
struct removal_shape {
    bool shared = false;
    bool joins_equal_keys = false;
};

removal_shape shape_of_removal(const node_view& v, int index) {
    key_ref k, before, after;
    v.key(index, &k);
    bool has_before = index > 0 && v.key(index - 1, &before);
    bool has_after = index + 1 < v.count() && v.key(index + 1, &after);
    removal_shape r;
    r.shared = (has_before && key_equal(before.bytes, before.length, k.bytes, k.length)) ||
               (has_after && key_equal(k.bytes, k.length, after.bytes, after.length));
    r.joins_equal_keys = !r.shared && has_before && has_after &&
                         key_equal(before.bytes, before.length, after.bytes, after.length);
    return r;
}

// The common deletion, from a leaf that keeps entries, done on the block
// itself: the slot goes, and its key bytes too unless a neighbour shares
// them; the key bytes of the slots before it move up by as many bytes. 1
// done (*used: the leaf's used size now), 0 not done and nothing changed
// (the leaf would be empty, or cannot be read, or its bytes are not as
// encoding leaves them: the decoding path takes those), -1 failure.
int remove_in_place(tree_file& f, int32_t block, int index, int* used) {
    if (!in_range(f, block)) return 0;
    uint8_t* data = cache_get_block(f.cache, block);
    if (!data) return 0;
    node_view v;
    bool fit = v.open(data, f.block_size) && v.leaf() && index >= 0 && index < v.count() &&
               v.count() >= 2 && encoded_canonically(v);
    removal_shape shape;
    if (fit) shape = shape_of_removal(v, index);
    if (!fit || shape.joins_equal_keys) {
        cache_put_back(f.cache, data);
        return 0;
    }
    int n = v.count();
    int ss = store_format::k_leaf_slot;
    int key_area = take_out_slot(data, v, index, shape.shared);
    int32_t next = v.next();
    if (cache_put_back_changed(f.cache, data, false) != 1) return fail(tree_err_put_back);
    close_gap_for(f, block, index, n, next);
    *used = store_format::k_node_header + (n - 1) * ss + (f.block_size - key_area);
    return 1;
}

int delete_entry(tree_file& f, const node_entry& e) {
    if (f.root == 0) return fail(tree_err_empty);
    descent d;
    if (descend(f, bytes_of(e.key), e.key.size(), e.value, 0, &d) < 0) {
        return -1;
    }
    if (!d.found.found) return fail(tree_err_not_found);
    int32_t leaf_block = d.path.back().block;
    enum { unchanged, gone, offer } status;
    bool leaf_emptied = false;
    known_leaf changed_leaf;
    int quick = remove_in_place(f, leaf_block, d.found.index, &changed_leaf.used);
    if (quick < 0) return -1;
    if (quick > 0) {
        changed_leaf.block = leaf_block;
        status =
            changed_leaf.used < store_format::underfill_threshold(f.block_size) ? offer : unchanged;
    } else {
        tree_node leaf;
        if (load_node(f, leaf_block, true, &leaf) < 0) return -1;
        if (static_cast<size_t>(d.found.index) >= leaf.entries.size()) return fail(tree_err_slot);
        remove_from_leaf(leaf, static_cast<size_t>(d.found.index));
        if (leaf.entries.empty()) {
            if (unlink_and_free(f, leaf) < 0) return -1;
            status = gone;
            leaf_emptied = true;
        } else {
            if (store_node(f, leaf) < 0) return -1;
            status = node_used_size(leaf) < store_format::underfill_threshold(f.block_size)
                         ? offer
                         : unchanged;
        }
    }
    if (status == offer && changed_leaf.block != 0 && d.path.size() >= 2) {
        int ruled_out = merge_ruled_out(f, d.path[d.path.size() - 2], changed_leaf);
        if (ruled_out < 0) return -1;
        if (ruled_out > 0) status = unchanged;
    }
    for (size_t depth = d.path.size() - 1; depth-- > 0 && status != unchanged;) {
        int child_level = static_cast<int>(d.path.size() - 2 - depth);
        tree_node p;
        if (load_node(f, d.path[depth].block, false, &p) < 0) return -1;
        int u = d.path[depth].unit;
        if (u >= unit_count(p)) return fail(tree_err_not_node);
        bool changed;
        bool has_child = true;
        if (status == gone) {
            has_child = remove_unit(p, u);
            changed = true;
        } else {
            int m = rebalance(f, p, u, child_level);
            if (m < 0) return -1;
            changed = m > 0;
        }
        if (!changed) break;
        if (!has_child) {
            if (depth == 0) {
                if (free_block(f, p.block) < 0) return -1;
                return make_empty(f);
            }
            if (unlink_and_free(f, p) < 0) return -1;
            status = gone;
            continue;
        }
        if (store_node(f, p) < 0) return -1;
        status = offer;
    }
    if (f.root == leaf_block && leaf_emptied) return make_empty(f);
    return collapse_root(f);
}

int replace_entry(tree_file& f, const node_entry& old_e, const node_entry& new_e, bool duplicates) {
    if (entry_cmp(old_e, new_e) == 0) return 1;
    if (new_e.key.size() > store_format::max_key_length(f.block_size)) {
        return fail(tree_err_key_length);
    }
    if (f.root == 0) return fail(tree_err_empty);
    descent at_new;
    if (descend(f, bytes_of(new_e.key), new_e.key.size(), new_e.value, 0, &at_new) < 0) {
        return -1;
    }
    if (at_new.found.found) return fail(tree_err_exists);
    if (!duplicates) {
        int shared = shares_neighbour(f, new_e, &old_e);
        if (shared < 0) return -1;
        if (shared > 0) return fail(tree_err_duplicate_key);
    }
    descent at_old;
    if (descend(f, bytes_of(old_e.key), old_e.key.size(), old_e.value, 0, &at_old) < 0) {
        return -1;
    }
    if (!at_old.found.found) return fail(tree_err_not_found);
    if (at_old.path.back().block == at_new.path.back().block) {
        tree_node leaf;
        if (load_node(f, at_old.path.back().block, true, &leaf) < 0) return -1;
        size_t old_index = static_cast<size_t>(at_old.found.index);
        size_t new_index = static_cast<size_t>(at_new.found.index);
        if (old_index >= leaf.entries.size() || new_index > leaf.entries.size()) {
            return fail(tree_err_slot);
        }
        remove_from_leaf(leaf, old_index);
        if (old_index < new_index) --new_index;
        auto placed =
            leaf.entries.insert(leaf.entries.begin() + static_cast<long>(new_index), new_e);
        placed->fresh = true;
        if (node_used_size(leaf) <= f.block_size) return store_node(f, leaf);
        leaf.entries.erase(leaf.entries.begin() + static_cast<long>(new_index));
        if (store_node(f, leaf) < 0) return -1;
        return insert_entry(f, new_e, true, nullptr);
    }
    if (delete_entry(f, old_e) < 0) return -1;
    return insert_entry(f, new_e, true, nullptr);
}

}  // namespace tree_detail

}  // namespace store_detail

}  // namespace marlune
