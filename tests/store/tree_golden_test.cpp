// The index file's bytes as the tree rules make them, for the cases where a
// rule leaves a choice that a writer could make otherwise: the split point,
// the separators after a shift left, the spelling kept for a run of keys that
// compare equal. Each case runs table operations and compares every block of
// the .IDX with nodes written out by hand from the rules (the workings are in
// the comments); the encoder below only lays those nodes out as the format
// says, keys packed at the end of the block in slot order, a run of adjacent
// equal keys stored once.
#include <functional>
#include <sstream>

#include "store/format.h"
#include "tests/store/store_fixture.h"

namespace {

struct want_slot {
    std::string key;
    int32_t value = 0;
    int32_t child = 0;  // internal nodes only
};

struct want_node {
    int32_t block = 0;
    int32_t left_child = -1;  // -1 for a leaf
    int32_t prev = 0;
    int32_t next = 0;
    std::vector<want_slot> slots;
};

struct want_header {
    int32_t root = 0;
    int32_t last_block = 0;
    int32_t first_leaf = 0;
    int32_t last_leaf = 0;
    int32_t free_block = 0;
    int height = 0;
};

void put16(std::vector<uint8_t>& b, size_t at, int v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

// Keys equal under the tree's comparison: A..Z fold to a..z.
bool fold_equal(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// The header's layout is not what these cases test: it is laid out through the
// format's own offsets and check.
std::vector<uint8_t> header_block(int block_size, const want_header& h) {
    using namespace store_format;
    std::vector<uint8_t> b(static_cast<size_t>(block_size), 0);
    put_u16(b.data() + k_hdr_block_size, static_cast<uint16_t>(block_size));
    put_i32(b.data() + k_hdr_root_block, h.root);
    put_i32(b.data() + k_hdr_last_block, h.last_block);
    put_i32(b.data() + k_hdr_first_leaf, h.first_leaf);
    put_i32(b.data() + k_hdr_last_leaf, h.last_leaf);
    put_i32(b.data() + k_hdr_free_block, h.free_block);
    put_u16(b.data() + k_hdr_tree_height, static_cast<uint16_t>(h.height));
    put_u16(b.data() + k_hdr_check, header_check(b.data()));
    return b;
}

std::vector<uint8_t> node_block(int block_size, const want_node& n) {
    std::vector<uint8_t> b(static_cast<size_t>(block_size), 0);
    bool leaf = n.left_child == -1;
    size_t slot_size = leaf ? 8 : 12;
    put32(b, 0, n.left_child);
    put32(b, 4, n.prev);
    put32(b, 8, n.next);
    put16(b, 12, static_cast<int>(n.slots.size()));
    size_t at = static_cast<size_t>(block_size);
    std::vector<size_t> offsets(n.slots.size());
    for (size_t i = n.slots.size(); i-- > 0;) {
        const std::string& key = n.slots[i].key;
        if (i + 1 < n.slots.size() && fold_equal(key, n.slots[i + 1].key)) {
            // One run stores its bytes once: the hand-written slots of a run
            // must spell it the same way.
            EXPECT_EQ(key, n.slots[i + 1].key) << "block " << n.block << " slot " << i;
            offsets[i] = offsets[i + 1];
        } else {
            at -= key.size();
            std::copy(key.begin(), key.end(), b.begin() + static_cast<long>(at));
            offsets[i] = at;
        }
    }
    put16(b, 14, static_cast<int>(at));
    for (size_t i = 0; i < n.slots.size(); ++i) {
        size_t s = 16 + i * slot_size;
        put16(b, s, static_cast<int>(offsets[i]));
        put16(b, s + 2, static_cast<int>(n.slots[i].key.size()));
        put32(b, s + 4, n.slots[i].value);
        if (!leaf) put32(b, s + 8, n.slots[i].child);
    }
    return b;
}

std::string hex(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
    std::ostringstream out;
    for (size_t i = 0; i < count; ++i) {
        if (i % 16 == 0) out << "\n  " << (from + i) % 64 << ":";
        static const char digits[] = "0123456789abcdef";
        out << ' ' << digits[bytes[from + i] >> 4] << digits[bytes[from + i] & 15];
    }
    return out.str();
}

// Keys of the entry kinds, as the store builds them.
std::string definition(const std::string& name, const std::vector<std::string>& fields) {
    std::string k(1, '\0');
    k += name + '\0';
    for (const std::string& f : fields)
        k += f + '\0';
    return k;
}
const std::string k_physical = definition("Physical Index", {});
std::string entry(int number, const std::string& value) {
    return std::string(1, static_cast<char>(number)) + value + '\0';
}

struct golden_case {
    const char* name;
    int block_size;
    std::function<void(store_handle*)> steps;  // on a table with the fields name, desc
    want_header header;
    std::vector<want_node> nodes;  // every block from 1 to last_block
};

void PrintTo(const golden_case& c, std::ostream* os) {
    *os << c.name;
}

class TreeGolden : public StoreTest, public testing::WithParamInterface<golden_case> {};

void add(store_handle* s, const std::string& name, const std::string& desc) {
    auto v = values({name.c_str(), desc.c_str()});
    ASSERT_EQ(rec_add(s, nullptr, v.data()), 1) << name;
}

void define_on_name(store_handle* s, const char* index) {
    const char* fields[] = {"name", nullptr};
    ASSERT_EQ(index_define(s, index, fields), 1);
}

TEST_P(TreeGolden, IndexFileHoldsTheBytesTheRulesGive) {
    const golden_case& c = GetParam();
    store_handle* s = create("T", {"name", "desc"}, c.block_size);
    ASSERT_NE(s, nullptr);
    c.steps(s);
    ASSERT_EQ(store_close(s), 1);
    EXPECT_TRUE(check("T").empty());

    std::vector<uint8_t> file = bytes(idx("T"));
    size_t b = static_cast<size_t>(c.block_size);
    ASSERT_EQ(file.size(), b * static_cast<size_t>(c.header.last_block + 1));
    std::vector<uint8_t> head = header_block(c.block_size, c.header);
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + static_cast<long>(b)), head)
        << "header" << hex(file, 0, 26) << "\nexpected" << hex(head, 0, 26);
    ASSERT_EQ(c.nodes.size(), static_cast<size_t>(c.header.last_block));
    for (const want_node& n : c.nodes) {
        size_t at = static_cast<size_t>(n.block) * b;
        std::vector<uint8_t> expected = node_block(c.block_size, n);
        std::vector<uint8_t> got(file.begin() + static_cast<long>(at),
                                 file.begin() + static_cast<long>(at + b));
        EXPECT_EQ(got, expected) << "block " << n.block << hex(got, 0, b) << "\nexpected"
                                 << hex(expected, 0, b);
    }
}

const std::string k_n_def = definition("n", {"name"});  // 8 bytes, index 1

INSTANTIATE_TEST_SUITE_P(
    Cases, TreeGolden,
    testing::Values(
        // Block size 64: slots and keys have 48 bytes; a leaf slot is 8.
        // Leaf 1 holds the definitions k (8 key bytes) and Physical Index
        // (16): L = 16 + 24 = 40. The entry of aabdcc (8 bytes, record 14)
        // goes last: R = 0 < L, so it goes right with right size 16. Moving
        // Physical Index over would give 16 | 40, a difference of 24, no
        // smaller than 40 - 16: the cut stays, [k, Physical] | [aabdcc], and
        // the root split adds root 3 over leaves 1 and 2.
        golden_case{"split_point_stops_on_a_tie",
                    64,
                    [](store_handle* s) {
                        const char* fields[] = {"name", nullptr};
                        ASSERT_EQ(index_define(s, "k", fields), 1);
                        add(s, "aabdcc", "eeee");
                    },
                    {3, 3, 1, 2, 0, 2},
                    {{1, -1, 0, 2, {{definition("k", {"name"}), 1}, {k_physical, 0}}},
                     {2, -1, 1, 0, {{entry(1, "aabdcc"), 14}}},
                     {3, 1, 0, 0, {{entry(1, "aabdcc"), 14, 2}}}}},
        // Records at 14, 55, 70, 95, 129 (data start 14). Keys: K1 = 01
        // abcdefghijklmnop 00 (18), K2 = 01 bb 00 (4), K3 = K4 = 01 e 00 (3),
        // K5 = 01 f*22 00 (24).
        // K1 splits leaf 1 (40 | 26; moving Physical Index would reach 50):
        // [n, Physical] | [K1], root 3 [1; K1 -> 2].
        // K2 fits leaf 2. K3 overflows it (65): no right neighbour, K1 does not
        // fit leaf 1; split: E goes right (0 < 38), moving K2 over gives 26 |
        // 23: [K1] | [K2, K3] in new leaf 4; root [1; K1 -> 2, K2 -> 4] (62).
        // K4 shares K3's bytes: leaf 4 [K2, K3, K4] (47).
        // K5 (cost 32) overflows leaf 4: shift left moves K2 to leaf 2 (54),
        // K3 does not fit there; leaf 4's separator K2 leaves the root. Split
        // [K3, K4] | [K5] into leaf 5. Separators in chain order: K3/70 -> 4
        // fits the root (61), then K5/129 -> 5 overflows it: the internal
        // split sends E right with K3 going up (left 30 | right 36), so root 3
        // keeps [1; K1 -> 2], new node 6 is [4; K5 -> 5], new root 7 [3; K3 -> 6].
        golden_case{"separators_after_a_shift_left_in_chain_order",
                    64,
                    [](store_handle* s) {
                        define_on_name(s, "n");
                        add(s, "abcdefghijklmnop", std::string(21, 'x'));
                        add(s, "bb", std::string(9, 'x'));
                        add(s, "e", std::string(20, 'x'));
                        add(s, "e", std::string(29, 'x'));
                        add(s, std::string(22, 'f'), std::string(19, 'x'));
                    },
                    {7, 7, 1, 5, 0, 3},
                    {{1, -1, 0, 2, {{k_n_def, 1}, {k_physical, 0}}},
                     {2, -1, 1, 4, {{entry(1, "abcdefghijklmnop"), 14}, {entry(1, "bb"), 55}}},
                     {3, 1, 0, 6, {{entry(1, "abcdefghijklmnop"), 14, 2}}},
                     {4, -1, 2, 5, {{entry(1, "e"), 70}, {entry(1, "e"), 95}}},
                     {5, -1, 4, 0, {{entry(1, std::string(22, 'f')), 129}}},
                     {6, 4, 3, 0, {{entry(1, std::string(22, 'f')), 129, 5}}},
                     {7, 3, 0, 0, {{entry(1, "e"), 70, 6}}}}},
        // Kc = 01 c 00 (record 14, 11 bytes) splits leaf 1: moving Physical
        // Index right gives 16 | 35, closer than 40 | 11: [n] | [Physical, Kc],
        // root 3 [1; Physical -> 2].
        // The update moves the record to 27 and frees 14 (size 11): FF 000B/14
        // fits leaf 2; FE 0000000E/11 overflows it, shift left moves Physical
        // Index to leaf 1 and the entry then fits: leaf 2 [Kc, FE, FF], root
        // [1; Kc -> 2]. Replacing Kc/14 by KAB = 01 AB 00/27 (another leaf):
        // Kc is deleted (40 bytes stay, above T = 36, the separator stays),
        // KAB overflows leaf 1 and, as no entry after it can move, goes to
        // the front of leaf 2; the separator becomes KAB/27.
        // ab '' takes 14 (4 bytes, the rest 20/5 stays free: both free
        // entries replaced in leaf 2). Its entry Kab = 01 ab 00/14 sorts
        // before KAB/27 and so descends to leaf 1, overflows it and goes to
        // the front of leaf 2, beside KAB, whose key it shares: its slot takes
        // the bytes stored, 01 41 42 00, and so does the root's separator.
        golden_case{"a_run_of_equal_keys_keeps_its_stored_bytes",
                    64,
                    [](store_handle* s) {
                        define_on_name(s, "n");
                        add(s, "c", "xxxxxxxx");
                        index_handle* physical = index_find(s, "Physical Index");
                        ASSERT_EQ(cur_goto(s, physical, 14), 1);
                        auto v = values({"AB", "yyyyyyyy"});
                        ASSERT_EQ(rec_update(s, physical, v.data()), 1);
                        add(s, "ab", "");
                    },
                    {3, 3, 1, 2, 0, 2},
                    {{1, -1, 0, 2, {{k_n_def, 1}, {k_physical, 0}}},
                     {2,
                      -1,
                      1,
                      0,
                      {{entry(1, "AB"), 14},
                       {entry(1, "AB"), 27},
                       {std::string("\xFE\0\0\0\x14", 5), 5},
                       {std::string("\xFF\0\x05", 3), 20}}},
                     {3, 1, 0, 0, {{entry(1, "AB"), 14, 2}}}}},
        // Block size 128: leaf 1 takes every entry. cc (record 14) and AB
        // (record 21) both have 5 bytes; rewriting record 14 as ab keeps it
        // in place, and its entry 01 cc 00/14 is replaced in the same leaf by
        // 01 ab 00/14, which comes first in a run with 01 AB 00/21: the run
        // keeps the bytes it has stored.
        golden_case{
            "a_replacement_joining_a_run_keeps_its_stored_bytes",
            128,
            [](store_handle* s) {
                define_on_name(s, "n");
                add(s, "cc", "x");
                add(s, "AB", "x");
                index_handle* physical = index_find(s, "Physical Index");
                ASSERT_EQ(cur_goto(s, physical, 14), 1);
                auto v = values({"ab", "x"});
                ASSERT_EQ(rec_update(s, physical, v.data()), 1);
            },
            {1, 1, 1, 1, 0, 1},
            {{1,
              -1,
              0,
              0,
              {{k_n_def, 1}, {k_physical, 0}, {entry(1, "AB"), 14}, {entry(1, "AB"), 21}}}}},
        // Records of 10 and 18 bytes in turn from 14: 14, 26, 46, 58, 78, 90,
        // 110, ... Freeing 78 (0x4E) records FF 000A/78 and FE 0000004E/10.
        // Freeing 110 (0x6E): its position entry FE 0000006E/10 would equal
        // that of 78 (0x4E folds to 0x6E), so neither of its entries is made;
        // the chunk keeps its length word -10, and check accepts it.
        golden_case{"a_free_chunk_whose_position_entry_is_taken_stays_unrecorded",
                    128,
                    [](store_handle* s) {
                        for (int i = 0; i < 6; ++i) {
                            add(s, "a", "1234567");
                            add(s, "b", "123456789012345");
                        }
                        index_handle* physical = index_find(s, "Physical Index");
                        for (int32_t position : {78, 110}) {
                            ASSERT_EQ(cur_goto(s, physical, position), 1);
                            ASSERT_EQ(rec_delete(s, physical), 1) << position;
                        }
                    },
                    {1, 1, 1, 1, 0, 1},
                    {{1,
                      -1,
                      0,
                      0,
                      {{k_physical, 0},
                       {std::string("\xFE\0\0\0\x4E", 5), 10},
                       {std::string("\xFF\0\x0A", 3), 78}}}}}),
    [](const testing::TestParamInfo<golden_case>& info) { return info.param.name; });

}  // namespace
