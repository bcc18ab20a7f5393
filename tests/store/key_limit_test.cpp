// One key limit for every key the store builds: a definition, a record's
// index entry and a search key are each refused with error 11 when longer
// than the index file's nodes take (block size - 28) or the key buffer.
#include "tests/store/store_fixture.h"

namespace marlune {

namespace {

// Blocks of 64 bytes take keys of at most 36 bytes: an index entry over one
// field of 34 characters (number byte + value + NUL) is the longest.
constexpr int k_block = 64;
constexpr int k_longest_value = 64 - 28 - 2;

class KeyLimit : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        s_ = create("K", {"navn", "type"}, k_block);
        ASSERT_NE(s_, nullptr);
    }
    void TearDown() override {
        if (s_) {
            EXPECT_EQ(store_close(s_), store_outcome::done);
        }
        s_ = nullptr;
        StoreTest::TearDown();
    }
    store_status add(const std::string& name, const char* type = "HA") {
        auto v = values({name.c_str(), type});
        return rec_add(s_, nullptr, v.data());
    }
    store_handle* s_ = nullptr;
};

// The long record stands between short ones, so an index_define that inserts
// as it walks has entered the first record's key and the definition before it
// meets the long one.
TEST_F(KeyLimit, DefineOverALongKeyIsRefusedBeforeAnythingIsWritten) {
    struct define_case {
        const char* what;
        int value_length;  // of the middle record's name
        std::string index_name;
        store_outcome result;
    };
    const define_case cases[] = {
        {"longest value that fits", k_longest_value, "navn", store_outcome::done},
        {"value one byte too long", k_longest_value + 1, "navn", store_outcome::failed},
        {"value far too long", 200, "navn", store_outcome::failed},
        // 0x00, name, 0x00, "navn", 0x00: 32 + 7 = 39 bytes, over 36.
        {"definition too long", 3, std::string(32, 'i'), store_outcome::failed},
    };
    for (const define_case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!s_) s_ = create("K", {"navn", "type"}, k_block);
        ASSERT_NE(s_, nullptr);
        ASSERT_EQ(add("Bro"), store_outcome::done);
        ASSERT_EQ(add(std::string(static_cast<size_t>(c.value_length), 'm')), store_outcome::done);
        ASSERT_EQ(add("Vrag"), store_outcome::done);
        ASSERT_EQ(store_flush(s_), store_outcome::done);
        std::vector<uint8_t> db_before = bytes(db("K"));
        std::vector<uint8_t> idx_before = bytes(idx("K"));

        const store_status defined = define(s_, c.index_name.c_str(), {"navn"});
        EXPECT_EQ(defined, c.result);
        if (c.result == store_outcome::failed) {
            EXPECT_EQ(defined.error(), store_err_key_too_long);
            EXPECT_EQ(index_find(s_, c.index_name.c_str()), nullptr);
            EXPECT_EQ(store_index_names(s_)[1], nullptr);
        }
        ASSERT_EQ(store_close(s_), store_outcome::done);
        s_ = nullptr;
        if (c.result == store_outcome::failed) {
            EXPECT_EQ(bytes(db("K")), db_before);
            EXPECT_EQ(bytes(idx("K")), idx_before);
        }
        EXPECT_EQ(check("K"), std::vector<std::string>{});
    }
}

// A search key is held to the same limit as the keys stored: cur_seek and
// cur_find over a key longer than the nodes take give 11, where they once
// searched on as if the key could be there.
TEST_F(KeyLimit, SearchKeysLongerThanTheNodesTakeAreRefused) {
    ASSERT_EQ(define(s_, "navn", {"navn"}), store_outcome::done);
    ASSERT_EQ(add("Bro"), store_outcome::done);
    index_handle* names = index_find(s_, "navn");
    ASSERT_NE(names, nullptr);
    // cur_seek builds number byte + value (no NUL): 35 bytes fit, 37 do not.
    std::string fits(static_cast<size_t>(k_longest_value + 1), 'a');
    std::string too_long(static_cast<size_t>(k_longest_value + 2), 'a');
    EXPECT_EQ(cur_seek(s_, names, values({fits.c_str()}).data()), store_outcome::greater);
    EXPECT_EQ(cur_seek(s_, names, values({too_long.c_str()}).data()),
              store_status::failure(store_err_key_too_long));
    // cur_find builds the record's key: number byte + value + NUL.
    std::string find_fits(static_cast<size_t>(k_longest_value), 'a');
    std::string find_too_long(static_cast<size_t>(k_longest_value + 1), 'a');
    EXPECT_EQ(cur_find(s_, names, values({find_fits.c_str(), "HA"}).data()),
              store_outcome::greater);
    EXPECT_EQ(cur_find(s_, names, values({find_too_long.c_str(), "HA"}).data()),
              store_status::failure(store_err_key_too_long));
}

}  // namespace

}  // namespace marlune
