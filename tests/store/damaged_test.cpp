// Damaged and hostile index files: the verifier names each planted fault, and
// the tree refuses the file or fails the operations that meet the damage,
// without reading outside a block, looping or crashing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "store/format.h"
#include "store/tree.h"
#include "store/verify.h"
#include "tree_fixture.h"

namespace marlune {

using namespace store_detail;

namespace {

constexpr int k_b = 128;

struct image {
    std::vector<uint8_t> bytes;
    uint8_t* block(int32_t n) { return bytes.data() + static_cast<size_t>(n) * k_b; }
    int32_t header(int offset) { return store_format::get_i32(bytes.data() + offset); }
    void fix_check() {
        store_format::put_u16(bytes.data() + store_format::k_hdr_check,
                              store_format::header_check(bytes.data()));
    }
    int32_t root() { return header(store_format::k_hdr_root_block); }
    int32_t last_block() { return header(store_format::k_hdr_last_block); }
    // A leaf with room between its slots and its key area.
    int32_t leaf_with_gap() {
        for (int32_t b = header(store_format::k_hdr_first_leaf); b != 0;
             b = store_format::get_i32(block(b) + store_format::k_node_next)) {
            if (slots_end(b) < store_format::get_u16(block(b) + store_format::k_node_key_area))
                return b;
        }
        return 0;
    }
    // The end of a leaf's slot array; where slot i of a node begins; slot i of a
    // leaf and its key bytes.
    int slots_end(int32_t leaf) {
        return slot_at(store_format::get_i16(block(leaf) + store_format::k_node_key_count),
                       store_format::k_leaf_slot);
    }
    static int slot_at(int i, int slot_size) { return store_format::k_node_header + i * slot_size; }
    uint8_t* leaf_slot(int32_t leaf, int i) {
        return block(leaf) + slot_at(i, store_format::k_leaf_slot);
    }
    uint8_t* leaf_key(int32_t leaf, int i) {
        return block(leaf) +
               store_format::get_u16(leaf_slot(leaf, i) + store_format::k_slot_key_offset);
    }
};

struct damage_case {
    const char* name;
    std::function<void(image&)> plant;
    const char* fault;     // text one of the verifier's lines must hold
    int16_t open_refusal;  // tree_ok when the file opens
};

std::string key(int i) {
    char k[8];
    std::snprintf(k, sizeof k, "d%03d", i);
    return k;
}

class Damaged : public tree_test_base {
  protected:
    // A tree of three levels with free blocks on the chain.
    image build() {
        std::string p = path();
        tree_cursor* c = tree_create(p, k_b);
        EXPECT_NE(c, nullptr);
        for (int i = 0; i < 150; ++i)
            EXPECT_EQ(insert_text(c, key(i), i), 1);
        // Thin out the first half so that leaves merge and blocks go free.
        for (int i = 0; i < 150; ++i) {
            if (i % 3 == 0 || (i < 90 && i % 9 != 2)) {
                EXPECT_EQ(delete_text(c, key(i), i), 1);
            }
        }
        EXPECT_EQ(tree_close(c), 1);
        image im{read_file_bytes(p)};
        EXPECT_GE(store_format::get_u16(im.bytes.data() + store_format::k_hdr_tree_height), 3);
        EXPECT_NE(im.header(store_format::k_hdr_free_block), 0);
        return im;
    }

