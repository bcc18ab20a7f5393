// Cursors, their results at index boundaries and after deletes, and the error
// codes of the table and index operations.
#include <sys/wait.h>

#include "store/file_io.h"
#include "store/handles.h"
#include "tests/store/store_fixture.h"

namespace marlune {

namespace {

// Runs cursor and table operations against a small table with known contents: the records
// Hellerup, Hansen, Bro and Hav in file order, with a free chunk where Vrag was deleted. SetUp
// creates the table and looks up three index handles, each with its own cursor, and the tests
// step, seek, add and delete through them. The index handles belong to the open table, so a test
// that closes it must look them up again after opening. It must also clear s_ or point it at the
// new handle, because TearDown closes whatever s_ holds.
class Cursors : public StoreTest {
  protected:
    // Sites with a name index, an index over the type, and one free chunk
    // (so free-space entries follow the indexes in the tree).
    void SetUp() override {
        StoreTest::SetUp();
        s_ = create("SITES", {"navn", "type"});
        ASSERT_NE(s_, nullptr);
        ASSERT_EQ(define(s_, "navn", {"navn"}), store_outcome::done);
        ASSERT_EQ(define(s_, "type", {"type"}), store_outcome::done);
        for (const char* name : {"Hellerup", "Hansen", "Vrag", "Bro", "Hav"}) {
            auto v = values({name, name[0] == 'H' ? "HA" : "VR"});
            ASSERT_EQ(rec_add(s_, nullptr, v.data()), store_outcome::done);
        }
        names_ = index_find(s_, "NAVN");
        types_ = index_find(s_, "type");
        physical_ = index_find(s_, "physical index");
        ASSERT_TRUE(names_ && types_ && physical_);
        ASSERT_EQ(cur_seek(s_, names_, values({"Vrag"}).data()), store_outcome::greater);
        ASSERT_EQ(rec_delete(s_, names_), store_outcome::done);
    }
    void TearDown() override {
        if (s_) {
            EXPECT_EQ(store_close(s_), store_outcome::done);
        }
        s_ = nullptr;
        StoreTest::TearDown();
    }
    // Gives an empty string when the cursor stands on no record, which the seek cases past the end
    // rely on.
    std::string name_here() {
        auto v = read_current(s_, names_);
        return v.empty() ? "" : v[0];
    }
    store_handle* s_ = nullptr;
    index_handle* names_ = nullptr;
    index_handle* types_ = nullptr;
    index_handle* physical_ = nullptr;
};

// Entries of the type index and of the free space follow those of navn in the tree, so the walk
// must end at the index's own last entry and not at the tree's.
TEST_F(Cursors, WalkInBothDirectionsStopsAtTheIndexEnds) {
    std::vector<std::string> forward;
    for (store_status r = cur_first(s_, names_); r.on_record(); r = cur_next(s_, names_)) {
        forward.push_back(name_here());
    }
    EXPECT_EQ(forward, (std::vector<std::string>{"Bro", "Hansen", "Hav", "Hellerup"}));
    EXPECT_EQ(cur_next(s_, names_), store_outcome::after_last);
    std::vector<std::string> back;
    for (store_status r = cur_last(s_, names_); r.on_record(); r = cur_prev(s_, names_)) {
        back.push_back(name_here());
    }
    EXPECT_EQ(back, (std::vector<std::string>{"Hellerup", "Hav", "Hansen", "Bro"}));
    EXPECT_EQ(cur_prev(s_, names_), store_outcome::before_first);
    // Before the first entry is a place of its own, so one step forward reaches Bro and not
    // Hansen.
    EXPECT_EQ(cur_next(s_, names_), store_outcome::done);
    EXPECT_EQ(name_here(), "Bro");
    // From after the end, a step back is the last entry.
    ASSERT_EQ(cur_last(s_, names_), store_outcome::done);
    EXPECT_EQ(cur_next(s_, names_), store_outcome::after_last);
    EXPECT_EQ(cur_prev(s_, names_), store_outcome::done);
    EXPECT_EQ(name_here(), "Hellerup");
}

// A handle just opened has its cursor before the first entry, so a step back finds nothing and a
// step forward reaches Bro, with no cur_first needed.
TEST_F(Cursors, FreshHandleStartsBeforeTheFirst) {
    ASSERT_EQ(store_close(s_), store_outcome::done);
    s_ = store_open(table("SITES"));
    ASSERT_NE(s_, nullptr);
    names_ = index_find(s_, "navn");
    EXPECT_EQ(cur_prev(s_, names_), store_outcome::before_first);
    EXPECT_EQ(cur_next(s_, names_), store_outcome::done);
    EXPECT_EQ(name_here(), "Bro");
}

struct seek_case {
    const char* value;
    store_outcome result;
    const char* lands_on;
};

class Seek : public Cursors, public testing::WithParamInterface<seek_case> {};

// A seek goes to the first entry not below the value, ignoring case. Hel and hel sort just before
// Hellerup and land on it; an empty value and A come before all the names and land on Bro.
// Hellerupz sorts after the last name, so the cursor ends up past the index although other entries
// follow in the tree.
TEST_P(Seek, PrefixSemanticsAtTheIndexBoundaries) {
    const seek_case& c = GetParam();
    EXPECT_EQ(cur_seek(s_, names_, values({c.value}).data()), c.result);
    EXPECT_EQ(name_here(), c.lands_on);
}

INSTANTIATE_TEST_SUITE_P(Cases, Seek,
                         testing::Values(seek_case{"Hel", store_outcome::greater, "Hellerup"},
                                         seek_case{"hel", store_outcome::greater, "Hellerup"},
                                         seek_case{"", store_outcome::greater, "Bro"},
                                         seek_case{"A", store_outcome::greater, "Bro"},
                                         seek_case{"Hellerupz", store_outcome::after_last, ""},
                                         seek_case{"zzz", store_outcome::after_last, ""}));

TEST_F(Cursors, DeleteMovesEveryCursorOnToTheFollowingEntry) {
    ASSERT_EQ(cur_seek(s_, names_, values({"Hav"}).data()), store_outcome::greater);
    ASSERT_EQ(cur_last(s_, types_), store_outcome::done);  // the last VR record: Bro
    // Hav leaves both indexes. The cursor used for the delete moves on to Hellerup, while the one
    // in the type index, on another record, must keep its place on Bro.
    ASSERT_EQ(rec_delete(s_, names_), store_outcome::done);
    EXPECT_EQ(names_->state, 1);
    EXPECT_EQ(name_here(), "Hellerup");
    // Deleting the last entry leaves the index after its end.
    ASSERT_EQ(rec_delete(s_, names_), store_outcome::done);
    EXPECT_EQ(names_->state, -3);
    // After the last entry there is no current record, so the delete is refused.
    EXPECT_EQ(rec_delete(s_, names_), store_status::failure(store_err_no_record));
    EXPECT_EQ(read_current(s_, types_), (std::vector<std::string>{"Bro", "VR"}));
    ASSERT_EQ(store_close(s_), store_outcome::done);
    s_ = nullptr;
    EXPECT_TRUE(check("SITES").empty());
}

// Two records now share the name Hav and differ in type alone. The find must pick the one with VR,
// so comparing the index key is not enough; the other field counts too, again ignoring case.
TEST_F(Cursors, FindLooksForTheWholeRecordAmongEqualKeys) {
    auto twin = values({"Hav", "VR"});
    ASSERT_EQ(rec_add(s_, nullptr, twin.data()), store_outcome::done);
    EXPECT_EQ(cur_find(s_, names_, values({"HAV", "vr"}).data()), store_outcome::equal);
    EXPECT_EQ(read_current(s_, names_), (std::vector<std::string>{"Hav", "VR"}));
    // With no whole match among the two Hav entries, the cursor goes to the entry after them.
    EXPECT_EQ(cur_find(s_, names_, values({"Hav", "XX"}).data()), store_outcome::greater);
    EXPECT_EQ(name_here(), "Hellerup");
    EXPECT_EQ(cur_find(s_, names_, values({"Ha", "HA"}).data()), store_outcome::greater);
    EXPECT_EQ(cur_find(s_, names_, values({"Zz", "HA"}).data()), store_outcome::after_last);
}

TEST_F(Cursors, MarkAndBackFollowTheEntry) {
    // Nothing has been marked yet, so there is no place to go back to.
    EXPECT_EQ(cur_back(s_, names_), store_status::failure(store_err_index_file));
    ASSERT_EQ(cur_seek(s_, names_, values({"Hav"}).data()), store_outcome::greater);
    ASSERT_EQ(cur_mark(s_, names_), store_outcome::done);
    ASSERT_EQ(cur_first(s_, names_), store_outcome::done);
    // Aaa sorts before Bro and so shifts the entries after it. The mark must still lead to Hav,
    // which it could not do as a mere count from the start.
    auto v = values({"Aaa", "HA"});
    ASSERT_EQ(rec_add(s_, nullptr, v.data()), store_outcome::done);
    EXPECT_EQ(cur_back(s_, names_), store_outcome::done);
    EXPECT_EQ(name_here(), "Hav");
    ASSERT_EQ(cur_last(s_, names_), store_outcome::done);
    // The place after the end can be marked as well, and going back there gives after_last instead
    // of a record.
    ASSERT_EQ(cur_next(s_, names_), store_outcome::after_last);
    ASSERT_EQ(cur_mark(s_, names_), store_outcome::done);
    ASSERT_EQ(cur_first(s_, names_), store_outcome::done);
    EXPECT_EQ(cur_back(s_, names_), store_outcome::after_last);
}

TEST_F(Cursors, AddAndUpdatePlaceTheCursors) {
    auto v = values({"Dyb", "VR"});
    ASSERT_EQ(rec_add(s_, names_, v.data()), store_outcome::done);
    EXPECT_EQ(name_here(), "Dyb");
    // The update changes the key and lengthens the record. The test never positioned physical_,
    // yet it reads the new text: an add or update through names_ brings the Physical Index cursor
    // along.
    auto longer = values({"Dybt vand ved molen", "VR"});
    ASSERT_EQ(rec_update(s_, names_, longer.data()), store_outcome::done);
    EXPECT_EQ(read_current(s_, physical_)[0], "Dybt vand ved molen");
    EXPECT_EQ(cur_find(s_, names_, longer.data()), store_outcome::equal);
    EXPECT_EQ(position_of(s_, names_), position_of(s_, physical_));
}

// cur_first and cur_next go through the records as they lie in the file, skipping the chunk freed
// by Vrag, so the order is that of the adds and not of the names.
TEST_F(Cursors, PhysicalIndexWalksTheFileAndRefusesTreeSteps) {
    std::vector<std::string> seen;
    for (store_status r = cur_first(s_, physical_); r.on_record(); r = cur_next(s_, physical_)) {
        seen.push_back(read_current(s_, physical_)[0]);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Hellerup", "Hansen", "Bro", "Hav"}));
    // The list deduces a single function type, so these four must keep the same signature.
    for (auto op : {cur_last, cur_prev, cur_mark, cur_back}) {
        EXPECT_EQ(op(s_, physical_), store_status::failure(store_err_physical));
    }
    EXPECT_EQ(cur_seek(s_, physical_, values({"x"}).data()),
              store_status::failure(store_err_physical));
}

TEST_F(Cursors, WrongHandlesGiveErrorsOneAndTwo) {
    store_handle* other = create("OTHER", {"a"});
    ASSERT_NE(other, nullptr);
    index_handle* foreign = index_find(other, "Physical Index");
    // The handle is a valid index, but of another open table, which is enough to refuse it.
    EXPECT_EQ(cur_first(s_, foreign), store_status::failure(store_err_not_index));
    // This handle was never opened. names_ is not one of its indexes either, yet the error is
    // about the store, so the store is judged before the index.
    store_handle bogus;
    EXPECT_EQ(cur_first(&bogus, names_), store_status::failure(store_err_not_store));
    EXPECT_EQ(store_flush(&bogus), store_status::failure(store_err_not_store));
    EXPECT_EQ(store_close(other), store_outcome::done);
    EXPECT_EQ(store_close(other), store_status::failure(store_err_not_store));
}

TEST_F(Cursors, DefineRefusesDuplicateNamesUnknownFieldsAndFillsFromRecords) {
    EXPECT_EQ(define(s_, "NAVN", {"type"}), store_status::failure(store_err_index_exists));
    EXPECT_EQ(define(s_, "other", {"dybde"}), store_status::failure(store_err_no_field));
    // The array has to be writable, since index_define writes the table's own spelling back into
    // it.
    const char* fields[] = {"TYPE", "Navn", nullptr};
    ASSERT_EQ(index_define(s_, "both", fields), store_outcome::done);
    EXPECT_STREQ(fields[0], "type");  // the table's own spelling
    index_handle* both = index_find(s_, "both");
    // navn and type hold 1 and 2, and the two refused definitions used up no number.
    EXPECT_EQ(both->number, 3);
    // The new index is filled at once and its cursor stands on the first entry. Type leads the
    // key, so Hansen with HA comes before Bro with VR, although Bro is first by name.
    EXPECT_EQ(read_current(s_, both), (std::vector<std::string>{"Hansen", "HA"}));
    store_status found;
    EXPECT_EQ(index_find(s_, "nothing", &found), nullptr);
    EXPECT_EQ(found, store_status::failure(store_err_no_such_index));
}

// Numbers run to 253, leaving out 97 to 122 (whose entries would compare
// equal to those of 65 to 90): 227 defined indexes in all.
TEST_F(Cursors, IndexNumbersStopAt253) {
    // Starts at 2 for navn and type. Each success adds one, so at the refusal this is the number
    // of indexes defined: 225 new ones and the 2 from SetUp make 227.
    int defined = 2;
    store_status refused;
    for (;; ++defined) {
        std::string name = std::string("i").append(std::to_string(defined));
        refused = define(s_, name.c_str(), {"type"});
        if (!refused.ok()) break;
    }
    EXPECT_EQ(refused, store_status::failure(store_err_no_index_number));
    EXPECT_EQ(defined, 253 - 26);
    // The newest index is at the head of the list, so its number is the highest given out.
    EXPECT_EQ(s_->indexes->number, 253);
    ASSERT_EQ(store_close(s_), store_outcome::done);
    s_ = nullptr;
    EXPECT_EQ(check("SITES"), std::vector<std::string>{});
}

TEST_F(Cursors, OpenTwiceAndLockedByAnotherProgramGiveThree) {
    store_status opened;
    EXPECT_EQ(store_open(table("sites"), store_journal::on, &opened), nullptr);
    EXPECT_EQ(opened, store_status::failure(store_err_already_open));
    EXPECT_EQ(store_erase(table("SITES")), store_status::failure(store_err_already_open));
    pid_t child = fork();
    if (child == 0) {
        // A second program: its open must be refused by the lock.
        store_status refused;
        store_handle* s = store_open(table("SITES"), store_journal::on, &refused);
        // The child reports through its exit code, because a failed expectation in it would not
        // reach the parent's test run. _exit ends it without the exit handlers and stream flushes
        // inherited from the parent.
        _exit(s == nullptr && refused.error() == store_err_already_open ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(Cursors, MissingIndexFileOpensWithPhysicalIndexAlone) {
    ASSERT_EQ(store_close(s_), store_outcome::done);
    s_ = nullptr;
    std::filesystem::remove(idx("SITES"));
    store_status status;
    store_handle* s = store_open(table("SITES"), store_journal::on, &status);
    ASSERT_NE(s, nullptr);
    // The open succeeds and still carries an error: the table is usable, but its defined indexes
    // are gone. A caller that looks at the outcome alone would miss this.
    EXPECT_EQ(status, store_status(store_outcome::done, store_err_open_index_file));
    EXPECT_EQ(index_find(s, "navn", &status), nullptr);
    EXPECT_EQ(status, store_status::failure(store_err_open_index_file));
    // With 0 as the last argument a new index file is made where none exists and refused where one
    // does; with 1 an existing file is replaced, as the calls below show.
    ASSERT_EQ(store_reset_indexes(s, 0, 0), store_outcome::done);
    ASSERT_EQ(define(s, "navn", {"navn"}), store_outcome::done);
    index_handle* names = index_find(s, "navn");
    int count = 0;
    for (store_status r = cur_first(s, names); r.on_record(); r = cur_next(s, names))
        ++count;
    EXPECT_EQ(count, 4);
    EXPECT_EQ(store_reset_indexes(s, 0, 0), store_status::failure(store_err_index_file_exists));
    ASSERT_EQ(store_reset_indexes(s, 0, 1), store_outcome::done);
    ASSERT_EQ(store_close(s), store_outcome::done);
    EXPECT_EQ(check("SITES"), std::vector<std::string>{});
}

TEST_F(Cursors, CopyKeepsEveryRecordAndRefusesItself) {
    ASSERT_EQ(store_close(s_), store_outcome::done);
    s_ = nullptr;
    // The same file spelled another way, through the current directory's dot and in lower case.
    std::string same = (dir_ / "." / "sites.db").string();
    EXPECT_EQ(store_copy(table("SITES"), same, nullptr, 0),
              store_status::failure(store_err_copy_onto_self));
    EXPECT_EQ(store_copy(table("SITES"), table("COPY"), "nothing", 0),
              store_status::failure(store_err_no_such_index));
    // The copy is written in navn order and takes no free space along. The source file runs
    // Hellerup, Hansen, Bro, Hav; the copy runs Bro, Hansen, Hav, Hellerup, as its Physical Index
    // shows.
    ASSERT_EQ(store_copy(table("SITES"), table("COPY"), "navn", 0), store_outcome::done);
    store_check_report report;
    ASSERT_EQ(store_check(table("COPY"), &report), 1) << testing::PrintToString(report.faults);
    EXPECT_EQ(report.records, 4);
    EXPECT_EQ(report.free_chunks, 0);
    EXPECT_EQ(report.indexes, 2);
    store_handle* copy = store_open(table("COPY"));
    index_handle* physical = index_find(copy, "Physical Index");
    std::vector<std::string> order;
    for (store_status r = cur_first(copy, physical); r.on_record(); r = cur_next(copy, physical)) {
        order.push_back(read_current(copy, physical)[0]);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Bro", "Hansen", "Hav", "Hellerup"}));
    EXPECT_EQ(store_close(copy), store_outcome::done);
}

// Copies a list that ends in a null pointer. A null list gives an empty result, so a failed call
// shows up as a mismatch rather than a crash.
std::vector<std::string> texts(const char* const* list) {
    std::vector<std::string> out;
    for (; list && *list; ++list)
        out.emplace_back(*list);
    return out;
}

using names = std::vector<std::string>;

TEST_F(Cursors, NameListsFollowTheIndexListAndTheKeyOrder) {
    // Most recently added first; Physical Index was made with the table.
    EXPECT_EQ(texts(store_index_names(s_)), (names{"type", "navn", "Physical Index"}));
    ASSERT_EQ(define(s_, "begge", {"TYPE", "Navn"}), store_outcome::done);
    const char* const* list = store_index_names(s_);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[4], nullptr);
    EXPECT_EQ(texts(list), (names{"begge", "type", "navn", "Physical Index"}));
    // Key order, in the table's spelling; Physical Index has every field.
    EXPECT_EQ(texts(index_key_field_names(s_, index_find(s_, "begge"))), (names{"type", "navn"}));
    EXPECT_EQ(texts(index_key_field_names(s_, physical_)), (names{"navn", "type"}));
    EXPECT_EQ(texts(store_field_names(s_)), (names{"navn", "type"}));
    EXPECT_EQ(store_field_count(s_), 2);

    store_handle* other = create("OTHER", {"x"});
    ASSERT_NE(other, nullptr);
    store_status status;
    EXPECT_EQ(index_key_field_names(s_, index_find(other, "Physical Index"), &status), nullptr);
    EXPECT_EQ(status, store_status::failure(store_err_not_index));
    store_handle bogus;
    EXPECT_EQ(store_index_names(&bogus, &status), nullptr);
    EXPECT_EQ(status, store_status::failure(store_err_not_store));
    EXPECT_EQ(store_field_names(&bogus, &status), nullptr);
    EXPECT_EQ(status, store_status::failure(store_err_not_store));
    // A count has no null to give back, so failure is told by -1.
    EXPECT_EQ(store_field_count(&bogus, &status), -1);
    EXPECT_EQ(status, store_status::failure(store_err_not_store));
    EXPECT_EQ(store_close(other), store_outcome::done);
}

// The copy defines each index of the source anew with its name and its key
// fields in key order, numbered from 1 in the order of the source's list.
TEST_F(Cursors, CopyDefinesEveryIndexWithItsNameAndKeyFields) {
    ASSERT_EQ(define(s_, "Begge", {"type", "navn"}), store_outcome::done);
    ASSERT_EQ(store_close(s_), store_outcome::done);
    s_ = nullptr;
    ASSERT_EQ(store_copy(table("SITES"), table("COPY"), nullptr, 0), store_outcome::done);
    store_handle* copy = store_open(table("COPY"));
    ASSERT_NE(copy, nullptr);
    // An opened table lists its indexes from the definitions in key order,
    // each put first: the source's list was type, Physical Index, navn, Begge.
    EXPECT_EQ(texts(store_index_names(copy)), (names{"type", "Physical Index", "navn", "Begge"}));
    // The numbers follow the source's list with Physical Index left out, so type gets 1, navn 2
    // and Begge 3, whereas in the source navn was 1 and type 2.
    EXPECT_EQ(index_find(copy, "type")->number, 1);
    EXPECT_EQ(index_find(copy, "navn")->number, 2);
    index_handle* both = index_find(copy, "begge");
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->number, 3);
    EXPECT_EQ(texts(index_key_field_names(copy, both)), (names{"type", "navn"}));
    EXPECT_EQ(texts(index_key_field_names(copy, index_find(copy, "navn"))), (names{"navn"}));
    std::vector<std::string> order;
    for (store_status r = cur_first(copy, both); r.on_record(); r = cur_next(copy, both))
        order.push_back(read_current(copy, both)[0]);
    EXPECT_EQ(order, (names{"Hansen", "Hav", "Hellerup", "Bro"}));
    EXPECT_EQ(store_close(copy), store_outcome::done);
    EXPECT_EQ(check("COPY"), names{});
}

TEST_F(Cursors, BlockSizeAboveTheCacheIsRefused) {
    store_status created;
    EXPECT_EQ(create("BIG", {"a"}, 2048, &created), nullptr);
    EXPECT_EQ(created, store_status::failure(store_err_block_size));
    // The size is refused before the record file is made, so none is left behind.
    EXPECT_FALSE(std::filesystem::exists(db("BIG")));
    EXPECT_EQ(store_init(0, 0), store_status::failure(store_err_set_up_twice));
}

}  // namespace

}  // namespace marlune
