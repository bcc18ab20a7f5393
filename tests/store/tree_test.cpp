/*
 * Checks the tree through its public calls and, where layout matters, through the raw bytes of its
 * file. The tests share a pattern: create a small tree, change it, then compare return codes,
 * tree_error and cursor position with fixed expectations. Calls return 1 for success and -1 for an
 * error, while -2 and -3 put the cursor before the first entry or past the last; a find gives 2
 * for a match and 3 for the next entry. Tests that read the file flush or close first or verify
 * the tree, and fault hooks are removed before normal work resumes.
 */
#include "store/tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/format.h"
#include "store/verify.h"
#include "tree_fixture.h"

namespace marlune {

using namespace store_detail;

namespace {

// Adds nothing to the base; it gives the suite its own name.
class Tree : public tree_test_base {};

// The length is explicit because the key starts with a zero byte; built from the literal alone,
// the string would be empty.
const std::string k_physical("\0Physical Index\0", 16);

// A block size of 0 selects 1024. The file is then a header block and one leaf, which serves as
// root, first leaf and last leaf at once.
TEST_F(Tree, FreshFileIsTwoBlocksAsTheFormatLists) {
    std::string p = path();
    tree_cursor* c = tree_create(p, 0);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(insert_text(c, k_physical, 0, false), 1);
    ASSERT_EQ(tree_close(c), 1);

    std::vector<uint8_t> f = read_file_bytes(p);
    ASSERT_EQ(f.size(), 2048u);
    const uint8_t* h = f.data();
    EXPECT_EQ(store_format::get_u16(h + 0), 1024);
    EXPECT_EQ(store_format::get_i32(h + 2), 1);   // root
    EXPECT_EQ(store_format::get_i32(h + 6), 1);   // last block
    EXPECT_EQ(store_format::get_i32(h + 10), 1);  // first leaf
    EXPECT_EQ(store_format::get_i32(h + 14), 1);  // last leaf
    EXPECT_EQ(store_format::get_i32(h + 18), 0);  // free block
    EXPECT_EQ(store_format::get_u16(h + 22), 1);  // height
    // The check value sits right after the 24 bytes of fields and ends the used part of the
    // header; the rest must be zero.
    EXPECT_EQ(store_format::get_u16(h + 24), store_format::header_check(h));
    for (size_t i = 26; i < 1024; ++i)
        ASSERT_EQ(h[i], 0) << i;

    // The leaf is built by hand: a 16-byte head, then 8 bytes for the entry (key offset, key
    // length, value), with key bytes packed at the end of the block. A 16-byte key therefore
    // starts at 1024 - 16 = 1008, which is also the lowest key byte in use.
    std::vector<uint8_t> expected(1024, 0);
    uint8_t* b = expected.data();
    store_format::put_i32(b + 0, -1);
    store_format::put_i16(b + 12, 1);
    store_format::put_u16(b + 14, 1008);
    store_format::put_u16(b + 16, 1008);
    store_format::put_u16(b + 18, 16);
    store_format::put_i32(b + 20, 0);
    std::copy(k_physical.begin(), k_physical.end(), b + 1008);
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 1024, f.end()), expected);
}

