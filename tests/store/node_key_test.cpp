#include "store/node_key.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace marlune {

using namespace store_detail;

namespace {

std::string text_of(const node_key& k) {
    return std::string(reinterpret_cast<const char*>(k.data()), static_cast<size_t>(k.size()));
}

std::string pattern(int length, char seed) {
    std::string s;
    for (int i = 0; i < length; ++i)
        s.push_back(static_cast<char>(seed + i % 23));
    return s;
}

node_key key_of(const std::string& s) {
    node_key k;
    k.assign(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int>(s.size()));
    return k;
}

// Lengths around the inline limit and up to the longest key of a 1024-byte
// block; every pair is copied, moved and reassigned both ways, so a key that
// goes from the heap to inline room (or back) keeps exactly its bytes.
TEST(NodeKey, CopyMoveAndReassignKeepTheBytes) {
    const int lengths[] = {
        0, 1, node_key::k_inline - 1, node_key::k_inline, node_key::k_inline + 1, 996};
    for (int a : lengths) {
        for (int b : lengths) {
            std::string sa = pattern(a, 'a');
            std::string sb = pattern(b, 'A');
            node_key ka = key_of(sa);
            node_key kb = key_of(sb);

            node_key copy = ka;
            EXPECT_EQ(text_of(copy), sa) << a;
            copy = kb;
            EXPECT_EQ(text_of(copy), sb) << a << " " << b;
            EXPECT_EQ(text_of(kb), sb) << "a copy leaves its source";

            node_key moved = std::move(ka);
            EXPECT_EQ(text_of(moved), sa) << a;
            EXPECT_EQ(ka.size(), 0) << "a move empties its source";
            moved = std::move(kb);
            EXPECT_EQ(text_of(moved), sb) << a << " " << b;

            moved.assign(reinterpret_cast<const uint8_t*>(sa.data()), a);
            EXPECT_EQ(text_of(moved), sa) << b << " then " << a;
        }
    }
}

TEST(NodeKey, SelfAssignmentAndAssignFromOwnBytes) {
    for (int length : {5, node_key::k_inline + 7}) {
        std::string s = pattern(length, 'k');
        node_key k = key_of(s);
        node_key& same = k;
        k = same;
        EXPECT_EQ(text_of(k), s);
        // A shorter key taken from the key's own bytes (their tail).
        k.assign(k.data() + 2, length - 2);
        EXPECT_EQ(text_of(k), s.substr(2));
        // A short head of the key's own bytes, which may have lain on the heap.
        k.assign(k.data() + 1, 2);
        EXPECT_EQ(text_of(k), s.substr(3, 2));
    }
}

// Keys in a vector survive the moves of insertions at the front.
TEST(NodeKey, SurvivesVectorGrowth) {
    std::vector<node_key> keys;
    std::vector<std::string> want;
    for (int i = 0; i < 40; ++i) {
        std::string s = pattern(i * 3, static_cast<char>('a' + i % 20));
        keys.insert(keys.begin(), key_of(s));
        want.insert(want.begin(), s);
    }
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(text_of(keys[i]), want[i]) << i;
}

}  // namespace

}  // namespace marlune
