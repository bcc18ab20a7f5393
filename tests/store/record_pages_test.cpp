// The record-file reads: after every kind of change the records read through
// the store are the bytes in the file, through the page cache and through the
// file's view alike, also for records that cross a page boundary or span
// several pages; a page read short is not kept; a view follows the file's
// growth; writes held until the commit read as the file holds them after it.
#include <filesystem>
#include <functional>
#include <map>

#include "store/record_pages.h"
#include "store/store_internal.h"
#include "tests/store/store_fixture.h"

namespace marlune {

using namespace store_detail;

namespace {

// The one-field table's records as the file holds them: position -> value.
std::map<int32_t, std::string> records_on_disk(const std::vector<uint8_t>& file,
                                               size_t data_start) {
    std::map<int32_t, std::string> out;
    size_t at = data_start;
    while (at + 2 <= file.size()) {
        int w = word_at(file, at);
        if (w == 0) break;
        size_t size = static_cast<size_t>(w < 0 ? -w : w);
        if (w > 0) {
            const char* payload = reinterpret_cast<const char*>(file.data() + at + 2);
            out[static_cast<int32_t>(at)] = std::string(payload, strnlen(payload, size));
        }
        at += 2 + size;
    }
    return out;
}

enum class change { update_shorter, update_longer, update_same_length, remove, remove_and_reuse };

struct page_case {
    const char* name;
    std::vector<int> lengths;  // value lengths of the records added first
    int target;                // the record changed
    change what;
    int new_length;  // value length of the update or of the record added after the delete
};

void PrintTo(const page_case& c, std::ostream* os) {
    *os << c.name;
}

// Reads go through the page cache while one of these lives.
struct page_cache_only {
    page_cache_only() { record_pages_set_views(false); }
    ~page_cache_only() { record_pages_set_views(true); }
    page_cache_only(const page_cache_only&) = delete;
    page_cache_only& operator=(const page_cache_only&) = delete;
};

class RecordPages : public StoreTest, public testing::WithParamInterface<page_case> {
  protected:
    // Every record in file order through the store, read twice so that the
    // second read comes from the cache.
    std::map<int32_t, std::string> records_read(store_handle* s) {
        std::map<int32_t, std::string> out;
        index_handle* ix = index_find(s, "Physical Index");
        for (int pass = 0; pass < 2; ++pass) {
            for (store_status r = cur_first(s, ix); r.on_record(); r = cur_next(s, ix)) {
                std::vector<std::string> v = read_current(s, ix);
                EXPECT_EQ(v.size(), 1u);
                if (!v.empty()) out[ix->phys_position] = v[0];
            }
        }
        return out;
    }
    std::map<int32_t, std::string> records_in_file(store_handle* s, const char* name) {
        return records_on_disk(bytes(db(name)), static_cast<size_t>(s->data_start));
    }
    void change_and_compare(const page_case& c, const char* name, bool views);
};

std::string text_of(int length, char letter) {
    return std::string(static_cast<size_t>(length), letter);
}

// Each read path in turn serves the reads: the page cache (whose hits must
// show) or the view.
void RecordPages::change_and_compare(const page_case& c, const char* name, bool views) {
    record_pages_set_views(views);
    auto served = [views] {
        return views ? record_pages_counters().viewed : record_pages_counters().hits;
    };
    store_handle* s = create(name, {"v"});
    ASSERT_NE(s, nullptr);
    index_handle* ix = index_find(s, "Physical Index");
    std::vector<int32_t> positions;
    for (size_t i = 0; i < c.lengths.size(); ++i) {
        std::string v = text_of(c.lengths[i], static_cast<char>('a' + i % 26));
        auto vals = values({v.c_str()});
        ASSERT_EQ(rec_add(s, ix, vals.data()), store_outcome::done);
        positions.push_back(ix->phys_position);
    }
    // New records reach the file at the commit.
    ASSERT_EQ(store_flush(s), store_outcome::done);
    ASSERT_EQ(records_read(s), records_in_file(s, name));  // every page is cached now
    long served_before = served();

    ASSERT_EQ(cur_goto(s, ix, positions[static_cast<size_t>(c.target)]), store_outcome::done);
    std::string changed = text_of(c.new_length, 'Z');
    auto vals = values({changed.c_str()});
    switch (c.what) {
        case change::update_shorter:
        case change::update_longer:
        case change::update_same_length:
            ASSERT_EQ(rec_update(s, ix, vals.data()), store_outcome::done);
            break;
        case change::remove:
            ASSERT_EQ(rec_delete(s, ix), store_outcome::done);
            break;
        case change::remove_and_reuse:
            ASSERT_EQ(rec_delete(s, ix), store_outcome::done);
            ASSERT_EQ(rec_add(s, ix, vals.data()), store_outcome::done);
            EXPECT_EQ(ix->phys_position, positions[static_cast<size_t>(c.target)]);
            break;
    }
    std::map<int32_t, std::string> read = records_read(s);
    ASSERT_EQ(store_flush(s), store_outcome::done);
    EXPECT_EQ(read, records_in_file(s, name));
    EXPECT_GT(served(), served_before);
    bool found = false;
    for (const auto& [p, v] : read)
        found = found || v == changed;
    EXPECT_EQ(found, c.what != change::remove);
    ASSERT_EQ(store_close(s), store_outcome::done);
    EXPECT_TRUE(check(name).empty());
    record_pages_set_views(true);
}

TEST_P(RecordPages, ReadsAfterAChangeAreTheFileBytes) {
    change_and_compare(GetParam(), "P", false);
    change_and_compare(GetParam(), "V", true);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordPages,
    testing::Values(
        // Small records on one page, changed in place, moved, freed, reused.
        page_case{"shorter_in_place", {40, 50, 60}, 1, change::update_shorter, 10},
        page_case{"longer_moves", {40, 50, 60}, 0, change::update_longer, 90},
        page_case{"freed", {40, 50, 60}, 1, change::remove, 0},
        page_case{"freed_chunk_reused", {40, 50, 60}, 1, change::remove_and_reuse, 50},
        // The second record crosses the boundary at 4096 (data start 6).
        page_case{"across_a_boundary", {4070, 60, 30}, 1, change::update_same_length, 60},
        page_case{
            "across_a_boundary_freed_and_reused", {4070, 60, 30}, 1, change::remove_and_reuse, 58},
        // Records of several pages, rewritten in place and moved.
        page_case{"many_pages_in_place", {100, 20000, 100}, 1, change::update_shorter, 9000},
        page_case{"many_pages_moved", {100, 9000, 100}, 1, change::update_longer, 30000}),
    [](const testing::TestParamInfo<page_case>& info) { return info.param.name; });

// A page whose read came back short is not kept: once the fault is gone the
// record reads whole.
TEST_F(StoreTest, APageReadShortIsNotCached) {
    page_cache_only cache;
    store_handle* s = create("P", {"v"});
    ASSERT_NE(s, nullptr);
    index_handle* ix = index_find(s, "Physical Index");
    std::string v = text_of(300, 'q');
    auto vals = values({v.c_str()});
    ASSERT_EQ(rec_add(s, ix, vals.data()), store_outcome::done);
    ASSERT_EQ(store_close(s), store_outcome::done);
    s = store_open(table("P"));
    ASSERT_NE(s, nullptr);
    ix = index_find(s, "Physical Index");
    file_set_fault_hook([](file_op op, file_id, size_t count) -> long {
        return op == file_op::read ? 100 : static_cast<long>(count);
    });
    EXPECT_EQ(cur_first(s, ix), store_outcome::done);
    char buffer[400];
    char* fields[2];
    EXPECT_EQ(rec_read(s, ix, fields, buffer, sizeof buffer),
              store_status::failure(store_err_record_file));
    file_set_fault_hook(nullptr);
    ASSERT_EQ(rec_read(s, ix, fields, buffer, sizeof buffer), store_outcome::done);
    EXPECT_EQ(std::string(fields[0]), v);
    EXPECT_EQ(store_close(s), store_outcome::done);
}

}  // namespace

namespace {

// A record file larger than the cache takes many times over: records read in
// no order are read as asked, a walk in file order still fills pages, and
// every read gives the record's own bytes either way.
TEST_F(StoreTest, ALargeFileReadsRightInAnyOrder) {
    page_cache_only cache;
    store_handle* s = create("L", {"k", "v"});
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(define(s, "k", {"k"}), store_outcome::done);
    index_handle* by_key = index_find(s, "k");
    index_handle* in_file = index_find(s, "Physical Index");
    std::vector<std::vector<std::string>> records;
    for (int i = 0; state_of(s)->db_size <= 40L * 1024 * 1024; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "%06d", i);
        records.push_back({key, std::string(30000, static_cast<char>('a' + i % 26))});
        auto vals = values({records.back()[0].c_str(), records.back()[1].c_str()});
        ASSERT_EQ(rec_add(s, nullptr, vals.data()), store_outcome::done);
    }
    size_t n = records.size();
    long direct = record_pages_counters().direct;
    for (size_t k = 0; k < n; ++k) {
        size_t i = (k * 7919) % n;  // no order
        auto key = values({records[i][0].c_str()});
        ASSERT_TRUE(cur_seek(s, by_key, key.data()).found());  // on the record of that key
        EXPECT_EQ(read_current(s, by_key), records[i]) << i;
    }
    EXPECT_GT(record_pages_counters().direct - direct, static_cast<long>(n / 2));
    size_t i = 0;
    direct = record_pages_counters().direct;
    for (store_status r = cur_first(s, in_file); r.on_record(); r = cur_next(s, in_file), ++i) {
        ASSERT_LT(i, n);
        EXPECT_EQ(read_current(s, in_file), records[i]) << i;
    }
    EXPECT_EQ(i, n);
    // The walk in file order reads through the cache, filling its pages.
    EXPECT_LT(record_pages_counters().direct - direct, static_cast<long>(n / 20));
    EXPECT_EQ(store_close(s), store_outcome::done);
}

}  // namespace

