// The index file's bytes as the tree rules make them, for the cases where a
// rule leaves a choice that a writer could make otherwise: the split point,
// the separators after a shift, the spelling kept for a run of keys that
// compare equal. Each case runs table operations (or one insertion into a
// tree laid out by hand) and compares every block of the .IDX with nodes
// written out by hand from the rules (the workings are in the comments); the
// encoder below only lays those nodes out as the format says, keys packed at
// the end of the block in slot order, a run of adjacent equal keys stored
// once.
#include <functional>
#include <sstream>

#include "store/format.h"
#include "store/tree.h"
#include "store/tree_internal.h"
#include "store/verify.h"
#include "tests/store/store_fixture.h"

namespace marlune {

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
    ASSERT_EQ(rec_add(s, nullptr, v.data()), store_outcome::done) << name;
}

void define_on_name(store_handle* s, const char* index) {
    const char* fields[] = {"name", nullptr};
    ASSERT_EQ(index_define(s, index, fields), store_outcome::done);
}

// The whole file as the header and nodes given lay it out, block by block.
void expect_file_holds(const std::vector<uint8_t>& file, int block_size, const want_header& header,
                       const std::vector<want_node>& nodes) {
    size_t b = static_cast<size_t>(block_size);
    ASSERT_EQ(file.size(), b * static_cast<size_t>(header.last_block + 1));
    std::vector<uint8_t> head = header_block(block_size, header);
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + static_cast<long>(b)), head)
        << "header" << hex(file, 0, 26) << "\nexpected" << hex(head, 0, 26);
    ASSERT_EQ(nodes.size(), static_cast<size_t>(header.last_block));
    for (const want_node& n : nodes) {
        size_t at = static_cast<size_t>(n.block) * b;
        std::vector<uint8_t> expected = node_block(block_size, n);
        std::vector<uint8_t> got(file.begin() + static_cast<long>(at),
                                 file.begin() + static_cast<long>(at + b));
        EXPECT_EQ(got, expected) << "block " << n.block << hex(got, 0, b) << "\nexpected"
                                 << hex(expected, 0, b);
    }
}

TEST_P(TreeGolden, IndexFileHoldsTheBytesTheRulesGive) {
    const golden_case& c = GetParam();
    store_handle* s = create("T", {"name", "desc"}, c.block_size);
    ASSERT_NE(s, nullptr);
    c.steps(s);
    ASSERT_EQ(store_close(s), store_outcome::done);
    EXPECT_TRUE(check("T").empty());
    expect_file_holds(bytes(idx("T")), c.block_size, c.header, c.nodes);
}

// One insertion into a tree laid out by hand: the file is written from the
// nodes given, the entry goes in through the tree layer, once with its leaf
// shifts made on the blocks and once decoded, and the file must hold the
// nodes expected either way.
struct insert_case {
    const char* name;
    int block_size;
    want_header before_header;
    std::vector<want_node> before;
    const char* key;  // the entry inserted (a text key)
    int32_t value;
    long shifts_on_blocks;  // leaf shifts the insertion makes on the blocks when it may
    want_header header;
    std::vector<want_node> nodes;
};

void PrintTo(const insert_case& c, std::ostream* os) {
    *os << c.name;
}

class TreeGoldenInsert : public StoreTest, public testing::WithParamInterface<insert_case> {
  protected:
    void TearDown() override {
        store_detail::engine().leaf_shift.on_blocks = true;
        StoreTest::TearDown();
    }
};

