#include "store/tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/format.h"
#include "tree_fixture.h"

namespace {

class Tree : public tree_test_base {};

const std::string k_physical("\0Physical Index\0", 16);

TEST_F(Tree, FreshFileIsTwoBlocksAsTheFormatLists) {
    std::string p = path();
    tree_cursor* c = tree_create(p, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(insert_text(c, k_physical, 0, false), 1);
    ASSERT_EQ(tree_close(c), 1);

    std::vector<uint8_t> f = read_file_bytes(p);
    ASSERT_EQ(f.size(), 2048u);
    const uint8_t* h = f.data();
    EXPECT_EQ(fmt::get_u16(h + 0), 1024);
    EXPECT_EQ(fmt::get_i32(h + 2), 1);   // root
    EXPECT_EQ(fmt::get_i32(h + 6), 1);   // last block
    EXPECT_EQ(fmt::get_i32(h + 10), 1);  // first leaf
    EXPECT_EQ(fmt::get_i32(h + 14), 1);  // last leaf
    EXPECT_EQ(fmt::get_i32(h + 18), 0);  // free block
    EXPECT_EQ(fmt::get_u16(h + 22), 1);  // height
    EXPECT_EQ(fmt::get_u16(h + 24), fmt::header_check(h));
    for (size_t i = 26; i < 1024; ++i)
        ASSERT_EQ(h[i], 0) << i;

    std::vector<uint8_t> expected(1024, 0);
    uint8_t* b = expected.data();
    fmt::put_i32(b + 0, -1);
    fmt::put_i16(b + 12, 1);
    fmt::put_u16(b + 14, 1008);
    fmt::put_u16(b + 16, 1008);
    fmt::put_u16(b + 18, 16);
    fmt::put_i32(b + 20, 0);
    std::copy(k_physical.begin(), k_physical.end(), b + 1008);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 1024, f.end()), expected);
}

TEST_F(Tree, InsertFindAndStepInOrder) {
    tree_cursor* c = tree_create(path(), 128);
    ASSERT_NE(c, nullptr);
    const char* keys[] = {"mango", "Apple", "kiwi", "banana", "cherry", "date", "fig", "grape"};
    int32_t v = 10;
    for (const char* k : keys)
        ASSERT_EQ(insert_text(c, k, v++), 1) << k;

    int32_t value = 0;
    EXPECT_EQ(tree_find(c, reinterpret_cast<const uint8_t*>("KIWI"), 4, &value), 2);
    EXPECT_EQ(value, 12);
    EXPECT_EQ(tree_find(c, reinterpret_cast<const uint8_t*>("e"), 1, &value), 3);
    EXPECT_EQ(current_key(c), "fig");
    EXPECT_EQ(tree_find(c, reinterpret_cast<const uint8_t*>("zz"), 2, &value), -3);
    EXPECT_EQ(tree_state(c), -3);

    std::vector<std::string> seen;
    while (tree_prev(c, &value) == 1)
        seen.push_back(current_key(c));
    std::vector<std::string> expect = {"mango", "kiwi",   "grape",  "fig",
                                       "date",  "cherry", "banana", "Apple"};
    EXPECT_EQ(seen, expect);
    EXPECT_EQ(tree_state(c), -2);
    EXPECT_EQ(tree_next(c, &value), 1);
    EXPECT_EQ(current_key(c), "Apple");
    EXPECT_EQ(tree_last(c, &value), 1);
    EXPECT_EQ(current_key(c), "mango");
    EXPECT_EQ(value, 10);
    EXPECT_EQ(tree_close(c), 1);
}

TEST_F(Tree, EqualEntriesAndSharedKeysWithoutDuplicates) {
    tree_cursor* c = tree_create(path(), 0);
    ASSERT_EQ(insert_text(c, "key", 5), 1);
    EXPECT_EQ(insert_text(c, "key", 5), -1);
    EXPECT_EQ(tree_error(), tree_err_exists);
    EXPECT_EQ(insert_text(c, "KEY", 6, false), -1);
    EXPECT_EQ(tree_error(), tree_err_duplicate_key);
    EXPECT_EQ(insert_text(c, "key", 4, true), 1);
    EXPECT_EQ(insert_text(c, "kez", 4, false), 1);
    tree_close(c);
}

