// Randomised model test: adds, updates (shorter and longer), deletes through
// random indexes, reads, seeks and walks against an in-memory oracle; after
// every batch the table is closed, checked, reopened and compared whole.
#include <algorithm>
#include <map>
#include <random>

#include "store/record_pages.h"
#include "tests/store/store_fixture.h"

namespace marlune {

using namespace store_detail;

namespace {

using record = std::vector<std::string>;

// Folds only A..Z; bytes from 0x80 up stay as they are. std::string compares bytes as unsigned, so
// folded strings sort as key_compare does, with 0x91 after z.
std::string folded(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    }
    return s;
}

struct model_param {
    unsigned seed;
    int block_size;
    bool views;  // records read through the file's view, else the page cache
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// model_param.
void PrintTo(const model_param& p, std::ostream* os) {
    *os << "seed " << p.seed << ", block size " << p.block_size
        << (p.views ? ", view" : ", page cache");
}

class Model : public StoreTest, public testing::WithParamInterface<model_param> {
  protected:
    // Key fields of the two defined indexes: navn, and lat then navn.
    static std::string key_of(int index, const record& r) {
        // The NUL closing each field makes a shorter value sort before its extensions: lat "5003"
        // and navn "Hel" give "5003", NUL, "hel", NUL. Index 0 has no key, and callers must not
        // pass it here.
        return index == 1 ? folded(r[0] + '\0') : folded(r[1] + '\0' + r[0] + '\0');
    }

    // The oracle's positions in the order of an index (0: file order).
    std::vector<int32_t> order(int index) const {
        // Under index 0 each key is empty, so the sort falls through to the position. The same
        // tie-break orders records that share a key under the other indexes.
        std::vector<std::pair<std::string, int32_t>> keyed;
        for (const auto& [p, r] : oracle_)
            keyed.emplace_back(index ? key_of(index, r) : "", p);
        std::sort(keyed.begin(), keyed.end());
        std::vector<int32_t> out;
        for (const auto& k : keyed)
            out.push_back(k.second);
        return out;
    }

    std::string random_text(int min_length, int max_length) {
        // Capitals stand among small letters because they order differently once folded: H is
        // below a as a byte but above c as a key. The modulus leaves out the closing NUL, which
        // would cut a value short when it is passed as a C string.
        static const char alphabet[] = "abcHELxyz \x91\x92\x9b";
        int n = std::uniform_int_distribution<int>(min_length, max_length)(rng_);
        std::string s;
        for (int i = 0; i < n; ++i)
            s += alphabet[rng_() % (sizeof alphabet - 1)];
        return s;
    }

    // Only 20 values of lat, 5000 to 5019, so many records share the leading field of "posi". The
    // name has at least one character, while the description may be empty.
    record random_record() {
        return {random_text(1, 8), std::to_string(5000 + rng_() % 20), random_text(0, 120)};
    }

    index_handle* ix(int index) { return indexes_[index]; }

    // Puts the index on a random record of the oracle; its position, or 0.
    int32_t pick(int index) {
        // Needs a non-empty oracle, since the modulus would otherwise be by zero; step() adds a
        // record instead when there is none.
        auto it = oracle_.begin();
        std::advance(it, static_cast<long>(rng_() % oracle_.size()));
        if (index == 0) {
            EXPECT_EQ(cur_goto(s_, ix(0), it->first), store_outcome::done);
            return it->first;
        }
        auto v = values({it->second[0].c_str(), it->second[1].c_str(), it->second[2].c_str()});
        EXPECT_EQ(cur_find(s_, ix(index), v.data()), store_outcome::equal);
        // The search may land on a twin with the same values, so the position is read back and the
        // caller works on that record, not on the one drawn.
        int32_t p = position_of(s_, ix(index));
        EXPECT_TRUE(oracle_.count(p));
        // Tested first because operator[] would put an empty record into the oracle for an unknown
        // position.
        if (oracle_.count(p)) {
            EXPECT_EQ(folded(oracle_[p][2]), folded(it->second[2]));
        }
        return p;
    }

    // The handles belong to the open table, so this runs again after each reopen. Their order
    // fixes the index numbers used by key_of, order and ix.
    void open_indexes() {
        indexes_ = {index_find(s_, "Physical Index"), index_find(s_, "navn"),
                    index_find(s_, "posi")};
        ASSERT_TRUE(indexes_[0] && indexes_[1] && indexes_[2]);
    }