TEST_P(TreeGoldenInsert, IndexFileHoldsTheBytesTheRulesGive) {
    const insert_case& c = GetParam();
    const std::string path = idx("T");
    std::vector<uint8_t> start = header_block(c.block_size, c.before_header);
    for (const want_node& n : c.before) {
        std::vector<uint8_t> block = node_block(c.block_size, n);
        start.insert(start.end(), block.begin(), block.end());
    }
    ASSERT_EQ(store_init(0, 0), store_outcome::done);
    for (bool on_blocks : {true, false}) {
        SCOPED_TRACE(on_blocks ? "shifts on the blocks" : "shifts decoded");
        write_bytes(path, start);
        index_check before;
        ASSERT_EQ(verify_index_file(path, &before), 1)
            << (before.faults.empty() ? "" : before.faults[0]);

        store_detail::engine().leaf_shift.on_blocks = on_blocks;
        const long made_before = store_detail::engine().leaf_shift.made_on_blocks;
        store_detail::tree_cursor* cursor = store_detail::tree_open(path);
        ASSERT_NE(cursor, nullptr);
        const std::string key = c.key;
        ASSERT_EQ(store_detail::tree_insert(cursor, reinterpret_cast<const uint8_t*>(key.data()),
                                            static_cast<int>(key.size()), c.value, true),
                  1);
        EXPECT_EQ(store_detail::engine().leaf_shift.made_on_blocks - made_before,
                  on_blocks ? c.shifts_on_blocks : 0);
        ASSERT_EQ(store_detail::tree_close(cursor), 1);
        index_check after;
        EXPECT_EQ(verify_index_file(path, &after), 1)
            << (after.faults.empty() ? "" : after.faults[0]);
        expect_file_holds(bytes(path), c.block_size, c.header, c.nodes);
    }
}

const std::string k_a10(10, 'a'), k_m15(15, 'm'), k_o10(10, 'o'), k_r13(13, 'r'), k_w10(10, 'w');

INSTANTIATE_TEST_SUITE_P(Cases, TreeGoldenInsert,
                         testing::Values(
                             // Block size 64. Root 3 [1; m -> 2, r -> 4, w10 -> 5] is full (64).
                             // o10 (cost 18) overflows leaf 2 [m, m15, p] (57 + 18): shift right
                             // moves p to leaf 4 (46 + 9 = 55), o10 itself does not fit there
                             // (73); leaf 2 still overflows (66), so shift left moves m to leaf
                             // 1 (34 + 9 = 43) and o10 then fits leaf 2 [m15, o10] (57).
                             // Leaf 4's separator is renewed in its slot, p/4 (the root stays at
                             // 64); leaf 2's slot leaves the root (51) and its separator m15/3
                             // (cost 27) comes back: 78 overflows the root. E = m15 at b = 0
                             // stays left (R = 22 >= L = 0, 27 < 48), left 27 is not below
                             // right 22: root 3 keeps [1; m15 -> 2], p goes up, new node 6 is
                             // [4; w10 -> 5], new root 7 [3; p -> 6]. (Had p's slot left the
                             // root too and come back after m15, the root would have split
                             // off w10 and kept p.)
                             insert_case{"a_shift_right_and_left_renews_the_neighbours_separator",
                                         64,
                                         {3, 5, 1, 5, 0, 2},
                                         {{1, -1, 0, 2, {{k_a10, 1}}},
                                          {2, -1, 1, 4, {{"m", 2}, {k_m15, 3}, {"p", 4}}},
                                          {3, 1, 0, 0, {{"m", 2, 2}, {"r", 5, 4}, {k_w10, 7, 5}}},
                                          {4, -1, 2, 5, {{"r", 5}, {k_r13, 6}}},
                                          {5, -1, 4, 0, {{k_w10, 7}}}},
                                         "oooooooooo",
                                         8,
                                         1,
                                         {7, 7, 1, 5, 0, 3},
                                         {{1, -1, 0, 2, {{k_a10, 1}, {"m", 2}}},
                                          {2, -1, 1, 4, {{k_m15, 3}, {k_o10, 8}}},
                                          {3, 1, 0, 6, {{k_m15, 3, 2}}},
                                          {4, -1, 2, 5, {{"p", 4}, {"r", 5}, {k_r13, 6}}},
                                          {5, -1, 4, 0, {{k_w10, 7}}},
                                          {6, 4, 3, 0, {{k_w10, 7, 5}}},
                                          {7, 3, 0, 0, {{"p", 4, 6}}}}}),
                         [](const testing::TestParamInfo<insert_case>& info) {
                             return info.param.name;
                         });

const std::string k_n_def = definition("n", {"name"});  // 8 bytes, index 1