namespace {

// The page cache is made by store_init, sized after the block cache, and
// freed by store_shutdown; a new store_init makes it afresh, and a table
// reopened then reads its own bytes through it.
TEST_F(StoreTest, ThePageCacheLivesFromStoreInitToStoreShutdown) {
    page_cache_only cache;
    store_shutdown();
    EXPECT_EQ(record_pages_count(), 0u);
    ASSERT_EQ(store_init(k_program_buffer_count, k_program_block_size), store_outcome::done);
    // As many bytes as the block cache: one page per four blocks.
    EXPECT_EQ(record_pages_count(),
              static_cast<size_t>(k_program_buffer_count) * k_program_block_size / 4096);
    store_handle* s = create("P", {"v"});
    ASSERT_NE(s, nullptr);
    std::vector<std::string> added;
    for (int i = 0; i < 40; ++i) {
        added.push_back(text_of(300 + i, static_cast<char>('a' + i % 26)));
        auto vals = values({added.back().c_str()});
        ASSERT_EQ(rec_add(s, nullptr, vals.data()), store_outcome::done);
    }
    auto read_all = [&](store_handle* t) {
        index_handle* physical = index_find(t, "Physical Index");
        std::vector<std::string> out;
        for (store_status r = cur_first(t, physical); r.on_record(); r = cur_next(t, physical))
            out.push_back(read_current(t, physical).at(0));
        return out;
    };
    ASSERT_EQ(read_all(s), added);

    store_shutdown();  // closes the table too
    EXPECT_EQ(record_pages_count(), 0u);
    // The default block cache (5 blocks) gets the fewest pages.
    ASSERT_EQ(store_init(0, 0), store_outcome::done);
    EXPECT_EQ(record_pages_count(), k_record_pages_min);
    s = store_open(table("P"));
    ASSERT_NE(s, nullptr);
    long hits = record_pages_counters().hits;
    EXPECT_EQ(read_all(s), added);
    EXPECT_EQ(read_all(s), added);
    EXPECT_GT(record_pages_counters().hits, hits);
    EXPECT_EQ(store_close(s), store_outcome::done);
    EXPECT_EQ(store_init(0, 0), store_status::failure(store_err_set_up_twice));
    EXPECT_EQ(record_pages_count(), k_record_pages_min);
}

}  // namespace

