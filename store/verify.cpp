/*
 * Walks an index file through the block cache and gathers its faults as lines of text. Both entry
 * points lead to check_registered, which runs one verifier over a cache registration. The
 * verifier's phases have a fixed order: the header supplies h_, the tree walk fills nodes_,
 * levels_ and link_of_, and the sibling and free-chain checks then compare those records with the
 * stored links. A header that fails its main tests ends the run, while a damaged node ends only
 * its own branch.
 */
#include "store/verify.h"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "store/cache.h"
#include "store/file_io.h"
#include "store/format.h"
#include "store/keycmp.h"
#include "store/node.h"
#include "store/tree.h"
#include "store/tree_internal.h"

namespace marlune {

using namespace store_detail;

namespace {

// Past this many faults the file is plainly wrecked; more lines help no one.
constexpr size_t k_max_faults = 200;

// One end of a range of entries; with set false that end is open. The key is an owned copy, since
// a bound outlives the cached block it was read from.
struct bound {
    bool set = false;
    std::string key;
    int32_t value = 0;
};

// A node still to be visited. Level counts up from the leaves, so in a tree of height 3 the root
// is at level 2 and its leaves at level 0.
struct walk_item {
    int32_t block;
    int level;
    bound low;   // every entry below is at least this
    bound high;  // and below this
};

// Serves for one run: the containers carry results from phase to phase and run does not clear
// them. The cache and the result are borrowed and must outlive the object.
class verifier {
  public:
    verifier(cache_file* cache, index_check* out) : cache_(cache), out_(out) {}

    void run(int64_t file_bytes);

  private:
    // Joins the parts with std::string::append, so callers turn numbers into text first. Dropping
    // lines past the cap cannot change the verdict, which only asks whether there are faults at
    // all.
    template <typename... Parts>
    void fault(int invariant, Parts&&... parts) {
        if (out_->faults.size() >= k_max_faults) return;
        std::string s = "invariant " + std::to_string(invariant) + ": ";
        (s.append(parts), ...);
        out_->faults.push_back(std::move(s));
    }
    static std::string at(int32_t block) { return "block " + std::to_string(block) + ": "; }
    static std::string at(int32_t block, int slot) {
        return "block " + std::to_string(block) + " slot " + std::to_string(slot) + ": ";
    }
    bool in_range(int32_t block) const { return block >= 1 && block <= h_.last_block; }

    bool check_header(int64_t file_bytes);
    void walk_tree();
    // Checks one node; pushes its children. False when it cannot be read.
    bool check_node(const walk_item& item, std::vector<walk_item>* stack);
    void check_layout(const node_view& v, int32_t block);
    void check_chains();
    void check_free_chain();

