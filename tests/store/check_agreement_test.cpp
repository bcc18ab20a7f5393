// store_check on a table whose record file was changed under its index: what the records and
// the index entries disagree on is named, and a change the index cannot see (the case of a
// letter) is none.
#include <gmock/gmock.h>

#include <functional>

#include "tests/store/store_fixture.h"

namespace marlune {

namespace {

// Builds one small table, keeps its record file's bytes, and then damages a fresh copy of them in
// several ways while the index file stays as it was. The check's fault list is compared whole with
// the list worked out for that damage. make_table must run first, since it leaves in free_at_ the
// offset from which the test derives where the free chunk and the record after it lie.
class CheckAgreement : public StoreTest {
  protected:
    // Table "T" (a, bb) with four records, the second deleted: a free chunk between records.
    void make_table() {
        store_handle* s = create("T", {"a", "bb"});
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(define(s, "a", {"a"}), store_outcome::done);
        index_handle* p = index_find(s, "Physical Index");
        for (const char* v : {"x1", "x2", "x3", "x4"}) {
            auto vals = values({v, "a longer value of bb"});
            ASSERT_EQ(rec_add(s, p, vals.data()), store_outcome::done);
            if (std::string(v) == "x2") {
                // The position has to be taken while the cursor still stands on x2, since the next
                // add moves it.
                ASSERT_EQ(rec_position(s, p, &free_at_), store_outcome::done);
            }
        }
        ASSERT_EQ(cur_goto(s, p, free_at_), store_outcome::done);
        ASSERT_EQ(rec_delete(s, p), store_outcome::done);
        ASSERT_EQ(store_close(s), store_outcome::done);
        ASSERT_TRUE(check("T").empty());
    }
    int32_t free_at_ = 0;
};

// Stores the low 16 bits, low byte first, so a negative word goes in as two's complement: -4
// becomes FC FF.
void put_word(std::vector<uint8_t>& b, size_t at, int word) {
    b[at] = static_cast<uint8_t>(word & 0xFF);
    b[at + 1] = static_cast<uint8_t>((word >> 8) & 0xFF);
}

TEST_F(CheckAgreement, NamesWhatTheRecordsAndTheIndexDisagreeOn) {
    make_table();
    const std::vector<uint8_t> pristine = bytes(db("T"));
    const size_t first = 2 + 2 + 5;  // the header: sizes, then "a\0bb\0"
    const size_t freed = static_cast<size_t>(free_at_);
    // A free chunk carries its length negated in its size word; a record carries it as it is.
    const int free_length = -word_at(pristine, freed);
    // The length leaves out the two bytes of the size word itself, hence the extra 2 to reach the
    // next record.
    const size_t third = freed + 2 + static_cast<size_t>(free_length);
    // The split below takes 6 bytes off the chunk and needs something left over for the first
    // piece.
    ASSERT_GT(free_length, 8);
    struct damage_case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
        std::vector<std::string> faults;  // every fault, in any order
    };
    const std::string at_free = std::to_string(freed);
    const std::string at_first = std::to_string(first);
    const std::string at_third = std::to_string(third);
    const std::string free_size = std::to_string(free_length);
    const std::string record_size = std::to_string(word_at(pristine, third));
    const damage_case cases[] = {
        {"a letter's case", [&](auto& b) { b[first + 2] = 'X'; }, {}},
        {"a letter",
         [&](auto& b) { b[first + 2] = 'q'; },
         {"index a: entry for the record at " + at_first +
              " does not match the record or its index",
          "index a: the record at " + at_first + " has no entry"}},
        // The records and their entries agree; only the free space is wrong.
        {"a free chunk split in two",
         [&](auto& b) {
             // The two pieces must fill the old chunk exactly, or a walk over the chunks would
             // miss the third record. With a length of 30, the first piece gets 24, the second
             // size word lands at freed + 26, and its 4 bytes end at freed + 32, where the old
             // chunk ended.
             put_word(b, freed, -(free_length - 6));
             put_word(b, freed + static_cast<size_t>(free_length) - 4, -4);
         },
         {"free space: size entry for position " + at_free + " describes no free chunk",
          "free space: position entry of size " + free_size + " describes no free chunk",
          "free space: free chunk at " + at_free + " has no size entry",
          "free space: a free chunk of size " + std::to_string(free_length - 6) +
              " has no position entry",
          "free space: free chunk at " + std::to_string(freed + free_length - 4) +
              " has no size entry",
          "free space: a free chunk of size 4 has no position entry"}},
        {"a record freed",
         [&](auto& b) { put_word(b, third, -word_at(b, third)); },
         {"index a: entry points at " + at_third + ", where no record starts",
          "free space: free chunk at " + at_third + " has no size entry",
          "free space: a free chunk of size " + record_size + " has no position entry"}},
        {"a free chunk taken for a record",
         [&](auto& b) { put_word(b, freed, free_length); },
         {"index a: the record at " + at_free + " has no entry",
          "free space: size entry for position " + at_free + " describes no free chunk",
          "free space: position entry of size " + free_size + " describes no free chunk"}},
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> file = pristine;
        c.damage(file);
        write_bytes(db("T"), file);
        EXPECT_THAT(check("T"), testing::UnorderedElementsAreArray(c.faults));
    }
    // The original bytes must pass again, which shows that no case left a mark on the index file.
    write_bytes(db("T"), pristine);
    EXPECT_TRUE(check("T").empty());
}

}  // namespace

}  // namespace marlune
