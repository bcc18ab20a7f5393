// Insertion: in place when the node has room, else shifts to the neighbours
// under the same parent, splits, separators upwards and new roots.
#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "store/cache.h"
#include "store/format.h"
#include "store/keycmp.h"
#include "store/tree_internal.h"

namespace marlune {

namespace store_detail {

namespace tree_detail {

int insert_at_level(tree_file& f, node_entry e, int level);

// Sizes change by one slot and the key bytes, unless the key is shared with
// the neighbour it lands beside or leaves.
int cost_at_front(const tree_node& r, const node_entry& x) {
    bool shared = !r.entries.empty() && keys_shared(x, r.entries.front());
    return r.slot_size() + (shared ? 0 : x.key.size());
}

int cost_at_back(const tree_node& l, const node_entry& x) {
    bool shared = !l.entries.empty() && keys_shared(l.entries.back(), x);
    return l.slot_size() + (shared ? 0 : x.key.size());
}

int saving_at_back(const tree_node& n) {
    const auto& e = n.entries;
    bool shared = e.size() > 1 && keys_shared(e[e.size() - 2], e.back());
    return n.slot_size() + (shared ? 0 : e.back().key.size());
}

int saving_at_front(const tree_node& n) {
    const auto& e = n.entries;
    bool shared = e.size() > 1 && keys_shared(e[0], e[1]);
    return n.slot_size() + (shared ? 0 : e[0].key.size());
}

// The unit that goes from the end of n to the front of r: in a leaf the last
// entry; in an internal node the last slot's child becomes r's left_child, and
// r's old left_child gets a slot headed by the first entry under it.
int unit_for_right(tree_file& f, const tree_node& n, const tree_node& r, int level,
                   node_entry* out) {
    if (n.leaf()) {
        *out = n.entries.back();
        return 1;
    }
    if (first_entry_under(f, r.left_child, level - 1, out) < 0) return -1;
    out->child = r.left_child;
    return 1;
}

// The unit that goes from the start of n to the end of l: in a leaf the first
// entry; in an internal node n's left_child under the first entry below it
// (the child of n's first slot then becomes n's left_child).
int unit_for_left(tree_file& f, const tree_node& n, int level, node_entry* out) {
    if (n.leaf()) {
        *out = n.entries.front();
        return 1;
    }
    if (first_entry_under(f, n.left_child, level - 1, out) < 0) return -1;
    out->child = n.left_child;
    return 1;
}

// Moves units from the end of n (never past e at e_index) to the front of r
// while n overflows and they fit r. True when any moved. *n_used is n's
// used size, kept up to date unit by unit.
int shift_right(tree_file& f, tree_node& n, tree_node& r, int e_index, int level, int* n_used,
                bool* any) {
    *any = false;
    int r_used = node_used_size(r);
    while (*n_used > f.block_size && static_cast<int>(n.entries.size()) - 1 >= e_index) {
        node_entry unit;
        if (unit_for_right(f, n, r, level, &unit) < 0) return -1;
        int cost = cost_at_front(r, unit);
        if (r_used + cost > f.block_size) break;
        *n_used -= saving_at_back(n);
        r_used += cost;
        if (!n.leaf()) r.left_child = n.entries.back().child;
        r.entries.insert(r.entries.begin(), std::move(unit));
        n.entries.pop_back();
        *any = true;
    }
    return 1;
}

// Moves units from the start of n (up to and with e) to the end of l while n
// overflows and they fit l; e_index follows e, *n_used n's used size.
int shift_left(tree_file& f, tree_node& n, tree_node& l, int& e_index, int level, int* n_used,
               bool* any) {
    *any = false;
    int l_used = node_used_size(l);
    while (*n_used > f.block_size && e_index >= 0 && !n.entries.empty()) {
        node_entry unit;
        if (unit_for_left(f, n, level, &unit) < 0) return -1;
        int cost = cost_at_back(l, unit);
        if (l_used + cost > f.block_size) break;
        *n_used -= saving_at_front(n);
        l_used += cost;
        l.entries.push_back(std::move(unit));
        if (!n.leaf()) n.left_child = n.entries.front().child;
        n.entries.erase(n.entries.begin());
        --e_index;
        *any = true;
    }
    return 1;
}

// A child's first entry changed: its separator in the parent (at the unit)
// becomes the new one where the parent has room; else the slot goes and the
// separator is handed back for insertion from above.
void renew_separator(tree_node& parent, int unit, node_entry sep, int block_size,
                     std::vector<node_entry>* reinsert) {
    node_entry& slot = parent.entries[static_cast<size_t>(unit - 1)];
    node_entry old = std::move(slot);
    slot = sep;
    if (node_used_size(parent) <= block_size) return;
    slot = std::move(old);
    remove_unit(parent, unit);
    reinsert->push_back(std::move(sep));
}

// encoded_canonically, checked once per read of the block (the cache keeps
// the answer until the block changes in a way not known to keep it).
bool packed_layout(tree_file& f, const node_view& v) {
    if (cache_block_packed(f.cache, v.data())) return true;
    if (!encoded_canonically(v)) return false;
    cache_note_packed(f.cache, v.data());
    return true;
}

// True when a neighbour of the slot holds a key equal to the given one.
bool equals_a_neighbour(const node_view& v, int slot, const uint8_t* key, int length) {
    key_ref k;
    if (slot > 0 && v.key(slot - 1, &k) && key_equal(k.bytes, k.length, key, length)) return true;
    return slot + 1 < v.count() && v.key(slot + 1, &k) && key_equal(k.bytes, k.length, key, length);
}

// A separator renewed on the parent's block itself: when the block is as
// encoding leaves it, the new key is as long as the old one, and neither
// compares equal to a neighbour's, only the slot's key bytes, value and
// child change, as decoding, renewing and encoding would change them. 1
// done, 0 not done (nothing changed), -1 failure.
int renew_in_place(tree_file& f, int32_t block, int slot, const node_entry& sep) {
    if (!in_range(f, block)) return 0;
    uint8_t* data = cache_get_block(f.cache, block);
    if (!data) return 0;
    node_view v;
    key_ref old;
    bool fit = v.open(data, f.block_size) && !v.leaf() && slot < v.count() && packed_layout(f, v) &&
               v.key(slot, &old) && old.length == sep.key.size() &&
               !equals_a_neighbour(v, slot, old.bytes, old.length) &&
               !equals_a_neighbour(v, slot, sep.key.data(), sep.key.size());
    if (!fit) {
        cache_put_back(f.cache, data);
        return 0;
    }
    uint8_t* slot_bytes = data + store_format::k_node_header + slot * store_format::k_internal_slot;
    if (old.length > 0) {
        std::memcpy(data + v.key_offset(slot), sep.key.data(), static_cast<size_t>(old.length));
    }
    store_format::put_i32(slot_bytes + store_format::k_slot_value, sep.value);
    store_format::put_i32(slot_bytes + store_format::k_slot_child, sep.child);
    if (cache_put_back_changed(f.cache, data, false, block_layout::kept) != 1) {
        return fail(tree_err_put_back);
    }
    return 1;
}

// A slot removed from the internal node on the block itself: when the block
// is as encoding leaves it, the slot goes, its key bytes with it unless a
// neighbour shares them (the key bytes before them close up, the freed room
// zero), as decoding, removing and encoding would make it. 1 done, 0 not
// done (nothing changed), -1 failure.
int remove_separator_in_place(tree_file& f, int32_t block, int slot) {
    if (!in_range(f, block)) return 0;
    uint8_t* data = cache_get_block(f.cache, block);
    if (!data) return 0;
    node_view v;
    if (!v.open(data, f.block_size) || v.leaf() || slot >= v.count() || !packed_layout(f, v)) {
        cache_put_back(f.cache, data);
        return 0;
    }
    int offset = v.key_offset(slot);
    int length = v.key_length(slot);
    auto same_bytes = [&](int i) { return v.key_offset(i) == offset && v.key_length(i) == length; };
    bool shared =
        (slot > 0 && same_bytes(slot - 1)) || (slot + 1 < v.count() && same_bytes(slot + 1));
    take_out_slot(data, v, slot, shared);
    if (cache_put_back_changed(f.cache, data, false, block_layout::kept) != 1) {
        return fail(tree_err_put_back);
    }
    return 1;
}

// The parent of a node whose units shift to its neighbours. Above the leaf
// level it is decoded at once and stored when changed, as a child there is
// read and written in between. Over leaves (never the parent's own block:
// the parent is read as an internal node before they are read as leaves)
// it is read through its view; a renewed separator waits and is made on
// the block in place where it can be, and the parent is decoded only for
// any other change, when the block still holds what it held at the start.
class shift_parent {
  public:
    shift_parent(tree_file& f, int32_t block) : f_(f), block_(block) {}