TEST_F(Tree, KeyLimitIsBlockSizeLess28) {
    for (int b : {64, 128, 1024}) {
        tree_cursor* c = tree_create(path("." + std::to_string(b)), b);
        ASSERT_NE(c, nullptr);
        std::string longest(static_cast<size_t>(b - 28), 'x');
        EXPECT_EQ(insert_text(c, longest, 1), 1) << b;
        EXPECT_EQ(insert_text(c, longest + "x", 1), -1) << b;
        EXPECT_EQ(tree_error(), tree_err_key_length);
        for (int i = 0; i < 20; ++i) {
            std::string k = longest;
            k[0] = static_cast<char>('a' + i);
            ASSERT_EQ(insert_text(c, k, i), 1) << b << " " << i;
        }
        tree_close(c);
    }
}

TEST_F(Tree, EmptiedTreeReusesItsFreedBlock) {
    std::string p = path();
    tree_cursor* c = tree_create(p, 0);
    ASSERT_EQ(insert_text(c, "only", 1), 1);
    ASSERT_EQ(delete_text(c, "only", 1), 1);
    ASSERT_EQ(tree_flush(c), 1);
    std::vector<uint8_t> f = read_file_bytes(p);
    EXPECT_EQ(fmt::get_i32(f.data() + 2), 0);
    EXPECT_EQ(fmt::get_i32(f.data() + 10), 0);
    EXPECT_EQ(fmt::get_i32(f.data() + 14), 0);
    EXPECT_EQ(fmt::get_u16(f.data() + 22), 0);
    EXPECT_EQ(fmt::get_i32(f.data() + 18), 1);  // block 1 is free
    EXPECT_EQ(delete_text(c, "only", 1), -1);
    EXPECT_EQ(tree_error(), tree_err_empty);
    ASSERT_EQ(insert_text(c, "again", 2), 1);
    ASSERT_EQ(tree_flush(c), 1);
    f = read_file_bytes(p);
    EXPECT_EQ(f.size(), 2048u);
    EXPECT_EQ(fmt::get_i32(f.data() + 2), 1);
    EXPECT_EQ(fmt::get_i32(f.data() + 18), 0);
    tree_close(c);
}

TEST_F(Tree, ReplaceMovesAnEntryAndKeepsUniqueKeysUnique) {
    tree_cursor* c = tree_create(path(), 64);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(insert_text(c, "k" + std::to_string(100 + i), i), 1);
    const std::string pos = "k120";
    auto u = [](const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); };
    // The same key with another value: allowed without duplicates, since the
    // old entry goes.
    EXPECT_EQ(tree_replace(c, u(pos), 4, 20, u(pos), 4, 99, false), 1);
    std::string other = "k121";
    EXPECT_EQ(tree_replace(c, u(pos), 4, 99, u(other), 4, 7, false), -1);
    EXPECT_EQ(tree_error(), tree_err_duplicate_key);
    EXPECT_EQ(tree_replace(c, u(pos), 4, 99, u(other), 4, 7, true), 1);
    std::string z = "zzz";
    EXPECT_EQ(tree_replace(c, u(other), 4, 7, u(z), 3, 1, false), 1);
    int32_t value;
    EXPECT_EQ(tree_last(c, &value), 1);
    EXPECT_EQ(current_key(c), "zzz");
    EXPECT_EQ(tree_replace(c, u(other), 4, 7, u(z), 3, 2, true), -1);
    EXPECT_EQ(tree_error(), tree_err_not_found);
    tree_close(c);
}

TEST_F(Tree, CursorStaysOnItsEntryAcrossDeleteAndSplit) {
    tree_cursor* c = tree_create(path(), 128);
    tree_cursor* other = tree_open(paths_.back());
    ASSERT_NE(other, nullptr);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(insert_text(c, "e" + std::to_string(i), i), 1);
    int32_t value;
    ASSERT_EQ(tree_last(other, &value), 1);
    ASSERT_EQ(current_key(other), "e4");
    ASSERT_EQ(tree_mark(other), 1);
    ASSERT_EQ(delete_text(c, "e1", 1), 1);
    EXPECT_EQ(current_key(other), "e4");
    for (int i = 10; i < 60; ++i)
        ASSERT_EQ(insert_text(c, "d" + std::to_string(i), i), 1);
    EXPECT_EQ(current_key(other), "e4");
    EXPECT_EQ(tree_prev(other, &value), 1);
    EXPECT_EQ(current_key(other), "e3");
    EXPECT_EQ(tree_back(other), 1);
    EXPECT_EQ(current_key(other), "e4");
    // The entry under the cursor goes: the cursor goes past the end.
    ASSERT_EQ(delete_text(c, "e4", 4), 1);
    EXPECT_EQ(tree_state(other), -3);
    EXPECT_EQ(tree_back(c), -1);
    EXPECT_EQ(tree_error(), tree_err_no_mark);
    tree_close(other);
    tree_close(c);
}

}  // namespace