TEST_F(Tree, InsertFindAndStepInOrder) {
    tree_cursor* c = tree_create(path(), 128);
    ASSERT_NE(c, nullptr);
    const char* keys[] = {"mango", "Apple", "kiwi", "banana", "cherry", "date", "fig", "grape"};
    // Values follow insertion order, not key order: mango gets 10, Apple 11 and kiwi 12, so a
    // value shows which entry was found.
    int32_t v = 10;
    for (const char* k : keys)
        ASSERT_EQ(insert_text(c, k, v++), 1) << k;

    int32_t value = 0;
    EXPECT_EQ(tree_find(c, reinterpret_cast<const uint8_t*>("KIWI"), 4, &value), 2);
    EXPECT_EQ(value, 12);
    // No key equals "e", so the cursor lands on the next one in order, fig.
    EXPECT_EQ(tree_find(c, reinterpret_cast<const uint8_t*>("e"), 1, &value), 3);
    EXPECT_EQ(current_key(c), "fig");
    EXPECT_EQ(tree_find(c, reinterpret_cast<const uint8_t*>("zz"), 2, &value), -3);
    EXPECT_EQ(tree_state(c), -3);

    std::vector<std::string> seen;
    // The failed find left the cursor past the end, so the first prev gives the last entry and the
    // loop sees all eight backwards.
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

// Two refusals with different errors: the same key and value is tree_err_exists, while an equal
// key with another value is tree_err_duplicate_key and passes once duplicates are allowed.
TEST_F(Tree, EqualEntriesAndSharedKeysWithoutDuplicates) {
    tree_cursor* c = tree_create(path(), 0);
    ASSERT_EQ(insert_text(c, "key", 5), 1);
    EXPECT_EQ(insert_text(c, "key", 5), -1);
    EXPECT_EQ(tree_error(), tree_err_exists);
    // Letter case does not make a key different, so KEY clashes with key.
    EXPECT_EQ(insert_text(c, "KEY", 6, false), -1);
    EXPECT_EQ(tree_error(), tree_err_duplicate_key);
    EXPECT_EQ(insert_text(c, "key", 4, true), 1);
    EXPECT_EQ(insert_text(c, "kez", 4, false), 1);
    tree_close(c);
}

// The longest key is 36, 100 or 996 bytes for the three sizes. One such entry takes 16 + 8 + (b -
// 28) = b - 4 bytes of a leaf, so it fits, but two never do.
TEST_F(Tree, KeyLimitIsBlockSizeLess28) {
    for (int b : {64, 128, 1024}) {
        tree_cursor* c = tree_create(path(numbered(".", b)), b);
        ASSERT_NE(c, nullptr);
        std::string longest(static_cast<size_t>(b - 28), 'x');
        EXPECT_EQ(insert_text(c, longest, 1), 1) << b;
        EXPECT_EQ(insert_text(c, longest + "x", 1), -1) << b;
        EXPECT_EQ(tree_error(), tree_err_key_length);
        // Twenty more keys of full length force a leaf for each entry. Their first letters run
        // from a to t, so none equals the key of x's already stored.
        for (int i = 0; i < 20; ++i) {
            std::string k = longest;
            k[0] = static_cast<char>('a' + i);
            ASSERT_EQ(insert_text(c, k, i), 1) << b << " " << i;
        }
        tree_close(c);
    }
}

// Deleting the last entry takes the tree down to no root, no leaves and height 0, with block 1 on
// the free list. The next insert must take that block back, so the file stays at two blocks.
TEST_F(Tree, EmptiedTreeReusesItsFreedBlock) {
    std::string p = path();
    tree_cursor* c = tree_create(p, 0);
    ASSERT_EQ(insert_text(c, "only", 1), 1);
    ASSERT_EQ(delete_text(c, "only", 1), 1);
    // Flushed first, because the next line reads the file and not the engine's buffers.
    ASSERT_EQ(tree_flush(c), 1);
    std::vector<uint8_t> f = read_file_bytes(p);
    EXPECT_EQ(store_format::get_i32(f.data() + 2), 0);
    EXPECT_EQ(store_format::get_i32(f.data() + 10), 0);
    EXPECT_EQ(store_format::get_i32(f.data() + 14), 0);
    EXPECT_EQ(store_format::get_u16(f.data() + 22), 0);
    EXPECT_EQ(store_format::get_i32(f.data() + 18), 1);  // block 1 is free
    // An empty tree reports its own error here, not tree_err_not_found.
    EXPECT_EQ(delete_text(c, "only", 1), -1);
    EXPECT_EQ(tree_error(), tree_err_empty);
    ASSERT_EQ(insert_text(c, "again", 2), 1);
    ASSERT_EQ(tree_flush(c), 1);
    f = read_file_bytes(p);
    EXPECT_EQ(f.size(), 2048u);
    EXPECT_EQ(store_format::get_i32(f.data() + 2), 1);
    EXPECT_EQ(store_format::get_i32(f.data() + 18), 0);
    tree_close(c);
}

// Follows one entry through a chain of replaces: (k120,20) to (k120,99), to (k121,7), to (zzz,1).
// Each step names the entry as the step before left it, so the steps cannot be reordered.
TEST_F(Tree, ReplaceMovesAnEntryAndKeepsUniqueKeysUnique) {
    tree_cursor* c = tree_create(path(), 64);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(insert_text(c, numbered("k", 100 + i), i), 1);
    const std::string pos = "k120";
    auto u = [](const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); };
    // The same key with another value: allowed without duplicates, since the
    // old entry goes.
    EXPECT_EQ(tree_replace(c, u(pos), 4, 20, u(pos), 4, 99, false), 1);
    std::string other = "k121";
    // k121 is already stored with value 21, and that is not the entry being replaced, so the clash
    // stands.
    EXPECT_EQ(tree_replace(c, u(pos), 4, 99, u(other), 4, 7, false), -1);
    EXPECT_EQ(tree_error(), tree_err_duplicate_key);
    EXPECT_EQ(tree_replace(c, u(pos), 4, 99, u(other), 4, 7, true), 1);
    std::string z = "zzz";
    EXPECT_EQ(tree_replace(c, u(other), 4, 7, u(z), 3, 1, false), 1);
    int32_t value;
    EXPECT_EQ(tree_last(c, &value), 1);
    EXPECT_EQ(current_key(c), "zzz");
    // (k121,7) has moved away, so there is nothing to replace, although (k121,21) is still there.
    EXPECT_EQ(tree_replace(c, u(other), 4, 7, u(z), 3, 2, true), -1);
    EXPECT_EQ(tree_error(), tree_err_not_found);
    tree_close(c);
}