// Five names at block size 64 build a tree four levels high whose third level
// splits an internal node with one slot at b = 1: the node keeps its slot
// (01 ommonppp 00, record 39, child 2; key_area 64 - 10), and the new
// separator goes up, not the node's own.
TEST_F(StoreTest, AnInternalSplitAtTheSecondSlotKeepsTheFirstInADeepTree) {
    store_handle* s = create("T", {"name", "desc"}, 64);
    ASSERT_NE(s, nullptr);
    define_on_name(s, "L");
    add(s, "ooompopppmonoooo", "zzzzz");
    add(s, "ommonppp", "zzzz");
    add(s, "nopnpoommmoommnpmmppnppoppppmopp", "z");
    add(s, "mnpopmppmoopooonmpompmmnommooomm", "z");
    add(s, "onnnooomnnoppnpop", "zzzz");
    ASSERT_EQ(store_close(s), store_outcome::done);
    EXPECT_TRUE(check("T").empty());

    std::vector<uint8_t> file = bytes(idx("T"));
    ASSERT_GE(file.size(), 6u * 64);
    std::vector<uint8_t> block5(file.begin() + 5 * 64, file.begin() + 6 * 64);
    const std::string key = entry(1, "ommonppp");
    EXPECT_NE(word_at(block5, 0), -1) << "block 5 is a leaf";
    EXPECT_EQ(word_at(block5, 12), 1) << "key_count";
    EXPECT_EQ(word_at(block5, 14), 64 - static_cast<int>(key.size())) << "key_area";
    EXPECT_EQ(word_at(block5, 16), 64 - static_cast<int>(key.size())) << "key_offset";
    EXPECT_EQ(word_at(block5, 18), static_cast<int>(key.size())) << "key_length";
    auto i32_at = [&](size_t at) {
        return static_cast<int32_t>(static_cast<uint16_t>(word_at(block5, at)) |
                                    (static_cast<uint32_t>(word_at(block5, at + 2)) << 16));
    };
    EXPECT_EQ(i32_at(20), 39) << "value";
    EXPECT_EQ(i32_at(24), 2) << "child";
    EXPECT_EQ(std::string(block5.end() - static_cast<long>(key.size()), block5.end()), key);
}