    // The same checks and errors as loading the parent. Over leaves only the
    // children next to the unit taken (and its own) are kept.
    int open(bool over_leaves, int unit) {
        if (!over_leaves) {
            if (load_node(f_, block_, false, &node_) < 0) return -1;
            decoded_ = true;
            units_ = unit_count(node_);
            return 1;
        }
        pinned_block pin(f_, block_);
        node_view view;
        if (!open_view(f_, block_, pin, &view, 0)) return -1;
        key_ref k;
        // A packed block's keys were all found inside it when it was checked.
        bool checked = cache_block_packed(f_.cache, pin.data());
        for (int i = 0; !checked && i < view.count(); ++i) {
            if (!view.key(i, &k)) return fail(tree_err_not_node);
        }
        units_ = view.count() + 1;
        around_ = unit;
        for (int u = unit - 1; u <= unit + 1; ++u) {
            if (u < 0 || u >= units_) continue;
            children_[static_cast<size_t>(u - unit + 1)] =
                u == 0 ? view.left_child() : view.child(u - 1);
        }
        return 1;
    }

    int units() const { return units_; }
    // REQUIRES: over leaves, unit within one of the unit given to open.
    int32_t child(int unit) const {
        return decoded_ ? child_of_unit(node_, unit)
                        : children_[static_cast<size_t>(unit - around_ + 1)];
    }

    void renew(int unit, node_entry sep, std::vector<node_entry>* reinsert) {
        if (decoded_) {
            renew_separator(node_, unit, std::move(sep), f_.block_size, reinsert);
            changed_ = true;
            return;
        }
        pending_unit_ = unit;
        pending_ = std::move(sep);
        reinsert_ = reinsert;
    }

    // Over leaves a slot's removal waits, to be made on the block in place
    // where it can be.
    int remove(int unit) {
        if (!decoded_ && pending_unit_ == 0 && unit > 0 && engine().leaf_shift.on_blocks) {
            removals_.push_back(unit);
            return 1;
        }
        if (decode() < 0) return -1;
        remove_unit(node_, unit);
        changed_ = true;
        return 1;
    }

    // Writes what changed.
    int finish() {
        if (!decoded_ && pending_unit_ > 0) {
            int quick = renew_in_place(f_, block_, pending_unit_ - 1, pending_);
            if (quick != 0) return quick;
            if (decode() < 0) return -1;
        }
        // The removals in their order; from the first that cannot be made
        // in place on, on the decoded node (which holds those made before).
        for (int unit : removals_) {
            if (!decoded_) {
                int quick = remove_separator_in_place(f_, block_, unit - 1);
                if (quick < 0) return -1;
                if (quick > 0) continue;
                if (decode() < 0) return -1;
            }
            remove_unit(node_, unit);
            changed_ = true;
        }
        if (changed_ && store_node(f_, node_) < 0) return -1;
        return 1;
    }