namespace {

// A view made on a small file is made again as the file grows past it; each
// record reads whole right after it was added, through the view. With a fault
// hook set the same reads go to the file, where the hook sees them.
TEST_F(StoreTest, AViewFollowsTheFileAsItGrows) {
    store_handle* s = create("G", {"v"});
    ASSERT_NE(s, nullptr);
    index_handle* ix = index_find(s, "Physical Index");
    std::vector<std::string> added;
    while (state_of(s)->db_size <= 4L * 1024 * 1024) {
        added.push_back(text_of(30000, static_cast<char>('a' + added.size() % 26)));
        auto vals = values({added.back().c_str()});
        ASSERT_EQ(rec_add(s, ix, vals.data()), store_outcome::done);
        ASSERT_EQ(store_flush(s),
                  store_outcome::done);  // the record reaches the file at the commit
        long viewed = record_pages_counters().viewed;
        ASSERT_EQ(read_current(s, ix), std::vector<std::string>{added.back()});
        ASSERT_GT(record_pages_counters().viewed, viewed);
    }
    EXPECT_GE(state_of(s)->view_length, state_of(s)->db_size);
    long file_reads = 0;
    file_set_fault_hook([&file_reads](file_op op, file_id, size_t count) -> long {
        if (op == file_op::read) ++file_reads;
        return static_cast<long>(count);
    });
    long viewed = record_pages_counters().viewed;
    size_t i = 0;
    for (store_status r = cur_first(s, ix); r.on_record(); r = cur_next(s, ix), ++i) {
        ASSERT_LT(i, added.size());
        EXPECT_EQ(read_current(s, ix), std::vector<std::string>{added[i]});
    }
    file_set_fault_hook(nullptr);
    EXPECT_EQ(i, added.size());
    EXPECT_EQ(record_pages_counters().viewed, viewed);
    EXPECT_GT(file_reads, static_cast<long>(added.size()));
    EXPECT_EQ(store_close(s), store_outcome::done);
}

}  // namespace

