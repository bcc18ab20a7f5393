// Damaged files and failing file calls: an error code or the end of a walk,
// never a crash, a hang or a write over a record; check names each fault.
#include "tests/store/store_fixture.h"

namespace marlune {

namespace {

class BadInput : public StoreTest {
  protected:
    // Table "T" (a, bb; data start 9) with records at 9, 16 and 23 (natural
    // length 5 each) and a free chunk: the one at 16 deleted.
    void make_table() {
        store_handle* s = create("T", {"a", "bb"});
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(define(s, "a", {"a"}), store_outcome::done);
        index_handle* p = index_find(s, "Physical Index");
        for (const char* v : {"x1", "x2", "x3"}) {
            auto vals = values({v, "y"});
            ASSERT_EQ(rec_add(s, p, vals.data()), store_outcome::done);
        }
        ASSERT_EQ(cur_goto(s, p, 16), store_outcome::done);
        ASSERT_EQ(rec_delete(s, p), store_outcome::done);
        ASSERT_EQ(store_close(s), store_outcome::done);
        ASSERT_TRUE(check("T").empty());
    }
    // Walks the table's Physical Index and the index "a" to their ends.
    void walk_all(store_handle* s) {
        for (const char* const* name = store_index_names(s); *name; ++name) {
            index_handle* i = index_find(s, *name);
            int steps = 0;
            for (store_status r = cur_first(s, i); r.on_record() && steps < 100;
                 r = cur_next(s, i), ++steps) {
                read_current(s, i);
            }
            EXPECT_LT(steps, 100);
        }
    }
};

struct planted_case {
    const char* name;
    size_t offset;               // where the bytes go in the record file
    std::vector<uint8_t> bytes;  // written there; empty: the file is cut at offset
    bool opens;                  // store_open succeeds
    const char* fault;           // part of the fault check names
};

void PrintTo(const planted_case& c, std::ostream* os) {
    *os << c.name;
}

class Planted : public BadInput, public testing::WithParamInterface<planted_case> {};

TEST_P(Planted, RecordFileFaultsGiveErrorsOrTheEndOfTheWalk) {
    const planted_case& c = GetParam();
    make_table();
    std::vector<uint8_t> file = bytes(db("T"));
    if (c.bytes.empty()) {
        file.resize(c.offset);
    } else {
        std::copy(c.bytes.begin(), c.bytes.end(), file.begin() + static_cast<long>(c.offset));
    }
    write_bytes(db("T"), file);
    const std::vector<uint8_t> index_before = bytes(idx("T"));
    store_status opened;
    store_handle* s = store_open(table("T"), store_journal::on, &opened);
    if (!c.opens) {
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(opened, store_status::failure(store_err_record_file));
    } else {
        ASSERT_NE(s, nullptr);
        walk_all(s);
        EXPECT_EQ(store_close(s), store_outcome::done);
    }
    EXPECT_EQ(bytes(db("T")), file);
    EXPECT_EQ(bytes(idx("T")), index_before) << "only read, yet written";
    std::vector<std::string> faults = check("T");
    ASSERT_FALSE(faults.empty());
    bool named = false;
    for (const std::string& f : faults)
        named = named || f.find(c.fault) != std::string::npos;
    EXPECT_TRUE(named) << testing::PrintToString(faults);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Planted,
    testing::Values(planted_case{"short", 3, {}, false, "shorter than its 4-byte header"},
                    planted_case{"names_size", 0, {0xF0, 0}, false, "names_size 240"},
                    planted_case{"field_count", 2, {3, 0}, false, "field_count 3"},
                    planted_case{"past_the_end", 23, {0x40, 0}, true, "chunk at 23"},
                    planted_case{"zero_word", 16, {0, 0}, true, "zero length word at 16"},
                    planted_case{"cut_word", 24, {}, true, "cut off"}),
    [](const testing::TestParamInfo<planted_case>& info) { return info.param.name; });

// The index file of one table over the record file of another: its entries
// point into the middle of chunks and past the end, and its free-space entry
// names no free chunk. Reads give errors, an add is refused instead of being
// written over a record, and check names the entries.
TEST_F(BadInput, IndexFileThatDoesNotFitItsRecordFile) {
    make_table();
    {
        store_handle* s = create("U", {"a", "bb"});
        ASSERT_NE(s, nullptr);
        std::string long_value(40, 'q');
        auto vals = values({long_value.c_str(), "z"});
        ASSERT_EQ(rec_add(s, nullptr, vals.data()), store_outcome::done);
        ASSERT_EQ(store_close(s), store_outcome::done);
    }
    std::filesystem::copy_file(idx("T"), idx("U"),
                               std::filesystem::copy_options::overwrite_existing);
    std::vector<uint8_t> before = bytes(db("U"));
    store_handle* s = store_open(table("U"));
    ASSERT_NE(s, nullptr);
    walk_all(s);
    auto vals = values({"new", "r"});
    EXPECT_EQ(rec_add(s, nullptr, vals.data()), store_status::failure(store_err_index_file));
    EXPECT_EQ(bytes(db("U")), before);
    EXPECT_EQ(store_close(s), store_outcome::done);
    std::vector<std::string> faults = check("U");
    std::string all = testing::PrintToString(faults);
    EXPECT_NE(all.find("where no record starts"), std::string::npos) << all;
    EXPECT_NE(all.find("describes no free chunk"), std::string::npos) << all;
    EXPECT_NE(all.find("has no entry"), std::string::npos) << all;
}

TEST_F(BadInput, DefinitionNamingAMissingFieldOpensWithPhysicalIndexAlone) {
    make_table();
    {
        store_handle* s = create("V", {"b", "bb"});
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(store_close(s), store_outcome::done);
    }
    std::filesystem::copy_file(idx("T"), idx("V"),
                               std::filesystem::copy_options::overwrite_existing);
    store_status opened;
    store_handle* s = store_open(table("V"), store_journal::on, &opened);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(opened.error(), store_err_open_index_file);
    EXPECT_EQ(store_index_names(s)[1], nullptr);
    EXPECT_EQ(store_close(s), store_outcome::done);
    std::string all = testing::PrintToString(check("V"));
    EXPECT_NE(all.find("names the field a"), std::string::npos) << all;
}

TEST_F(BadInput, IndexFileWithABadHeaderCheckIsRefused) {
    make_table();
    std::vector<uint8_t> file = bytes(idx("T"));
    file[24] ^= 0xFF;
    write_bytes(idx("T"), file);
    store_status opened;
    store_handle* s = store_open(table("T"), store_journal::on, &opened);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(opened.error(), store_err_open_index_file);
    walk_all(s);
    EXPECT_EQ(store_close(s), store_outcome::done);
    EXPECT_EQ(bytes(idx("T")), file) << "a refused index file is left as it was";
    EXPECT_FALSE(check("T").empty());
}

// Every read, write or sync of an operation made to fail in turn (and every
// transfer made short in turn): the operation gives 1 (the fault fell where
// it does no harm) or -1 with error 7 or 9.
enum class operation { add_append, add_into_free, update_move, remove, define, flush };

struct injected_case {
    const char* name;
    operation op;
    bool short_transfer;
};

void PrintTo(const injected_case& c, std::ostream* os) {
    *os << c.name;
}

class Injected : public BadInput, public testing::WithParamInterface<injected_case> {
  protected:
    store_status run(store_handle* s, operation op) {
        index_handle* p = index_find(s, "Physical Index");
        auto small = values({"n", "m"});
        std::string big(30, 'b');
        auto large = values({big.c_str(), "m"});
        switch (op) {
            case operation::add_append:
                return rec_add(s, nullptr, large.data());
            case operation::add_into_free:
                return rec_add(s, nullptr, small.data());
            case operation::update_move:
                if (const store_status placed = cur_goto(s, p, 9); !placed.on_record())
                    return placed;
                return rec_update(s, p, large.data());
            case operation::remove:
                if (const store_status placed = cur_goto(s, p, 23); !placed.on_record()) {
                    return placed;
                }
                return rec_delete(s, p);
            case operation::define:
                return define(s, "bb", {"bb"});
            case operation::flush: {
                const store_status added = rec_add(s, nullptr, large.data());
                if (!added.ok()) return added;
                return store_flush(s);
            }
        }
        return store_status::failure(store_ok);
    }
};

TEST_P(Injected, FailingCallsGiveSevenOrNine) {
    const injected_case& c = GetParam();
    int failures = 0;
    for (int n = 0; n < 60; ++n) {
        make_table();
        store_handle* s = store_open(table("T"));
        ASSERT_NE(s, nullptr);
        int calls = 0;
        file_set_fault_hook([&](file_op op, file_id, size_t count) -> long {
            if (op != file_op::read && op != file_op::write && op != file_op::sync) {
                return static_cast<long>(count);
            }
            if (calls++ != n) return static_cast<long>(count);
            return c.short_transfer ? static_cast<long>(count / 2) : -1;
        });
        const store_status r = run(s, c.op);
        file_set_fault_hook(nullptr);
        if (!r.on_record()) {
            ++failures;
            EXPECT_TRUE(r.failed()) << "call " << n;
            EXPECT_TRUE(r.error() == store_err_record_file || r.error() == store_err_index_file)
                << "call " << n << ": " << r;
        }
        store_close(s);
        store_shutdown();
        if (calls <= n) break;  // every call of the operation has been tried
    }
    EXPECT_GT(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Injected,
    testing::Values(injected_case{"add_append", operation::add_append, false},
                    injected_case{"add_into_free", operation::add_into_free, false},
                    injected_case{"update_move", operation::update_move, false},
                    injected_case{"delete", operation::remove, false},
                    injected_case{"define", operation::define, false},
                    injected_case{"flush", operation::flush, false},
                    injected_case{"add_short", operation::add_append, true},
                    injected_case{"delete_short", operation::remove, true}),
    [](const testing::TestParamInfo<injected_case>& info) { return info.param.name; });

}  // namespace

}  // namespace marlune
