// The rollback journal: a failed write undone at once, journals left behind
// rolled back or deleted when a table is opened or checked, tables without a
// journal, and the check's shared hold on a table.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "store/journal.h"
#include "store/table_lock.h"
#include "store_fixture.h"

namespace marlune {

namespace {

namespace fs = std::filesystem;

void put32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put64(std::vector<uint8_t>* out, uint64_t v) {
    put32(out, static_cast<uint32_t>(v));
    put32(out, static_cast<uint32_t>(v >> 32));
}

// A sound journal header as the journal writes one: bound to the record
// file named (its header taken from db_bytes, the whole file).
std::vector<uint8_t> journal_header(uint32_t salt, uint64_t db_length, uint64_t idx_length,
                                    const std::string& name, const std::vector<uint8_t>& db_bytes) {
    std::vector<uint8_t> header = {'M', 'R', 'L', 'N', 'J', 'N', 'L', '2'};
    put32(&header, salt);
    put64(&header, db_length);
    put64(&header, idx_length);
    size_t names = db_bytes.size() >= 2 ? db_bytes[0] | (db_bytes[1] << 8) : 0;
    size_t head = std::min(db_bytes.size(), 4 + names);
    put32(&header, static_cast<uint32_t>(crc32(0, db_bytes.data(), static_cast<uInt>(head))));
    std::vector<uint8_t> padded(32, 0);
    std::copy(name.begin(), name.end(), padded.begin());
    header.insert(header.end(), padded.begin(), padded.end());
    put32(&header, static_cast<uint32_t>(crc32(0, header.data(), 64)));
    return header;
}

class Journal : public StoreTest {
  protected:
    // A table of count records, committed.
    void make_table(const std::string& base, int count) {
        store_handle* s = create(base, {"name", "text"});
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(define(s, "name", {"name"}), store_outcome::done);
        for (int i = 0; i < count; ++i)
            add(s, i);
        ASSERT_EQ(store_close(s), store_outcome::done);
    }

    static store_status add(store_handle* s, int i) {
        std::string name = "rec" + std::to_string(1000 + i);
        std::string text(static_cast<size_t>(30 + i % 50), 't');
        auto v = values({name.c_str(), text.c_str()});
        return rec_add(s, nullptr, v.data());
    }

    // Records by a walk of the index name, and whether it reached the end.
    static long walk(store_handle* s, const char* index_name, bool* complete) {
        index_handle* ix = index_find(s, index_name);
        long n = 0;
        store_status r = cur_first(s, ix);
        for (; r.on_record(); r = cur_next(s, ix))
            ++n;
        *complete = r.after_last();
        return n;
    }

    std::string journal_of(const std::string& base) const { return table(base) + ".JNL"; }

    // Deletes every second record in file order and commits, as one
    // transaction.
    static void delete_every_second(store_handle* s) {
        index_handle* ix = index_find(s, "Physical Index");
        for (store_status r = cur_first(s, ix); r.on_record(); r = cur_next(s, ix)) {
            int32_t at = 0;
            if (!rec_delete(s, ix).ok() || !rec_position(s, ix, &at).on_record()) break;
        }
        store_flush(s);
    }

