#include "store/tree.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "store/cache.h"
#include "store/file_io.h"
#include "store/format.h"
#include "store/keycmp.h"
#include "store/node.h"
#include "store/tree_internal.h"

struct tree_file {
    std::string path;
    cache_file* cache = nullptr;
    int users = 0;
    int block_size = 0;
    int32_t root = 0;
    int32_t last_block = 0;
    int32_t first_leaf = 0;
    int32_t last_leaf = 0;
    int32_t free_block = 0;
    int height = 0;
};

struct tree_cursor {
    tree_file* file = nullptr;
    tree_position pos;
    tree_position mark{-1, -1, -1};
};

namespace {

struct tree_engine {
    std::vector<std::unique_ptr<tree_file>> files;
    std::vector<std::unique_ptr<tree_cursor>> cursors;
};

std::unique_ptr<tree_engine> g_engine;
int16_t g_error = tree_ok;

int fail(tree_error_code code) {
    g_error = code;
    return -1;
}

const uint8_t* bytes_of(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

int entry_cmp(const node_entry& a, const node_entry& b) {
    return entry_compare(bytes_of(a.key), static_cast<int>(a.key.size()), a.value, bytes_of(b.key),
                         static_cast<int>(b.key.size()), b.value);
}

node_entry make_entry(const uint8_t* key, int length, int32_t value, int32_t child = 0) {
    node_entry e;
    if (length > 0) e.key.assign(reinterpret_cast<const char*>(key), static_cast<size_t>(length));
    e.value = value;
    e.child = child;
    return e;
}

// ---- blocks ---------------------------------------------------------------

bool in_range(const tree_file& f, int32_t block) {
    return block >= 1 && block <= f.last_block;
}

// A block pinned in the cache for the length of a scope.
class pinned_block {
  public:
    pinned_block(tree_file& f, int32_t block) : f_(f) {
        if (in_range(f, block)) data_ = cache_get_block(f.cache, block);
    }
    ~pinned_block() {
        if (data_) cache_put_back(f_.cache, data_);
    }
    pinned_block(const pinned_block&) = delete;
    pinned_block& operator=(const pinned_block&) = delete;
    const uint8_t* data() const { return data_; }

  private:
    tree_file& f_;
    uint8_t* data_ = nullptr;
};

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
    for (auto& c : g_engine->cursors) {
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
    if (node_used_size(node) > f.block_size) return fail(tree_err_write);
    uint8_t* data = cache_get_new_block(f.cache, node.block);
    if (!data) return fail(tree_err_read);
    encode_node(node, data, f.block_size);
    if (cache_put_back_changed(f.cache, data, false) != 0) return fail(tree_err_put_back);
    for (size_t i = 0; i < node.entries.size(); ++i) {
        for (tree_position* p : node.entries[i].riders) {
            p->state = 1;
            p->block = node.block;
            p->slot = static_cast<int16_t>(i);
        }
    }
    return 1;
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
    fmt::put_i32(data + offset, value);
    if (cache_put_back_changed(f.cache, data, false) != 0) return fail(tree_err_put_back);
    return 1;
}

int allocate_block(tree_file& f, int32_t* block) {
    if (f.free_block != 0) {
        int32_t head = f.free_block;
        if (!in_range(f, head)) return fail(tree_err_new_block);
        uint8_t* data = cache_get_block(f.cache, head);
        if (!data) return fail(tree_err_new_block);
        int32_t marker = fmt::get_i32(data + fmt::k_free_marker);
        int32_t next = fmt::get_i32(data + fmt::k_free_next);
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
    if (cache_put_back_changed(f.cache, data, true) != 0) return fail(tree_err_new_block);
    f.last_block = fresh;
    *block = fresh;
    return 1;
}

int free_block(tree_file& f, int32_t block) {
    if (!in_range(f, block)) return fail(tree_err_not_node);
    uint8_t* data = cache_get_block(f.cache, block);
    if (!data) return fail(tree_err_read);
    fmt::put_i32(data + fmt::k_free_marker, 0);
    fmt::put_i32(data + fmt::k_free_next, f.free_block);
    if (cache_put_back_changed(f.cache, data, false) != 0) return fail(tree_err_put_back);
    f.free_block = block;
    return 1;
}

// Takes a node out of its level's chain (and the leaf ends) and frees it.
int unlink_and_free(tree_file& f, const tree_node& node) {
    if (node.prev != 0) {
        if (set_link(f, node.prev, fmt::k_node_next, node.next) < 0) return -1;
    }
    if (node.next != 0) {
        if (set_link(f, node.next, fmt::k_node_prev, node.prev) < 0) return -1;
    }
    if (node.leaf()) {
        if (f.first_leaf == node.block) f.first_leaf = node.next;
        if (f.last_leaf == node.block) f.last_leaf = node.prev;
    }
    return free_block(f, node.block);
}

// ---- descent --------------------------------------------------------------

// One node on the way down: its block and the unit taken there (0 for
// left_child, i + 1 for the child of slot i).
struct path_step {
    int32_t block = 0;
    int unit = 0;
};

struct descent {
    std::vector<path_step> path;  // root first; the last is the target node
    node_search_result found;     // the search in the target node
    int count = 0;                // slots of the target node
    int32_t next = 0;             // its next_node
};

int32_t unit_child(const node_view& view, int unit) {
    return unit == 0 ? view.left_child() : view.child(unit - 1);
}

// Descends from the root to the node of the given level (0: leaf) whose range
// holds the entry. Each level is checked to be of the right kind, so a
// damaged file ends the walk after tree_height nodes at most.
int descend(tree_file& f, const uint8_t* key, int length, int32_t value, int level, descent* out) {
    out->path.clear();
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
        *out = make_entry(bytes_of(node.entries[0].key),
                          static_cast<int>(node.entries[0].key.size()), node.entries[0].value);
    } else if (first_entry_under(f, node.left_child, level - 1, out) < 0) {
        return -1;
    }
    out->child = node.block;
    out->riders.clear();
    return 1;
}

// ---- positions ------------------------------------------------------------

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
    if (seek(f, bytes_of(e.key), static_cast<int>(e.key.size()), e.value, &at) < 0) return -1;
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

// ---- insertion ------------------------------------------------------------

int insert_at_level(tree_file& f, node_entry e, int level);

// Moves the last unit of n to the front of r when it fits there. In internal
// nodes the unit is a child: it becomes r's left_child, and r's old left_child
// gets a slot headed by the first entry under it.
int move_unit_right(tree_file& f, tree_node& n, tree_node& r, int level, bool* moved) {
    *moved = false;
    tree_node trial = r;
    if (n.leaf()) {
        trial.entries.insert(trial.entries.begin(), n.entries.back());
    } else {
        node_entry head;
        if (first_entry_under(f, r.left_child, level - 1, &head) < 0) return -1;
        head.child = r.left_child;
        trial.entries.insert(trial.entries.begin(), head);
        trial.left_child = n.entries.back().child;
    }
    if (node_used_size(trial) > f.block_size) return 1;
    r = std::move(trial);
    n.entries.pop_back();
    *moved = true;
    return 1;
}

// Moves the first unit of n to the end of l when it fits there. In internal
// nodes n's left_child goes, under the first entry below it, and the child of
// n's first slot becomes n's left_child.
int move_unit_left(tree_file& f, tree_node& n, tree_node& l, int level, bool* moved) {
    *moved = false;
    node_entry unit;
    if (n.leaf()) {
        unit = n.entries.front();
    } else {
        if (first_entry_under(f, n.left_child, level - 1, &unit) < 0) return -1;
        unit.child = n.left_child;
    }
    l.entries.push_back(std::move(unit));
    if (node_used_size(l) > f.block_size) {
        l.entries.pop_back();
        return 1;
    }
    if (!n.leaf()) n.left_child = n.entries.front().child;
    n.entries.erase(n.entries.begin());
    *moved = true;
    return 1;
}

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
    p.left_child = p.entries.front().child;
    p.entries.erase(p.entries.begin());
    return true;
}

// Shifts units of the overfull node n (which holds e at e_index; the index
// follows e, and falls below 0 or past the end when e itself moved) into its
// neighbours under the parent. The separators the parent loses on the way go
// back in afterwards: the right neighbour's in `reinsert`, n's own when
// *own_separator is set.
int shift(tree_file& f, tree_node& n, int& e_index, const std::vector<path_step>& path,
          size_t depth, int level, std::vector<node_entry>* reinsert, bool* own_separator) {
    tree_node parent;
    if (load_node(f, path[depth - 1].block, false, &parent) < 0) return -1;
    int unit = path[depth - 1].unit;
    bool parent_changed = false;

    // Right: from the end of n, never past e.
    if (unit + 1 < unit_count(parent)) {
        tree_node r;
        if (load_node(f, child_of_unit(parent, unit + 1), n.leaf(), &r) < 0) return -1;
        if (r.prev != n.block) return fail(tree_err_not_node);
        bool any = false;
        while (node_used_size(n) > f.block_size &&
               static_cast<int>(n.entries.size()) - 1 >= e_index) {
            bool moved;
            if (move_unit_right(f, n, r, level, &moved) < 0) return -1;
            if (!moved) break;
            any = true;
        }
        if (any) {
            if (store_node(f, r) < 0) return -1;
            node_entry sep;
            if (separator_for(f, r, level, &sep) < 0) return -1;
            reinsert->push_back(std::move(sep));
            remove_unit(parent, unit + 1);
            parent_changed = true;
        }
    }

    // Left: from the start of n, never past e.
    bool e_in_n = static_cast<int>(n.entries.size()) > e_index;
    if (node_used_size(n) > f.block_size && e_in_n && unit > 0) {
        tree_node l;
        if (load_node(f, child_of_unit(parent, unit - 1), n.leaf(), &l) < 0) return -1;
        if (l.next != n.block) return fail(tree_err_not_node);
        bool any = false;
        while (node_used_size(n) > f.block_size && e_index >= 0) {
            bool moved;
            if (move_unit_left(f, n, l, level, &moved) < 0) return -1;
            if (!moved) break;
            any = true;
            --e_index;
        }
        if (any) {
            if (store_node(f, l) < 0) return -1;
            remove_unit(parent, unit);
            parent_changed = true;
            *own_separator = true;
        }
    }
    if (parent_changed && store_node(f, parent) < 0) return -1;
    return 1;
}

// Where an overfull node is cut: the pieces start at the given units.
std::vector<size_t> split_points(const tree_node& n, int e_index, int block_size) {
    size_t count = n.entries.size();
    // Left pieces keep entries [0, s); in an internal node the slot at s goes up
    // and its child heads the right piece.
    size_t best = 0;
    int best_diff = -1;
    size_t first = n.leaf() ? 1 : 0;
    for (size_t s = first; s < count; ++s) {
        tree_node left, right;
        left.left_child = right.left_child = n.left_child;
        left.entries.assign(n.entries.begin(), n.entries.begin() + static_cast<long>(s));
        size_t from = n.leaf() ? s : s + 1;
        right.entries.assign(n.entries.begin() + static_cast<long>(from), n.entries.end());
        int ls = node_used_size(left);
        int rs = node_used_size(right);
        if (ls > block_size || rs > block_size) continue;
        int diff = ls > rs ? ls - rs : rs - ls;
        if (best_diff < 0 || diff < best_diff) {
            best = s;
            best_diff = diff;
        }
    }
    if (best_diff >= 0) return {best};
    // No cut into two fits (two long keys beside the new one): e gets a node
    // of its own between the two halves.
    std::vector<size_t> cuts;
    size_t e = static_cast<size_t>(e_index);
    if (e >= first && e < count) cuts.push_back(e);
    if (e + 1 < count) cuts.push_back(e + 1);
    return cuts;
}

// Splits the overfull node n into pieces linked to its right; fills `orphans`
// with the separators of the new nodes.
int split(tree_file& f, tree_node& n, int e_index, int level, std::vector<node_entry>* orphans) {
    std::vector<size_t> cuts = split_points(n, e_index, f.block_size);
    std::vector<tree_node> pieces;
    for (size_t i = cuts.size(); i-- > 0;) {
        size_t cut = cuts[i];
        tree_node piece;
        piece.left_child = n.left_child;
        auto from = n.entries.begin() + static_cast<long>(cut);
        if (!n.leaf()) {
            piece.left_child = from->child;
            ++from;
        }
        piece.entries.assign(std::make_move_iterator(from),
                             std::make_move_iterator(n.entries.end()));
        n.entries.erase(n.entries.begin() + static_cast<long>(cut), n.entries.end());
        pieces.insert(pieces.begin(), std::move(piece));
    }
    for (tree_node& piece : pieces) {
        if (allocate_block(f, &piece.block) < 0) return -1;
    }
    int32_t old_next = n.next;
    tree_node* left = &n;
    for (tree_node& piece : pieces) {
        piece.prev = left->block;
        left->next = piece.block;
        left = &piece;
    }
    left->next = old_next;
    if (old_next != 0 && set_link(f, old_next, fmt::k_node_prev, left->block) < 0) return -1;
    if (n.leaf() && f.last_leaf == n.block) f.last_leaf = left->block;
    if (store_node(f, n) < 0) return -1;
    for (tree_node& piece : pieces) {
        if (store_node(f, piece) < 0) return -1;
    }
    for (tree_node& piece : pieces) {
        node_entry sep;
        if (separator_for(f, piece, level, &sep) < 0) return -1;
        orphans->push_back(std::move(sep));
    }
    return 1;
}

// Puts e into the node at the end of path (of the given level) at e_index,
// shifting or splitting when it overflows, and brings the parents in line.
int place(tree_file& f, const std::vector<path_step>& path, int level, node_entry e, int e_index) {
    size_t depth = path.size() - 1;
    tree_node n;
    if (load_node(f, path[depth].block, level == 0, &n) < 0) return -1;
    if (e_index < 0 || e_index > static_cast<int>(n.entries.size())) return fail(tree_err_slot);
    n.entries.insert(n.entries.begin() + e_index, std::move(e));
    if (node_used_size(n) <= f.block_size) return store_node(f, n);

    std::vector<node_entry> upward;
    bool own_separator = false;
    if (depth > 0 && shift(f, n, e_index, path, depth, level, &upward, &own_separator) < 0) {
        return -1;
    }
    // When e left n, n holds a part of what it held before and fits.
    if (node_used_size(n) <= f.block_size) {
        if (store_node(f, n) < 0) return -1;
    } else if (split(f, n, e_index, level, &upward) < 0) {
        return -1;
    }
    if (own_separator) {
        node_entry sep;
        if (separator_for(f, n, level, &sep) < 0) return -1;
        upward.push_back(std::move(sep));
    }
    for (node_entry& sep : upward) {
        if (insert_at_level(f, std::move(sep), level + 1) < 0) return -1;
    }
    return 1;
}

int grow_root(tree_file& f) {
    tree_node root;
    root.left_child = f.root;
    if (allocate_block(f, &root.block) < 0) return -1;
    if (store_node(f, root) < 0) return -1;
    f.root = root.block;
    ++f.height;
    return 1;
}

// Inserts a separator (with its child) into the node of the given level whose
// range holds it.
int insert_at_level(tree_file& f, node_entry e, int level) {
    if (level >= f.height && grow_root(f) < 0) return -1;
    descent d;
    if (descend(f, bytes_of(e.key), static_cast<int>(e.key.size()), e.value, level, &d) < 0) {
        return -1;
    }
    if (d.found.found) return fail(tree_err_exists);
    return place(f, d.path, level, std::move(e), d.found.index);
}

int start_tree(tree_file& f) {
    tree_node leaf;
    if (allocate_block(f, &leaf.block) < 0) return -1;
    if (store_node(f, leaf) < 0) return -1;
    f.root = f.first_leaf = f.last_leaf = leaf.block;
    f.height = 1;
    return 1;
}

int insert_entry(tree_file& f, const node_entry& e, bool duplicates, const node_entry* replaced) {
    if (static_cast<int>(e.key.size()) > fmt::max_key_length(f.block_size)) {
        return fail(tree_err_key_length);
    }
    bool fresh = f.root == 0;
    if (fresh && start_tree(f) < 0) return -1;
    descent d;
    if (descend(f, bytes_of(e.key), static_cast<int>(e.key.size()), e.value, 0, &d) < 0) {
        return -1;
    }
    if (d.found.found) return fail(tree_err_exists);
    if (!duplicates && !fresh) {
        int shared = shares_neighbour(f, e, replaced);
        if (shared < 0) return -1;
        if (shared > 0) return fail(tree_err_duplicate_key);
    }
    return place(f, d.path, 0, e, d.found.index);
}

// ---- deletion -------------------------------------------------------------

// Merges the child of unit u of p into the child of unit u - 1 when the two
// together stay below the underfill threshold. 1 merged, 0 not, -1 failure.
int try_merge(tree_file& f, tree_node& p, int u, int child_level) {
    tree_node l, r;
    bool leaf = child_level == 0;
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
    if (!both_bare && node_used_size(merged) >= fmt::underfill_threshold(f.block_size)) return 0;
    if (node_used_size(merged) > f.block_size) return 0;
    merged.next = r.next;
    if (store_node(f, merged) < 0) return -1;
    if (r.next != 0 && set_link(f, r.next, fmt::k_node_prev, l.block) < 0) return -1;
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

int make_empty(tree_file& f) {
    f.root = f.first_leaf = f.last_leaf = 0;
    f.height = 0;
    return 1;
}

// While the root is an internal node with only left_child, that child becomes
// the root.
int collapse_root(tree_file& f) {
    while (f.height > 1) {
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

int delete_entry(tree_file& f, const node_entry& e) {
    if (f.root == 0) return fail(tree_err_empty);
    descent d;
    if (descend(f, bytes_of(e.key), static_cast<int>(e.key.size()), e.value, 0, &d) < 0) {
        return -1;
    }
    if (!d.found.found) return fail(tree_err_not_found);
    tree_node leaf;
    if (load_node(f, d.path.back().block, true, &leaf) < 0) return -1;
    if (static_cast<size_t>(d.found.index) >= leaf.entries.size()) return fail(tree_err_slot);
    remove_from_leaf(leaf, static_cast<size_t>(d.found.index));

    enum { unchanged, gone, offer } status;
    if (leaf.entries.empty()) {
        if (unlink_and_free(f, leaf) < 0) return -1;
        status = gone;
    } else {
        if (store_node(f, leaf) < 0) return -1;
        status = node_used_size(leaf) < fmt::underfill_threshold(f.block_size) ? offer : unchanged;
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
    if (f.root == leaf.block && leaf.entries.empty()) return make_empty(f);
    return collapse_root(f);
}

int replace_entry(tree_file& f, const node_entry& old_e, const node_entry& new_e, bool duplicates) {
    if (entry_cmp(old_e, new_e) == 0) return 1;
    if (static_cast<int>(new_e.key.size()) > fmt::max_key_length(f.block_size)) {
        return fail(tree_err_key_length);
    }
    if (f.root == 0) return fail(tree_err_empty);
    descent at_new;
    if (descend(f, bytes_of(new_e.key), static_cast<int>(new_e.key.size()), new_e.value, 0,
                &at_new) < 0) {
        return -1;
    }
    if (at_new.found.found) return fail(tree_err_exists);
    if (!duplicates) {
        int shared = shares_neighbour(f, new_e, &old_e);
        if (shared < 0) return -1;
        if (shared > 0) return fail(tree_err_duplicate_key);
    }
    descent at_old;
    if (descend(f, bytes_of(old_e.key), static_cast<int>(old_e.key.size()), old_e.value, 0,
                &at_old) < 0) {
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
        leaf.entries.insert(leaf.entries.begin() + static_cast<long>(new_index), new_e);
        if (node_used_size(leaf) <= f.block_size) return store_node(f, leaf);
        leaf.entries.erase(leaf.entries.begin() + static_cast<long>(new_index));
        if (store_node(f, leaf) < 0) return -1;
        return insert_entry(f, new_e, true, nullptr);
    }
    if (delete_entry(f, old_e) < 0) return -1;
    return insert_entry(f, new_e, true, nullptr);
}

// ---- files and cursors ----------------------------------------------------

int write_header(tree_file& f) {
    uint8_t* data = cache_get_new_block(f.cache, 0);
    if (!data) return fail(tree_err_write);
    fmt::put_u16(data + fmt::k_hdr_block_size, static_cast<uint16_t>(f.block_size));
    fmt::put_i32(data + fmt::k_hdr_root_block, f.root);
    fmt::put_i32(data + fmt::k_hdr_last_block, f.last_block);
    fmt::put_i32(data + fmt::k_hdr_first_leaf, f.first_leaf);
    fmt::put_i32(data + fmt::k_hdr_last_leaf, f.last_leaf);
    fmt::put_i32(data + fmt::k_hdr_free_block, f.free_block);
    fmt::put_u16(data + fmt::k_hdr_tree_height, static_cast<uint16_t>(f.height));
    fmt::put_u16(data + fmt::k_hdr_check, fmt::header_check(data));
    if (cache_put_back_changed(f.cache, data, true) != 0) return fail(tree_err_write);
    return 1;
}

int read_header(tree_file& f) {
    uint8_t* data = cache_get_block(f.cache, 0);
    if (!data) return fail(tree_err_read);
    bool good = fmt::header_check(data) == fmt::get_u16(data + fmt::k_hdr_check);
    f.block_size = fmt::get_u16(data + fmt::k_hdr_block_size);
    f.root = fmt::get_i32(data + fmt::k_hdr_root_block);
    f.last_block = fmt::get_i32(data + fmt::k_hdr_last_block);
    f.first_leaf = fmt::get_i32(data + fmt::k_hdr_first_leaf);
    f.last_leaf = fmt::get_i32(data + fmt::k_hdr_last_leaf);
    f.free_block = fmt::get_i32(data + fmt::k_hdr_free_block);
    f.height = fmt::get_u16(data + fmt::k_hdr_tree_height);
    cache_put_back(f.cache, data);
    if (!good) return fail(tree_err_header_check);
    // A node must hold the header and one slot with a key; a smaller block
    // size, or a negative block count, cannot come from a sound file.
    if (f.block_size < fmt::k_min_block_size || f.last_block < 0) {
        return fail(tree_err_header_check);
    }
    if (f.root == 0) f.height = 0;
    return 1;
}

tree_file* find_file(const std::string& path) {
    for (auto& f : g_engine->files) {
        if (f->path == path) return f.get();
    }
    return nullptr;
}

tree_cursor* new_cursor(tree_file* f) {
    auto c = std::make_unique<tree_cursor>();
    c->file = f;
    ++f->users;
    g_engine->cursors.push_back(std::move(c));
    return g_engine->cursors.back().get();
}

void drop_file(tree_file* f) {
    auto& files = g_engine->files;
    files.erase(std::remove_if(files.begin(), files.end(),
                               [f](const std::unique_ptr<tree_file>& p) { return p.get() == f; }),
                files.end());
}

// The cursor when it is one of the engine's and its file is open; else null
// with the error set.
tree_cursor* checked(tree_cursor* cursor) {
    g_error = tree_ok;
    if (!g_engine) return fail(tree_err_not_set_up), nullptr;
    for (auto& c : g_engine->cursors) {
        if (c.get() != cursor) continue;
        for (auto& f : g_engine->files) {
            if (f.get() == c->file) return cursor;
        }
        return fail(tree_err_not_file), nullptr;
    }
    return fail(tree_err_not_cursor), nullptr;
}

int flush_file(tree_file& f) {
    if (cache_flush_file(f.cache) != 0) return fail(tree_err_flush);
    if (write_header(f) < 0) return fail(tree_err_flush);
    return 1;
}

// The result of a step: 1 and the value on an entry, else the state.
int step_result(tree_cursor* c, int32_t* value) {
    if (c->pos.state != 1) return c->pos.state;
    node_entry e;
    if (read_entry(*c->file, c->pos, &e) < 0) return -1;
    if (value) *value = e.value;
    return 1;
}

using step_fn = int (*)(tree_file&, tree_position*);

int step(tree_cursor* cursor, int32_t* value, step_fn how) {
    tree_cursor* c = checked(cursor);
    if (!c) return -1;
    tree_position p = c->pos;
    if (how(*c->file, &p) < 0) return -1;
    node_entry e;
    if (p.state == 1 && read_entry(*c->file, p, &e) < 0) return -1;
    c->pos = p;
    if (p.state != 1) return p.state;
    if (value) *value = e.value;
    return 1;
}

bool valid_key(const uint8_t* key, int length) {
    return length >= 0 && (length == 0 || key != nullptr);
}

}  // namespace

int16_t tree_error() {
    return g_error;
}

int tree_init(int buffer_count, int buffer_size) {
    g_error = tree_ok;
    if (g_engine) return fail(tree_err_set_up);
    if (cache_setup(buffer_count, buffer_size) != 0) return fail(tree_err_memory);
    g_engine = std::make_unique<tree_engine>();
    return 1;
}

void tree_shutdown() {
    if (!g_engine) return;
    for (auto& f : g_engine->files) {
        flush_file(*f);
        cache_unregister(f->cache);
    }
    g_engine.reset();
    cache_shutdown();
}

bool tree_is_set_up() {
    return g_engine != nullptr;
}

int tree_cache_block_size() {
    return cache_buffer_size();
}

tree_cursor* tree_create(const std::string& path, int block_size) {
    g_error = tree_ok;
    if (!g_engine) return fail(tree_err_not_set_up), nullptr;
    if (block_size == 0) block_size = fmt::k_default_block_size;
    if (block_size < fmt::k_min_block_size) block_size = fmt::k_min_block_size;
    if (block_size > cache_buffer_size()) return fail(tree_err_block_size), nullptr;
    // Making a file anew under cursors that stand in it would pull the blocks
    // away beneath them.
    if (find_file(path)) return fail(tree_err_create), nullptr;
    file_id fh = file_open(path, file_open_mode::create_trunc);
    if (fh < 0) return fail(tree_err_create), nullptr;
    uint8_t two[2];
    fmt::put_u16(two, static_cast<uint16_t>(block_size));
    bool written = file_write_at(fh, 0, two, 2) == 2;
    if (file_close(fh) != 0 || !written) return fail(tree_err_create), nullptr;
    cache_file* cf = cache_register(path);
    if (!cf) return fail(tree_err_open), nullptr;
    auto f = std::make_unique<tree_file>();
    f->path = path;
    f->cache = cf;
    f->block_size = block_size;
    if (write_header(*f) < 0) {
        cache_unregister(cf);
        return fail(tree_err_create), nullptr;
    }
    g_engine->files.push_back(std::move(f));
    return new_cursor(g_engine->files.back().get());
}

tree_cursor* tree_open(const std::string& path) {
    g_error = tree_ok;
    if (!g_engine) return fail(tree_err_not_set_up), nullptr;
    if (tree_file* open = find_file(path)) return new_cursor(open);
    file_id probe = file_open(path, file_open_mode::read_only);
    if (probe < 0) return fail(tree_err_open), nullptr;
    uint8_t two[2];
    bool have_two = file_read_at(probe, 0, two, 2) == 2;
    file_close(probe);
    if (!have_two) return fail(tree_err_open), nullptr;
    if (fmt::get_u16(two) > cache_buffer_size()) return fail(tree_err_block_size), nullptr;
    cache_file* cf = cache_register(path);
    if (!cf) return fail(tree_err_open), nullptr;
    auto f = std::make_unique<tree_file>();
    f->path = path;
    f->cache = cf;
    f->block_size = cache_block_size(cf);
    if (read_header(*f) < 0) {
        cache_unregister(cf);
        return nullptr;
    }
    g_engine->files.push_back(std::move(f));
    return new_cursor(g_engine->files.back().get());
}

int tree_close(tree_cursor* cursor) {
    tree_cursor* c = checked(cursor);
    if (!c) return -1;
    tree_file* f = c->file;
    int result = flush_file(*f);
    auto& cursors = g_engine->cursors;
    cursors.erase(
        std::remove_if(cursors.begin(), cursors.end(),
                       [c](const std::unique_ptr<tree_cursor>& p) { return p.get() == c; }),
        cursors.end());
    if (--f->users == 0) {
        if (cache_unregister(f->cache) != 0 && result > 0) result = fail(tree_err_close);
        drop_file(f);
    }
    return result;
}

int tree_flush(tree_cursor* cursor) {
    tree_cursor* c = checked(cursor);
    if (!c) return -1;
    return flush_file(*c->file);
}

int tree_insert(tree_cursor* cursor, const uint8_t* key, int key_length, int32_t value,
                bool duplicates) {
    tree_cursor* c = checked(cursor);
    if (!c) return -1;
    if (!valid_key(key, key_length)) return fail(tree_err_key_length);
    if (insert_entry(*c->file, make_entry(key, key_length, value), duplicates, nullptr) < 0) {
        return -1;
    }
    return 1;
}

int tree_delete(tree_cursor* cursor, const uint8_t* key, int key_length, int32_t value) {
    tree_cursor* c = checked(cursor);
    if (!c) return -1;
    if (!valid_key(key, key_length)) return fail(tree_err_not_found);
    if (delete_entry(*c->file, make_entry(key, key_length, value)) < 0) return -1;
    return 1;
}

int tree_replace(tree_cursor* cursor, const uint8_t* old_key, int old_length, int32_t old_value,
                 const uint8_t* new_key, int new_length, int32_t new_value, bool duplicates) {
    tree_cursor* c = checked(cursor);
    if (!c) return -1;
    if (!valid_key(old_key, old_length)) return fail(tree_err_not_found);
    if (!valid_key(new_key, new_length)) return fail(tree_err_key_length);
    if (replace_entry(*c->file, make_entry(old_key, old_length, old_value),
                      make_entry(new_key, new_length, new_value), duplicates) < 0) {
        return -1;
    }
    return 1;
}

namespace {

int find_impl(tree_cursor* cursor, const uint8_t* key, int key_length, int32_t* value,
              bool whole_entry) {
    tree_cursor* c = checked(cursor);
    if (!c) return -1;
    if (!valid_key(key, key_length)) return fail(tree_err_not_found);
    int32_t wanted = whole_entry && value ? *value : 0;
    tree_position p;
    if (seek(*c->file, key, key_length, wanted, &p) < 0) return -1;
    node_entry e;
    if (p.state == 1 && read_entry(*c->file, p, &e) < 0) return -1;
    c->pos = p;
    if (p.state != 1) return p.state;
    if (value) *value = e.value;
    bool equal = key_compare(key, key_length, bytes_of(e.key), static_cast<int>(e.key.size())) == 0;
    if (whole_entry) equal = equal && e.value == wanted;
    return equal ? 2 : 3;
}

}  // namespace

int tree_find(tree_cursor* cursor, const uint8_t* key, int key_length, int32_t* value) {
    return find_impl(cursor, key, key_length, value, false);
}

int tree_find_entry(tree_cursor* cursor, const uint8_t* key, int key_length, int32_t* value) {
    return find_impl(cursor, key, key_length, value, true);
}

int tree_next(tree_cursor* cursor, int32_t* value) {
    return step(cursor, value, step_forward);
}

int tree_prev(tree_cursor* cursor, int32_t* value) {
    return step(cursor, value, step_back);
}

int tree_last(tree_cursor* cursor, int32_t* value) {
    return step(cursor, value, last_position);
}

int32_t tree_value(tree_cursor* cursor) {
    tree_cursor* c = checked(cursor);
    if (!c) return -1;
    int32_t value = 0;
    int r = step_result(c, &value);
    return r == 1 ? value : r;
}

int tree_key(tree_cursor* cursor, uint8_t* buffer, int size) {
    tree_cursor* c = checked(cursor);
    if (!c) return -1;
    if (c->pos.state != 1) return c->pos.state;
    node_entry e;
    if (read_entry(*c->file, c->pos, &e) < 0) return -1;
    if (!buffer || size <= 0) return 0;
    int n = std::min(size, static_cast<int>(e.key.size()));
    if (n > 0) std::memcpy(buffer, e.key.data(), static_cast<size_t>(n));
    if (n < size) buffer[n] = 0;
    return n;
}

int tree_key_length(tree_cursor* cursor) {
    tree_cursor* c = checked(cursor);
    if (!c) return -1;
    if (c->pos.state != 1) return c->pos.state;
    node_entry e;
    if (read_entry(*c->file, c->pos, &e) < 0) return -1;
    return static_cast<int>(e.key.size());
}

int tree_state(tree_cursor* cursor) {
    tree_cursor* c = checked(cursor);
    if (!c) return -1;
    return c->pos.state;
}

int tree_mark(tree_cursor* cursor) {
    tree_cursor* c = checked(cursor);
    if (!c) return -1;
    c->mark = c->pos;
    return 1;
}

int tree_back(tree_cursor* cursor) {
    tree_cursor* c = checked(cursor);
    if (!c) return -1;
    if (c->mark.state == -1) return fail(tree_err_no_mark);
    c->pos = c->mark;
    return 1;
}

cache_file* tree_cache_of(tree_cursor* cursor) {
    tree_cursor* c = checked(cursor);
    return c ? c->file->cache : nullptr;
}

cache_file* tree_cache_of_path(const std::string& path) {
    if (!g_engine) return nullptr;
    tree_file* f = find_file(path);
    return f ? f->cache : nullptr;
}

std::string tree_path_of(tree_cursor* cursor) {
    tree_cursor* c = checked(cursor);
    return c ? c->file->path : std::string();
}
