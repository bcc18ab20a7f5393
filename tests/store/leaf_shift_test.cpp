// The shift of an overflowing leaf made on the blocks against the decoded way:
// the same random inserts and deletes go into two files, one with the shift
// on the blocks and one without, and the files must end byte for byte the same,
// with the cursors of both standing on the same entries after every step.
// The keys come from a few words in random letter case, many of them equal
// under the key comparison, so that runs of shared keys (spelt differently)
// are cut and joined at the leaf edges.
#include <random>

#include "store/tree_internal.h"
#include "tests/store/tree_fixture.h"

namespace marlune {

namespace {

struct shift_case {
    int block_size;
    unsigned seed;
};

class LeafShift : public tree_test_base, public ::testing::WithParamInterface<shift_case> {
  protected:
    LeafShift() {
        buffers_ = 64;
        buffer_size_ = 1024;
    }
    void TearDown() override {
        engine().leaf_shift.on_blocks = true;
        tree_test_base::TearDown();
    }
};

std::string random_key(std::mt19937& rng) {
    static const char* const words[] = {"vrag", "rev", "sten", "molen", "banke", "dyb"};
    std::string key = words[rng() % 6];
    key += static_cast<char>('a' + rng() % 3);
    for (char& c : key) {
        if (rng() % 3 == 0) c = static_cast<char>(c - 'a' + 'A');
    }
    return key;
}

// Runs the change on one of the two trees, its shifts made the given way.
template <typename Change>
int on_tree(bool on_blocks, Change change) {
    engine().leaf_shift.on_blocks = on_blocks;
    int result = change();
    engine().leaf_shift.on_blocks = true;
    return result;
}

TEST_P(LeafShift, GivesTheBytesAndPositionsOfTheDecodedWay) {
    const shift_case& p = GetParam();
    const std::string fast_path = path(".fast.IDX");
    const std::string slow_path = path(".slow.IDX");
    tree_cursor* fast = tree_create(fast_path, p.block_size);
    tree_cursor* slow = tree_create(slow_path, p.block_size);
    ASSERT_NE(fast, nullptr);
    ASSERT_NE(slow, nullptr);
    std::mt19937 rng(p.seed);
    std::vector<std::pair<std::string, int32_t>> inserted;
    const long made_before = engine().leaf_shift.made_on_blocks;
    for (int step = 0; step < 3000; ++step) {
        if (inserted.empty() || rng() % 5 != 0) {
            std::string key = random_key(rng);
            auto value = static_cast<int32_t>(rng() % 100000);
            int a = on_tree(true, [&] { return insert_text(fast, key, value); });
            int b = on_tree(false, [&] { return insert_text(slow, key, value); });
            ASSERT_EQ(a, b) << "step " << step;
            if (a == 1) inserted.emplace_back(key, value);
        } else {
            size_t at = rng() % inserted.size();
            const std::string key = inserted[at].first;
            const int32_t value = inserted[at].second;
            inserted.erase(inserted.begin() + static_cast<long>(at));
            ASSERT_EQ(on_tree(true, [&] { return delete_text(fast, key, value); }), 1);
            ASSERT_EQ(on_tree(false, [&] { return delete_text(slow, key, value); }), 1);
        }
        if (step % 7 == 0 && !inserted.empty()) {
            // Both cursors onto the same entry, to be carried by the changes.
            const auto& [key, value] = inserted[rng() % inserted.size()];
            int32_t fast_value = value, slow_value = value;
            auto bytes = reinterpret_cast<const uint8_t*>(key.data());
            tree_find_entry(fast, bytes, static_cast<int>(key.size()), &fast_value);
            tree_find_entry(slow, bytes, static_cast<int>(key.size()), &slow_value);
        }
        if (step % 25 == 0) {
            // Flushed, the two files hold their blocks: the first step that
            // makes them differ is near.
            ASSERT_EQ(tree_flush(fast), 1);
            ASSERT_EQ(tree_flush(slow), 1);
            ASSERT_EQ(read_file_bytes(fast_path), read_file_bytes(slow_path)) << "step " << step;
        }
        ASSERT_EQ(tree_value(fast), tree_value(slow)) << "step " << step;
        ASSERT_EQ(current_key(fast), current_key(slow)) << "step " << step;
    }
    EXPECT_GT(engine().leaf_shift.made_on_blocks, made_before);
    ASSERT_EQ(tree_close(fast), 1);
    ASSERT_EQ(tree_close(slow), 1);
    EXPECT_EQ(read_file_bytes(fast_path), read_file_bytes(slow_path));
}

INSTANTIATE_TEST_SUITE_P(Sizes, LeafShift,
                         ::testing::Values(shift_case{64, 1}, shift_case{64, 2}, shift_case{128, 3},
                                           shift_case{256, 4}, shift_case{1024, 5}));

}  // namespace

}  // namespace marlune
