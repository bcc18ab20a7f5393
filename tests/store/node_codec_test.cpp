#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/tree_internal.h"
#include "tests/store/tree_fixture.h"

namespace marlune {

using namespace store_detail;

namespace {

struct text_entry {
    std::string key;
    int32_t value;
};

// In entry order: an empty key, runs of keys that compare equal ("ab" and
// "AB", "c" and "C"), and keys that differ.
const std::vector<text_entry> k_entries = {{"", 1},  {"ab", 2}, {"AB", 3}, {"abc", 4},
                                           {"c", 5}, {"C", 6},  {"d", 7}};
constexpr int k_block = 128;

std::vector<uint8_t> encoded_leaf(const std::vector<text_entry>& entries) {
    tree_node node;
    for (const auto& e : entries) {
        node.entries.push_back(
            tree_detail::make_entry(reinterpret_cast<const uint8_t*>(e.key.data()),
                                    static_cast<int>(e.key.size()), e.value));
    }
    std::vector<uint8_t> block(k_block, 0xEE);
    EXPECT_TRUE(encode_node(node, block.data(), k_block));
    return block;
}

// The entries with the keys a node holds for them: a key that compares equal
// to the one before it has that key's bytes (stored once for the run).
std::vector<text_entry> as_stored(std::vector<text_entry> entries) {
    for (size_t i = 1; i < entries.size(); ++i) {
        const std::string& a = entries[i - 1].key;
        const std::string& b = entries[i].key;
        if (key_equal(reinterpret_cast<const uint8_t*>(a.data()), static_cast<int>(a.size()),
                      reinterpret_cast<const uint8_t*>(b.data()), static_cast<int>(b.size()))) {
            entries[i].key = a;
        }
    }
    return entries;
}

bool canonical(const std::vector<uint8_t>& block) {
    node_view v;
    return v.open(block.data(), k_block) && encoded_canonically(v);
}

TEST(NodeCodec, EncodedBlocksAreCanonicalAndChangedOnesAreNot) {
    struct change_case {
        const char* what;
        int offset;  // byte changed, from the end of the block when negative
        uint8_t value;
    };
    const std::vector<uint8_t> sound = encoded_leaf(k_entries);
    ASSERT_TRUE(canonical(sound));
    int slots_end = store_format::k_node_header + 7 * store_format::k_leaf_slot;
    int key_area = store_format::get_u16(sound.data() + store_format::k_node_key_area);
    auto slot = [](int i, int field) {
        return store_format::k_node_header + i * store_format::k_leaf_slot + field;
    };
    const change_case cases[] = {
        {"a byte in the gap", slots_end, 1},
        {"the last gap byte", key_area - 1, 7},
        {"key area one byte early", store_format::k_node_key_area,
         static_cast<uint8_t>(key_area - 1)},
        {"an equal key stored at another offset", slot(2, store_format::k_slot_key_offset),
         static_cast<uint8_t>(
             sound[static_cast<size_t>(slot(3, store_format::k_slot_key_offset))])},
        {"a key one byte shorter", slot(3, store_format::k_slot_key_length), 2},
        {"a key outside the block", slot(6, store_format::k_slot_key_length), 9},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> block = sound;
        block[static_cast<size_t>(c.offset < 0 ? k_block + c.offset : c.offset)] = c.value;
        EXPECT_FALSE(canonical(block)) << c.what;
    }
}

class NodeCodecFile : public tree_test_base {};

// A deletion that the leaf survives is done on the block in place; the block
// must come out as encoding the remaining entries makes it, whichever slot
// goes: the empty key, either end of a run of equal keys, a lone key, the
// last slot.
TEST_F(NodeCodecFile, DeletionInALeafWritesTheEncodedBytes) {
    for (size_t gone = 0; gone < k_entries.size(); ++gone) {
        std::string p = path(numbered(".", static_cast<int>(gone)));
        tree_cursor* c = tree_create(p, k_block);
        ASSERT_NE(c, nullptr);
        for (const auto& e : k_entries)
            ASSERT_EQ(insert_text(c, e.key, e.value), 1);
        ASSERT_EQ(delete_text(c, k_entries[gone].key, k_entries[gone].value), 1) << gone;
        ASSERT_EQ(tree_close(c), 1);
        std::vector<text_entry> rest = as_stored(k_entries);
        rest.erase(rest.begin() + static_cast<long>(gone));
        std::vector<uint8_t> file = read_file_bytes(p);
        ASSERT_EQ(file.size(), 2u * k_block);
        std::vector<uint8_t> leaf(file.begin() + k_block, file.end());
        EXPECT_EQ(leaf, encoded_leaf(rest)) << "slot " << gone;
    }
}

}  // namespace

}  // namespace marlune