    // Every operation on the damaged file ends, with a result from the
    // tree's set; walks stop within the number of entries there can be.
    void exercise(const std::string& p) {
        tree_cursor* c = tree_open(p);
        if (!c) return;
        const int bound = 100000;
        int32_t value;
        int steps = 0;
        while (tree_next(c, &value) == 1 && steps < bound)
            ++steps;
        EXPECT_LT(steps, bound) << "forward walk does not end";
        steps = 0;
        tree_last(c, &value);
        while (tree_prev(c, &value) == 1 && steps < bound)
            ++steps;
        EXPECT_LT(steps, bound) << "backward walk does not end";
        for (int i = 0; i < 160; i += 7) {
            std::string k = key(i);
            int r = tree_find(c, reinterpret_cast<const uint8_t*>(k.data()), 4, &value);
            EXPECT_TRUE(r == -1 || r == 2 || r == 3 || r == -3) << r;
            if (r == 2 || r == 3) {
                uint8_t buf[16];
                EXPECT_LE(tree_key(c, buf, sizeof buf), 16);
            }
        }
        for (int i = 0; i < 60; ++i) {
            int r = insert_text(c, numbered("n", i), i);
            EXPECT_TRUE(r == 1 || r == -1);
        }
        for (int i = 1; i < 150; i += 2) {
            int r = delete_text(c, key(i), i);
            EXPECT_TRUE(r == 1 || r == -1);
        }
        tree_close(c);
    }
};

TEST_F(Damaged, VerifierNamesEachFaultAndTheTreeSurvivesIt) {
    const damage_case cases[] = {
        {"header check altered", [](image& im) { im.bytes[store_format::k_hdr_check + 1] ^= 0x40; },
         "invariant 1", tree_err_header_check},
        {"block size over the cache's",
         [](image& im) {
             store_format::put_u16(im.bytes.data(), 2048);
             im.fix_check();
         },
         "invariant 1", tree_err_block_size},
        {"truncated last block", [](image& im) { im.bytes.resize(im.bytes.size() - k_b / 2); },
         "invariant 1", tree_ok},
        {"child link to a free block",
         [](image& im) {
             store_format::put_i32(im.block(im.root()), im.header(store_format::k_hdr_free_block));
         },
         "is not a node", tree_ok},
        {"child link past the file",
         [](image& im) { store_format::put_i32(im.block(im.root()), im.last_block() + 5); },
         "invariant 5", tree_ok},
        {"child link back to the root",
         [](image& im) {
             uint8_t* slot0 =
                 im.block(im.root()) + image::slot_at(0, store_format::k_internal_slot);
             store_format::put_i32(slot0 + store_format::k_slot_child, im.root());
         },
         "invariant 5", tree_ok},
        {"leaf chain in a ring",
         [](image& im) {
             int32_t last = im.header(store_format::k_hdr_last_leaf);
             store_format::put_i32(im.block(last) + store_format::k_node_next,
                                   im.header(store_format::k_hdr_first_leaf));
         },
         "invariant 6", tree_ok},
        {"slot key outside the block",
         [](image& im) {
             uint8_t* slot0 = im.leaf_slot(im.header(store_format::k_hdr_first_leaf), 0);
             store_format::put_u16(slot0 + store_format::k_slot_key_offset, k_b - 1);
             store_format::put_u16(slot0 + store_format::k_slot_key_length, 10);
         },
         "outside the key area", tree_ok},
        {"key area over the slots",
         [](image& im) {
             store_format::put_u16(im.block(im.header(store_format::k_hdr_first_leaf)) +
                                       store_format::k_node_key_area,
                                   store_format::k_node_header);
         },
         "is not a node", tree_ok},
        {"key count beyond the block",
         [](image& im) {
             store_format::put_i16(im.block(im.header(store_format::k_hdr_first_leaf)) +
                                       store_format::k_node_key_count,
                                   0x7FFF);
         },
         "is not a node", tree_ok},
        {"free chain in a cycle",
         [](image& im) {
             int32_t head = im.header(store_format::k_hdr_free_block);
             store_format::put_i32(im.block(head) + store_format::k_free_next, head);
         },
         "invariant 9", tree_ok},
        {"block lost from the free chain",
         [](image& im) {
             store_format::put_i32(im.bytes.data() + store_format::k_hdr_free_block, 0);
             im.fix_check();
         },
         "neither a node", tree_ok},
        {"entries out of order",
         [](image& im) {
             int32_t first = im.header(store_format::k_hdr_first_leaf);
             im.leaf_key(first, 0)[1] = '9';  // first key d0.. becomes d9..
         },
         "invariant 4", tree_ok},
        {"separator above its subtree",
         [](image& im) {
             uint8_t* root = im.block(im.root());
             uint8_t* slot0 = root + image::slot_at(0, store_format::k_internal_slot);
             root[store_format::get_u16(slot0 + store_format::k_slot_key_offset)] =
                 'a';  // separator 0 drops below the left_child's entries (d...)
         },
         "invariant 7", tree_ok},
        {"gap byte not zero",
         [](image& im) {
             int32_t b = im.leaf_with_gap();
             ASSERT_NE(b, 0);
             im.block(b)[im.slots_end(b)] = 1;
         },
         "not zero", tree_ok},
        // Two adjacent entries whose keys differ, d001/1 and d002/2 say,
        // made equal in their bytes: the order still holds (equal keys, rising
        // values) and the key area is still packed, but the equal keys are
        // stored twice instead of once.
        {"equal keys stored twice",
         [](image& im) {
             int32_t first = im.header(store_format::k_hdr_first_leaf);
             ASSERT_GE(store_format::get_i16(im.block(first) + store_format::k_node_key_count), 2);
             ASSERT_EQ(
                 store_format::get_u16(im.leaf_slot(first, 0) + store_format::k_slot_key_length),
                 store_format::get_u16(im.leaf_slot(first, 1) + store_format::k_slot_key_length));
             std::copy_n(im.leaf_key(first, 0), 4, im.leaf_key(first, 1));
         },
         "invariant 3", tree_ok},
        {"leaf above the leaf level",
         [](image& im) {
             store_format::put_i32(im.block(im.root()), im.header(store_format::k_hdr_first_leaf));
         },
         "a leaf above the leaf level", tree_ok},
    };
    for (const auto& dc : cases) {
        SCOPED_TRACE(dc.name);
        image im = build();
        dc.plant(im);
        std::string p = path(numbered(".", static_cast<int>(&dc - cases)));
        write_file_bytes(p, im.bytes);

        index_check check;
        EXPECT_LT(verify_index_file(p, &check), 1);
        bool named = false;
        for (const auto& f : check.faults)
            named = named || f.find(dc.fault) != std::string::npos;
        EXPECT_TRUE(named) << (check.faults.empty() ? "no fault" : check.faults.front());

        tree_cursor* c = tree_open(p);
        if (dc.open_refusal != tree_ok) {
            EXPECT_EQ(c, nullptr);
            EXPECT_EQ(tree_error(), dc.open_refusal);
            continue;
        }
        ASSERT_NE(c, nullptr);
        tree_close(c);
        exercise(p);
    }
}

TEST_F(Damaged, FailedCheckLeavesTheFileAsItWas) {
    image im = build();
    store_format::put_i32(im.block(im.root()), im.last_block() + 5);
    std::string p = path(".bad");
    write_file_bytes(p, im.bytes);
    tree_cursor* c = tree_open(p);
    ASSERT_NE(c, nullptr);
    // The smallest keys lie under left_child, whose link is broken.
    EXPECT_EQ(insert_text(c, "", 1), -1);
    EXPECT_EQ(tree_error(), tree_err_not_node);
    EXPECT_EQ(delete_text(c, key(1), 1), -1);
    EXPECT_EQ(tree_error(), tree_err_not_node);
    int32_t value;
    EXPECT_EQ(tree_find(c, reinterpret_cast<const uint8_t*>("d001"), 4, &value), -1);
    ASSERT_EQ(tree_close(c), 1);
    EXPECT_EQ(read_file_bytes(p), im.bytes);
}

// A delete that leaves its leaf underfilled looks at the leaf's parent for a
// merge, and fails on a parent key outside the block even when neither the
// search nor the merge reads that key.
TEST_F(Damaged, UnderfilledLeafMeetsTheDamageOfItsParent) {
    std::string p = path();
    tree_cursor* c = tree_create(p, k_b);
    ASSERT_NE(c, nullptr);
    // Ascending inserts fill leaves of nine entries; the last holds five,
    // under a parent of seven units that is not the root.
    const int n = 100;
    for (int i = 0; i < n; ++i)
        ASSERT_EQ(insert_text(c, key(i), i), 1);
    ASSERT_EQ(tree_close(c), 1);
    image im{read_file_bytes(p)};
    ASSERT_EQ(store_format::get_u16(im.bytes.data() + store_format::k_hdr_tree_height), 3);
    const uint8_t* root = im.block(im.root());
    int root_slots = store_format::get_i16(root + store_format::k_node_key_count);
    int32_t parent = store_format::get_i32(root + store_format::k_node_header +
                                           (root_slots - 1) * store_format::k_internal_slot +
                                           store_format::k_slot_child);
    // The search for the last entry reads none of the first slot's key.
    ASSERT_GE(store_format::get_i16(im.block(parent) + store_format::k_node_key_count), 3);
    uint8_t* first_slot = im.block(parent) + store_format::k_node_header;
    store_format::put_u16(first_slot + store_format::k_slot_key_length, 2 * k_b);
    std::string bad = path(".bad");
    write_file_bytes(bad, im.bytes);
    c = tree_open(bad);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(delete_text(c, key(n - 1), n - 1), -1);
    EXPECT_EQ(tree_error(), tree_err_not_node);
    tree_close(c);
}

TEST_F(Damaged, SoundFilesHaveNoFaults) {
    image im = build();
    std::string p = path(".good");
    write_file_bytes(p, im.bytes);
    index_check check;
    EXPECT_EQ(verify_index_file(p, &check), 1)
        << (check.faults.empty() ? "" : check.faults.front());
    EXPECT_EQ(check.entries, 10 + 40);
    EXPECT_GT(check.free_blocks, 0);
    EXPECT_EQ(check.nodes + check.free_blocks, im.last_block());
}

}  // namespace

}  // namespace marlune