// A cursor answers value and key questions about its entry from what its
// step read; when another cursor deletes that entry, the one after it takes
// the same slot, and the questions see it at once.
TEST_F(Tree, ACursorSeesTheEntryThatTakesItsSlot) {
    tree_cursor* c = tree_create(path(), 128);
    // Opens the file just created, as path() records each name it hands out.
    tree_cursor* other = tree_open(paths_.back());
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(insert_text(c, "a0", 0), 1);
    ASSERT_EQ(insert_text(c, "k1", 1), 1);
    ASSERT_EQ(insert_text(c, "m2", 2), 1);
    int32_t value;
    ASSERT_EQ(tree_find(other, reinterpret_cast<const uint8_t*>("k1"), 2, &value), 2);
    ASSERT_EQ(tree_value(other), 1);
    uint8_t first = 0;
    // The buffer size limits the copy: one byte of a two-byte key is returned, and the result is
    // the count copied.
    ASSERT_EQ(tree_key(other, &first, 1), 1);
    EXPECT_EQ(first, 'k');
    ASSERT_EQ(delete_text(c, "k1", 1), 1);
    // No step was made on this cursor; the answer changes from 1 to 2 because of the delete
    // through c.
    EXPECT_EQ(tree_value(other), 2);
    EXPECT_EQ(tree_key(other, &first, 1), 1);
    EXPECT_EQ(first, 'm');
    // The length is that of the new entry's whole key, not of the byte copied before.
    EXPECT_EQ(tree_key_length(other), 2);
    EXPECT_EQ(current_key(other), "m2");
    tree_close(other);
    tree_close(c);
}

// A cursor is tied to its entry and not to a slot number. Removing e1 shifts e4 down within its
// leaf, and the inserts that follow push it into other blocks, yet the cursor and its mark must
// stay on e4.
TEST_F(Tree, CursorStaysOnItsEntryAcrossDeleteAndSplit) {
    tree_cursor* c = tree_create(path(), 128);
    tree_cursor* other = tree_open(paths_.back());
    ASSERT_NE(other, nullptr);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(insert_text(c, numbered("e", i), i), 1);
    int32_t value;
    ASSERT_EQ(tree_last(other, &value), 1);
    ASSERT_EQ(current_key(other), "e4");
    ASSERT_EQ(tree_mark(other), 1);
    ASSERT_EQ(delete_text(c, "e1", 1), 1);
    EXPECT_EQ(current_key(other), "e4");
    // Fifty keys that sort before every e key. A 128-byte leaf holds (128 - 16) / (8 + 3) = 10 of
    // them, so several splits happen ahead of the cursor's entry.
    for (int i = 10; i < 60; ++i)
        ASSERT_EQ(insert_text(c, numbered("d", i), i), 1);
    EXPECT_EQ(current_key(other), "e4");
    EXPECT_EQ(tree_prev(other, &value), 1);
    EXPECT_EQ(current_key(other), "e3");
    EXPECT_EQ(tree_back(other), 1);
    EXPECT_EQ(current_key(other), "e4");
    // The entry under the cursor goes: the cursor goes past the end.
    ASSERT_EQ(delete_text(c, "e4", 4), 1);
    EXPECT_EQ(tree_state(other), -3);
    // Marks belong to one cursor: other set one, c did not.
    EXPECT_EQ(tree_back(c), -1);
    EXPECT_EQ(tree_error(), tree_err_no_mark);
    tree_close(other);
    tree_close(c);
}

}  // namespace

