// The change hook: told once for each transaction of a writing handle,
// before the transaction's first byte reaches the table and while no reader
// can get in, so that what is made from the table's files can be forgotten
// before they change.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/file_io.h"
#include "store/table_lock.h"
#include "store_fixture.h"

namespace marlune {

namespace {

struct hook_call {
    std::string db_path;
    long record_file_size;  // the record file's length when told
    bool reader_kept_out;
};
std::vector<hook_call> g_calls;

void note_change(store_handle* store) {
    file_id probe = file_open(store_record_path(store), file_open_mode::read_only);
    store_detail::set_lock_wait(10);
    const bool kept_out = store_detail::lock_for_reading(probe) == store_detail::lock_outcome::busy;
    store_detail::set_lock_wait(store_detail::k_lock_wait_ms);
    store_detail::lock_forget(probe);
    file_close(probe);
    g_calls.push_back({store_record_path(store),
                       static_cast<long>(std::filesystem::file_size(store_record_path(store))),
                       kept_out});
}

class ChangeHook : public StoreTest {
  protected:
    void TearDown() override {
        store_set_change_hook(nullptr);
        g_calls.clear();
        StoreTest::TearDown();
    }
    static void add(store_handle* s, const std::string& value) {
        const char* v[] = {value.c_str(), nullptr};
        ASSERT_EQ(rec_add(s, nullptr, v), store_outcome::done);
    }
};

TEST_F(ChangeHook, IsToldOncePerTransactionBeforeItsFirstWriteWithReadersKeptOut) {
    store_handle* s = create("T", {"name"});
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(define(s, "name", {"name"}), store_outcome::done);
    add(s, "first");
    ASSERT_EQ(store_close(s), store_outcome::done);
    s = store_open(table("T"));
    ASSERT_NE(s, nullptr);
    store_set_change_hook(note_change);
    const long before = static_cast<long>(std::filesystem::file_size(db("T")));
    for (int i = 0; i < 20; ++i)
        add(s, "record " + std::to_string(i));
    EXPECT_EQ(store_flush(s), store_outcome::done);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].db_path, store_record_path(s));
    EXPECT_EQ(g_calls[0].record_file_size, before);
    EXPECT_TRUE(g_calls[0].reader_kept_out);
    // A flush with nothing to commit begins nothing; the next change is told again.
    EXPECT_EQ(store_flush(s), store_outcome::done);
    EXPECT_EQ(g_calls.size(), 1u);
    add(s, "later");
    EXPECT_EQ(store_flush(s), store_outcome::done);
    EXPECT_EQ(g_calls.size(), 2u);
    // A new index file is a change too.
    EXPECT_EQ(store_reset_indexes(s, 0, 1), store_outcome::done);
    EXPECT_GE(g_calls.size(), 3u);
    store_set_change_hook(nullptr);
    add(s, "untold");
    EXPECT_EQ(store_close(s), store_outcome::done);
    EXPECT_GE(g_calls.size(), 3u);
    EXPECT_LE(g_calls.size(), 4u);
}

}  // namespace

}  // namespace marlune