  private:
    // Decodes the parent and makes the renewal that waited.
    int decode() {
        if (decoded_) return 1;
        if (load_node(f_, block_, false, &node_) < 0) return -1;
        decoded_ = true;
        if (pending_unit_ > 0) {
            renew_separator(node_, pending_unit_, std::move(pending_), f_.block_size, reinsert_);
            changed_ = true;
            pending_unit_ = 0;
        }
        return 1;
    }

    tree_file& f_;
    int32_t block_;
    tree_node node_;
    bool decoded_ = false;
    bool changed_ = false;
    int units_ = 0;
    int around_ = 0;                        // the unit open was given
    std::array<int32_t, 3> children_ = {};  // over leaves: of units around_ - 1 to + 1
    int pending_unit_ = 0;                  // 0: no renewal waits
    node_entry pending_;
    std::vector<node_entry>* reinsert_ = nullptr;
    std::vector<int> removals_;  // units, over leaves, in the order asked
};

// Shifts units of the overfull node n (which holds e at e_index; the index
// follows e, and falls below 0 or past the end when e itself moved) into its
// neighbours under the parent, and brings the parent's separators in line.
// The right neighbour, which gained new first entries, keeps its slot in the
// parent, its separator renewed there, whether or not n then shifts left or
// splits; a renewal that does not fit the parent goes to `reinsert`, to go
// back up after the others. When n's own first entry changed (a shift left),
// *own_separator is set and n's slot has left the parent: its separator goes
// back up once n is final, before those of n's split pieces. *n_used is n's
// used size, before and after.
int shift(tree_file& f, tree_node& n, int& e_index, const std::vector<path_step>& path,
          size_t depth, int level, std::vector<node_entry>* reinsert, bool* own_separator,
          int* n_used) {
    shift_parent parent(f, path[depth - 1].block);
    int unit = path[depth - 1].unit;
    if (parent.open(level == 0, unit) < 0) return -1;
    if (unit >= parent.units()) return fail(tree_err_not_node);

    bool right_moved = false;
    node_entry right_sep;
    if (unit + 1 < parent.units()) {
        tree_node r;
        if (load_node(f, parent.child(unit + 1), n.leaf(), &r) < 0) return -1;
        if (r.prev != n.block) return fail(tree_err_not_node);
        if (shift_right(f, n, r, e_index, level, n_used, &right_moved) < 0) return -1;
        if (right_moved) {
            if (store_node(f, r) < 0) return -1;
            if (separator_for(f, r, level, &right_sep) < 0) return -1;
        }
    }

    bool left_moved = false;
    bool e_in_n = static_cast<int>(n.entries.size()) > e_index;
    if (*n_used > f.block_size && e_in_n && unit > 0) {
        tree_node l;
        if (load_node(f, parent.child(unit - 1), n.leaf(), &l) < 0) return -1;
        if (l.next != n.block) return fail(tree_err_not_node);
        if (shift_left(f, n, l, e_index, level, n_used, &left_moved) < 0) return -1;
        if (left_moved && store_node(f, l) < 0) return -1;
    }

    if (right_moved) parent.renew(unit + 1, std::move(right_sep), reinsert);
    if (left_moved) {
        // n's new separator is known only once n is final (it may split).
        if (parent.remove(unit) < 0) return -1;
        *own_separator = true;
    }
    return parent.finish();
}

// The common insertion done on a node's bytes (view v opened on data): the key
// bytes go right before those of the slot now at the index (at the end of the
// block when it goes last) and the bytes of the slots before it move down, or
// no bytes at all when the key is shared with a neighbour, whose key_offset
// the slot then takes. False when the node has no room (nothing changed).
bool put_entry_into(uint8_t* data, const node_view& v, int index, const uint8_t* key, int length,
                    int32_t value, int32_t child) {
    int n = v.count();
    key_ref k;
    auto shares = [&](int i) {
        v.key(i, &k);
        return key_equal(key, length, k.bytes, k.length);
    };
    int shared_with = index > 0 && shares(index - 1) ? index - 1
                      : index < n && shares(index)   ? index
                                                     : -1;
    int cost = v.slot_size() + (shared_with >= 0 ? 0 : length);
    int key_area = v.key_area();
    if (v.slots_end() + cost > key_area) return false;
    int ss = v.slot_size();
    int offset;
    if (shared_with >= 0) {
        offset = v.key_offset(shared_with);
    } else {
        int at = index < n ? v.key_offset(index) : v.block_size();
        std::memmove(data + key_area - length, data + key_area, static_cast<size_t>(at - key_area));
        // The slots before the index hold the bytes that moved (an empty key
        // among them lies at the end of the bytes before it).
        for (int i = 0; i < index; ++i) {
            uint8_t* slot =
                data + store_format::k_node_header + i * ss + store_format::k_slot_key_offset;
            store_format::put_u16(slot,
                                  static_cast<uint16_t>(store_format::get_u16(slot) - length));
        }
        key_area -= length;
        offset = at - length;
        if (length > 0) std::memcpy(data + offset, key, static_cast<size_t>(length));
        store_format::put_u16(data + store_format::k_node_key_area,
                              static_cast<uint16_t>(key_area));
    }
    uint8_t* slot = data + store_format::k_node_header + index * ss;
    std::memmove(slot + ss, slot, static_cast<size_t>((n - index) * ss));
    store_format::put_u16(slot + store_format::k_slot_key_offset, static_cast<uint16_t>(offset));
    store_format::put_u16(slot + store_format::k_slot_key_length, static_cast<uint16_t>(length));
    store_format::put_i32(slot + store_format::k_slot_value, value);
    if (!v.leaf()) store_format::put_i32(slot + store_format::k_slot_child, child);
    store_format::put_i16(data + store_format::k_node_key_count, static_cast<int16_t>(n + 1));
    return true;
}

// ---- the leaf shift on the blocks ------------------------------------------
//
// The common overflow of a leaf, resolved by shifts to its neighbours without
// a split, is made on the blocks without decoding them. Only blocks as
// encoding leaves them are taken (encoded_canonically): keys packed at the
// end in slot order, a run of shared keys one run of equal key offsets. On
// such blocks the shift is a move of key areas: the leaf keeps a range of its
// slots (the bytes of the rest go, its own close up towards the end), the
// right neighbour takes the moved entries' runs before its key area, the left
// one after its own, which moves down; where a moved run joins a run of the
// neighbour the bytes are those encoding would keep (of the first entry of
// the run that was there before). The bytes come out exactly as loading,
// shifting and storing the decoded nodes would make them.

bool packed_equal(const packed_entry& a, const packed_entry& b) {
    return key_equal(a.key, a.length, b.key, b.length);
}

// A leaf pinned for the shift; not ok when it is not a leaf with entries as
// encoding leaves it.
struct packed_leaf {
    packed_leaf(tree_file& f, int32_t block) : pin(f, block) {
        ok = pin.data() && view.open(pin.data(), f.block_size) && view.leaf() && view.count() > 0 &&
             packed_layout(f, view);
    }
    int used() const { return view.slots_end() + (view.block_size() - view.key_area()); }
    // Slot i as packing takes it (shared not set).
    packed_entry entry(int i) const {
        return {
            view.data() + view.key_offset(i), view.key_length(i), view.value(i), 0, false, false};
    }
    node_frame frame() const { return {view.left_child(), view.prev(), view.next()}; }

