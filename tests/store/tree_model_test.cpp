// Randomised model test: the tree against an ordered set of entries under the
// same comparison, with two cursors and a mark on the file, the verifier after
// every step (or every few steps for the long runs), and the file reopened
// from disk at the end.
#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "store/keycmp.h"
#include "store/tree.h"
#include "store/verify.h"
#include "tree_fixture.h"

namespace marlune {

using namespace store_detail;

namespace {

// Keys may hold zero bytes, so the length handed to the tree comes from key.size(), not from a
// terminator.
struct entry {
    std::string key;
    int32_t value;
};

// Borrows the bytes without copying: the pointer holds only while s lives unchanged.
const uint8_t* u8(const std::string& s) {
    return reinterpret_cast<const uint8_t*>(s.data());
}

int cmp(const entry& a, const entry& b) {
    return entry_compare(u8(a.key), static_cast<int>(a.key.size()), a.value, u8(b.key),
                         static_cast<int>(b.key.size()), b.value);
}

// Equality under the tree's own comparison, which is looser than equal bytes: keys that differ in
// letter case can match.
bool same_key(const std::string& a, const std::string& b) {
    return key_compare(u8(a), static_cast<int>(a.size()), u8(b), static_cast<int>(b.size())) == 0;
}

// Entries that compare equal are one element of the set, so count() also finds an entry whose key
// is spelled differently.
struct entry_less {
    bool operator()(const entry& a, const entry& b) const { return cmp(a, b) < 0; }
};

using oracle = std::set<entry, entry_less>;

// A cursor or mark as the model sees it.
struct model_pos {
    // 1 is on an entry, -2 before the first, -3 past the end, the same codes tree_state returns.
    // The mark alone also uses -1, for not set yet.
    int state = -2;
    // Has meaning only in state 1; in the other states it may still hold an older entry.
    entry at{};
};

struct model_case {
    int block_size;
    int buffers;
    bool mixed_duplicates;  // else every insert refuses shared keys
    uint32_t seed;
    int steps;
    int verify_every;
};

// Supplies the test name suffix, such as B64_buf5_dup_seed1, so it may print only letters, digits
// and underscores. Steps and verify_every are left out, so cases that differ in nothing else would
// get the same name.
std::ostream& operator<<(std::ostream& os, const model_case& c) {
    return os << "B" << c.block_size << "_buf" << c.buffers
              << (c.mixed_duplicates ? "_dup" : "_uniq") << "_seed" << c.seed;
}

// Runs each random operation on the tree and on model_, predicting the return code from the model
// before the model changes. pos_ and mark_ follow the real cursors by the same rules, so a cursor
// that drifts shows up at the step that moved it.
class TreeModel : public tree_test_base, public ::testing::WithParamInterface<model_case> {
  protected:
    void SetUp() override {
        // Set before the base SetUp so that the case's buffer count is in place when the base
        // runs.
        buffers_ = GetParam().buffers;
        tree_test_base::SetUp();
        rng_.seed(GetParam().seed);
        // The longest key the tree accepts: 36 bytes for a block of 64.
        max_key_ = GetParam().block_size - 28;
    }

    // Draws 70% of keys with 0 to 4 bytes, 25% with 5 to 20 and 5% up to the limit. Short keys
    // over ten characters, some of them case pairs, collide often, which is what exercises equal
    // keys. The empty key is among them.
    std::string random_key() {
        static const char alphabet[] = {'a', 'A', 'b', 'B', 'c', '\x91', '\x92', '\0', '\xff', 'z'};
        int r = pick(0, 99);
        // pick(21, max_key_) needs max_key_ to be at least 21; the smallest block used here gives
        // 36.
        int length = r < 70 ? pick(0, 4) : r < 95 ? pick(5, 20) : pick(21, max_key_);
        if (length > max_key_) length = max_key_;
        std::string k;
        for (int i = 0; i < length; ++i)
            k.push_back(alphabet[pick(0, 9)]);
        return k;
    }
    // Both ends are included. Each draw advances the one generator, so an added or removed call
    // changes the rest of a seeded run. Callers draw inside braces, where the order of evaluation
    // is left to right.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    // True if a stored entry has this key, whatever its value. A replace passes the outgoing entry
    // as skip, since that one will not be there to clash.
    bool any_shares(const std::string& key, const entry* skip) {
        // Entries of equal key are adjacent in the order, from (key, INT_MIN).
        for (auto it = model_.lower_bound({key, INT32_MIN}); it != model_.end(); ++it) {
            if (!same_key(it->key, key)) break;
            if (skip && cmp(*it, *skip) == 0) continue;
            return true;
        }
        return false;
    }