namespace {

// Writes the store holds in memory until its commit: every read path gives
// the bytes the file holds after the commit, the file is untouched before it,
// and the commit writes the record file in a few pieces.
class HeldWrites : public StoreTest {
  protected:
    static constexpr int k_records = 600;  // about 150 KiB: several pieces of 64 KiB

    // The one-field table, committed; the values by position in *oracle.
    store_handle* make(std::map<int32_t, std::string>* oracle) {
        store_handle* s = create("H", {"v"});
        index_handle* ix = index_find(s, "Physical Index");
        for (int i = 0; i < k_records; ++i) {
            std::string v = text_of(200 + i % 100, static_cast<char>('a' + i % 26));
            auto vals = values({v.c_str()});
            EXPECT_EQ(rec_add(s, ix, vals.data()), store_outcome::done);
            (*oracle)[ix->phys_position] = v;
        }
        EXPECT_EQ(store_close(s), store_outcome::done);
        return store_open(table("H"));
    }

    // Deletes every third record, shortens every seventh in place and adds a
    // few: freed chunks' length words inside the file, changed records and
    // new records at its end, all held.
    static void change_much(store_handle* s, std::map<int32_t, std::string>* oracle) {
        index_handle* ix = index_find(s, "Physical Index");
        int n = 0;
        for (auto it = oracle->begin(); it != oracle->end(); ++n) {
            ASSERT_EQ(cur_goto(s, ix, it->first), store_outcome::done);
            if (n % 3 == 0) {
                ASSERT_EQ(rec_delete(s, ix), store_outcome::done);
                it = oracle->erase(it);
                continue;
            }
            if (n % 7 == 0) {
                std::string v = text_of(20, 'Z');
                auto vals = values({v.c_str()});
                ASSERT_EQ(rec_update(s, ix, vals.data()), store_outcome::done);
                it->second = v;
            }
            ++it;
        }
        for (int i = 0; i < 5; ++i) {
            std::string v = text_of(5000, static_cast<char>('A' + i));
            auto vals = values({v.c_str()});
            ASSERT_EQ(rec_add(s, ix, vals.data()), store_outcome::done);
            (*oracle)[ix->phys_position] = v;
        }
    }

