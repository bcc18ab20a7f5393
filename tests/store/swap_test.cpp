// Swapping a copy into a table's place: whatever step fails or is cut off,
// the next open finds the old pair or the new pair, complete, with the old
// one as the backup when the new one is in place; swap records that are
// torn, foreign or for another copy are never obeyed.
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "store/swap.h"
#include "store_fixture.h"

namespace marlune {

namespace {

namespace fs = std::filesystem;

class Swap : public StoreTest {
  protected:
    // A table of count records named by a prefix, committed.
    void make_table(const std::string& base, const std::string& prefix, int count) {
        store_handle* s = create(base, {"name"});
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(define(s, "name", {"name"}), store_outcome::done);
        for (int i = 0; i < count; ++i) {
            std::string name = prefix + std::to_string(i);
            auto v = values({name.c_str()});
            ASSERT_EQ(rec_add(s, nullptr, v.data()), store_outcome::done);
        }
        ASSERT_EQ(store_close(s), store_outcome::done);
    }

    // The names of a table's records by its index "name" ("<none>" when it
    // cannot be opened or lacks the index).
    std::vector<std::string> names_in(const std::string& base) {
        store_handle* s = store_open(table(base));
        if (s == nullptr) return {"<none>"};
        index_handle* ix = index_find(s, "name");
        std::vector<std::string> out;
        for (store_status r = ix ? cur_first(s, ix) : store_status::failure(store_ok);
             r.on_record(); r = cur_next(s, ix)) {
            const std::vector<std::string> values = read_current(s, ix);
            out.push_back(values.empty() ? "<unread>" : values[0]);
        }
        if (ix == nullptr) out.push_back("<no index>");
        store_close(s);
        return out;
    }

    void make_three() {
        make_table("T", "old", 4);
        make_table("C", "new", 6);
        make_table("B", "backup", 1);
    }

    std::string swap_record() const { return table("T") + ".SWP"; }
};

// A failure at each call of the swap in turn (an I/O error, a full disk):
// the swap either did not happen, or happened, and the next open of the
// table (and the check) sees one pair whole.
TEST_F(Swap, AFailureAtAnyStepLeavesTheOldPairOrTheNewOne) {
    make_three();
    const std::vector<std::string> old_names = names_in("T");
    const std::vector<std::string> new_names = names_in("C");
    const std::vector<std::string> backup_names = names_in("B");
    long steps = 0;
    file_set_fault_hook([&](file_op op, file_id, size_t count) -> long {
        if (op != file_op::read && op != file_op::size && op != file_op::lock) ++steps;
        return static_cast<long>(count);
    });
    ASSERT_EQ(store_swap_in(table("T"), table("C"), table("B")), store_outcome::done);
    file_set_fault_hook(nullptr);
    ASSERT_GT(steps, 8);
    int swapped = 0;
    for (long n = 1; n <= steps; ++n) {
        for (long error : {-EIO, -ENOSPC}) {
            SCOPED_TRACE("failure at step " + std::to_string(n));
            for (const char* base : {"T", "C", "B"})
                store_erase(table(base));
            fs::remove(swap_record());
            make_three();
            long at = 0;
            file_set_fault_hook([&](file_op op, file_id, size_t count) -> long {
                if (op == file_op::read || op == file_op::size || op == file_op::lock)
                    return static_cast<long>(count);
                return ++at == n ? error : static_cast<long>(count);
            });
            const store_status result = store_swap_in(table("T"), table("C"), table("B"));
            file_set_fault_hook(nullptr);
            std::vector<std::string> now = names_in("T");
            EXPECT_EQ(check("T"), std::vector<std::string>{});
            EXPECT_FALSE(fs::exists(swap_record()));
            if (now == new_names) {
                ++swapped;
                EXPECT_EQ(names_in("B"), old_names);
            } else {
                EXPECT_EQ(now, old_names);
                EXPECT_FALSE(result.ok());
                EXPECT_EQ(names_in("B"), backup_names);
            }
        }
    }
    // Failures after the record took effect are finished by the open.
    EXPECT_GT(swapped, 0);
    std::printf("swap: %ld steps, an I/O error and a full disk at each, %d finished by the open\n",
                steps, swapped);
}

// Swap records that must not be obeyed: a torn one and one for another copy
// are deleted (nothing was renamed for them), one naming files outside the
// table's directory and anything that is not a file are set aside.
TEST_F(Swap, ARecordThatIsNotASoundOneForThisCopyIsNeverObeyed) {
    auto record = [](const std::vector<std::string>& names, int64_t db, int64_t idx) {
        std::vector<uint8_t> r = {'M', 'R', 'L', 'N', 'S', 'W', 'P', '1'};
        for (const std::string& n : names) {
            r.push_back(static_cast<uint8_t>(n.size()));
            r.push_back(0);
            r.insert(r.end(), n.begin(), n.end());
        }
        for (int64_t v : {db, idx}) {
            for (int i = 0; i < 8; ++i)
                r.push_back(static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i)));
        }
        uint32_t crc = static_cast<uint32_t>(crc32(0, r.data(), static_cast<uInt>(r.size())));
        for (int i = 0; i < 4; ++i)
            r.push_back(static_cast<uint8_t>(crc >> (8 * i)));
        return r;
    };
    struct record_case {
        const char* what;
        bool set_aside;
        std::function<void(const std::string&)> make;
    };
    const record_case cases[] = {
        {"torn", false,
         [&](const std::string& p) {
             auto r = record({"C.DB", "C.IDX", "B.DB", "B.IDX"}, 0, 0);
             r.resize(r.size() - 3);
             write_bytes(p, r);
         }},
        {"for a copy of other lengths", false,
         [&](const std::string& p) {
             write_bytes(p, record({"C.DB", "C.IDX", "B.DB", "B.IDX"}, 1, 1));
         }},
        {"naming a path", true,
         [&](const std::string& p) {
             int64_t db_length = static_cast<int64_t>(fs::file_size(db("C")));
             int64_t idx_length = static_cast<int64_t>(fs::file_size(idx("C")));
             write_bytes(p, record({"C.DB", "C.IDX", "../B.DB", "B.IDX"}, db_length, idx_length));
         }},
        {"a FIFO", true, [](const std::string& p) { mkfifo(p.c_str(), 0600); }},
        {"a file of other bytes", true,
         [&](const std::string& p) { write_bytes(p, std::vector<uint8_t>(5000, 'x')); }},
        {"a dangling link", true,
         [&](const std::string& p) { fs::create_symlink(dir_ / "nowhere", p); }},
    };
    for (const record_case& c : cases) {
        SCOPED_TRACE(c.what);
        make_three();
        const std::vector<std::string> old_names = names_in("T");
        c.make(swap_record());
        store_take_warning();
        EXPECT_EQ(names_in("T"), old_names);
        EXPECT_EQ(store_take_warning().code,
                  c.set_aside ? store_warn_swap_set_aside : store_warn_none);
        EXPECT_FALSE(fs::exists(fs::symlink_status(swap_record())));
        EXPECT_EQ(fs::exists(fs::symlink_status(swap_record() + ".BAD")), c.set_aside);
        EXPECT_TRUE(fs::exists(db("C")));
        fs::remove(swap_record() + ".BAD");
        for (const char* base : {"T", "C", "B"})
            store_erase(table(base));
    }
}