    pinned_block pin;
    node_view view;
    bool ok = false;
};

// The overfull leaf's entries with e among them at `at`, read from its
// packed block as they are asked for: in it a run of shared keys is a run of
// equal key offsets; beside e the keys are compared.
class entries_with_e {
  public:
    entries_with_e(const packed_leaf& n, const packed_entry& e, size_t at)
        : n_(n), e_(e), at_(at), count_(static_cast<size_t>(n.view.count()) + 1) {
        e_.shared = at > 0 && packed_equal(n.entry(static_cast<int>(at) - 1), e);
        joins_next_ = at + 1 < count_ && packed_equal(e, n.entry(static_cast<int>(at)));
    }
    size_t size() const { return count_; }
    // Whether e stores no key bytes of its own (it joins a run beside it).
    bool e_joins() const { return e_.shared || joins_next_; }
    packed_entry operator[](size_t i) const {
        if (i == at_) return e_;
        int slot = static_cast<int>(i < at_ ? i : i - 1);
        packed_entry x = n_.entry(slot);
        if (i == at_ + 1) {
            x.shared = joins_next_;
        } else if (slot > 0) {
            const node_view& v = n_.view;
            x.shared = v.key_offset(slot) == v.key_offset(slot - 1) &&
                       v.key_length(slot) == v.key_length(slot - 1);
        }
        return x;
    }
    // Entries [from, to), the first starting a run.
    void copy(size_t from, size_t to, std::vector<packed_entry>* out) const {
        out->clear();
        for (size_t i = from; i < to; ++i)
            out->push_back((*this)[i]);
        if (!out->empty()) out->front().shared = false;
    }