namespace {

// Block n of a file on disk.
std::vector<uint8_t> block_of(const std::string& path, int b, int n) {
    std::vector<uint8_t> f = read_file_bytes(path);
    return std::vector<uint8_t>(f.begin() + static_cast<long>(n) * b,
                                f.begin() + static_cast<long>(n + 1) * b);
}

// A full right leaf should pass entries to its left neighbour while there is room, and split only
// after that. The node count shows the moment: 3 is a root over two leaves, and more means a
// split.
TEST_F(Tree, AscendingInsertsFillTheLeftLeafBeforeTheRightSplits) {
    const int b = 128;
    std::string p = path();
    tree_cursor* c = tree_create(p, b);
    int i = 0;
    auto key = [](int n) { return numbered("k", 1000 + n); };  // 5 bytes, ascending
    index_check check;
    // Grow to a root over two leaves.
    while (true) {
        ASSERT_EQ(insert_text(c, key(i), i), 1);
        ++i;
        ASSERT_EQ(verify_tree(c, &check), 1);
        if (check.nodes == 3) break;
    }
    int splits_seen = 0;
    // The limit of 200 only keeps a tree that never splits from looping on; the count checked
    // after the loop then fails.
    for (; i < 200 && splits_seen == 0; ++i) {
        ASSERT_EQ(insert_text(c, key(i), i), 1);
        ASSERT_EQ(verify_tree(c, &check), 1) << check.faults.front();
        if (check.nodes == 3) continue;
        // The right leaf split only now: the left one was full.
        ++splits_seen;
        std::vector<uint8_t> header = block_of(p, b, 0);
        // Header offset 10 names the first leaf, which is the left one.
        std::vector<uint8_t> left = block_of(p, b, store_format::get_i32(header.data() + 10));
        int count = store_format::get_i16(left.data() + 12);
        // Each entry costs 8 bytes plus its 5-byte key. Eight entries use 16 + 8 * 13 = 120 bytes
        // and a ninth would need 133, over 128; with seven, 107 + 13 = 120 would still fit and the
        // test would fail.
        int used = 16 + count * (8 + 5);
        EXPECT_GT(used + 8 + 5, b) << "left leaf of " << count << " entries had room";
    }
    EXPECT_EQ(splits_seen, 1);
    tree_close(c);
}

TEST_F(Tree, EqualKeysInOneLeafStoreTheirBytesOnce) {
    std::string p = path();
    tree_cursor* c = tree_create(p, 1024);
    std::string key(30, 'q');
    for (int v = 0; v < 20; ++v) {
        std::string k = key;
        if (v % 2) k[3] = 'Q';  // equal under the comparison: shares the bytes too
        // Values go in from 19 down to 0, so each new entry sorts ahead of those already sharing
        // the key.
        ASSERT_EQ(insert_text(c, k, 19 - v), 1);
    }
    ASSERT_EQ(tree_flush(c), 1);
    std::vector<uint8_t> leaf = block_of(p, 1024, 1);
    EXPECT_EQ(store_format::get_i16(leaf.data() + 12), 20);
    // The key area starts 30 bytes from the end, room for a single copy. Twenty separate copies
    // would have taken 600 bytes.
    EXPECT_EQ(store_format::get_u16(leaf.data() + 14), 1024 - 30);
    index_check check;
    EXPECT_EQ(verify_tree(c, &check), 1);
    int32_t value;
    ASSERT_EQ(tree_find(c, reinterpret_cast<const uint8_t*>(key.data()), 30, &value), 2);
    // Of twenty equal keys, the find lands on the first in order, the one with value 0, although
    // it was inserted last.
    EXPECT_EQ(value, 0);
    tree_close(c);
}

// The ends hold: stepping off either one repeats its code however often it is tried, and one step
// back the other way returns to the entry at that end.
TEST_F(Tree, PrevFromTheFirstEntryAndNextBack) {
    tree_cursor* c = tree_create(path(), 64);
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(insert_text(c, numbered("p", i + 10), i), 1);
    int32_t value = -1;
    ASSERT_EQ(tree_next(c, &value), 1);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(tree_prev(c, &value), -2);
    EXPECT_EQ(tree_prev(c, &value), -2);
    // With no entry under the cursor, tree_value answers with the state code, so a negative result
    // can be a position and not a stored value.
    EXPECT_EQ(tree_value(c), -2);
    EXPECT_EQ(tree_next(c, &value), 1);
    EXPECT_EQ(value, 0);
    ASSERT_EQ(tree_last(c, &value), 1);
    EXPECT_EQ(tree_next(c, &value), -3);
    EXPECT_EQ(tree_next(c, &value), -3);
    EXPECT_EQ(tree_prev(c, &value), 1);  // from past the end: the last entry
    EXPECT_EQ(value, 29);
    tree_close(c);
}

TEST_F(Tree, OperationsRefuseForeignCursorsAndTheEngineTwice) {
    tree_cursor* c = tree_create(path(), 0);
    ASSERT_NE(c, nullptr);
    // The fixture has already set the engine up, so a second init is refused.
    EXPECT_EQ(tree_init(0, 0), -1);
    EXPECT_EQ(tree_error(), tree_err_set_up);
    // An address that is no cursor must be turned down by the engine before any use; a closed
    // cursor below gets the same error.
    tree_cursor* bogus = reinterpret_cast<tree_cursor*>(&c);
    int32_t value;
    EXPECT_EQ(tree_next(bogus, &value), -1);
    EXPECT_EQ(tree_error(), tree_err_not_cursor);
    ASSERT_EQ(tree_close(c), 1);
    EXPECT_EQ(tree_next(c, &value), -1);  // closed
    EXPECT_EQ(tree_error(), tree_err_not_cursor);
    // Too large a block is an error with a null result, unlike too small a one, which is adjusted.
    EXPECT_EQ(tree_create(path(".BIG"), 2048), nullptr);
    EXPECT_EQ(tree_error(), tree_err_block_size);
}

// The request for 10 becomes 38, the size at which the key limit is 10 bytes. Ten characters fit
// and eleven do not, and header plus one leaf make 2 * 38 = 76 bytes.
TEST_F(Tree, SmallBlockSizeRequestIsRaisedTo38) {
    std::string p = path();
    tree_cursor* c = tree_create(p, 10);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(insert_text(c, "0123456789", 1), 1);  // 38 - 28
    EXPECT_EQ(insert_text(c, "0123456789a", 1), -1);
    tree_close(c);
    EXPECT_EQ(read_file_bytes(p).size(), 76u);
}

TEST_F(Tree, FailedWritesAndReadsAreReported) {
    std::string p = path();
    tree_cursor* c = tree_create(p, 64);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(insert_text(c, numbered("w", i + 10), i), 1);
    // Fails each write and lets the other operations pass by returning their full count.
    file_set_fault_hook([](file_op op, file_id, size_t count) -> long {
        return op == file_op::write ? -1 : static_cast<long>(count);
    });
    EXPECT_EQ(tree_flush(c), -1);
    EXPECT_EQ(tree_error(), tree_err_flush);
    file_set_fault_hook(nullptr);
    // The failed flush must not drop the pending blocks: with the hook gone, the same call writes
    // them.
    ASSERT_EQ(tree_flush(c), 1);
    tree_close(c);
    // Restarts the engine so that the step below has to read from the file; blocks still in memory
    // would never reach the read hook.
    tree_shutdown();
    ASSERT_EQ(tree_init(0, 0), 1);
    c = tree_open(p);
    ASSERT_NE(c, nullptr);
    // Installed after the open, whose own reads must succeed. Half the requested count is a short
    // read, which has to count as a failure too.
    file_set_fault_hook([](file_op op, file_id, size_t count) -> long {
        return op == file_op::read ? static_cast<long>(count) / 2 : static_cast<long>(count);
    });
    int32_t value;
    EXPECT_EQ(tree_next(c, &value), -1);
    EXPECT_EQ(tree_error(), tree_err_read);
    EXPECT_EQ(tree_state(c), -2);  // unchanged
    file_set_fault_hook(nullptr);
    // Since the failed step left the cursor before the first entry, repeating it simply works.
    EXPECT_EQ(tree_next(c, &value), 1);
    tree_close(c);
}

}  // namespace

}  // namespace marlune