    // The positions on a removed entry go to the entry after it.
    void removed(const entry& gone) {
        for (model_pos* p : {&pos_[0], &pos_[1], &mark_}) {
            // A position off any entry has nothing to lose, and its stale at must not be compared.
            if (p->state != 1 || cmp(p->at, gone) != 0) continue;
            // upper_bound works although gone is already erased, since it needs only the order and
            // not the element.
            auto it = model_.upper_bound(gone);
            if (it == model_.end()) {
                p->state = -3;
            } else {
                p->at = *it;
            }
        }
    }

    void expect_position(tree_cursor* c, const model_pos& m, const char* what) {
        ASSERT_EQ(tree_state(c), m.state) << what << " step " << step_;
        if (m.state != 1) return;
        EXPECT_EQ(tree_value(c), m.at.value) << what << " step " << step_;
        // Compared with same_key because a leaf may keep one copy of the bytes for equal keys, so
        // the key can read back in another entry's spelling.
        EXPECT_TRUE(same_key(current_key(c), m.at.key)) << what << " step " << step_;
    }

    // Moves a model position as the tree should move its cursor. Both ends are sticky: next stays
    // at -3 and prev stays at -2, while a step the other way comes back onto the first or last
    // entry.
    void step_model(model_pos* p, int how) {  // 0 next, 1 prev, 2 last
        // Prev from past the end is the same move as last. On an empty model both give -2, whereas
        // next from -2 gives -3.
        if (how == 2 || (how == 1 && p->state == -3)) {
            if (model_.empty()) {
                p->state = -2;
            } else {
                p->state = 1;
                p->at = *model_.rbegin();
            }
            return;
        }
        if (how == 0) {
            if (p->state == -3) return;
            // Searching from the entry held, not from a kept iterator, stays valid however the set
            // has changed since the last step.
            auto it = p->state == -2 ? model_.begin() : model_.upper_bound(p->at);
            if (it == model_.end()) {
                p->state = -3;
            } else {
                p->state = 1;
                p->at = *it;
            }
            return;
        }
        if (p->state == -2) return;
        auto it = model_.lower_bound(p->at);
        if (it == model_.begin()) {
            p->state = -2;
        } else {
            p->at = *std::prev(it);
        }
    }