    void step() {
        // Out of ten draws, 0-3 add, 4-5 update, 6-7 delete, 8 seeks and 9 reads back.
        int op = static_cast<int>(rng_() % 10);
        int index = static_cast<int>(rng_() % 3);
        if (oracle_.empty() || op < 4) {
            record r = random_record();
            auto v = values({r[0].c_str(), r[1].c_str(), r[2].c_str()});
            ASSERT_EQ(rec_add(s_, ix(index), v.data()), store_outcome::done);
            int32_t p = position_of(s_, ix(index));
            // A new record must not take the position of one that is still live.
            ASSERT_FALSE(oracle_.count(p));
            oracle_[p] = r;
        } else if (op < 6) {
            int32_t p = pick(index);
            record r = oracle_[p];
            // Halves the description (5 bytes become 2) or lengthens it by 1 to 80, so repeated
            // updates can take it past the 120 bytes of a new record.
            r[2] = (rng_() % 2) ? r[2].substr(0, r[2].size() / 2) : r[2] + random_text(1, 80);
            if (rng_() % 3 == 0) r[0] = random_text(1, 8);
            auto v = values({r[0].c_str(), r[1].c_str(), r[2].c_str()});
            ASSERT_EQ(rec_update(s_, ix(index), v.data()), store_outcome::done);
            // An update may move the record, so its new position is asked of the physical index.
            // Erasing before storing also covers a record that stays put; the other way round
            // would lose it.
            int32_t moved = position_of(s_, ix(0));
            oracle_.erase(p);
            oracle_[moved] = r;
        } else if (op < 8) {
            int32_t p = pick(index);
            ASSERT_EQ(rec_delete(s_, ix(index)), store_outcome::done);
            oracle_.erase(p);
        } else if (op < 9) {
            std::string prefix = random_text(0, 3);
            auto v = values({prefix.c_str()});
            const store_status r = cur_seek(s_, ix(1), v.data());
            std::vector<int32_t> sorted = order(1);
            // The expected entry is the first key not below the prefix. An empty prefix gives the
            // first entry, and a whole name such as "ab" gives greater, because the stored key has
            // a NUL after it.
            auto at = std::find_if(sorted.begin(), sorted.end(), [&](int32_t p) {
                return key_of(1, oracle_[p]) >= folded(prefix);
            });
            if (at == sorted.end()) {
                EXPECT_EQ(r, store_outcome::after_last);
            } else {
                EXPECT_EQ(r, key_of(1, oracle_[*at]) == folded(prefix) ? store_outcome::equal
                                                                       : store_outcome::greater);
                // Keys are compared, not positions, as several records may share a name.
                EXPECT_EQ(key_of(1, read_current(s_, ix(1))), key_of(1, oracle_[*at]));
            }
        } else {
            int32_t p = pick(index);
            EXPECT_EQ(read_current(s_, ix(index)), oracle_[p]);
        }
    }

    void compare_walks() {
        for (int index = 0; index < 3; ++index) {
            std::vector<std::string> seen, want;
            for (store_status r = cur_first(s_, ix(index)); r.on_record();
                 r = cur_next(s_, ix(index))) {
                int32_t p = position_of(s_, ix(index));
                record got = read_current(s_, ix(index));
                ASSERT_TRUE(oracle_.count(p)) << p;
                EXPECT_EQ(got, oracle_[p]);
                // Lists keys for the two defined indexes, so the order among records with equal
                // keys is not held against the walk; each record itself was compared with the
                // oracle above.
                seen.push_back(index ? key_of(index, got) : std::to_string(p));
            }
            for (int32_t p : order(index)) {
                want.push_back(index ? key_of(index, oracle_[p]) : std::to_string(p));
            }
            EXPECT_EQ(seen, want) << "index " << index;
        }
        std::vector<int32_t> back;
        for (store_status r = cur_last(s_, ix(2)); r.on_record(); r = cur_prev(s_, ix(2))) {
            back.push_back(position_of(s_, ix(2)));
        }
        std::vector<int32_t> want = order(2);
        std::reverse(want.begin(), want.end());
        EXPECT_EQ(back.size(), want.size());
    }

    // The one source of random choices, so the seed settles the whole run.
    std::mt19937 rng_;
    store_handle* s_ = nullptr;
    std::vector<index_handle*> indexes_;
    // Keyed by record position, so iterating gives file order.
    std::map<int32_t, record> oracle_;
};

TEST_P(Model, AgreesWithTheOracleAcrossReopens) {
    rng_.seed(GetParam().seed);
    record_pages_set_views(GetParam().views);
    // Records added since the last commit are read from the appends held in memory.
    auto served = [] {
        // Counts reads on the path under test, so that a run meant for views cannot pass on page
        // cache hits alone, nor the reverse.
        record_pages_counts counts = record_pages_counters();
        return (GetParam().views ? counts.viewed : counts.hits) + counts.held;
    };
    s_ = create("MODEL", {"navn", "lat", "beskrivelse"}, GetParam().block_size);
    ASSERT_NE(s_, nullptr);
    ASSERT_EQ(define(s_, "navn", {"navn"}), store_outcome::done);
    ASSERT_EQ(define(s_, "posi", {"lat", "navn"}), store_outcome::done);
    open_indexes();
    for (int batch = 0; batch < 10; ++batch) {
        for (int i = 0; i < 100; ++i) {
            step();
            // A failed ASSERT inside step() leaves only step(), so the loop has to stop by itself.
            if (HasFatalFailure()) return;
        }
        // Still open: the reads go through the view or the record-file
        // cache that saw the batch's writes.
        long before = served();
        compare_walks();
        EXPECT_GT(served(), before);
        ASSERT_EQ(store_close(s_), store_outcome::done);
        store_check_report report;
        ASSERT_EQ(store_check(table("MODEL"), &report), 1)
            << "batch " << batch << ": " << testing::PrintToString(report.faults);
        EXPECT_EQ(report.records, static_cast<long>(oracle_.size()));
        store_status opened;
        s_ = store_open(table("MODEL"), store_journal::on, &opened);
        ASSERT_NE(s_, nullptr);
        ASSERT_EQ(opened, store_status());
        // The earlier index handles came from the table just closed.
        open_indexes();
        compare_walks();
    }
    EXPECT_EQ(store_close(s_), store_outcome::done);
    record_pages_set_views(true);
}

// Seed 2026 with 256-byte blocks runs both ways, so a failure in just one of them points at the
// read path.
INSTANTIATE_TEST_SUITE_P(Seeds, Model,
                         testing::Values(model_param{1, 128, true}, model_param{7, 1024, false},
                                         model_param{2026, 256, true},
                                         model_param{2026, 256, false}),
                         [](const testing::TestParamInfo<model_param>& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique; the suffix separates the two runs of seed 2026.
                             return "seed" + std::to_string(info.param.seed) + "_block" +
                                    std::to_string(info.param.block_size) +
                                    (info.param.views ? "_view" : "_pages");
                         });

}  // namespace

}  // namespace marlune