    static std::string value_at(store_handle* s, int32_t position, bool from_file) {
        std::vector<char> buffer(40000);
        char* fields[2] = {};
        auto read = from_file ? rec_read_file_at : rec_read_at;
        if (!read(s, position, fields, buffer.data(), static_cast<int>(buffer.size()))
                 .on_record()) {
            return "(unread)";
        }
        return fields[0];
    }

    // Every record of the oracle read by position (from the file, through the
    // view or the page cache, and the stored bytes where a view gives them)
    // and the walk in file order agree with it.
    static void expect_reads(store_handle* s, const std::map<int32_t, std::string>& oracle) {
        for (const auto& [position, v] : oracle) {
            EXPECT_EQ(value_at(s, position, false), v) << position;
            EXPECT_EQ(value_at(s, position, true), v) << position;
            const char* bytes = nullptr;
            int length = 0;
            ASSERT_EQ(rec_view_at(s, position, &bytes, &length), store_outcome::done);
            if (bytes != nullptr) {
                EXPECT_EQ(std::string(bytes, strnlen(bytes, static_cast<size_t>(length))), v);
            }
        }
        std::map<int32_t, std::string> walked;
        index_handle* ix = index_find(s, "Physical Index");
        for (store_status r = cur_first(s, ix); r.on_record(); r = cur_next(s, ix))
            walked[ix->phys_position] = read_current(s, ix).at(0);
        EXPECT_EQ(walked, oracle);
    }

