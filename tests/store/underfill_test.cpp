// The underfill threshold decides, to the byte, whether a deletion merges two
// leaves: with B = 1024 it is 756, three quarters of the room after the
// 16-byte node header. Two leaves whose entries, under one header, would take
// 755 bytes merge; at 756 they stay apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/format.h"
#include "store/tree.h"
#include "store/verify.h"
#include "tree_fixture.h"

namespace marlune {

using namespace store_detail;

namespace {

constexpr int k_block = 1024;
constexpr int k_threshold = 756;  // (3 * 1024 - 48) / 4
constexpr int k_key_length = 12;  // keys of 12 bytes: 20 bytes a leaf entry
constexpr int k_entry_cost = 8 + k_key_length;

std::string padded_key(int i, int length) {
    std::string k = numbered("k", 10000 + i);
    k.resize(static_cast<size_t>(length), '.');
    return k;
}

// What the file says of the tree's two leaves, read through the format's layout.
struct two_leaves {
    std::vector<uint8_t> file;
    int32_t header(int offset) const { return store_format::get_i32(file.data() + offset); }
    int height() const {
        return store_format::get_u16(file.data() + store_format::k_hdr_tree_height);
    }
    const uint8_t* node(int32_t block) const {
        return file.data() + static_cast<size_t>(block) * k_block;
    }
    // 16 + 8 per slot + the key bytes stored (no two keys here are equal).
    int used(int32_t block) const {
        const uint8_t* d = node(block);
        return store_format::k_node_header +
               store_format::k_leaf_slot *
                   store_format::get_i16(d + store_format::k_node_key_count) +
               k_block - store_format::get_u16(d + store_format::k_node_key_area);
    }
    // The bytes the leaves' entries would take in one node.
    int merged_size() const {
        return used(header(store_format::k_hdr_first_leaf)) +
               used(header(store_format::k_hdr_last_leaf)) - store_format::k_node_header;
    }
};

class Underfill : public tree_test_base {
  protected:
    two_leaves read(tree_cursor* c) {
        EXPECT_EQ(tree_flush(c), 1);
        return two_leaves{read_file_bytes(file_)};
    }
    std::string file_;
};

struct threshold_case {
    int merged_after;  // merged size of the two leaves after the last deletion
    bool merge;
};

TEST_F(Underfill, TwoLeavesMergeBelowTheThresholdAndStayApartAtIt) {
    const threshold_case cases[] = {
        {k_threshold - 1, true},
        {k_threshold, false},
        {k_threshold + 1, false},
    };
    for (const threshold_case& tc : cases) {
        SCOPED_TRACE(tc.merged_after);
        file_ = path(numbered(".", tc.merged_after));
        tree_cursor* c = tree_create(file_, k_block);
        ASSERT_NE(c, nullptr);
        // Rising keys until the root leaf splits into two.
        int n = 0;
        while (read(c).height() < 2) {
            ASSERT_EQ(insert_text(c, padded_key(n, k_key_length), n), 1);
            ++n;
        }
        ASSERT_EQ(read(c).height(), 2);
        // Take entries off the end of the right leaf while the two leaves
        // stay at or above the threshold together: no merge yet.
        int last = n - 1;
        while (read(c).merged_size() - k_entry_cost >= k_threshold) {
            ASSERT_EQ(delete_text(c, padded_key(last, k_key_length), last), 1);
            --last;
        }
        ASSERT_EQ(read(c).height(), 2) << "merged before the threshold was reached";
        // One more entry whose length brings the sum to the case's size plus
        // the entries still to go (one or two, so that its key has a byte).
        int size = read(c).merged_size();
        int to_delete = 1;
        while (tc.merged_after + to_delete * k_entry_cost - size < store_format::k_leaf_slot + 1)
            ++to_delete;
        int filler = tc.merged_after + to_delete * k_entry_cost - size;
        // Its key sorts after every other, into the right leaf.
        const std::string last_key(static_cast<size_t>(filler - store_format::k_leaf_slot), 'z');
        ASSERT_EQ(insert_text(c, last_key, 0), 1);
        ASSERT_EQ(read(c).merged_size(), tc.merged_after + to_delete * k_entry_cost);
        for (int k = 0; k < to_delete; ++k) {
            ASSERT_EQ(read(c).height(), 2);
            ASSERT_EQ(delete_text(c, padded_key(last, k_key_length), last), 1);
            --last;
        }
        two_leaves after = read(c);
        if (tc.merge) {
            EXPECT_EQ(after.height(), 1);
            EXPECT_EQ(after.header(store_format::k_hdr_first_leaf),
                      after.header(store_format::k_hdr_last_leaf));
            EXPECT_EQ(after.used(after.header(store_format::k_hdr_root_block)), tc.merged_after);
        } else {
            EXPECT_EQ(after.height(), 2);
            EXPECT_EQ(after.merged_size(), tc.merged_after);
        }
        ASSERT_EQ(tree_close(c), 1);
        index_check check;
        EXPECT_EQ(verify_index_file(file_, &check), 1) << testing::PrintToString(check.faults);
    }
}

}  // namespace

}  // namespace marlune