  private:
    const packed_leaf& n_;
    packed_entry e_;
    size_t at_;
    size_t count_;
    bool joins_next_ = false;
};

moved_lists& moved() {
    return trees()->moved;
}

// ---- leaf blocks changed in their bytes (packed blocks only)

uint8_t* slot_at(uint8_t* b, int i) {
    return b + store_format::k_node_header + i * store_format::k_leaf_slot;
}
int offset_of(uint8_t* b, int i) {
    return store_format::get_u16(slot_at(b, i) + store_format::k_slot_key_offset);
}
int length_of(uint8_t* b, int i) {
    return store_format::get_u16(slot_at(b, i) + store_format::k_slot_key_length);
}
void set_offset(uint8_t* b, int i, int offset) {
    store_format::put_u16(slot_at(b, i) + store_format::k_slot_key_offset,
                          static_cast<uint16_t>(offset));
}
void set_counts(uint8_t* b, int count, int key_area) {
    store_format::put_i16(b + store_format::k_node_key_count, static_cast<int16_t>(count));
    store_format::put_u16(b + store_format::k_node_key_area, static_cast<uint16_t>(key_area));
}
void put_slot(uint8_t* b, int i, int offset, const packed_entry& e) {
    uint8_t* slot = slot_at(b, i);
    store_format::put_u16(slot + store_format::k_slot_key_offset, static_cast<uint16_t>(offset));
    store_format::put_u16(slot + store_format::k_slot_key_length, static_cast<uint16_t>(e.length));
    store_format::put_i32(slot + store_format::k_slot_value, e.value);
}

// The entry whose bytes a run [from, to) of entries stores: the first that
// was there before (as encoding chooses), else the last.
const packed_entry& run_source(const packed_entry* e, size_t from, size_t to) {
    size_t at = from;
    while (e[at].fresh && at + 1 < to)
        ++at;
    return e[at];
}

// The end of the run of shared keys that starts at from (the first entry
// always starts one).
size_t run_end(const packed_entry* e, size_t from, size_t count) {
    size_t to = from + 1;
    while (to < count && e[to].shared)
        ++to;
    return to;
}

// Keeps slots [lo, hi) of the packed leaf: the key bytes after the last kept
// run go and the kept ones close up to the end of the block, those before
// the first kept run go; freed room is zero.
void keep_slots(uint8_t* b, int lo, int hi, int block_size) {
    int count = store_format::get_i16(b + store_format::k_node_key_count);
    int key_area = store_format::get_u16(b + store_format::k_node_key_area);
    int cut = hi > 0 ? offset_of(b, hi - 1) + length_of(b, hi - 1) : key_area;
    int delta = block_size - cut;
    if (delta > 0) {
        std::memmove(b + key_area + delta, b + key_area, static_cast<size_t>(cut - key_area));
        std::memset(b + key_area, 0, static_cast<size_t>(delta));
        for (int i = 0; i < hi; ++i)
            set_offset(b, i, offset_of(b, i) + delta);
        key_area += delta;
    }
    if (lo > 0) {
        int first = lo < hi ? offset_of(b, lo) : block_size;
        std::memset(b + key_area, 0, static_cast<size_t>(first - key_area));
        key_area = first;
        std::memmove(slot_at(b, 0), slot_at(b, lo),
                     static_cast<size_t>((hi - lo) * store_format::k_leaf_slot));
    }
    std::memset(slot_at(b, hi - lo), 0,
                static_cast<size_t>((count - (hi - lo)) * store_format::k_leaf_slot));
    set_counts(b, hi - lo, key_area);
}

// Puts the entries m[0, k) before the first slot of the packed leaf; their
// runs' bytes go right before its key area, except a last run that joins the
// leaf's first run, whose bytes become those encoding keeps for the joined
// run.
void prepend_entries(uint8_t* b, const packed_entry* m, size_t k) {
    int count = store_format::get_i16(b + store_format::k_node_key_count);
    int key_area = store_format::get_u16(b + store_format::k_node_key_area);
    packed_entry first{b + offset_of(b, 0), length_of(b, 0), 0, 0, false, false};
    bool join = packed_equal(m[k - 1], first);
    int bytes = 0;
    for (size_t a = 0; a < k;) {
        size_t to = run_end(m, a, k);
        if (!(to == k && join)) bytes += m[a].length;
        a = to;
    }
    std::memmove(slot_at(b, static_cast<int>(k)), slot_at(b, 0),
                 static_cast<size_t>(count * store_format::k_leaf_slot));
    int at = key_area - bytes;
    for (size_t a = 0; a < k;) {
        size_t to = run_end(m, a, k);
        int offset = at;
        if (to == k && join) {
            offset = offset_of(b, static_cast<int>(k));
            size_t source = a;
            while (source < to && m[source].fresh)
                ++source;
            // Only the entry coming in may be fresh: the joined run's bytes
            // are the moved run's unless that run is the fresh entry alone.
            if (source < to && m[source].length > 0) {
                std::memcpy(b + offset, m[source].key, static_cast<size_t>(m[source].length));
            }
        } else {
            const packed_entry& src = run_source(m, a, to);
            if (src.length > 0) std::memcpy(b + at, src.key, static_cast<size_t>(src.length));
            at += src.length;
        }
        for (size_t i = a; i < to; ++i)
            put_slot(b, static_cast<int>(i), offset, m[i]);
        a = to;
    }
    set_counts(b, count + static_cast<int>(k), key_area - bytes);
}

// Puts the entries m[0, j) after the last slot of the packed leaf; its key
// bytes move down to make room for the runs' bytes at the end, except a first
// run that joins the leaf's last run and stores nothing.
void append_entries(uint8_t* b, const packed_entry* m, size_t j, int block_size) {
    int count = store_format::get_i16(b + store_format::k_node_key_count);
    int key_area = store_format::get_u16(b + store_format::k_node_key_area);
    packed_entry last{b + offset_of(b, count - 1), length_of(b, count - 1), 0, 0, false, false};
    bool join = packed_equal(last, m[0]);
    int bytes = 0;
    for (size_t a = 0; a < j;) {
        size_t to = run_end(m, a, j);
        if (!(a == 0 && join)) bytes += m[a].length;
        a = to;
    }
    if (bytes > 0) {
        std::memmove(b + key_area - bytes, b + key_area,
                     static_cast<size_t>(block_size - key_area));
        for (int i = 0; i < count; ++i)
            set_offset(b, i, offset_of(b, i) - bytes);
    }
    int at = block_size - bytes;
    for (size_t a = 0; a < j;) {
        size_t to = run_end(m, a, j);
        int offset = at;
        if (a == 0 && join) {
            offset = offset_of(b, count - 1);
        } else {
            const packed_entry& src = run_source(m, a, to);
            if (src.length > 0) std::memcpy(b + at, src.key, static_cast<size_t>(src.length));
            at += src.length;
        }
        for (size_t i = a; i < to; ++i)
            put_slot(b, count + static_cast<int>(i), offset, m[i]);
        a = to;
    }
    set_counts(b, count + static_cast<int>(j), key_area - bytes);
}

// Where the entries of the overfull leaf (with e among them) go: the first
// `start` to the end of the left neighbour, those from `end` on to the front
// of the right one.
struct leaf_shift_plan {
    size_t start = 0;
    size_t end = 0;
    int n_used = 0;
};

// shift_right on the entries: units from the end (never before e) while the
// leaf overflows and they fit the neighbour (whose first entry is front).
void plan_right(const entries_with_e& n, packed_entry front, int r_used, size_t e_index,
                int block_size, leaf_shift_plan* plan) {
    while (plan->n_used > block_size && plan->end >= e_index + 1) {
        packed_entry unit = n[plan->end - 1];
        int cost = store_format::k_leaf_slot + (packed_equal(unit, front) ? 0 : unit.length);
        if (r_used + cost > block_size) break;
        plan->n_used -= store_format::k_leaf_slot + (unit.shared ? 0 : unit.length);
        r_used += cost;
        front = unit;
        --plan->end;
    }
}

// shift_left on the entries: units from the start (up to and with e) while
// the leaf overflows and they fit the neighbour (whose last entry is back).
void plan_left(const entries_with_e& n, packed_entry back, int l_used, size_t e_index,
               int block_size, leaf_shift_plan* plan) {
    while (plan->n_used > block_size && plan->start <= e_index && plan->start < plan->end) {
        packed_entry unit = n[plan->start];
        int cost = store_format::k_leaf_slot + (packed_equal(back, unit) ? 0 : unit.length);
        if (l_used + cost > block_size) break;
        bool next_shares = plan->start + 1 < plan->end && n[plan->start + 1].shared;
        plan->n_used -= store_format::k_leaf_slot + (next_shares ? 0 : unit.length);
        l_used += cost;
        back = unit;
        ++plan->start;
    }
}

// The first entry of a packed leaf block, with the block as its child: the
// separator of the leaf.
node_entry first_of_packed(const uint8_t* data, int32_t block) {
    int offset =
        store_format::get_u16(data + store_format::k_node_header + store_format::k_slot_key_offset);
    int length =
        store_format::get_u16(data + store_format::k_node_header + store_format::k_slot_key_length);
    int32_t value =
        store_format::get_i32(data + store_format::k_node_header + store_format::k_slot_value);
    return make_entry(data + offset, length, value, block);
}

// Positions in the three leaves follow their entries: n's slot s is slot
// s' = s (+1 from e_index on) among n's entries with e, of which the first
// `start` went to the end of l and those from `end` on to the front of r.
void follow_leaf_shift(tree_file& f, int32_t n, int n_count, int e_index, int32_t l, int l_count,
                       int32_t r, int r_count, const leaf_shift_plan& plan, int with_e) {
    int moved_right = with_e - static_cast<int>(plan.end);
    int start = static_cast<int>(plan.start);
    for (auto& c : trees()->cursors) {
        if (c->file != &f) continue;
        for (tree_position* p : {&c->pos, &c->mark}) {
            if (p->state != 1 || p->slot < 0) continue;
            if (p->block == n && p->slot < n_count) {
                int s = p->slot + (p->slot >= e_index ? 1 : 0);
                if (s >= static_cast<int>(plan.end)) {
                    p->block = r;
                    p->slot = static_cast<int16_t>(s - static_cast<int>(plan.end));
                } else if (s < start) {
                    p->block = l;
                    p->slot = static_cast<int16_t>(l_count + s);
                } else {
                    p->slot = static_cast<int16_t>(s - start);
                }
            } else if (p->block == r && r != 0 && p->slot < r_count) {
                p->slot = static_cast<int16_t>(p->slot + moved_right);
            }
        }
    }
}

// The overflow of the leaf at the end of path by inserting e at e_index,
// resolved by shifts alone and made on the blocks; the parent is then brought
// in line as shift does, and the separators that go back up are appended to
// upward in the order place takes them. 1 done, 0 not done (nothing changed:
// the leaf would split, or a block is not as encoding leaves it), -1 failure.
int shift_leaf_on_blocks(tree_file& f, const std::vector<path_step>& path, const node_entry& e,
                         int e_index, std::vector<node_entry>* upward) {
    size_t depth = path.size() - 1;
    int32_t n_block = path[depth].block;
    int32_t parent_block = path[depth - 1].block;
    int unit = path[depth - 1].unit;
    // Read first, with the checks and errors of shift.
    shift_parent parent(f, parent_block);
    if (parent.open(true, unit) < 0) return -1;
    if (unit >= parent.units()) return fail(tree_err_not_node);
    int32_t l_block = unit > 0 ? parent.child(unit - 1) : 0;
    int32_t r_block = unit + 1 < parent.units() ? parent.child(unit + 1) : 0;
    if (r_block == 0 && l_block == 0) return 0;
    if (r_block == n_block || l_block == n_block || (l_block != 0 && l_block == r_block)) return 0;

    const int block_size = f.block_size;
    f.shift_scratch.resize(static_cast<size_t>(block_size) * 3);
    uint8_t* r_out = f.shift_scratch.data();
    uint8_t* l_out = r_out + block_size;
    uint8_t* n_out = l_out + block_size;
    leaf_shift_plan plan;
    int n_count = 0, l_count = 0, r_count = 0;
    {
        packed_leaf n(f, n_block);
        if (!n.ok || e_index < 0 || e_index > n.view.count()) return 0;
        n_count = n.view.count();
        auto at = static_cast<size_t>(e_index);
        packed_entry fresh{e.key.data(), e.key.size(), e.value, 0, true, false};
        entries_with_e with_e(n, fresh, at);
        // e adds its key bytes unless it joins a run on either side.
        plan.end = with_e.size();
        plan.n_used = n.used() + store_format::k_leaf_slot + (with_e.e_joins() ? 0 : e.key.size());

        std::optional<packed_leaf> r;
        if (r_block != 0) {
            r.emplace(f, r_block);
            if (!r->ok || r->view.prev() != n_block) return 0;
            r_count = r->view.count();
            plan_right(with_e, r->entry(0), r->used(), at, block_size, &plan);
        }
        std::optional<packed_leaf> l;
        if (plan.n_used > block_size && plan.end > at && l_block != 0) {
            l.emplace(f, l_block);
            if (!l->ok || l->view.next() != n_block) return 0;
            l_count = l->view.count();
            plan_left(with_e, l->entry(l_count - 1), l->used(), at, block_size, &plan);
        }
        // A split, or a leaf emptied, is left to the decoded way.
        if (plan.n_used > block_size || plan.start >= plan.end) return 0;
        if (plan.start == 0 && plan.end == with_e.size()) return 0;

        moved_lists& lists = moved();
        if (plan.end < with_e.size()) {
            with_e.copy(plan.end, with_e.size(), &lists.right);
            std::memcpy(r_out, r->pin.data(), static_cast<size_t>(block_size));
            prepend_entries(r_out, lists.right.data(), lists.right.size());
        }
        if (plan.start > 0) {
            with_e.copy(0, plan.start, &lists.left);
            std::memcpy(l_out, l->pin.data(), static_cast<size_t>(block_size));
            append_entries(l_out, lists.left.data(), lists.left.size(), block_size);
        }
        // The leaf keeps the entries it had from plan.start to plan.end,
        // without e, which then goes in where it belongs among them.
        bool e_stays = at >= plan.start && at < plan.end;
        size_t lo = at < plan.start ? plan.start - 1 : plan.start;
        size_t hi = at < plan.end ? plan.end - 1 : plan.end;
        std::memcpy(n_out, n.pin.data(), static_cast<size_t>(block_size));
        keep_slots(n_out, static_cast<int>(lo), static_cast<int>(hi), block_size);
        if (e_stays) {
            node_view v;
            if (!v.open(n_out, block_size) ||
                !put_entry_into(n_out, v, static_cast<int>(at - plan.start), fresh.key,
                                fresh.length, fresh.value, 0)) {
                return 0;
            }
        }
    }
    int with_e_count = n_count + 1;
    bool right_moved = static_cast<int>(plan.end) < with_e_count;
    bool left_moved = plan.start > 0;
    // Stored in the order shift and place store them: right, left, the leaf.
    if (right_moved && write_block(f, r_block, r_out) < 0) return -1;
    if (left_moved && write_block(f, l_block, l_out) < 0) return -1;
    if (write_block(f, n_block, n_out) < 0) return -1;
    follow_leaf_shift(f, n_block, n_count, e_index, l_block, l_count, r_block, r_count, plan,
                      with_e_count);

    std::vector<node_entry> renewed;
    if (right_moved) parent.renew(unit + 1, first_of_packed(r_out, r_block), &renewed);
    if (left_moved && parent.remove(unit) < 0) return -1;
    if (parent.finish() < 0) return -1;
    ++engine().leaf_shift.made_on_blocks;
    if (left_moved) upward->push_back(first_of_packed(n_out, n_block));
    for (node_entry& sep : renewed)
        upward->push_back(std::move(sep));
    return 1;
}

// The cut of an overfull node by the split rule. n holds e at e_index among
// the units it held; part(from, to) is the slot and key bytes of entries
// [from, to) stored together. In an internal node the entry at the cut goes
// up (its child heads the right node), so the right part starts one further.
// e stays on the left when the entries after it weigh at least as much as
// those before and the left part with e stays below B - 16; the cut then
// moves right, one entry at a time, while the left part is the lighter, it
// stays below B - 16 and the difference between the parts shrinks (a tie
// stops it). Else e goes right: the cut starts at e (in an internal node e
// itself goes up, its child heading the right node) and moves left in the
// same way, keeping at least one entry on the left. The right part is
// weighed as the entries after e with e in front: an entry in front costs
// its slot, and its key bytes unless it shares them with the entry after it
// (for e the entry after it among those it held). count when the rule gives
// no cut.
template <typename Part>
size_t rule_cut(size_t count, size_t e_index, bool internal, int block_size, Part part) {
    const int room = block_size - store_format::k_node_header;
    const size_t up = internal ? 1 : 0;
    auto diff = [](int a, int b) { return a > b ? a - b : b - a; };
    auto in_front = [&](size_t i) {
        return i + 1 < count ? part(i, i + 2) - part(i + 1, i + 2) : part(i, i + 1);
    };
    int before = part(0, e_index);
    int after = part(e_index + 1 + up, count);
    int with_e = part(0, e_index + 1);
    if (after >= before && with_e < room) {
        size_t cut = e_index + 1;
        if (cut + up > count) return count;
        int left = with_e, right = part(cut + up, count);
        while (left < right && cut + up < count) {
            int l = part(0, cut + 1), r = part(cut + 1 + up, count);
            if (l >= room || diff(l, r) >= diff(left, right)) break;
            ++cut;
            left = l;
            right = r;
        }
        return cut;
    }
    size_t cut = e_index;
    int left = before, right = after + in_front(e_index);
    while (right < left && cut > 1) {
        int l = part(0, cut - 1), r = right + in_front(cut - 1);
        if (r >= room || diff(l, r) >= diff(left, right)) break;
        --cut;
        left = l;
        right = r;
    }
    return cut;
}

// Where an overfull node is cut into pieces: the first unit of each piece
// after the first. The split rule's cut when both parts fit (the rule weighs
// parts by its own count, which in an internal node puts e in place of the
// slot at its index, so a part may hold more than it counted); else two
// pieces as even as can be when both fit; else e gets a node of its own
// between the two halves (two long keys beside the new one).
std::vector<size_t> split_points(const tree_node& n, int e_index, int block_size) {
    const auto& e = n.entries;
    size_t count = e.size();
    int ss = n.slot_size();
    // bytes[i]: key bytes of entries 0..i-1 as stored together.
    std::vector<int> bytes(count + 1, 0);
    for (size_t i = 0; i < count; ++i) {
        bool shared = i > 0 && keys_shared(e[i - 1], e[i]);
        bytes[i + 1] = bytes[i] + (shared ? 0 : e[i].key.size());
    }
    auto part = [&](size_t from, size_t to) {  // entries [from, to): slots and key bytes
        if (from >= to) return 0;
        return static_cast<int>(to - from) * ss + e[from].key.size() + bytes[to] - bytes[from + 1];
    };
    auto run = [&](size_t from, size_t to) {  // the same in a node of their own
        return store_format::k_node_header + part(from, to);
    };
    size_t first = n.leaf() ? 1 : 0;
    size_t up = n.leaf() ? 0 : 1;
    if (e_index >= 0 && static_cast<size_t>(e_index) < count) {
        size_t cut = rule_cut(count, static_cast<size_t>(e_index), !n.leaf(), block_size, part);
        if (cut >= first && cut + up <= count && cut < count && run(0, cut) <= block_size &&
            run(cut + up, count) <= block_size) {
            return {cut};
        }
    }
    size_t best = 0;
    int best_diff = -1;
    for (size_t cut = first; cut < count; ++cut) {
        // In an internal node the slot at the cut goes up; its child heads
        // the right piece.
        int left = run(0, cut);
        int right = run(n.leaf() ? cut : cut + 1, count);
        if (left > block_size || right > block_size) continue;
        int diff = left > right ? left - right : right - left;
        if (best_diff < 0 || diff < best_diff) {
            best = cut;
            best_diff = diff;
        }
    }
    if (best_diff >= 0) return {best};
    std::vector<size_t> cuts;
    size_t at = static_cast<size_t>(e_index);
    if (at >= first && at < count) cuts.push_back(at);
    if (at + 1 < count) cuts.push_back(at + 1);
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
    if (old_next != 0 && set_link(f, old_next, store_format::k_node_prev, left->block) < 0)
        return -1;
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

// Positions in the leaf at or after slot index move one slot on.
void make_room_for(tree_file& f, int32_t block, int index) {
    for (auto& c : trees()->cursors) {
        if (c->file != &f) continue;
        for (tree_position* p : {&c->pos, &c->mark}) {
            if (p->state == 1 && p->block == block && p->slot >= index) ++p->slot;
        }
    }
}

// The common insertion, into a node with room, done on the block itself: the
// key bytes go right before those of the slot now at the index (at the end of
// the block when it goes last) and the bytes of the slots before it move down,
// or no bytes at all when the key is shared with a neighbour. 1 done, 0 no
// room (nothing changed), -1 failure.
int insert_in_place(tree_file& f, int32_t block, int level, const node_entry& e, int index) {
    uint8_t* data = cache_get_block(f.cache, block);
    if (!data) return fail(tree_err_read);
    node_view v;
    bool sound = v.open(data, f.block_size) && v.leaf() == (level == 0) && index <= v.count() &&
                 v.count() < INT16_MAX;
    key_ref k;
    // A packed block's keys were all found inside it when it was checked.
    bool checked = sound && cache_block_packed(f.cache, data);
    for (int i = 0; sound && !checked && i < v.count(); ++i)
        sound = v.key(i, &k);
    if (!sound) {
        cache_put_back(f.cache, data);
        return fail(tree_err_not_node);
    }
    if (!put_entry_into(data, v, index, bytes_of(e.key), e.key.size(), e.value, e.child)) {
        cache_put_back(f.cache, data);
        return 0;
    }
    // Into a packed node the entry goes as encoding would put it.
    if (cache_put_back_changed(f.cache, data, false, block_layout::kept) != 1) {
        return fail(tree_err_put_back);
    }
    if (level == 0) make_room_for(f, block, index);
    return 1;
}

// Inserts the separators into the level above, in their order.
int insert_upward(tree_file& f, std::vector<node_entry>& upward, int level) {
    for (node_entry& sep : upward) {
        if (insert_at_level(f, std::move(sep), level + 1) < 0) return -1;
    }
    return 1;
}

// Puts e into the node at the end of path (of the given level) at e_index,
// shifting or splitting when it overflows, and brings the parents in line.
int place(tree_file& f, const std::vector<path_step>& path, int level, node_entry e, int e_index) {
    size_t depth = path.size() - 1;
    int quick = insert_in_place(f, path[depth].block, level, e, e_index);
    if (quick != 0) return quick;
    std::vector<node_entry> upward;
    if (level == 0 && depth > 0 && engine().leaf_shift.on_blocks) {
        quick = shift_leaf_on_blocks(f, path, e, e_index, &upward);
        if (quick < 0) return -1;
        if (quick > 0) return insert_upward(f, upward, level);
    }
    tree_node n;
    if (load_node(f, path[depth].block, level == 0, &n) < 0) return -1;
    if (e_index < 0 || e_index > static_cast<int>(n.entries.size())) return fail(tree_err_slot);
    e.fresh = true;
    n.entries.insert(n.entries.begin() + e_index, std::move(e));
    int n_used = node_used_size(n);
    if (n_used <= f.block_size) return store_node(f, n);

    std::vector<node_entry> renewed;
    bool own_separator = false;
    if (depth > 0 &&
        shift(f, n, e_index, path, depth, level, &renewed, &own_separator, &n_used) < 0) {
        return -1;
    }
    // When e left n, n holds a part of what it held before and fits.
    std::vector<node_entry> pieces;
    if (n_used <= f.block_size) {
        if (store_node(f, n) < 0) return -1;
    } else if (split(f, n, e_index, level, &pieces) < 0) {
        return -1;
    }
    // In the order of the children's chain.
    if (own_separator) {
        node_entry sep;
        if (separator_for(f, n, level, &sep) < 0) return -1;
        upward.push_back(std::move(sep));
    }
    for (auto* list : {&pieces, &renewed}) {
        for (node_entry& sep : *list)
            upward.push_back(std::move(sep));
    }
    return insert_upward(f, upward, level);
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
    if (descend(f, bytes_of(e.key), e.key.size(), e.value, level, &d) < 0) {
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
    if (e.key.size() > store_format::max_key_length(f.block_size)) {
        return fail(tree_err_key_length);
    }
    bool fresh = f.root == 0;
    if (fresh && start_tree(f) < 0) return -1;
    descent d;
    if (descend(f, bytes_of(e.key), e.key.size(), e.value, 0, &d) < 0) {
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

}  // namespace tree_detail

}  // namespace store_detail

}  // namespace marlune
