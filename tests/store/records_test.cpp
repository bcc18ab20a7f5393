// Record file layouts, placement into free space, merging, and update in
// place versus move.
#include <algorithm>
#include <map>

#include "store/record_pages.h"
#include "store/store_internal.h"
#include "tests/store/store_fixture.h"

namespace marlune {

using namespace store_detail;

namespace {

// The record file's chunks as (position -> length word), read raw.
std::map<int32_t, int> chunks(const std::vector<uint8_t>& file, size_t data_start) {
    std::map<int32_t, int> out;
    size_t at = data_start;
    while (at + 2 <= file.size()) {
        int w = word_at(file, at);
        out[static_cast<int32_t>(at)] = w;
        if (w == 0) break;
        at += 2 + static_cast<size_t>(w < 0 ? -w : w);
    }
    return out;
}

std::string of_length(int natural) {
    return std::string(static_cast<size_t>(natural - 1), 'r');
}

index_handle* physical(store_handle* s) {
    return index_find(s, "Physical Index");
}

class Records : public StoreTest {
  protected:
    // A one-field table (data start 6) holding records of the natural lengths
    // given; their positions go to positions_.
    store_handle* table_of(const std::vector<int>& lengths) {
        store_handle* s = create("R", {"v"});
        EXPECT_NE(s, nullptr);
        for (int n : lengths) {
            std::string v = of_length(n);
            auto vals = values({v.c_str()});
            index_handle* ix = physical(s);
            EXPECT_EQ(rec_add(s, ix, vals.data()), store_outcome::done);
            positions_.push_back(ix->phys_position);
        }
        return s;
    }
    void remove_at(store_handle* s, int32_t position) {
        index_handle* ix = physical(s);
        ASSERT_EQ(cur_goto(s, ix, position), store_outcome::done);
        ASSERT_EQ(rec_delete(s, ix), store_outcome::done);
    }
    std::map<int32_t, int> on_disk(store_handle* s) {
        EXPECT_EQ(store_flush(s), store_outcome::done);
        return chunks(bytes(db("R")), 6);
    }
    std::vector<int32_t> positions_;
};

TEST_F(Records, NewTableAndRecordBytesAreExact) {
    store_handle* s = create("T", {"a", "bb"});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(bytes(db("T")), (std::vector<uint8_t>{5, 0, 2, 0, 'a', 0, 'b', 'b', 0}));
    EXPECT_EQ(s->data_start, 9);
    auto vals = values({"x", ""});
    ASSERT_EQ(rec_add(s, nullptr, vals.data()), store_outcome::done);
    // The new record reaches the file at the commit, not before.
    EXPECT_EQ(bytes(db("T")).size(), 9u);
    ASSERT_EQ(store_flush(s), store_outcome::done);
    std::vector<uint8_t> file = bytes(db("T"));
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 9, file.end()),
              (std::vector<uint8_t>{3, 0, 'x', 0, 0}));
    ASSERT_EQ(store_close(s), store_outcome::done);
    EXPECT_EQ(bytes(idx("T")).size(), 2048u);
    EXPECT_TRUE(check("T").empty());
}

struct placement_case {
    const char* name;
    std::vector<int> lengths;  // records added first
    std::vector<int> deleted;  // indexes into them, deleted in this order
    int added;                 // natural length of the record added last
    int expected_record;       // index of the record whose position it takes, -1 appended
    int expected_stored;
    struct chunk {
        int record;  // the free chunk lies at this record's position + offset
        int offset;
        int size;
    };
    std::vector<chunk> free_after;
};

void PrintTo(const placement_case& c, std::ostream* os) {
    *os << c.name;
}

class Placement : public Records, public testing::WithParamInterface<placement_case> {};