    // One random operation through a random cursor. Below 300 entries inserts take 55 of 100 draws
    // and deletes 20; from there on it is 35 against 40. Replace gets 8, find 5, stepping 9, mark
    // 2 and back 1. Inserts and refused operations must leave both cursors where they were, so
    // pos_ is not touched for them.
    void one_step(tree_cursor* cur[2]) {
        int op = pick(0, 99);
        int who = pick(0, 1);
        tree_cursor* c = cur[who];
        // Grow at first, then hold the size steady.
        int insert_share = model_.size() < 300 ? 55 : 35;
        if (op < insert_share) {
            entry e{random_key(), pick(-3, 40)};
            bool dup = GetParam().mixed_duplicates ? pick(0, 3) != 0 : false;
            // An identical entry is refused even when shared keys are allowed; dup lifts only the
            // second condition.
            bool ok = !model_.count(e) && (dup || !any_shares(e.key, nullptr));
            ASSERT_EQ(tree_insert(c, u8(e.key), static_cast<int>(e.key.size()), e.value, dup),
                      ok ? 1 : -1)
                << "insert step " << step_ << " error " << tree_error();
            if (ok) model_.insert(e);
        } else if (op < 75) {
            entry e;
            // Nine times in ten the victim is a stored entry; the rest are random and mostly test
            // the refusal.
            if (!model_.empty() && pick(0, 9) != 0) {
                auto it = model_.begin();
                std::advance(it, pick(0, static_cast<int>(model_.size()) - 1));
                e = *it;
            } else {
                e = {random_key(), pick(-3, 40)};
            }
            bool ok = model_.count(e) != 0;
            ASSERT_EQ(tree_delete(c, u8(e.key), static_cast<int>(e.key.size()), e.value),
                      ok ? 1 : -1)
                << "delete step " << step_;
            if (ok) {
                model_.erase(e);
                removed(e);
            }
        } else if (op < 83) {
            entry o{random_key(), pick(-3, 40)};
            if (!model_.empty() && pick(0, 4) != 0) {
                auto it = model_.begin();
                std::advance(it, pick(0, static_cast<int>(model_.size()) - 1));
                o = *it;
            }
            // Half the time the key stays and only the value is drawn anew, the case where the old
            // entry must not count as a clash.
            entry n{pick(0, 1) ? o.key : random_key(), pick(-3, 40)};
            bool dup = GetParam().mixed_duplicates ? pick(0, 1) != 0 : false;
            bool ok;
            // Replacing an entry by itself is expected to succeed without a look at whether it is
            // stored, even in an empty tree.
            if (cmp(o, n) == 0) {
                ok = true;
            } else {
                ok = !model_.empty() && !model_.count(n) && (dup || !any_shares(n.key, &o)) &&
                     model_.count(o) != 0;
            }
            ASSERT_EQ(tree_replace(c, u8(o.key), static_cast<int>(o.key.size()), o.value, u8(n.key),
                                   static_cast<int>(n.key.size()), n.value, dup),
                      ok ? 1 : -1)
                << "replace step " << step_ << " error " << tree_error();
            if (ok && cmp(o, n) != 0) {
                model_.erase(o);
                // Positions move before n goes in, so they cannot land on it. With (k,5), (k,9)
                // and a replace of (k,5) by (k,7), a cursor on (k,5) ends on (k,9).
                removed(o);
                model_.insert(n);
            }
        } else if (op < 88) {
            entry e{random_key(), pick(-3, 40)};
            bool whole = pick(0, 1) != 0;
            int32_t value = e.value;
            int r = whole ? tree_find_entry(c, u8(e.key), static_cast<int>(e.key.size()), &value)
                          : tree_find(c, u8(e.key), static_cast<int>(e.key.size()), &value);
            // A find by key alone starts at value 0, so negative values are passed over: with
            // (a,-2) and (a,5) it lands on 5, and with (a,-2) alone it goes on to the next key and
            // returns 3.
            auto it = model_.lower_bound({e.key, whole ? e.value : 0});
            model_pos& m = pos_[who];
            if (it == model_.end()) {
                EXPECT_EQ(r, -3) << "find step " << step_;
                m.state = -3;
            } else {
                // 2 reports a match and 3 the next entry in order; either way the cursor moves
                // there.
                bool equal = same_key(it->key, e.key) && (!whole || it->value == e.value);
                EXPECT_EQ(r, equal ? 2 : 3) << "find step " << step_;
                EXPECT_EQ(value, it->value) << "find step " << step_;
                m.state = 1;
                m.at = *it;
            }
        } else if (op < 97) {
            // Next comes up 50% of the time, prev 40% (half of the draws, then 8 in 10) and last
            // 10%.
            int how = pick(0, 9) < 5 ? 0 : pick(0, 9) < 8 ? 1 : 2;
            int32_t value = 0;
            int r = how == 0   ? tree_next(c, &value)
                    : how == 1 ? tree_prev(c, &value)
                               : tree_last(c, &value);
            step_model(&pos_[who], how);
            EXPECT_EQ(r, pos_[who].state == 1 ? 1 : pos_[who].state) << "step " << step_;
            if (r == 1) {
                EXPECT_EQ(value, pos_[who].at.value);
            }
        } else if (op < 99) {
            ASSERT_EQ(tree_mark(cur[0]), 1);
            // A copy, which removed() then keeps up to date on its own. Going back does not use
            // the mark up, so it can serve again.
            mark_ = pos_[0];
        } else if (mark_.state != -1) {
            ASSERT_EQ(tree_back(cur[0]), 1);
            pos_[0] = mark_;
        }
    }