    // Restores T's files, deletes every second record of T in a child whose fault hook (made by
    // hook_for, in the child) ends it, and expects T then to open as it was before, with no
    // journal left.
    void expect_a_death_in_the_change_leaves_the_table(
        const std::vector<uint8_t>& db_before, const std::vector<uint8_t>& idx_before,
        const std::function<file_fault_hook()>& hook_for) {
        write_bytes(db("T"), db_before);
        write_bytes(idx("T"), idx_before);
        pid_t pid = fork();
        if (pid == 0) {
            store_handle* child = store_open(table("T"));
            file_set_fault_hook(hook_for());
            delete_every_second(child);
            _exit(1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        store_handle* s = store_open(table("T"));
        ASSERT_NE(s, nullptr);
        store_close(s);
        EXPECT_FALSE(fs::exists(journal_of("T")));
        EXPECT_EQ(bytes(db("T")), db_before);
        EXPECT_EQ(bytes(idx("T")), idx_before);
    }
};

TEST_F(Journal, AFailedWriteIsRolledBackAtOnceAndTheTableGoesOn) {
    make_table("T", 30);
    store_handle* s = store_open(table("T"));
    ASSERT_NE(s, nullptr);
    auto committed = fs::file_size(db("T"));
    // The third write from here fails as on a full disk.
    int writes = 0;
    file_set_fault_hook([&](file_op op, file_id, size_t count) -> long {
        if (op == file_op::write && ++writes == 3) return -1;
        return static_cast<long>(count);
    });
    int failed_at = -1;
    for (int i = 30; i < 40 && failed_at < 0; ++i) {
        if (!add(s, i).ok())
            failed_at = i;
        else if (!store_flush(s).ok())
            failed_at = i;
    }
    file_set_fault_hook(nullptr);
    ASSERT_GE(failed_at, 30);
    EXPECT_EQ(file_last_error(), ENOSPC);
    EXPECT_FALSE(fs::exists(journal_of("T")));
    EXPECT_EQ(fs::file_size(db("T")), committed) << "no cut-off record stays at the end";
    // Later adds land where every walk finds them.
    for (int i = 40; i < 50; ++i)
        ASSERT_EQ(add(s, i), store_outcome::done);
    ASSERT_EQ(store_close(s), store_outcome::done);
    EXPECT_TRUE(check("T").empty());
    ASSERT_EQ(store_copy(table("T"), table("C"), nullptr, 0), store_outcome::done);
    s = store_open(table("C"));
    bool complete = false;
    EXPECT_EQ(walk(s, "name", &complete), 30 + (failed_at - 30) + 10);
    EXPECT_TRUE(complete);
    store_close(s);
}

TEST_F(Journal, AJournalLeftByADeadProcessIsRolledBackByCheckAndOpen) {
    make_table("T", 30);
    auto before = bytes(db("T"));
    auto index_before = bytes(idx("T"));
    for (bool by_check : {true, false}) {
        SCOPED_TRACE(by_check ? "check first" : "open first");
        pid_t pid = fork();
        if (pid == 0) {
            store_handle* s = store_open(table("T"));
            for (int i = 30; i < 60; ++i)
                add(s, i);
            const char* key[] = {"rec1005", nullptr};
            index_handle* ix = index_find(s, "name");
            cur_seek(s, ix, key);
            rec_delete(s, ix);
            // Dies at the commit point: the journal is never deleted.
            file_set_fault_hook([](file_op op, file_id, size_t count) -> long {
                if (op == file_op::remove) _exit(0);
                return static_cast<long>(count);
            });
            store_flush(s);
            _exit(1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_TRUE(fs::exists(journal_of("T")));
        ASSERT_NE(bytes(db("T")), before);
        if (by_check) {
            EXPECT_TRUE(check("T").empty());
        } else {
            store_handle* s = store_open(table("T"));
            ASSERT_NE(s, nullptr);
            bool complete = false;
            EXPECT_EQ(walk(s, "name", &complete), 30);
            store_close(s);
        }
        EXPECT_FALSE(fs::exists(journal_of("T")));
        EXPECT_EQ(bytes(db("T")), before);
        EXPECT_EQ(bytes(idx("T")), index_before);
    }
}

// Deleting every second record of a table spread over many record-file spans
// and index blocks (the default cache of five buffers writes blocks back all
// through the change) syncs the journal a few dozen times, not once per span
// or block written; and a process that dies before any one of the
// transaction's writes leaves a journal that puts both files back byte for
// byte.
TEST_F(Journal, AChangeOverMuchOfTheTableSyncsRarelyAndRollsBackFromAnyWrite) {
    constexpr int k_records = 6000;
    make_table("T", k_records);
    auto db_before = bytes(db("T"));
    auto idx_before = bytes(idx("T"));
    int writes = 0;
    int syncs = 0;
    store_handle* s = store_open(table("T"));
    ASSERT_NE(s, nullptr);
    file_set_fault_hook([&](file_op op, file_id, size_t count) -> long {
        if (op == file_op::write) ++writes;
        if (op == file_op::sync) ++syncs;
        return static_cast<long>(count);
    });
    int64_t counted_before = store_io_counts_now().syncs;
    delete_every_second(s);
    file_set_fault_hook(nullptr);
    // The store's own count, which the benchmarks report, sees every sync.
    EXPECT_EQ(store_io_counts_now().syncs - counted_before, syncs);
    ASSERT_EQ(store_close(s), store_outcome::done);
    ASSERT_TRUE(check("T").empty());
    s = store_open(table("T"));
    bool complete = false;
    EXPECT_EQ(walk(s, "name", &complete), k_records / 2);
    store_close(s);
    // Each of the thousands of writes back of an index block or record-file
    // span touched first in the transaction used to cost a sync.
    EXPECT_GT(writes, 3000);
    EXPECT_LT(syncs, 40);

    for (int eighth = 0; eighth < 8; ++eighth) {
        int die_at = std::max(1, writes * eighth / 8);
        SCOPED_TRACE("dies before write " + std::to_string(die_at) + " of " +
                     std::to_string(writes));
        expect_a_death_in_the_change_leaves_the_table(db_before, idx_before, [die_at] {
            return [die_at, seen = 0](file_op op, file_id, size_t count) mutable -> long {
                if (op == file_op::write && ++seen == die_at) _exit(0);
                return static_cast<long>(count);
            };
        });
    }
}

// A crash loses what the system had not made durable; here, like a power cut
// on a file system that writes its directories lazily, the directory entry of
// a file made since its directory was last synced. A process that dies at any
// write of a transaction, with that lost, leaves a table that opens as it was
// before: the journal's entry was durable before the table's first write.
TEST_F(Journal, ACrashThatLosesUnsyncedDirectoryEntriesStillRollsBack) {
    make_table("T", 400);
    auto db_before = bytes(db("T"));
    auto idx_before = bytes(idx("T"));
    int writes = 0;
    store_handle* s = store_open(table("T"));
    ASSERT_NE(s, nullptr);
    file_set_fault_hook([&](file_op op, file_id, size_t count) -> long {
        if (op == file_op::write) ++writes;
        return static_cast<long>(count);
    });
    delete_every_second(s);
    file_set_fault_hook(nullptr);
    ASSERT_EQ(store_close(s), store_outcome::done);
    ASSERT_GT(writes, 8);

    const std::string journal = journal_of("T");
    for (int die_at : {1, 2, 3, 4, writes / 4, writes / 2, writes - 1}) {
        SCOPED_TRACE("dies before write " + std::to_string(die_at) + " of " +
                     std::to_string(writes));
        expect_a_death_in_the_change_leaves_the_table(db_before, idx_before, [&, die_at] {
            return [&, die_at, seen = 0, made = false, entry_durable = false](
                       file_op op, file_id fh, size_t count) mutable -> long {
                const bool makes = count == static_cast<size_t>(file_open_mode::create_trunc) ||
                                   count == static_cast<size_t>(file_open_mode::create_new);
                if (op == file_op::open && makes) {
                    made = true;
                    entry_durable = false;
                }
                if (op == file_op::sync && fh < 0 && made) entry_durable = true;
                if (op == file_op::write && ++seen == die_at) {
                    // The journal is made before the transaction's first write: a
                    // make this hook did not see would leave the test proving nothing.
                    if (!made) _exit(3);
                    if (!entry_durable) ::unlink(journal.c_str());
                    _exit(0);
                }
                return static_cast<long>(count);
            };
        });
    }
}

// A save holds its new records in memory and writes both files only at its
// commit: the journal is made at the first change, synced with its directory
// before the first write of either file, and the record file is written after
// the index blocks without a sync of its own. A process that dies before any
// write, sync or removal of the save (each in turn), with the journal's
// directory entry lost when it was never synced, leaves the table as it was
// or, once the journal is gone, with the whole save.
TEST_F(Journal, ASaveThatDiesAtAnyStepIsThereWhollyOrNotAtAll) {
    make_table("T", 40);
    const auto db_before = bytes(db("T"));
    const auto idx_before = bytes(idx("T"));
    auto save = [](store_handle* s) {
        for (int i = 40; i < 43; ++i)
            add(s, i);
        return store_flush(s);
    };
    // The steps of one save, counted by a run that dies at none.
    int steps = 0;
    store_handle* s = store_open(table("T"));
    ASSERT_NE(s, nullptr);
    file_set_fault_hook([&](file_op op, file_id, size_t count) -> long {
        if (op == file_op::write || op == file_op::sync || op == file_op::remove) ++steps;
        return static_cast<long>(count);
    });
    ASSERT_EQ(save(s), store_outcome::done);
    file_set_fault_hook(nullptr);
    ASSERT_EQ(store_close(s), store_outcome::done);
    const auto db_after = bytes(db("T"));
    const auto idx_after = bytes(idx("T"));
    ASSERT_GT(db_after.size(), db_before.size());
    // Journal header, entries, index blocks, record file; syncs; removal.
    ASSERT_GE(steps, 8);

    const std::string journal = journal_of("T");
    for (int die_at = 1; die_at <= steps; ++die_at) {
        SCOPED_TRACE("dies before step " + std::to_string(die_at) + " of " + std::to_string(steps));
        write_bytes(db("T"), db_before);
        write_bytes(idx("T"), idx_before);
        pid_t pid = fork();
        if (pid == 0) {
            store_handle* child = store_open(table("T"));
            bool made = false;
            bool entry_durable = false;
            int seen = 0;
            file_set_fault_hook([&](file_op op, file_id fh, size_t count) -> long {
                made = made || fs::exists(journal);
                if (op == file_op::sync && fh < 0) entry_durable = true;
                if (op == file_op::write || op == file_op::sync || op == file_op::remove) {
                    if (++seen == die_at) {
                        // Neither file may change before the journal is made.
                        if (!made &&
                            (bytes(db("T")) != db_before || bytes(idx("T")) != idx_before)) {
                            _exit(3);
                        }
                        if (!entry_durable) ::unlink(journal.c_str());
                        _exit(0);
                    }
                }
                return static_cast<long>(count);
            });
            save(child);
            _exit(1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        store_handle* reopened = store_open(table("T"));
        ASSERT_NE(reopened, nullptr);
        ASSERT_EQ(store_close(reopened), store_outcome::done);
        EXPECT_FALSE(fs::exists(journal));
        const bool whole = bytes(db("T")) == db_after && bytes(idx("T")) == idx_after;
        const bool none = bytes(db("T")) == db_before && bytes(idx("T")) == idx_before;
        EXPECT_TRUE(whole || none);
        EXPECT_TRUE(check("T").empty());
    }
}

TEST_F(Journal, ATornJournalIsDeletedAndTheTableKept) {
    make_table("T", 10);
    auto before = bytes(db("T"));
    for (std::vector<uint8_t> torn : {std::vector<uint8_t>{}, std::vector<uint8_t>(32, 0),
                                      std::vector<uint8_t>{'M', 'R', 'L', 'N', 'J', 'N', 'L'}}) {
        write_bytes(journal_of("T"), torn);
        store_handle* s = store_open(table("T"));
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(fs::exists(journal_of("T")));
        store_close(s);
        EXPECT_EQ(bytes(db("T")), before);
    }
}

// A journal with a sound header whose entries are not its own (one reaching
// past the lengths the header gives, one with a wrong checksum, one cut off)
// puts nothing back: the table's bytes stay as they are.
TEST_F(Journal, EntriesThatAreNotTheJournalsOwnAreNotWrittenBack) {
    make_table("T", 10);
    auto db_before = bytes(db("T"));
    auto idx_before = bytes(idx("T"));
    const uint32_t salt = 77;
    std::vector<uint8_t> header =
        journal_header(salt, db_before.size(), idx_before.size(), "T.DB", db_before);
    // An entry of 16 bytes at the end of the record file, sealed as the
    // journal seals its own, but reaching past the record file's old length.
    auto entry = [&](uint64_t offset, bool good_sum) {
        std::vector<uint8_t> e;
        put32(&e, 0);
        put64(&e, offset);
        put32(&e, 16);
        e.insert(e.end(), 16, 0xAB);
        uint8_t salted[4] = {salt, 0, 0, 0};
        uint32_t sum = static_cast<uint32_t>(crc32(0, salted, 4));
        sum = static_cast<uint32_t>(crc32(sum, e.data(), static_cast<uInt>(e.size())));
        put32(&e, good_sum ? sum : sum ^ 1);
        return e;
    };
    std::vector<uint8_t> cut_off = entry(40, true);
    cut_off.resize(20);
    for (const auto& body : {entry(db_before.size() - 8, true), entry(40, false), cut_off}) {
        std::vector<uint8_t> journal = header;
        journal.insert(journal.end(), body.begin(), body.end());
        write_bytes(journal_of("T"), journal);
        store_handle* s = store_open(table("T"));
        ASSERT_NE(s, nullptr);
        store_close(s);
        EXPECT_FALSE(fs::exists(journal_of("T")));
        EXPECT_EQ(bytes(db("T")), db_before);
        EXPECT_EQ(bytes(idx("T")), idx_before);
    }
}

TEST_F(Journal, OnlyAStoreWithAJournalKeepsOneWhileItChanges) {
    const char* fields[] = {"name", "text", nullptr};
    for (store_journal kind : {store_journal::on, store_journal::off}) {
        store_handle* s = store_create(table("T"), 0, fields, kind);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(add(s, 1), store_outcome::done);
        EXPECT_EQ(fs::exists(journal_of("T")), kind == store_journal::on);
        ASSERT_EQ(store_flush(s), store_outcome::done);
        EXPECT_FALSE(fs::exists(journal_of("T")));
        store_close(s);
        ASSERT_EQ(store_erase(table("T")), store_outcome::done);
    }
}

// A new table has nothing on disk to put back until its first commit: that transaction's journal
// is never synced, and the commit makes the table durable with a sync of each of its two files
// and then one of the directory, for the new names. A failed write or sync in it still rolls it
// back within the run, to the table as made; later transactions sync their journal.
TEST_F(Journal, ANewTableIsMadeDurableByItsFirstCommit) {
    const char* fields[] = {"name", "text", nullptr};
    struct first_commit_case {
        const char* name;
        file_op failing;  // the first of these fails; file_op::rename for none
        store_outcome flushed;
        long records;
        const char* syncs;  // f a file, d a directory, in order; none of the journal
    };
    const first_commit_case cases[] = {
        {"committed", file_op::rename, store_outcome::done, 2, "ffd"},
        // The failed record is undone at once (its journal deleted: d) and the table goes on.
        {"a write fails", file_op::write, store_outcome::done, 1, "dffd"},
        // The whole transaction is undone, which syncs what it put back.
        {"a sync fails", file_op::sync, store_outcome::failed, 0, "ffd"},
    };
    for (const first_commit_case& c : cases) {
        SCOPED_TRACE(c.name);
        store_handle* s = store_create(table("T"), 0, fields);
        ASSERT_NE(s, nullptr);
        std::string syncs;
        bool failed = false;
        file_set_fault_hook([&](file_op op, file_id fh, size_t count) -> long {
            if (op == c.failing && !failed) {
                failed = true;
                return -EIO;
            }
            if (op == file_op::sync) syncs += fh < 0 ? 'd' : 'f';
            return static_cast<long>(count);
        });
        add(s, 1);
        add(s, 2);
        EXPECT_EQ(store_flush(s), c.flushed);
        file_set_fault_hook(nullptr);
        EXPECT_EQ(syncs, c.syncs);
        EXPECT_FALSE(fs::exists(journal_of("T")));
        bool complete = false;
        EXPECT_EQ(walk(s, "Physical Index", &complete), c.records);
        // Once committed, a change syncs its journal before it overwrites the table.
        syncs.clear();
        file_set_fault_hook([&](file_op op, file_id fh, size_t count) -> long {
            if (op == file_op::sync) syncs += fh < 0 ? 'd' : 'f';
            return static_cast<long>(count);
        });
        ASSERT_EQ(add(s, 3), store_outcome::done);
        ASSERT_EQ(store_flush(s), store_outcome::done);
        file_set_fault_hook(nullptr);
        if (c.flushed == store_outcome::done) {
            EXPECT_EQ(syncs.substr(0, 2), "fd");
        }
        store_close(s);
        EXPECT_EQ(check("T"), std::vector<std::string>{});
        ASSERT_EQ(store_erase(table("T")), store_outcome::done);
    }
}

TEST_F(Journal, CheckReadsAReadOnlyTableAndNamesAHeldOne) {
    make_table("T", 20);
    // Every open of an existing file for writing is refused, as for
    // read-only files in a directory that may be written.
    file_set_fault_hook([](file_op op, file_id, size_t count) -> long {
        if (op == file_op::open && count == static_cast<size_t>(file_open_mode::read_write)) {
            return -EACCES;
        }
        return static_cast<long>(count);
    });
    store_check_report report;
    EXPECT_EQ(store_check(table("T"), &report), 1);
    EXPECT_TRUE(report.faults.empty()) << report.faults[0];
    EXPECT_EQ(report.records, 20);
    // The open reads it; every write is refused with the reason, and the
    // files stay as they were.
    const auto before = bytes(db("T"));
    store_handle* s = store_open(table("T"));
    ASSERT_NE(s, nullptr);
    bool complete = false;
    EXPECT_EQ(walk(s, "name", &complete), 20);
    EXPECT_TRUE(complete);
    file_clear_last_error();
    EXPECT_EQ(add(s, 99), store_outcome::failed);
    EXPECT_EQ(file_last_error(), EACCES);
    EXPECT_EQ(walk(s, "name", &complete), 20);
    store_close(s);
    file_set_fault_hook(nullptr);
    EXPECT_EQ(bytes(db("T")), before);
    EXPECT_FALSE(fs::exists(journal_of("T")));

    // Another program's hold: a lock through a handle of no store here,
    // which the check waits for until the wait runs out.
    store_detail::set_lock_wait(20);
    file_id held = file_open(db("T"), file_open_mode::read_write);
    ASSERT_EQ(file_lock(held), 1);
    EXPECT_EQ(store_check(table("T"), &report), 0);
    ASSERT_EQ(report.faults.size(), 1u);
    EXPECT_NE(report.faults[0].find("held by another program"), std::string::npos);
    file_close(held);
    store_detail::set_lock_wait(store_detail::k_lock_wait_ms);
    EXPECT_EQ(store_check(table("T"), &report), 1);
}

TEST_F(Journal, TheJournalLiesBesideTheRecordFile) {
    EXPECT_EQ(store_detail::journal_path("/a/b/FULLOBJK.DB"), "/a/b/FULLOBJK.JNL");
    EXPECT_EQ(store_detail::journal_path("/a/b.c/fullobjk.db"), "/a/b.c/fullobjk.JNL");
    EXPECT_EQ(store_detail::journal_path("/a/b.c/NAME"), "/a/b.c/NAME.JNL");
}

}  // namespace

namespace {

// Files in the journal's place that are not this table's journal. Each is set
// aside (renamed to .JNL.BAD), never obeyed, by the open and by the check
// alike, and the warning says so; the table's bytes stay as they were.
TEST_F(Journal, AJournalThatIsNotTheTablesIsSetAsideNotObeyed) {
    make_table("T", 10);
    const auto db_before = bytes(db("T"));
    const auto idx_before = bytes(idx("T"));
    const uint64_t db_length = db_before.size();
    const uint64_t idx_length = idx_before.size();
    auto old_format = [](uint64_t a, uint64_t b) {
        std::vector<uint8_t> h = {'M', 'R', 'L', 'N', 'J', 'N', 'L', '1'};
        put32(&h, 5);
        put64(&h, a);
        put64(&h, b);
        put32(&h, static_cast<uint32_t>(crc32(0, h.data(), 28)));
        return h;
    };
    std::vector<uint8_t> other_header = db_before;
    other_header[4] ^= 1;  // a table whose first field name differs
    struct journal_case {
        const char* what;
        std::function<void(const std::string& path)> make;
    };
    const journal_case cases[] = {
        {"both lengths 0, older layout",
         [&](const std::string& p) { write_bytes(p, old_format(0, 0)); }},
        {"both lengths 0",
         [&](const std::string& p) { write_bytes(p, journal_header(5, 0, 0, "T.DB", db_before)); }},
        {"an index length shorter than its header",
         [&](const std::string& p) {
             write_bytes(p, journal_header(5, db_length, 10, "T.DB", db_before));
         }},
        {"lengths past the files' ends",
         [&](const std::string& p) {
             write_bytes(p, journal_header(5, db_length + 1, idx_length, "T.DB", db_before));
         }},
        {"another table's name",
         [&](const std::string& p) {
             write_bytes(p, journal_header(5, db_length, idx_length, "U.DB", db_before));
         }},
        {"another record file's header",
         [&](const std::string& p) {
             write_bytes(p, journal_header(5, db_length, idx_length, "T.DB", other_header));
         }},
        {"text of no journal",
         [&](const std::string& p) { write_bytes(p, std::vector<uint8_t>(200, 'x')); }},
        {"a dangling link",
         [&](const std::string& p) { fs::create_symlink(dir_ / "elsewhere" / "J", p); }},
        {"a link to a sound journal",
         [&](const std::string& p) {
             write_bytes(table("J"), journal_header(5, db_length, idx_length, "T.DB", db_before));
             fs::create_symlink(table("J"), p);
         }},
        {"a FIFO", [&](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"a directory", [&](const std::string& p) { fs::create_directory(p); }},
    };
    for (const journal_case& c : cases) {
        for (bool by_check : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (by_check ? ", check" : ", open"));
            fs::remove_all(journal_of("T") + ".BAD");
            c.make(journal_of("T"));
            store_take_warning();
            if (by_check) {
                EXPECT_EQ(check("T"), std::vector<std::string>{});
            } else {
                store_handle* s = store_open(table("T"));
                ASSERT_NE(s, nullptr);
                store_close(s);
            }
            EXPECT_EQ(store_take_warning().code, store_warn_journal_set_aside);
            EXPECT_FALSE(fs::exists(fs::symlink_status(journal_of("T"))));
            EXPECT_TRUE(fs::exists(fs::symlink_status(journal_of("T") + ".BAD")));
            EXPECT_EQ(bytes(db("T")), db_before);
            EXPECT_EQ(bytes(idx("T")), idx_before);
        }
    }
}

// A link put in the journal's place while the table is open: the journal is
// never made through it, so nothing is written outside the table's
// directory; the write is refused and the table keeps its last commit.
TEST_F(Journal, AJournalIsNeverMadeThroughALink) {
    make_table("T", 5);
    fs::create_directories(dir_ / "outside");
    store_handle* s = store_open(table("T"));
    ASSERT_NE(s, nullptr);
    fs::create_symlink(dir_ / "outside" / "EVIL", journal_of("T"));
    EXPECT_EQ(add(s, 50), store_outcome::failed);
    EXPECT_FALSE(fs::exists(dir_ / "outside" / "EVIL"));
    store_close(s);
    fs::remove(journal_of("T"));
    EXPECT_EQ(check("T"), std::vector<std::string>{});
}

// The journal's deletion is the commit point: a directory sync that fails
// after it leaves the change made, and the flush succeeds with a warning.
// One that fails before it (the journal's own) fails the change.
TEST_F(Journal, ACommitPastItsPointSucceedsWithAWarning) {
    struct sync_case {
        bool after_deletion;
        bool made;
        long records;
        int16_t warning;
    };
    for (const sync_case& c : {sync_case{true, true, 6, store_warn_unsynced},
                               sync_case{false, false, 5, store_warn_none}}) {
        SCOPED_TRACE(c.after_deletion ? "after the deletion" : "before it");
        make_table("T", 5);
        store_handle* s = store_open(table("T"));
        ASSERT_NE(s, nullptr);
        bool removed = false;
        file_set_fault_hook([&](file_op op, file_id fh, size_t count) -> long {
            if (op == file_op::remove) removed = true;
            bool directory_sync = op == file_op::sync && fh == -1;
            if (directory_sync && removed == c.after_deletion) return -EIO;
            return static_cast<long>(count);
        });
        store_take_warning();
        bool made = add(s, 50).ok() && store_flush(s).ok();
        EXPECT_EQ(made, c.made);
        file_set_fault_hook(nullptr);
        EXPECT_EQ(store_take_warning().code, c.warning);
        store_close(s);
        s = store_open(table("T"));
        bool complete = false;
        EXPECT_EQ(walk(s, "name", &complete), c.records);
        store_close(s);
        store_erase(table("T"));
    }
}

}  // namespace

}  // namespace marlune