    // The record file's writes of run, and in *syncs its syncs of files
    // (directories not counted).
    static int record_file_writes(store_handle* s, const std::function<store_status()>& run,
                                  int* syncs = nullptr) {
        int writes = 0;
        int file_syncs = 0;
        file_set_fault_hook([&](file_op op, file_id fh, size_t count) -> long {
            if (op == file_op::write && fh == s->db_file) ++writes;
            if (op == file_op::sync && fh >= 0) ++file_syncs;
            return static_cast<long>(count);
        });
        const store_status result = run();
        file_set_fault_hook(nullptr);
        EXPECT_EQ(result, store_outcome::done);
        if (syncs != nullptr) *syncs = file_syncs;
        return writes;
    }
};

TEST_F(HeldWrites, ReadsSeeThemAndTheCommitWritesTheRecordFileInPieces) {
    // A cache that holds every block: the commit writes them all.
    ASSERT_EQ(store_init(4096, 0), store_outcome::done);
    for (bool views : {true, false}) {
        SCOPED_TRACE(views ? "view" : "page cache");
        record_pages_set_views(views);
        std::map<int32_t, std::string> oracle;
        store_handle* s = make(&oracle);
        ASSERT_NE(s, nullptr);
        const auto db_before = bytes(db("H"));
        const int changes = record_file_writes(s, [&] {
            change_much(s, &oracle);
            return HasFatalFailure() ? store_status::failure(store_ok) : store_status();
        });
        EXPECT_EQ(changes, 0) << "nothing reaches the file before the commit";
        EXPECT_EQ(bytes(db("H")), db_before);
        expect_reads(s, oracle);
        // Past the end of the held bytes there is no record.
        const int32_t past = static_cast<int32_t>(state_of(s)->db_size) + 100;
        EXPECT_EQ(value_at(s, past, false), "(unread)");
        EXPECT_EQ(value_at(s, past, true), "(unread)");
        int syncs = 0;
        const int written = record_file_writes(
            s, [&] { return store_flush(s); }, &syncs);
        // One sync of the journal covers the index blocks and the held
        // writes, announced together; then the two files.
        EXPECT_EQ(syncs, 3);
        EXPECT_GE(written, 2);
        EXPECT_LE(written, 6) << "pieces of 64 KiB and the new records, not one per change";
        EXPECT_EQ(records_on_disk(bytes(db("H")), static_cast<size_t>(s->data_start)), oracle);
        expect_reads(s, oracle);
        ASSERT_EQ(store_close(s), store_outcome::done);
        EXPECT_TRUE(check("H").empty());
        store_erase(table("H"));
    }
    record_pages_set_views(true);
}

// A rollback, asked for or after a failed write of the commit, forgets what
// was held: the table reads as it was, and goes on.
TEST_F(HeldWrites, ARollbackForgetsThem) {
    for (bool failed_commit : {false, true}) {
        SCOPED_TRACE(failed_commit ? "a failed commit" : "store_rollback");
        std::map<int32_t, std::string> oracle;
        store_handle* s = make(&oracle);
        ASSERT_NE(s, nullptr);
        const auto db_before = bytes(db("H"));
        const auto idx_before = bytes(idx("H"));
        std::map<int32_t, std::string> changed = oracle;
        change_much(s, &changed);
        if (failed_commit) {
            // The first write of the record file fails, as on a full disk.
            const file_id db_file = s->db_file;
            file_set_fault_hook(
                [db_file, failed = false](file_op op, file_id fh, size_t count) mutable -> long {
                    if (op != file_op::write || fh != db_file || failed) {
                        return static_cast<long>(count);
                    }
                    failed = true;
                    return -1;
                });
            EXPECT_EQ(store_flush(s), store_outcome::failed);
            file_set_fault_hook(nullptr);
        } else {
            ASSERT_EQ(store_rollback(s), store_outcome::done);
        }
        EXPECT_EQ(bytes(db("H")), db_before);
        EXPECT_EQ(bytes(idx("H")), idx_before);
        expect_reads(s, oracle);
        // What follows is a transaction of its own.
        std::map<int32_t, std::string> again = oracle;
        change_much(s, &again);
        ASSERT_EQ(store_flush(s), store_outcome::done);
        expect_reads(s, again);
        ASSERT_EQ(store_close(s), store_outcome::done);
        EXPECT_TRUE(check("H").empty());
        store_erase(table("H"));
    }
}

// Held bytes past their bound are written before the commit, under the
// journal: the journal is on disk before the record file grows.
TEST_F(HeldWrites, PastTheirBoundTheyAreWrittenUnderTheJournal) {
    std::map<int32_t, std::string> oracle;
    store_handle* s = make(&oracle);
    ASSERT_NE(s, nullptr);
    const auto size_before = bytes(db("H")).size();
    index_handle* ix = index_find(s, "Physical Index");
    std::string v = text_of(30000, 'q');
    auto vals = values({v.c_str()});
    size_t added = 0;
    while (added <= k_held_most) {
        ASSERT_EQ(rec_add(s, ix, vals.data()), store_outcome::done);
        oracle[ix->phys_position] = v;
        added += v.size() + 3;
    }
    EXPECT_GT(bytes(db("H")).size(), size_before);
    EXPECT_TRUE(std::filesystem::exists(table("H") + ".JNL"));
    expect_reads(s, oracle);
    ASSERT_EQ(store_close(s), store_outcome::done);
    EXPECT_TRUE(check("H").empty());
}

}  // namespace

}  // namespace marlune
