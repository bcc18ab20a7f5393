// Positions and cursor steps over the leaf chain; the backward step is the
// unit posprev.
#include <cstring>
#include <vector>

#include "store/cache.h"
#include "store/format.h"
#include "store/keycmp.h"
#include "store/tree_internal.h"

namespace marlune {

namespace store_detail {

namespace tree_detail {

// A leaf reached through a link or a cursor: it must be a leaf with entries.
bool open_leaf(tree_file& f, int32_t block, const pinned_block& pin, node_view* view) {
    if (!open_view(f, block, pin, view, 1)) return false;
    if (view->count() < 1) return fail(tree_err_not_node), false;
    return true;
}

int first_position(tree_file& f, tree_position* p) {
    if (f.first_leaf == 0) {
        *p = tree_position{-3, -1, -1};
        return 1;
    }
    pinned_block pin(f, f.first_leaf);
    node_view view;
    if (!open_leaf(f, f.first_leaf, pin, &view)) return -1;
    *p = tree_position{1, f.first_leaf, 0};
    return 1;
}

int last_position(tree_file& f, tree_position* p) {
    if (f.last_leaf == 0) {
        *p = tree_position{-2, -1, -1};
        return 1;
    }
    pinned_block pin(f, f.last_leaf);
    node_view view;
    if (!open_leaf(f, f.last_leaf, pin, &view)) return -1;
    *p = tree_position{1, f.last_leaf, static_cast<int16_t>(view.count() - 1)};
    return 1;
}

// Checks a position that stands on an entry and opens its leaf.
bool open_position(tree_file& f, const tree_position& p, const pinned_block& pin, node_view* view) {
    if (!open_view(f, p.block, pin, view, 1)) return false;
    if (p.slot < 0 || p.slot >= view->count()) return fail(tree_err_slot), false;
    return true;
}

// The entry at a slot of an open leaf.
bool entry_at(const node_view& view, int slot, key_ref* key, int32_t* value) {
    if (!view.key(slot, key)) return fail(tree_err_not_node), false;
    *value = view.value(slot);
    return true;
}

// A step must reach an entry beyond the one it leaves (greater going forward,
// smaller going back). In a sound file it always does; in a damaged one
// (chains in a ring, slots out of order) refusing the step keeps every walk
// finite.
bool moves_on(const key_ref& from, int32_t from_value, const key_ref& to, int32_t to_value,
              int direction) {
    int c = entry_compare(to.bytes, to.length, to_value, from.bytes, from.length, from_value);
    if (c * direction > 0) return true;
    return fail(tree_err_not_node), false;
}

// One step of a position that stands on an entry, forward (+1) or back (-1).
int step_on(tree_file& f, tree_position* p, int direction) {
    pinned_block pin(f, p->block);
    node_view view;
    if (!open_position(f, *p, pin, &view)) return -1;
    key_ref from;
    int32_t from_value;
    if (!entry_at(view, p->slot, &from, &from_value)) return -1;
    int slot = p->slot + direction;
    key_ref to;
    int32_t to_value;
    if (slot >= 0 && slot < view.count()) {
        if (!entry_at(view, slot, &to, &to_value)) return -1;
        if (!moves_on(from, from_value, to, to_value, direction)) return -1;
        p->slot = static_cast<int16_t>(slot);
        return 1;
    }
    int32_t beside = direction > 0 ? view.next() : view.prev();
    if (beside == 0) {
        *p = tree_position{static_cast<int16_t>(direction > 0 ? -3 : -2), -1, -1};
        return 1;
    }
    pinned_block next_pin(f, beside);
    node_view next_view;
    if (!open_leaf(f, beside, next_pin, &next_view)) return -1;
    int next_slot = direction > 0 ? 0 : next_view.count() - 1;
    if (!entry_at(next_view, next_slot, &to, &to_value)) return -1;
    if (!moves_on(from, from_value, to, to_value, direction)) return -1;
    *p = tree_position{1, beside, static_cast<int16_t>(next_slot)};
    return 1;
}

int step_forward(tree_file& f, tree_position* p) {
    if (p->state == -3) return 1;
    if (p->state == -2) return first_position(f, p);
    return step_on(f, p, 1);
}

int step_back(tree_file& f, tree_position* p) {
    if (p->state == -2) return 1;
    if (p->state == -3) return last_position(f, p);
    return step_on(f, p, -1);
}

int read_entry(tree_file& f, const tree_position& p, node_entry* out) {
    pinned_block pin(f, p.block);
    node_view view;
    if (!open_position(f, p, pin, &view)) return -1;
    key_ref k;
    if (!view.key(p.slot, &k)) return fail(tree_err_not_node);
    *out = make_entry(k.bytes, k.length, view.value(p.slot));
    return 1;
}

// The position of the first entry not smaller than (key, value).
int seek(tree_file& f, const uint8_t* key, int length, int32_t value, tree_position* p) {
    if (f.root == 0) {
        *p = tree_position{-3, -1, -1};
        return 1;
    }
    descent d;
    if (descend(f, key, length, value, 0, &d) < 0) return -1;
    int32_t leaf = d.path.back().block;
    if (d.found.index < d.count) {
        *p = tree_position{1, leaf, static_cast<int16_t>(d.found.index)};
        return 1;
    }
    if (d.next == 0) {
        *p = tree_position{-3, -1, -1};
        return 1;
    }
    pinned_block pin(f, d.next);
    node_view view;
    if (!open_leaf(f, d.next, pin, &view)) return -1;
    *p = tree_position{1, d.next, 0};
    return 1;
}

// True (1) when an entry next to the place of e shares e's key; the entry
// `skip` (the one a replace takes out) does not count. -1 on failure.
int shares_neighbour(tree_file& f, const node_entry& e, const node_entry* skip) {
    tree_position at;
    if (seek(f, bytes_of(e.key), e.key.size(), e.value, &at) < 0) return -1;
    // Look at the entry at the place and the one before it, stepping over
    // `skip` once on either side.
    for (int direction : {1, -1}) {
        tree_position p = at;
        if (direction < 0 && step_back(f, &p) < 0) return -1;
        for (int tries = 0; tries < 2 && p.state == 1; ++tries) {
            node_entry n;
            if (read_entry(f, p, &n) < 0) return -1;
            if (skip && entry_cmp(n, *skip) == 0) {
                if ((direction > 0 ? step_forward(f, &p) : step_back(f, &p)) < 0) return -1;
                continue;
            }
            if (keys_shared(n, e)) return 1;
            break;
        }
    }
    return 0;
}

}  // namespace tree_detail

}  // namespace store_detail

}  // namespace marlune