INSTANTIATE_TEST_SUITE_P(
    Splits, TreeGolden,
    testing::Values(
        // The internal split when the new separator goes right. Records at
        // 14, 55, 68 (data start 14): K1 = 01 abcdefghijklmnop 00 (18 bytes),
        // K2 = 01 bbbbbbbb 00 (10), K3 = 01 e 00 (3).
        // K1 splits leaf 1 (40 | 26): [n, Physical] | [K1], root 3 [1; K1 ->
        // 2] (46). K2 fits leaf 2 (60). K3 overflows it (71): no right
        // neighbour, K1 does not fit leaf 1; split: E goes right (0 < 44),
        // moving K2 over gives 26 | 29: [K1] | [K2, K3] in new leaf 4.
        // K2/55 -> 4 costs 22 and overflows root 3 (68): b = 1, L = 30, R = 0,
        // so E goes right; the split point starts at j = b = 1, which the
        // guard j > 1 keeps: root 3 keeps [1; K1 -> 2], K2 goes up, new node
        // 5 is [4] with no slot, new root 6 [3; K2 -> 5].
        golden_case{"internal_split_at_the_second_slot_keeps_the_first",
                    64,
                    [](store_handle* s) {
                        define_on_name(s, "n");
                        add(s, "abcdefghijklmnop", std::string(21, 'x'));
                        add(s, "bbbbbbbb", "x");
                        add(s, "e", "x");
                    },
                    {6, 6, 1, 4, 0, 3},
                    {{1, -1, 0, 2, {{k_n_def, 1}, {k_physical, 0}}},
                     {2, -1, 1, 4, {{entry(1, "abcdefghijklmnop"), 14}}},
                     {3, 1, 0, 5, {{entry(1, "abcdefghijklmnop"), 14, 2}}},
                     {4, -1, 2, 0, {{entry(1, "bbbbbbbb"), 55}, {entry(1, "e"), 68}}},
                     {5, 4, 3, 0, {}},
                     {6, 3, 0, 0, {{entry(1, "bbbbbbbb"), 55, 5}}}}},
        // Records at 14, 41, 68, 95, 122: G = 01 g*22 00 (24 bytes) four
        // times, H = 01 hhhhhhhh 00 (10). G1 splits leaf 1 (40 | 32; moving
        // Physical Index over would reach 56): root 3 [1; G1 -> 2] (52). G2
        // and G3 share G1's bytes: leaf 2 [G1, G2, G3] (64). G4 overflows it:
        // split, E goes right (32 < 48), moving G3 over (it shares E's bytes)
        // gives 40 | 40: [G1, G2] | [G3, G4] in leaf 4; G3/68 -> 4 shares G1's
        // bytes: root 3 (64). H (cost 18) overflows leaf 4: shift left moves
        // G3 to leaf 2 (64), G4 does not fit there; leaf 4's separator leaves
        // the root. Split [G4] | [H] into leaf 5. Separators in chain order:
        // G4/95 -> 4 fits the root again (64), H/122 -> 5 overflows it: b = 2,
        // L = 48, R = 0, E goes right with right size 22. Moving G4 over would
        // give 36 | 58, a smaller difference than 48 | 22, but the right part
        // would reach B - 16 = 48: the split point stays at j = b, root 3
        // keeps both slots, H goes up, new node 6 is [5] with no slot, new
        // root 7 [3; H -> 6].
        golden_case{
            "internal_split_stops_where_the_right_part_would_reach_b_minus_16",
            64,
            [](store_handle* s) {
                define_on_name(s, "n");
                for (int i = 0; i < 4; ++i)
                    add(s, std::string(22, 'g'), "x");
                add(s, "hhhhhhhh", "x");
            },
            {7, 7, 1, 5, 0, 3},
            {{1, -1, 0, 2, {{k_n_def, 1}, {k_physical, 0}}},
             {2,
              -1,
              1,
              4,
              {{entry(1, std::string(22, 'g')), 14},
               {entry(1, std::string(22, 'g')), 41},
               {entry(1, std::string(22, 'g')), 68}}},
             {3,
              1,
              0,
              6,
              {{entry(1, std::string(22, 'g')), 14, 2}, {entry(1, std::string(22, 'g')), 95, 4}}},
             {4, -1, 2, 5, {{entry(1, std::string(22, 'g')), 95}}},
             {5, -1, 4, 0, {{entry(1, "hhhhhhhh"), 122}}},
             {6, 5, 3, 0, {}},
             {7, 3, 0, 0, {{entry(1, "hhhhhhhh"), 122, 6}}}}},
        // G = 01 g*22 00 (24 bytes), records at 14, 41, 68, 95. As above,
        // leaf 2 [G1, G2, G3] (64) overflows with G4: E goes right with right
        // size 32; moving G3 over costs it only its slot, as it shares E's
        // key: 40 | 40, and the cut moves: [G1, G2] | [G3, G4] in leaf 4,
        // root 3 [1; G1 -> 2, G3 -> 4].
        golden_case{
            "a_slot_moved_beside_an_equal_key_weighs_its_slot_alone",
            64,
            [](store_handle* s) {
                define_on_name(s, "n");
                for (int i = 0; i < 4; ++i)
                    add(s, std::string(22, 'g'), "x");
            },
            {3, 4, 1, 4, 0, 2},
            {{1, -1, 0, 2, {{k_n_def, 1}, {k_physical, 0}}},
             {2,
              -1,
              1,
              4,
              {{entry(1, std::string(22, 'g')), 14}, {entry(1, std::string(22, 'g')), 41}}},
             {3,
              1,
              0,
              0,
              {{entry(1, std::string(22, 'g')), 14, 2}, {entry(1, std::string(22, 'g')), 68, 4}}},
             {4,
              -1,
              2,
              0,
              {{entry(1, std::string(22, 'g')), 68}, {entry(1, std::string(22, 'g')), 95}}}}},
        // Records at 14 (X = 01 x*10 00, 12 bytes), 29 (01 bb 00), 36, 42, 48,
        // 54 (01 e 00), 60 (Z = 01 bz*11 00, 14), 77 (01 c 00), 83 (Z), 100,
        // 106, 112 (01 d 00).
        // X splits leaf 1 (40 | 20): root 3 [1; X -> 2]. bb overflows leaf 1
        // and goes to the front of leaf 2: root [1; bb -> 2]. e1 fits leaf 2
        // (59); e2 overflows it (67): E goes right (20 < 23) with right size
        // 31: [bb, e1] | [e2, X] in leaf 4, root [1; bb -> 2, e2 -> 4] (47).
        // e3, e4 fill leaf 4 (63). Z fits leaf 2 (61). c overflows it (72):
        // e1 does not fit leaf 4, bb not leaf 1; E goes right (11 < 34) with
        // right size 22, moving Z over would give 12 | 44, no closer: [bb, Z]
        // | [c, e1] in leaf 5, root [1; bb -> 2, c -> 5, e2 -> 4] (62). The
        // second Z fills leaf 2 (58). d1, d2 go to leaf 5 (57); d3 overflows
        // it: e1 does not fit leaf 4 (71), c not leaf 2 (69); E goes right
        // (11 < 30) with right size 22, moving d2 over (it shares d3's key)
        // gives 22 | 30, a tie: [c, d1, d2] | [d3, e1] in leaf 6.
        // d3/112 -> 6 overflows the root at b = 2: L = 31, R is empty (no
        // slot after b + 1), so the right size is d's slot alone, 15, not
        // the 30 of d and e's slot together that the new node would hold.
        // Moving c over gives 16 | 30, closer than 31 | 15, and the guard
        // stops at j = 1: root 3 keeps [1; bb -> 2], c goes up, new node 7 is
        // [5; d -> 6, e2 -> 4], new root 8 [3; c -> 7].
        golden_case{
            "internal_split_weighs_e_in_place_of_slot_b",
            64,
            [](store_handle* s) {
                define_on_name(s, "n");
                for (const char* name : {"xxxxxxxxxx", "bb", "e", "e", "e", "e", "bzzzzzzzzzzz",
                                         "c", "bzzzzzzzzzzz", "d", "d", "d"})
                    add(s, name, "x");
            },
            {8, 8, 1, 4, 0, 3},
            {{1, -1, 0, 2, {{k_n_def, 1}, {k_physical, 0}}},
             {2,
              -1,
              1,
              5,
              {{entry(1, "bb"), 29},
               {entry(1, "bzzzzzzzzzzz"), 60},
               {entry(1, "bzzzzzzzzzzz"), 83}}},
             {3, 1, 0, 7, {{entry(1, "bb"), 29, 2}}},
             {4,
              -1,
              6,
              0,
              {{entry(1, "e"), 42},
               {entry(1, "e"), 48},
               {entry(1, "e"), 54},
               {entry(1, "xxxxxxxxxx"), 14}}},
             {5, -1, 2, 6, {{entry(1, "c"), 77}, {entry(1, "d"), 100}, {entry(1, "d"), 106}}},
             {6, -1, 5, 4, {{entry(1, "d"), 112}, {entry(1, "e"), 36}}},
             {7, 5, 3, 0, {{entry(1, "d"), 112, 6}, {entry(1, "e"), 42, 4}}},
             {8, 3, 0, 0, {{entry(1, "c"), 77, 7}}}}},
        // The steps of separators_after_a_shift_left_in_chain_order (its
        // workings below) with K6 two bytes longer: the root split starts at
        // j = b with right size 30; moving K3 over gives 30 | 45, a difference
        // of 15 as before: the tie stops it. Root 3 keeps [1; K1 -> 2, K3 -> 4],
        // K6 goes up, new node 6 is [5] with no slot, new root 7 [3; K6 -> 6].
        golden_case{
            "internal_split_point_stops_on_a_tie",
            64,
            [](store_handle* s) {
                define_on_name(s, "n");
                add(s, "abcdefghijklmnop", std::string(21, 'x'));
                add(s, "bb", std::string(9, 'x'));
                add(s, "e", std::string(20, 'x'));
                add(s, "e", std::string(29, 'x'));
                add(s, "e", std::string(9, 'x'));
                add(s, std::string(16, 'f'), "x");
            },
            {7, 7, 1, 5, 0, 3},
            {{1, -1, 0, 2, {{k_n_def, 1}, {k_physical, 0}}},
             {2, -1, 1, 4, {{entry(1, "abcdefghijklmnop"), 14}, {entry(1, "bb"), 55}}},
             {3, 1, 0, 6, {{entry(1, "abcdefghijklmnop"), 14, 2}, {entry(1, "e"), 70, 4}}},
             {4, -1, 2, 5, {{entry(1, "e"), 70}, {entry(1, "e"), 95}, {entry(1, "e"), 129}}},
             {5, -1, 4, 0, {{entry(1, std::string(16, 'f')), 143}}},
             {6, 5, 3, 0, {}},
             {7, 3, 0, 0, {{entry(1, std::string(16, 'f')), 143, 6}}}}},
        // Records at 14, 33, 40, 47, 60: Y = 01 d*14 00 (16 bytes), A = 01 ca
        // 00 (4), P = 01 cb 00 (4), X = 01 c*8 00 (10), E = 01 cb*15 00 (18).
        // Y splits leaf 1 (40 | 24; moving Physical Index over would reach
        // 48): root 3 [1; Y -> 2]. A overflows leaf 1 and, coming last, goes
        // to the front of leaf 2 (52); its separator is renewed: root [1;
        // A -> 2] (32). P fits leaf 2 (64). X overflows it: no right
        // neighbour, A does not fit leaf 1; split: E stays left (24 >= 24,
        // 42 < 48), and moving Y over would bring the left part past 48:
        // [A, P, X] | [Y] in leaf 4; root [1; A -> 2, Y -> 4] (60).
        // E overflows leaf 2 (84): shift right moves X to leaf 4 (58), E
        // does not fit there; A does not fit leaf 1. Split [A, P] | [E]
        // into leaf 5 (E goes right, 26 >= 24: no move). Leaf 4 keeps its
        // slot, its separator renewed to X/47 (root 54); then E/60 -> 5
        // overflows the root at b = 1: root 3 keeps [1; A -> 2], E goes up,
        // new node 6 is [5; X -> 4], new root 7 [3; E -> 6]. (Had X's slot
        // left the root to come back after E's, the root would have held
        // [A, E] and split off X.)
        golden_case{"a_shift_right_then_a_split_renews_the_neighbours_separator",
                    64,
                    [](store_handle* s) {
                        define_on_name(s, "n");
                        for (const char* name :
                             {"dddddddddddddd", "ca", "cb", "cccccccc", "cbbbbbbbbbbbbbbb"})
                            add(s, name, "x");
                    },
                    {7, 7, 1, 4, 0, 3},
                    {{1, -1, 0, 2, {{k_n_def, 1}, {k_physical, 0}}},
                     {2, -1, 1, 5, {{entry(1, "ca"), 33}, {entry(1, "cb"), 40}}},
                     {3, 1, 0, 6, {{entry(1, "ca"), 33, 2}}},
                     {4, -1, 5, 0, {{entry(1, "cccccccc"), 47}, {entry(1, "dddddddddddddd"), 14}}},
                     {5, -1, 2, 4, {{entry(1, "cbbbbbbbbbbbbbbb"), 60}}},
                     {6, 5, 3, 0, {{entry(1, "cccccccc"), 47, 4}}},
                     {7, 3, 0, 0, {{entry(1, "cbbbbbbbbbbbbbbb"), 60, 6}}}}}),
    [](const testing::TestParamInfo<golden_case>& info) { return info.param.name; });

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
                        ASSERT_EQ(index_define(s, "k", fields), store_outcome::done);
                        add(s, "aabdcc", "eeee");
                    },
                    {3, 3, 1, 2, 0, 2},
                    {{1, -1, 0, 2, {{definition("k", {"name"}), 1}, {k_physical, 0}}},
                     {2, -1, 1, 0, {{entry(1, "aabdcc"), 14}}},
                     {3, 1, 0, 0, {{entry(1, "aabdcc"), 14, 2}}}}},
        // Records at 14, 55, 70, 95, 129, 143 (data start 14). Keys: K1 = 01
        // abcdefghijklmnop 00 (18), K2 = 01 bb 00 (4), K3 = K4 = K5 = 01 e 00
        // (3), K6 = 01 f*14 00 (16); 01 f*16 00 (18) in
        // internal_split_point_stops_on_a_tie (above).
        // K1 splits leaf 1 (40 | 26; moving Physical Index would reach 50):
        // [n, Physical] | [K1], root 3 [1; K1 -> 2].
        // K2 fits leaf 2. K3 overflows it (65): no right neighbour, K1 does
        // not fit leaf 1; split: E goes right (0 < 38), moving K2 over gives
        // 26 | 23: [K1] | [K2, K3] in new leaf 4; root [1; K1 -> 2, K2 -> 4]
        // (62). K4 and K5 share K3's bytes: leaf 4 [K2, K3, K4, K5] (55). K6
        // (cost 24 or 26) overflows leaf 4: shift left moves K2 to leaf 2
        // (54), K3 does not fit there; leaf 4's separator K2 leaves the root.
        // Split: E goes right (0 < 27) with right size 24 or 26; moving K5
        // over would give 19 | 35 or 37, no closer: [K3, K4, K5] | [K6] in
        // leaf 5. Separators in chain order: K3/70 -> 4 fits the root (61),
        // then K6/143 -> 5 overflows it: b = 2, L = 45, R = 0, E goes right
        // with right size 12 + 16 = 28. Moving K3 over gives 30 | 43, closer
        // than 45 | 28, and the guard then stops at j = 1: root 3 keeps
        // [1; K1 -> 2], K3 goes up, new node 6 is [4; K6 -> 5], new root 7
        // [3; K3 -> 6]. (Had K6's separator gone up before K3's, the root
        // would have split at K1 and kept K3.)
        golden_case{
            "separators_after_a_shift_left_in_chain_order",
            64,
            [](store_handle* s) {
                define_on_name(s, "n");
                add(s, "abcdefghijklmnop", std::string(21, 'x'));
                add(s, "bb", std::string(9, 'x'));
                add(s, "e", std::string(20, 'x'));
                add(s, "e", std::string(29, 'x'));
                add(s, "e", std::string(9, 'x'));
                add(s, std::string(14, 'f'), "x");
            },
            {7, 7, 1, 5, 0, 3},
            {{1, -1, 0, 2, {{k_n_def, 1}, {k_physical, 0}}},
             {2, -1, 1, 4, {{entry(1, "abcdefghijklmnop"), 14}, {entry(1, "bb"), 55}}},
             {3, 1, 0, 6, {{entry(1, "abcdefghijklmnop"), 14, 2}}},
             {4, -1, 2, 5, {{entry(1, "e"), 70}, {entry(1, "e"), 95}, {entry(1, "e"), 129}}},
             {5, -1, 4, 0, {{entry(1, std::string(14, 'f')), 143}}},
             {6, 4, 3, 0, {{entry(1, std::string(14, 'f')), 143, 5}}},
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
                        ASSERT_EQ(cur_goto(s, physical, 14), store_outcome::done);
                        auto v = values({"AB", "yyyyyyyy"});
                        ASSERT_EQ(rec_update(s, physical, v.data()), store_outcome::done);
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
                ASSERT_EQ(cur_goto(s, physical, 14), store_outcome::done);
                auto v = values({"ab", "x"});
                ASSERT_EQ(rec_update(s, physical, v.data()), store_outcome::done);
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
                            ASSERT_EQ(cur_goto(s, physical, position), store_outcome::done);
                            ASSERT_EQ(rec_delete(s, physical), store_outcome::done) << position;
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

}  // namespace marlune