    cache_file* cache_;
    index_check* out_;
    store_format::index_header h_;
    std::unordered_set<int32_t> nodes_;
    std::vector<std::vector<int32_t>> levels_;  // nodes of each level, left to right
    struct links {
        int32_t prev, next;
    };
    std::vector<std::pair<int32_t, links>> link_of_;
};

void verifier::run(int64_t file_bytes) {
    if (!check_header(file_bytes)) return;
    walk_tree();
    check_chains();
    check_free_chain();
    out_->nodes = static_cast<int32_t>(nodes_.size());
}

// Returns false when the walk cannot start, for example when the header check fails or a link
// leads outside the file. A wrong file length or a nonzero tail is reported but does not by itself
// stop the run.
bool verifier::check_header(int64_t file_bytes) {
    h_.block_size = cache_block_size(cache_);
    out_->block_size = h_.block_size;
    if (h_.block_size < store_format::k_min_block_size) {
        fault(1, "block size ", std::to_string(h_.block_size), " is below ",
              std::to_string(store_format::k_min_block_size));
        return false;
    }
    uint8_t* data = cache_get_block(cache_, 0);
    if (!data) {
        fault(1, "the header block cannot be read");
        return false;
    }
    bool check_ok = store_format::header_check_matches(data);
    // Both read the file's first two bytes, so the block size stays the cache's.
    h_ = store_format::decode_index_header(data);
    bool tail_zero = true;
    for (int i = store_format::k_hdr_size; i < h_.block_size; ++i)
        tail_zero = tail_zero && data[i] == 0;
    cache_put_back(cache_, data);
    out_->height = h_.height;
    if (!check_ok) {
        fault(1, "header_check does not match the header words");
        return false;
    }
    if (!tail_zero) fault(1, "header bytes after offset 26 are not zero");
    if (h_.last_block < 0) {
        fault(1, "last_block ", std::to_string(h_.last_block), " is negative");
        return false;
    }
    // Blocks are numbered from 0, so last_block 9 with 512-byte blocks makes 10 * 512 = 5120
    // bytes. The product is taken in 64 bits, as it can pass the 32-bit range. A negative
    // file_bytes means the size is unknown and skips the comparison.
    int64_t expected = (static_cast<int64_t>(h_.last_block) + 1) * h_.block_size;
    if (file_bytes >= 0 && file_bytes != expected) {
        fault(1, "the file is ", std::to_string(file_bytes), " bytes long, last_block ",
              std::to_string(h_.last_block), " makes ", std::to_string(expected));
    }
    const std::pair<const char*, int32_t> links[] = {{"root_block", h_.root},
                                                     {"first_leaf", h_.first_leaf},
                                                     {"last_leaf", h_.last_leaf},
                                                     {"free_block", h_.free_block}};
    bool links_ok = true;
    for (const auto& [name, value] : links) {
        if (value != 0 && !in_range(value)) {
            fault(1, name, " ", std::to_string(value), " lies outside blocks 1..",
                  std::to_string(h_.last_block));
            links_ok = false;
        }
    }
    bool empty = h_.root == 0;
    if (empty && (h_.first_leaf != 0 || h_.last_leaf != 0 || h_.height != 0)) {
        fault(1, "an empty tree must have first_leaf, last_leaf and tree_height 0");
    }
    if (!empty && (h_.height == 0 || h_.first_leaf == 0 || h_.last_leaf == 0)) {
        fault(1, "a tree with a root needs tree_height, first_leaf and last_leaf");
        links_ok = false;
    }
    return links_ok;
}

void verifier::walk_tree() {
    if (h_.root == 0 || h_.height == 0) return;
    levels_.assign(static_cast<size_t>(h_.height), {});
    std::vector<walk_item> stack;
    stack.push_back({h_.root, h_.height - 1, {}, {}});
    while (!stack.empty() && out_->faults.size() < k_max_faults) {
        walk_item item = std::move(stack.back());
        stack.pop_back();
        // The result is not needed: a node that fails pushes no children, and its siblings on the
        // stack are still visited.
        check_node(item, &stack);
    }
}

int compare_to_bound(const key_ref& k, int32_t value, const bound& b) {
    return entry_compare(k.bytes, k.length, value, reinterpret_cast<const uint8_t*>(b.key.data()),
                         static_cast<int>(b.key.size()), b.value);
}

// Holds the block only inside this call: each way out after cache_get_block succeeds puts it back.
// Children are merely pushed, so the walk holds one block at a time however deep the tree is.
bool verifier::check_node(const walk_item& item, std::vector<walk_item>* stack) {
    int32_t block = item.block;
    if (!in_range(block)) {
        fault(5, "a child link leads to block ", std::to_string(block), ", outside the file");
        return false;
    }
    // Entered before the block is read, so a damaged node still counts as used and
    // check_free_chain does not report it as lost too. No block is expanded twice, which ends the
    // walk on a cycle.
    if (!nodes_.insert(block).second) {
        fault(5, at(block), "reached twice (a cycle or a shared child)");
        return false;
    }
    uint8_t* data = cache_get_block(cache_, block);
    if (!data) {
        fault(5, at(block), "cannot be read");
        return false;
    }
    node_view v;
    bool is_node = v.open(data, h_.block_size);
    if (!is_node) {
        fault(2, at(block), "is not a node (bad left_child, key_count or key_area)");
        cache_put_back(cache_, data);
        return false;
    }
    // This test keeps level within 0..height-1: an internal node at level 0 is turned away here,
    // so no child is pushed with level -1 to index levels_.
    if (v.leaf() != (item.level == 0)) {
        fault(5, at(block),
              v.leaf() ? "a leaf above the leaf level" : "an internal node at the leaf level");
        cache_put_back(cache_, data);
        return false;
    }
    levels_[static_cast<size_t>(item.level)].push_back(block);
    link_of_.push_back({block, {v.prev(), v.next()}});
    check_layout(v, block);

    int n = v.count();
    if (v.leaf() && n < 1) fault(8, at(block), "a stored leaf without entries");
    // Copies of the readable keys, in slot order, that become the children's bounds. k.bytes
    // points into the cached block, which is put back before any child is checked.
    std::vector<bound> separators;
    key_ref prev_key;
    int32_t prev_value = 0;
    bool have_prev = false;
    for (int i = 0; i < n; ++i) {
        key_ref k;
        if (!v.key(i, &k)) continue;  // reported by check_layout
        int32_t value = v.value(i);
        if (k.length > store_format::max_key_length(h_.block_size)) {
            fault(8, at(block, i), "key of ", std::to_string(k.length), " bytes is too long");
        }
        // The order is strict over key and value together, so entries may share a key but not
        // repeat the same pair.
        if (have_prev && entry_compare(prev_key.bytes, prev_key.length, prev_value, k.bytes,
                                       k.length, value) >= 0) {
            fault(4, at(block, i), "not greater than the entry before it");
        }
        if (item.low.set && compare_to_bound(k, value, item.low) < 0) {
            fault(7, at(block, i), "below the separator that bounds this subtree");
        }
        if (item.high.set && compare_to_bound(k, value, item.high) >= 0) {
            fault(7, at(block, i), "not below the separator that bounds this subtree");
        }
        if (v.leaf()) ++out_->entries;
        prev_key = k;
        prev_value = value;
        have_prev = true;
        bound b;
        b.set = true;
        b.key.assign(reinterpret_cast<const char*>(k.bytes), static_cast<size_t>(k.length));
        b.value = value;
        separators.push_back(std::move(b));
    }
    if (!v.leaf()) {
        // Children in reverse, so that each level is visited left to right.
        std::vector<walk_item> children;
        // left_child holds what lies below the first separator. With separators 10 and 20 under
        // bounds 5 and 30, it gets 5 to 10, slot 0's child 10 to 20 and slot 1's child 20 to 30,
        // each without its upper end.
        children.push_back({v.left_child(), item.level - 1, item.low,
                            separators.empty() ? item.high : separators.front()});
        for (int i = 0; i < n; ++i) {
            if (i >= static_cast<int>(separators.size())) break;
            bound high =
                i + 1 < static_cast<int>(separators.size()) ? separators[i + 1] : item.high;
            children.push_back({v.child(i), item.level - 1, separators[i], high});
        }
        // The stack pops the last pushed first: children A, B, C are pushed as C, B, A, and A's
        // whole subtree is done before B. check_chains relies on the order this gives levels_.
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            stack->push_back(*it);
    }
    cache_put_back(cache_, data);
    return true;
}

// Follows the key area slot by slot; expected is the offset where the next new key must start.
// With the area at 500 in a 512-byte block, a 4-byte key at 500 moves it to 504, an equal key in
// the next slot must point at 500 too and leaves it there, and an 8-byte key at 504 brings it to
// 512, the block end.
void verifier::check_layout(const node_view& v, int32_t block) {
    const uint8_t* d = v.data();
    for (int i = v.slots_end(); i < v.key_area(); ++i) {
        if (d[i] != 0) {
            fault(2, at(block), "byte ", std::to_string(i),
                  " between the slots and the key area is not zero");
            break;
        }
    }
    int expected = v.key_area();
    key_ref prev;
    bool have_prev = false;
    for (int i = 0; i < v.count(); ++i) {
        key_ref k;
        if (!v.key(i, &k)) {
            fault(2, at(block, i), "key offset ", std::to_string(v.key_offset(i)), " length ",
                  std::to_string(v.key_length(i)), " lies outside the key area");
            return;
        }
        bool equal = have_prev && key_compare(prev.bytes, prev.length, k.bytes, k.length) == 0;
        if (equal) {
            if (k.bytes != prev.bytes || k.length != prev.length) {
                fault(3, at(block, i), "key equal to the one before is stored twice");
                expected = static_cast<int>(k.bytes - d) + k.length;
            }
        } else {
            if (static_cast<int>(k.bytes - d) != expected) {
                fault(2, at(block, i), "key at ", std::to_string(k.bytes - d), ", expected at ",
                      std::to_string(expected), " (keys not contiguous in slot order)");
            }
            // Resumes from where the key really is, so one gap or overlap does not give a fault
            // for each slot after it.
            expected = static_cast<int>(k.bytes - d) + k.length;
        }
        prev = k;
        have_prev = true;
    }
    if (expected != v.block_size()) {
        fault(2, at(block), "the key area ends at ", std::to_string(expected),
              ", not at the block end");
    }
}

// Compares each node's stored links with its neighbours in the walk's order, where 0 marks either
// end. For a row 4, 9, 7 block 9 must have prev 4 and next 7, and block 7 must have next 0.
void verifier::check_chains() {
    std::unordered_map<int32_t, links> link;
    for (const auto& [block, l] : link_of_)
        link[block] = l;
    for (size_t level = 0; level < levels_.size(); ++level) {
        const auto& row = levels_[level];
        if (row.empty()) continue;
        std::string name = level == 0 ? "leaf" : "level " + std::to_string(level);
        for (size_t i = 0; i < row.size(); ++i) {
            int32_t want_prev = i > 0 ? row[i - 1] : 0;
            int32_t want_next = i + 1 < row.size() ? row[i + 1] : 0;
            const links& l = link[row[i]];
            if (l.prev != want_prev) {
                fault(6, at(row[i]), name, " chain: prev_node is ", std::to_string(l.prev),
                      ", expected ", std::to_string(want_prev));
            }
            if (l.next != want_next) {
                fault(6, at(row[i]), name, " chain: next_node is ", std::to_string(l.next),
                      ", expected ", std::to_string(want_next));
            }
        }
        if (level == 0) {
            if (h_.first_leaf != row.front()) {
                fault(6, "first_leaf is ", std::to_string(h_.first_leaf), ", the leftmost leaf is ",
                      std::to_string(row.front()));
            }
            if (h_.last_leaf != row.back()) {
                fault(6, "last_leaf is ", std::to_string(h_.last_leaf), ", the rightmost leaf is ",
                      std::to_string(row.back()));
            }
        }
    }
}

void verifier::check_free_chain() {
    std::unordered_set<int32_t> free;
    int32_t block = h_.free_block;
    while (block != 0) {
        if (!in_range(block)) {
            fault(9, "the free chain leads to block ", std::to_string(block), ", outside the file");
            break;
        }
        if (nodes_.count(block)) {
            fault(9, at(block), "on the free chain but a node of the tree");
            break;
        }
        // Each round adds a new block in range, so the loop ends after last_block rounds at most.
        if (!free.insert(block).second) {
            fault(9, at(block), "the free chain runs in a cycle");
            break;
        }
        uint8_t* data = cache_get_block(cache_, block);
        if (!data) {
            fault(9, at(block), "free block cannot be read");
            break;
        }
        int32_t marker = store_format::get_i32(data + store_format::k_free_marker);
        int32_t next = store_format::get_i32(data + store_format::k_free_next);
        cache_put_back(cache_, data);
        if (marker != 0) fault(9, at(block), "free block does not start with 0");
        block = next;
    }
    out_->free_blocks = static_cast<int32_t>(free.size());
    if (out_->faults.size() >= k_max_faults) return;
    // Blocks below a node that failed were not walked, so one bad link high in the tree can bring
    // a line for many blocks here.
    for (int32_t b = 1; b <= h_.last_block; ++b) {
        if (!nodes_.count(b) && !free.count(b)) {
            fault(9, at(b), "neither a node of the tree nor on the free chain");
            if (out_->faults.size() >= k_max_faults) break;
        }
    }
}

// Measures the file through a handle of its own; the -1 for a file that cannot be opened makes
// check_header skip the length test.
int64_t size_of(const std::string& path) {
    file_id fh = file_open(path, file_open_mode::read_only);
    if (fh < 0) return -1;
    int64_t size = file_size(fh);
    file_close(fh);
    return size;
}

int verdict(const index_check& out) {
    return out.faults.empty() ? 1 : 0;
}

// Gives 1 or 0 and not -1: even an unreadable header block is a fault here. A result of -1 comes
// only from the callers' steps before this.
int check_registered(cache_file* cache, const std::string& path, index_check* out) {
    verifier v(cache, out);
    v.run(size_of(path));
    return verdict(*out);
}

}  // namespace

// A path the tree layer already has open is checked through a cursor on it; any other file is
// registered for this call only and released at the end.
int verify_index_file(const std::string& path, index_check* out) {
    *out = index_check{};
    if (!tree_is_set_up()) {
        out->faults.push_back("the tree layer is not set up");
        return -1;
    }
    if (tree_cache_of_path(path)) {
        tree_cursor* c = tree_open(path);
        if (!c) {
            out->faults.push_back("the open tree file cannot be reached");
            return -1;
        }
        int r = verify_tree(c, out);
        tree_close(c);
        return r;
    }
    // The first two bytes are read directly, since the block size must be known to fit the cache
    // before the file is registered.
    file_id probe = file_open(path, file_open_mode::read_only);
    if (probe < 0) {
        out->faults.push_back("the file cannot be opened");
        return -1;
    }
    uint8_t two[2];
    bool have_two = file_read_at(probe, 0, two, 2) == 2;
    file_close(probe);
    if (!have_two) {
        out->faults.push_back("invariant 1: the block size cannot be read");
        return -1;
    }
    int b = store_format::get_u16(two);
    // A nonzero size below k_min_block_size passes here; check_header has its own test for it,
    // which gives a fault and the result 0, not -1.
    if (b == 0 || b > tree_cache_block_size()) {
        out->faults.push_back("invariant 1: block size " + std::to_string(b) +
                              " is 0 or exceeds the cache's " +
                              std::to_string(tree_cache_block_size()));
        return -1;
    }
    cache_file* cache = cache_register(path);
    if (!cache) {
        out->faults.push_back("the file cannot be registered with the block cache");
        return -1;
    }
    int r = check_registered(cache, path, out);
    cache_unregister(cache);
    return r;
}

int verify_tree(tree_cursor* cursor, index_check* out) {
    *out = index_check{};
    cache_file* cache = tree_cache_of(cursor);
    if (!cache) {
        out->faults.push_back("not an open tree cursor");
        return -1;
    }
    // Flushing comes first because size_of measures the file on disk, which must already hold the
    // blocks the header counts.
    if (tree_flush(cursor) != 1) {
        out->faults.push_back("the tree file cannot be flushed");
        return -1;
    }
    return check_registered(cache, tree_path_of(cursor), out);
}

}  // namespace marlune