// A swap cut off after its record took effect is finished by whichever open
// comes first: a writer's, a reader's or the check's.
TEST_F(Swap, ACutOffSwapIsFinishedByTheFirstOpenOfAnyKind) {
    struct opener_case {
        const char* what;
        std::function<bool()> open;
    };
    const opener_case openers[] = {
        {"writer",
         [&] {
             store_handle* s = store_open(table("T"));
             return s != nullptr && store_close(s).ok();
         }},
        {"reader",
         [&] {
             store_set_role(store_role::reader);
             store_handle* s = store_open(table("T"));
             store_set_role(store_role::writer);
             return s != nullptr && store_close(s).ok();
         }},
        {"check", [&] { return check("T").empty(); }},
    };
    for (const opener_case& c : openers) {
        SCOPED_TRACE(c.what);
        // The first step whose failure leaves the record behind: the swap
        // has begun and the open must finish it.
        bool cut_off = false;
        std::vector<std::string> new_names;
        for (long n = 1; n < 64 && !cut_off; ++n) {
            for (const char* base : {"T", "C", "B"})
                store_erase(table(base));
            fs::remove(swap_record());
            make_three();
            new_names = names_in("C");
            long at = 0;
            file_set_fault_hook([&](file_op op, file_id, size_t count) -> long {
                if (op == file_op::read || op == file_op::size || op == file_op::lock)
                    return static_cast<long>(count);
                return ++at == n ? -EIO : static_cast<long>(count);
            });
            store_swap_in(table("T"), table("C"), table("B"));
            file_set_fault_hook(nullptr);
            cut_off = fs::exists(swap_record());
        }
        ASSERT_TRUE(cut_off);
        EXPECT_TRUE(c.open());
        EXPECT_FALSE(fs::exists(swap_record()));
        EXPECT_EQ(names_in("T"), new_names);
    }
}

}  // namespace

namespace {

// The table's files renamed into place between an open of the record file and its lock (a swap
// by another program at that moment): the open takes the pair now named so, for a writer and a
// reader alike, never the old record file with the new index.
TEST_F(Swap, AnOpenThatLosesItsFileToASwapOpensTheNewPair) {
    for (store_role role : {store_role::writer, store_role::reader}) {
        SCOPED_TRACE(role == store_role::writer ? "writer" : "reader");
        for (const char* base : {"T", "C"})
            store_erase(table(base));
        make_table("T", "old", 4);
        make_table("C", "new", 6);
        const std::vector<std::string> new_names = names_in("C");
        bool swapped = false;
        file_set_fault_hook([&](file_op op, file_id, size_t count) -> long {
            if (op == file_op::lock && !swapped) {
                swapped = true;
                fs::rename(table("C") + ".IDX", table("T") + ".IDX");
                fs::rename(table("C") + ".DB", table("T") + ".DB");
            }
            return static_cast<long>(count);
        });
        store_set_role(role);
        const std::vector<std::string> names = names_in("T");
        store_set_role(store_role::writer);
        file_set_fault_hook(nullptr);
        EXPECT_TRUE(swapped);
        EXPECT_EQ(names, new_names);
    }
}

}  // namespace

}  // namespace marlune