    // Walks with a cursor of its own, so the cursors under test do not move. tree_path must be set
    // first.
    void expect_same_entries(tree_cursor* c) {
        tree_cursor* walker = tree_open(tree_path);
        ASSERT_NE(walker, nullptr);
        int32_t value;
        auto it = model_.begin();
        size_t n = 0;
        while (tree_next(walker, &value) == 1) {
            ASSERT_NE(it, model_.end()) << "extra entries, step " << step_;
            ASSERT_EQ(value, it->value) << "entry " << n << " step " << step_;
            ASSERT_TRUE(same_key(current_key(walker), it->key)) << "entry " << n;
            ++it;
            ++n;
        }
        // Tells a walk that reached the end from one that stopped on an error, which would not
        // leave the state at -3.
        EXPECT_EQ(tree_state(walker), -3);
        EXPECT_EQ(n, model_.size()) << "step " << step_;
        tree_close(walker);
        (void)c;
    }

    // Sound structure is not enough: the entry count must match too, or a lost entry could go
    // unnoticed.
    void expect_verified(tree_cursor* c) {
        index_check check;
        int r = verify_tree(c, &check);
        ASSERT_EQ(r, 1) << "step " << step_ << ": "
                        << (check.faults.empty() ? "" : check.faults.front());
        ASSERT_EQ(check.entries, static_cast<int64_t>(model_.size())) << "step " << step_;
    }