TEST_P(Placement, RecordGoesWhereTheLargestChunkSays) {
    const placement_case& c = GetParam();
    store_handle* s = table_of(c.lengths);
    for (int d : c.deleted)
        remove_at(s, positions_[static_cast<size_t>(d)]);
    std::string v = of_length(c.added);
    auto vals = values({v.c_str()});
    index_handle* ix = physical(s);
    ASSERT_EQ(rec_add(s, ix, vals.data()), store_outcome::done);
    int32_t expected =
        c.expected_record < 0 ? -1 : positions_[static_cast<size_t>(c.expected_record)];
    if (expected > 0) {
        EXPECT_EQ(ix->phys_position, expected);
    }
    auto disk = on_disk(s);
    EXPECT_EQ(disk[ix->phys_position], c.expected_stored);
    std::map<int32_t, int> free;
    for (auto [p, w] : disk) {
        if (w < 0) free[p] = -w;
    }
    std::map<int32_t, int> want;
    for (const auto& f : c.free_after) {
        want[positions_[static_cast<size_t>(f.record)] + f.offset] = f.size;
    }
    EXPECT_EQ(free, want);
    ASSERT_EQ(store_close(s), store_outcome::done);
    EXPECT_TRUE(check("R").empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, Placement,
                         testing::Values(
                             // 20 free at the data start, 18 needed: 20 <= 18 + 2, taken whole.
                             placement_case{"whole", {20, 10}, {0}, 18, 0, 20, {}},
                             // 100 free, 10 needed: split, 88 left at p + 12.
                             placement_case{"split", {100, 10}, {0}, 10, 0, 10, {{0, 12, 88}}},
                             // Too small a chunk: appended.
                             placement_case{"append", {5, 10}, {0}, 30, -1, 30, {{0, 0, 5}}},
                             // Three adjacent deleted left to right: one chunk, taken whole.
                             placement_case{"merged", {10, 20, 30, 5}, {0, 1, 2}, 64, 0, 64, {}}),
                         [](const testing::TestParamInfo<placement_case>& info) {
                             return info.param.name;
                         });

TEST_F(Records, ThreeAdjacentDeletesMergeIntoOneChunk) {
    store_handle* s = table_of({10, 20, 30, 5});
    for (int i = 0; i < 3; ++i)
        remove_at(s, positions_[static_cast<size_t>(i)]);
    auto disk = on_disk(s);
    EXPECT_EQ(disk[positions_[0]], -(10 + 20 + 30 + 4));
    ASSERT_EQ(store_close(s), store_outcome::done);
    store_check_report report;
    ASSERT_EQ(store_check(table("R"), &report), 1);
    EXPECT_EQ(report.free_chunks, 1);
}

// A deletion whose record-file write fails (a full disk) changes nothing: the free-space entries
// never list the live record's chunk, with or without free neighbours to merge with.
TEST_F(Records, ADeletionWhoseWriteFailsLeavesTheTableAsItWas) {
    struct case_t {
        const char* name;
        std::vector<size_t> freed_first;  // deleted before, successfully
        long free_chunks;
    };
    const case_t cases[] = {
        {"no free neighbour", {}, 0},
        {"a free chunk before it", {0}, 1},
        {"a free chunk after it", {2}, 1},
        {"free chunks on both sides", {0, 2}, 2},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        positions_.clear();
        store_handle* s = table_of({10, 20, 30, 40});
        ASSERT_EQ(define(s, "v", {"v"}), store_outcome::done);
        for (size_t i : c.freed_first)
            remove_at(s, positions_[i]);
        ASSERT_EQ(store_flush(s), store_outcome::done);
        index_handle* ix = physical(s);
        ASSERT_EQ(cur_goto(s, ix, positions_[1]), store_outcome::done);
        file_set_fault_hook([](file_op op, file_id, size_t count) -> long {
            return op == file_op::write ? -1 : static_cast<long>(count);
        });
        EXPECT_EQ(rec_delete(s, ix), store_outcome::failed);
        file_set_fault_hook(nullptr);
        ASSERT_EQ(cur_goto(s, ix, positions_[1]), store_outcome::done);
        EXPECT_EQ(read_current(s, ix), std::vector<std::string>{of_length(20)});
        ASSERT_EQ(store_close(s), store_outcome::done);
        store_check_report report;
        EXPECT_EQ(store_check(table("R"), &report), 1)
            << (report.faults.empty() ? "" : report.faults[0]);
        EXPECT_EQ(report.free_chunks, c.free_chunks);
        EXPECT_EQ(report.records, 4 - static_cast<long>(c.freed_first.size()));
        store_erase(table("R"));
    }
}

TEST_F(Records, SplitLeavesTheRestAsAFreeChunk) {
    store_handle* s = table_of({100, 10});
    remove_at(s, positions_[0]);
    std::string v = of_length(10);
    auto vals = values({v.c_str()});
    ASSERT_EQ(rec_add(s, nullptr, vals.data()), store_outcome::done);
    auto disk = on_disk(s);
    EXPECT_EQ(disk[positions_[0]], 10);
    EXPECT_EQ(disk[positions_[0] + 12], -88);
    store_close(s);
    EXPECT_TRUE(check("R").empty());
}

struct update_case {
    int new_length;
    int stored_after;  // length word at the old position (0: the record moved)
    int free_offset;   // offset of the freed tail from the position, 0 none
    int free_size;
};

void PrintTo(const update_case& c, std::ostream* os) {
    *os << "to " << c.new_length;
}

class Update : public Records, public testing::WithParamInterface<update_case> {};

TEST_P(Update, ShrinksInPlaceOrMoves) {
    const update_case& c = GetParam();
    store_handle* s = table_of({50, 10});
    index_handle* ix = physical(s);
    ASSERT_EQ(cur_goto(s, ix, positions_[0]), store_outcome::done);
    std::string v = of_length(c.new_length);
    auto vals = values({v.c_str()});
    ASSERT_EQ(rec_update(s, ix, vals.data()), store_outcome::done);
    auto disk = on_disk(s);
    if (c.stored_after > 0) {
        EXPECT_EQ(ix->phys_position, positions_[0]);
        EXPECT_EQ(disk[positions_[0]], c.stored_after);
    } else {
        EXPECT_NE(ix->phys_position, positions_[0]);
        EXPECT_EQ(disk[positions_[0]], -50);
        EXPECT_EQ(disk[ix->phys_position], c.new_length);
    }
    if (c.free_offset > 0) {
        EXPECT_EQ(disk[positions_[0] + c.free_offset], -c.free_size);
    }
    EXPECT_EQ(read_current(s, ix), std::vector<std::string>{v});
    ASSERT_EQ(store_close(s), store_outcome::done);
    EXPECT_TRUE(check("R").empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, Update,
                         testing::Values(update_case{48, 50, 0, 0}, update_case{47, 47, 49, 1},
                                         update_case{40, 40, 42, 8}, update_case{60, 0, 0, 0}),
                         [](const testing::TestParamInfo<update_case>& info) {
                             return "to" + std::to_string(info.param.new_length);
                         });

// Two free chunks at 65 (0x41) and 97 (0x61): their position keys compare
// equal under the letter folding. Both are recorded, and the record between
// them, once deleted, merges the three into one chunk.
TEST_F(Records, FreeChunksWithFoldEqualPositionsAreAllRecorded) {
    store_handle* s = table_of({57, 10, 18, 12, 5});
    ASSERT_EQ(positions_[1], 0x41);
    ASSERT_EQ(positions_[3], 0x61);
    remove_at(s, 0x41);
    remove_at(s, 0x61);
    ASSERT_EQ(store_flush(s), store_outcome::done);
    store_check_report report;
    EXPECT_EQ(store_check(table("R"), &report), 1) << testing::PrintToString(report.faults);
    EXPECT_EQ(report.free_chunks, 2);
    remove_at(s, positions_[2]);
    auto disk = on_disk(s);
    EXPECT_EQ(disk[0x41], -(10 + 18 + 12 + 4));
    // The merged chunk is found again by size and reused.
    std::string v = of_length(44);
    auto vals = values({v.c_str()});
    index_handle* ix = physical(s);
    ASSERT_EQ(rec_add(s, ix, vals.data()), store_outcome::done);
    EXPECT_EQ(ix->phys_position, 0x41);
    ASSERT_EQ(store_close(s), store_outcome::done);
    EXPECT_TRUE(check("R").empty());
}

// Merging three chunks of about 16000 bytes would pass the 32767 a length
// word can hold: the chunks stay apart and every length word stays valid.
TEST_F(Records, MergeNeverPassesTheLongestChunk) {
    store_handle* s = table_of({16000, 16000, 16000, 5});
    remove_at(s, positions_[0]);
    remove_at(s, positions_[2]);
    remove_at(s, positions_[1]);
    auto disk = on_disk(s);
    for (auto [p, w] : disk)
        EXPECT_NE(w, 0) << p;
    ASSERT_EQ(store_close(s), store_outcome::done);
    store_check_report report;
    EXPECT_EQ(store_check(table("R"), &report), 1) << testing::PrintToString(report.faults);
    EXPECT_EQ(report.free_chunks, 2);
}

// Deleting the record between two free chunks merges all three when the
// merged chunk's payload, r + s + t + two length words, is at most 32767; one
// byte more and they cannot all become one: every length word stays valid and
// no free byte is lost either way.
TEST_F(Records, ThreeChunksMergeUpToTheLongestChunkAndNoFurther) {
    constexpr int k_longest = 32767;
    constexpr int k_side = 10000;
    for (int merged : {k_longest - 1, k_longest, k_longest + 1, k_longest + 2}) {
        SCOPED_TRACE(merged);
        positions_.clear();
        std::remove(db("R").c_str());
        std::remove(idx("R").c_str());
        const int right = merged - 2 * k_side - 4;
        store_handle* s = table_of({k_side, k_side, right, 5});
        remove_at(s, positions_[0]);
        remove_at(s, positions_[2]);
        remove_at(s, positions_[1]);
        auto disk = on_disk(s);
        long free_chunks = 0, free_bytes = 0;
        for (auto [p, w] : disk) {
            EXPECT_NE(w, 0) << p;
            if (w < 0) {
                ++free_chunks;
                free_bytes += 2 - w;
            }
        }
        EXPECT_EQ(free_chunks, merged <= k_longest ? 1 : 2);
        EXPECT_EQ(free_bytes, 2 * k_side + right + 6);
        ASSERT_EQ(store_close(s), store_outcome::done);
        store_check_report report;
        EXPECT_EQ(store_check(table("R"), &report), 1) << testing::PrintToString(report.faults);
        EXPECT_EQ(report.free_chunks, free_chunks);
    }
}

// The check's counts: records, free chunks, the defined indexes (not the
// built-in one) and their entries, one per record and index; the definitions
// and the free-space entries are not index entries.
TEST_F(Records, TheCheckCountsRecordsIndexesAndTheirEntries) {
    store_handle* s = create("R", {"name", "text"});
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(define(s, "name", {"name"}), store_outcome::done);
    ASSERT_EQ(define(s, "both", {"name", "text"}), store_outcome::done);
    for (const char* name : {"alfa", "bravo", "charlie", "delta"}) {
        auto v = values({name, "x"});
        ASSERT_EQ(rec_add(s, nullptr, v.data()), store_outcome::done);
    }
    index_handle* ix = physical(s);
    ASSERT_EQ(cur_first(s, ix), store_outcome::done);
    ASSERT_EQ(cur_next(s, ix), store_outcome::done);
    ASSERT_EQ(rec_delete(s, ix), store_outcome::done);  // bravo: a free chunk between two records
    ASSERT_EQ(store_close(s), store_outcome::done);
    store_check_report report;
    ASSERT_EQ(store_check(table("R"), &report), 1) << testing::PrintToString(report.faults);
    EXPECT_EQ(report.records, 3);
    EXPECT_EQ(report.free_chunks, 1);
    EXPECT_EQ(report.indexes, 2);
    EXPECT_EQ(report.index_entries, 2 * 3);
}

TEST_F(Records, PayloadOver32767IsRefusedAndTheFilesStayUnchanged) {
    store_handle* s = create("R", {"a", "b"});
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(store_flush(s), store_outcome::done);
    std::vector<uint8_t> before = bytes(db("R"));
    std::string a(16383, 'a'), b(16383, 'b');  // 16384 + 16384 = 32768
    auto vals = values({a.c_str(), b.c_str()});
    EXPECT_EQ(rec_add(s, nullptr, vals.data()), store_status::failure(store_err_record_too_long));
    EXPECT_EQ(bytes(db("R")), before);
    std::string shorter(16382, 'b');  // exactly 32767
    auto fits = values({a.c_str(), shorter.c_str()});
    EXPECT_EQ(rec_add(s, nullptr, fits.data()), store_outcome::done);
    ASSERT_EQ(store_close(s), store_outcome::done);
    EXPECT_TRUE(check("R").empty());
}

// A key is its index number byte, then each key field's value and a NUL; one
// longer than the key buffer is refused before anything is written.
TEST_F(Records, KeyLongerThanTheKeyBufferIsRefusedAndTheFilesStayUnchanged) {
    // Lengths of the fields a and b (the key, with a + b + 3 bytes) and c (not
    // in it), as parts of the key buffer's size, plus a few bytes.
    struct key_case {
        int a_parts, a_bytes;
        int b_parts, b_bytes;
        int c_parts;
        store_outcome result;
    };
    constexpr store_outcome done = store_outcome::done;
    constexpr store_outcome failed = store_outcome::failed;
    const key_case cases[] = {
        {1, -2, 0, 0, 0, failed},  // limit + 1: one byte too long
        {0, 0, 1, -2, 0, failed},  // the same with the bytes in the second field
        {1, 0, 1, 0, 0, failed},   // well past the limit, spread over both
        {0, 10, 0, 10, 2, done},   // a long value outside the key
        // The table's blocks are as large as the key buffer, and a node takes
        // keys of at most its block size - 28 bytes: 993 + 3 = 996 fits, one
        // byte more is refused before the record file is touched.
        {1, -31, 0, 0, 0, done},
        {1, -30, 0, 0, 0, failed},
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a_parts << " " << c.a_bytes << " " << c.b_parts << " "
                                        << c.b_bytes << " " << c.c_parts);
        store_handle* s = create("K", {"a", "b", "c"});
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(define(s, "ab", {"a", "b"}), store_outcome::done);
        ASSERT_EQ(store_flush(s), store_outcome::done);
        const int limit = key_buffer_size();
        ASSERT_GT(limit, 2);
        std::vector<uint8_t> before = bytes(db("K"));
        std::string a(static_cast<size_t>(c.a_parts * limit + c.a_bytes), 'a');
        std::string b(static_cast<size_t>(c.b_parts * limit + c.b_bytes), 'b');
        std::string v(static_cast<size_t>(c.c_parts * limit), 'c');
        auto vals = values({a.c_str(), b.c_str(), v.c_str()});
        const store_status added = rec_add(s, nullptr, vals.data());
        EXPECT_EQ(added, c.result);
        if (c.result == failed) {
            EXPECT_EQ(added.error(), store_err_key_too_long);
            EXPECT_EQ(bytes(db("K")), before);
        }
        ASSERT_EQ(store_close(s), store_outcome::done);
        EXPECT_TRUE(check("K").empty());
    }
}

// Free chunks of one size at 78 (0x4E) and 110 (0x6E) would have equal
// position entries, as 0x4E folds to 0x6E. The second is left unrecorded
// (its delete once failed with error 9 and left a size entry alone); the
// table stays sound when the first is taken again, freed again, and merged,
// and when the chunks beside the unrecorded one are freed.
TEST_F(Records, AFreeChunkWhosePositionEntryIsTakenStaysUnrecordedAndSound) {
    store_handle* s = table_of({70, 10, 18, 10, 10});
    ASSERT_EQ(positions_, (std::vector<int32_t>{6, 78, 90, 110, 122}));
    remove_at(s, 78);
    remove_at(s, 110);
    std::map<int32_t, int> disk = on_disk(s);
    EXPECT_EQ(disk[78], -10);
    EXPECT_EQ(disk[110], -10);
    EXPECT_TRUE(check("R").empty()) << testing::PrintToString(check("R"));

    // The recorded chunk is the one a new record of its size takes.
    std::string v = of_length(10);
    auto vals = values({v.c_str()});
    ASSERT_EQ(rec_add(s, physical(s), vals.data()), store_outcome::done);
    EXPECT_EQ(physical(s)->phys_position, 78);
    ASSERT_EQ(store_flush(s), store_outcome::done);
    EXPECT_TRUE(check("R").empty()) << testing::PrintToString(check("R"));

    remove_at(s, 78);   // recorded again: no equal entry is left
    remove_at(s, 122);  // 110 before it resembles 78's entry but is no recorded chunk
    remove_at(s, 90);   // merges with 78 only: 110 is not found as a neighbour
    disk = on_disk(s);
    EXPECT_EQ(disk[78], -(10 + 18 + 2));
    EXPECT_EQ(disk[110], -10);
    EXPECT_EQ(disk[122], -10);
    ASSERT_EQ(store_close(s), store_outcome::done);
    EXPECT_TRUE(check("R").empty()) << testing::PrintToString(check("R"));
}

// The rest of a split chunk whose position entry would equal another's: a
// record of 8 bytes placed into the chunk at 100 (20 bytes) leaves 10 bytes at
// 110 (0x6E), as the chunk at 78 (0x4E) has; the rest is left unrecorded.
TEST_F(Records, TheRestOfASplitChunkWhosePositionEntryIsTakenStaysUnrecorded) {
    store_handle* s = table_of({70, 10, 8, 20, 10});
    ASSERT_EQ(positions_, (std::vector<int32_t>{6, 78, 90, 100, 122}));
    remove_at(s, 78);
    remove_at(s, 100);
    std::string v = of_length(8);
    auto vals = values({v.c_str()});
    ASSERT_EQ(rec_add(s, physical(s), vals.data()), store_outcome::done);
    EXPECT_EQ(physical(s)->phys_position, 100);
    std::map<int32_t, int> disk = on_disk(s);
    EXPECT_EQ(disk[100], 8);
    EXPECT_EQ(disk[110], -10);
    ASSERT_EQ(store_close(s), store_outcome::done);
    EXPECT_TRUE(check("R").empty()) << testing::PrintToString(check("R"));
}

TEST_F(Records, ReadWithABufferAsLongAsTheLengthWordGetsEveryValue) {
    store_handle* s = create("T", {"a", "bb"});
    index_handle* ix = physical(s);
    auto vals = values({"abc", "de"});
    ASSERT_EQ(rec_add(s, ix, vals.data()), store_outcome::done);
    int length = 0;
    ASSERT_EQ(rec_length(s, ix, &length), store_outcome::done);
    EXPECT_EQ(length, 7);
    std::vector<char> buffer(7);
    char* fields[3];
    ASSERT_EQ(rec_read(s, ix, fields, buffer.data(), 7), store_outcome::done);
    EXPECT_STREQ(fields[0], "abc");
    EXPECT_STREQ(fields[1], "de");
    EXPECT_EQ(fields[2], nullptr);
    // Three bytes of room: the first value only, cut.
    ASSERT_EQ(rec_read(s, ix, fields, buffer.data(), 3), store_outcome::done);
    EXPECT_STREQ(fields[0], "ab");
    EXPECT_EQ(fields[1], nullptr);
    store_close(s);
}

}  // namespace

