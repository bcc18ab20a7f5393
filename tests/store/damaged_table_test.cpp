// A table whose index file fails the quick check at open (its header, its
// root block, its length) is read but never written: every write is refused
// with store_err_damaged and both files stay as they were.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "store/format.h"
#include "store_fixture.h"

namespace marlune {

namespace {

namespace fs = std::filesystem;
using namespace store_format;

class DamagedTable : public StoreTest {};

struct plant_case {
    const char* what;
    std::function<void(std::vector<uint8_t>& idx)> plant;
    // Whether the index file still opens: one that does not leaves the
    // table with Physical Index alone and the index file's error, which
    // marlunedb refuses to work on and the program rebuilds from the records.
    bool index_opens;
};

void refresh_check(std::vector<uint8_t>& idx) {
    put_u16(idx.data() + k_hdr_check, header_check(idx.data()));
}

int32_t header_field(const std::vector<uint8_t>& idx, int at) {
    return get_i32(idx.data() + at);
}

TEST_F(DamagedTable, AWriteToATableThatFailsTheQuickCheckIsRefused) {
    const plant_case cases[] = {
        {"a root beyond the last block",
         [](std::vector<uint8_t>& idx) {
             put_i32(idx.data() + k_hdr_root_block, header_field(idx, k_hdr_last_block) + 3);
             refresh_check(idx);
         },
         true},
        {"a first leaf beyond the last block",
         [](std::vector<uint8_t>& idx) {
             put_i32(idx.data() + k_hdr_first_leaf, header_field(idx, k_hdr_last_block) + 1);
             refresh_check(idx);
         },
         false},
        {"a file shorter than its last block",
         [](std::vector<uint8_t>& idx) { idx.resize(idx.size() - 100); }, true},
        {"a root that is not of the tree's height",
         [](std::vector<uint8_t>& idx) {
             const int32_t root = header_field(idx, k_hdr_root_block);
             const int block = get_u16(idx.data());
             uint8_t* node = idx.data() + static_cast<size_t>(root) * block;
             put_i32(node, get_i32(node) == k_leaf_marker ? 1 : k_leaf_marker);
         },
         true},
        {"a root whose slots overrun its key area",
         [](std::vector<uint8_t>& idx) {
             const int32_t root = header_field(idx, k_hdr_root_block);
             const int block = get_u16(idx.data());
             put_i16(idx.data() + static_cast<size_t>(root) * block + k_node_key_count, 2000);
         },
         true},
    };
    for (const plant_case& c : cases) {
        SCOPED_TRACE(c.what);
        store_handle* s = create("T", {"name", "text"});
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(define(s, "name", {"name"}), store_outcome::done);
        // Enough records for a root above the leaves.
        for (int i = 0; i < 400; ++i) {
            std::string name = "rec" + std::to_string(i);
            auto v = values({name.c_str(), "text"});
            ASSERT_EQ(rec_add(s, nullptr, v.data()), store_outcome::done);
        }
        ASSERT_EQ(store_close(s), store_outcome::done);
        std::vector<uint8_t> idx_bytes = bytes(idx("T"));
        c.plant(idx_bytes);
        write_bytes(idx("T"), idx_bytes);
        const auto db_before = bytes(db("T"));
        const auto idx_before = bytes(idx("T"));

        store_status opened;
        s = store_open(table("T"), store_journal::on, &opened);
        ASSERT_NE(s, nullptr);
        if (c.index_opens) {
            ASSERT_EQ(opened, store_outcome::done);
            ASSERT_EQ(opened.error(), store_ok);
            ASSERT_NE(index_find(s, "name"), nullptr);
            auto v = values({"new", "text"});
            EXPECT_EQ(rec_add(s, nullptr, v.data()), store_status::failure(store_err_damaged));
            store_close(s);
            EXPECT_EQ(bytes(db("T")), db_before);
            EXPECT_EQ(bytes(idx("T")), idx_before);
            EXPECT_FALSE(check("T").empty());
            // A new index file made from the records ends the refusal.
            s = store_open(table("T"));
            ASSERT_EQ(store_reset_indexes(s, 0, 1), store_outcome::done);
            EXPECT_EQ(rec_add(s, nullptr, v.data()), store_outcome::done);
            EXPECT_EQ(store_flush(s), store_outcome::done);
        } else {
            EXPECT_NE(opened.error(), store_ok);
            EXPECT_EQ(index_find(s, "name"), nullptr);
        }
        store_close(s);
        store_erase(table("T"));
    }
}

}  // namespace

}  // namespace marlune