    std::mt19937 rng_;
    int max_key_ = 0;
    oracle model_;
    // pos_[i] mirrors cur[i]; the default -2 matches a newly opened cursor.
    model_pos pos_[2];
    model_pos mark_{-1, {}};
    int step_ = 0;
    std::string tree_path;
};

TEST_P(TreeModel, AgreesWithOrderedSet) {
    const model_case& p = GetParam();
    tree_path = path();
    tree_cursor* cur[2];
    cur[0] = tree_create(tree_path, p.block_size);
    ASSERT_NE(cur[0], nullptr);
    cur[1] = tree_open(tree_path);
    ASSERT_NE(cur[1], nullptr);
    for (step_ = 0; step_ < p.steps; ++step_) {
        // A fatal assertion returns only from the helper it is in, so the wrapper is needed to
        // stop the test as well.
        ASSERT_NO_FATAL_FAILURE(one_step(cur));
        // Both cursors are checked whichever one acted, since a change through one must carry the
        // other along.
        ASSERT_NO_FATAL_FAILURE(expect_position(cur[0], pos_[0], "cursor 0"));
        ASSERT_NO_FATAL_FAILURE(expect_position(cur[1], pos_[1], "cursor 1"));
        if (step_ % p.verify_every == 0) {
            ASSERT_NO_FATAL_FAILURE(expect_verified(cur[0]));
        }
        if (step_ % 200 == 0) {
            ASSERT_NO_FATAL_FAILURE(expect_same_entries(cur[0]));
        }
        // Non-fatal failures end the run here; once tree and model differ, later steps would only
        // add noise.
        if (::testing::Test::HasFailure()) return;
    }
    if (mark_.state != -1) {
        ASSERT_EQ(tree_back(cur[0]), 1);
        pos_[0] = mark_;
        ASSERT_NO_FATAL_FAILURE(expect_position(cur[0], mark_, "mark"));
    }
    ASSERT_NO_FATAL_FAILURE(expect_verified(cur[0]));
    // Empty the tree down to a few entries, in random order, checking all the way.
    std::vector<entry> all(model_.begin(), model_.end());
    std::shuffle(all.begin(), all.end(), rng_);
    // Leaves three entries. Adding 3 to i avoids the wrap-around that all.size() - 3 would have
    // with fewer than three.
    for (size_t i = 0; i + 3 < all.size(); ++i, ++step_) {
        ASSERT_EQ(
            tree_delete(cur[1], u8(all[i].key), static_cast<int>(all[i].key.size()), all[i].value),
            1);
        model_.erase(all[i]);
        removed(all[i]);
        // The deletes go through cur[1], so cursor 0 is pushed along purely by the other cursor's
        // work.
        ASSERT_NO_FATAL_FAILURE(expect_position(cur[0], pos_[0], "cursor 0"));
        if (i % static_cast<size_t>(p.verify_every) == 0) {
            ASSERT_NO_FATAL_FAILURE(expect_verified(cur[0]));
        }
    }
    ASSERT_NO_FATAL_FAILURE(expect_verified(cur[0]));
    ASSERT_EQ(tree_close(cur[1]), 1);
    ASSERT_EQ(tree_close(cur[0]), 1);

    index_check check;
    EXPECT_EQ(verify_index_file(tree_path, &check), 1)
        << (check.faults.empty() ? "" : check.faults.front());
    cur[0] = tree_open(tree_path);
    ASSERT_NE(cur[0], nullptr);
    ASSERT_NO_FATAL_FAILURE(expect_same_entries(cur[0]));
    tree_close(cur[0]);
}

// Builds the file by inserts alone. Shared keys are allowed in every case here, whatever
// mixed_duplicates says, so only an identical entry is refused.
TEST_P(TreeModel, ReopenedFileAgreesAfterGrowth) {
    const model_case& p = GetParam();
    tree_path = path();
    tree_cursor* c = tree_create(tree_path, p.block_size);
    ASSERT_NE(c, nullptr);
    for (int i = 0; i < p.steps / 2; ++i) {
        entry e{random_key(), pick(-3, 40)};
        bool ok = !model_.count(e);
        ASSERT_EQ(tree_insert(c, u8(e.key), static_cast<int>(e.key.size()), e.value, true),
                  ok ? 1 : -1);
        if (ok) model_.insert(e);
    }
    ASSERT_EQ(tree_close(c), 1);
    // Restarting the engine between close and check leaves the file as the source of what is read
    // back.
    tree_shutdown();
    ASSERT_EQ(tree_init(buffers_, 0), 1);
    index_check check;
    EXPECT_EQ(verify_index_file(tree_path, &check), 1)
        << (check.faults.empty() ? "" : check.faults.front());
    EXPECT_EQ(check.entries, static_cast<int64_t>(model_.size()));
    c = tree_open(tree_path);
    ASSERT_NE(c, nullptr);
    ASSERT_NO_FATAL_FAILURE(expect_same_entries(c));
    tree_close(c);
}

// Small blocks with four or five buffers keep splits and buffer reuse frequent; the 1024-byte
// cases and the long run verify less often to save time.
INSTANTIATE_TEST_SUITE_P(Seeds, TreeModel,
                         ::testing::Values(model_case{64, 5, true, 1, 3000, 1},
                                           model_case{64, 4, false, 2, 3000, 1},
                                           model_case{128, 5, true, 3, 3000, 1},
                                           model_case{128, 5, false, 4, 3000, 1},
                                           model_case{1024, 5, true, 5, 4000, 5},
                                           model_case{1024, 64, false, 6, 4000, 5},
                                           model_case{64, 5, true, 7, 8000, 10}),
                         [](const ::testing::TestParamInfo<model_case>& info) {
                             std::ostringstream os;
                             os << info.param;
                             return os.str();
                         });

}  // namespace

}  // namespace marlune