namespace {

// A table without defined indexes still has free-space entries to write: a
// flush writes them, so the files as they lie on disk after it agree.
TEST_F(Records, FlushWritesFreeSpaceOfATableWithoutIndexes) {
    store_handle* s = table_of({10, 20, 30});
    remove_at(s, positions_[1]);
    ASSERT_EQ(store_flush(s), store_outcome::done);
    std::filesystem::copy_file(db("R"), db("SNAP"));
    std::filesystem::copy_file(idx("R"), idx("SNAP"));
    store_check_report report;
    EXPECT_EQ(store_check(table("SNAP"), &report), 1) << testing::PrintToString(report.faults);
    EXPECT_EQ(report.free_chunks, 1);
    EXPECT_EQ(store_close(s), store_outcome::done);
}

}  // namespace

namespace {

// A record is read by its position, in both ways of reading; a position that
// holds no record is refused: before the data, a free chunk, at or past the
// end, or inside a record where the bytes read as a length word run past the
// end of the file.
TEST_F(Records, ARecordIsReadByItsPositionAndOtherPositionsAreRefused) {
    store_handle* s = table_of({10, 20, 30});
    remove_at(s, positions_[1]);
    char buffer[64];
    char* fields[2];
    for (bool views : {true, false}) {
        SCOPED_TRACE(views ? "through the view" : "through the file");
        record_pages_set_views(views);
        for (auto read : {rec_read_at, rec_read_file_at}) {
            ASSERT_EQ(read(s, positions_[2], fields, buffer, sizeof buffer), store_outcome::done);
            EXPECT_EQ(std::string(fields[0]), of_length(30));
        }
        const char* bytes = nullptr;
        int length = 0;
        ASSERT_EQ(rec_view_at(s, positions_[0], &bytes, &length), store_outcome::done);
        if (views) {
            ASSERT_NE(bytes, nullptr);
            EXPECT_EQ(std::string(bytes, static_cast<size_t>(length) - 1), of_length(10));
        } else {
            EXPECT_EQ(bytes, nullptr);  // no view: rec_read_at serves
        }
        ASSERT_EQ(store_flush(s), store_outcome::done);
        const int64_t end = static_cast<int64_t>(StoreTest::bytes(db("R")).size());
        for (int64_t at : {int64_t{0}, int64_t{5}, int64_t{positions_[0]} + 3,
                           int64_t{positions_[1]}, end, end + 4096}) {
            SCOPED_TRACE("at " + std::to_string(at));
            for (auto read : {rec_read_at, rec_read_file_at}) {
                EXPECT_EQ(read(s, static_cast<int32_t>(at), fields, buffer, sizeof buffer),
                          store_status::failure(store_err_record_file));
            }
        }
    }
    record_pages_set_views(true);
    EXPECT_EQ(rec_read_at(nullptr, positions_[0], fields, buffer, sizeof buffer),
              store_status::failure(store_err_not_store));
}

// Every operation that may change a table gives its handle a new version, a
// version no handle had before; reads and cursor moves leave it.
TEST_F(Records, EveryChangeGivesTheHandleANewVersionAndReadsDoNot) {
    store_handle* s = table_of({10, 20});
    std::vector<uint64_t> seen = {s->version};
    auto changed = [&](const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), s->version), 0);
        seen.push_back(s->version);
    };
    index_handle* ix = physical(s);
    char buffer[64];
    char* fields[2];
    ASSERT_EQ(cur_first(s, ix), store_outcome::done);
    ASSERT_EQ(rec_read(s, ix, fields, buffer, sizeof buffer), store_outcome::done);
    ASSERT_EQ(rec_read_at(s, positions_[1], fields, buffer, sizeof buffer), store_outcome::done);
    ASSERT_EQ(store_flush(s), store_outcome::done);
    EXPECT_EQ(s->version, seen.back());
    std::string v = of_length(12);
    auto vals = values({v.c_str()});
    ASSERT_EQ(rec_add(s, ix, vals.data()), store_outcome::done);
    changed("add");
    ASSERT_EQ(rec_update(s, ix, vals.data()), store_outcome::done);
    changed("update");
    ASSERT_EQ(rec_delete(s, ix), store_outcome::done);
    changed("delete");
    const char* field[] = {"v", nullptr};
    ASSERT_EQ(index_define(s, "v", field), store_outcome::done);
    changed("index_define");
    ASSERT_EQ(store_rollback(s), store_outcome::done);
    changed("rollback");
    ASSERT_EQ(store_reset_indexes(s, 0, 1), store_outcome::done);
    changed("reset");
    ASSERT_EQ(store_close(s), store_outcome::done);
    store_handle* again = store_open(table("R"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), again->version), 0);
    store_close(again);
}

}  // namespace

}  // namespace marlune
