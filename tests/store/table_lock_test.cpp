// Tables shared between processes: readers beside a writer, writers kept
// apart, a reader that waits out a change, and journals left by the dead.
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "store/journal.h"
#include "store/table_lock.h"
#include "store_fixture.h"

namespace marlune {

namespace {

using store_detail::lock_outcome;

// A second process that does what it is given, step by step: each step runs
// when the parent says go, and the parent hears when it is done.
class other_process {
  public:
    explicit other_process(std::vector<std::function<void()>> steps) {
        if (pipe(to_child_) != 0 || pipe(to_parent_) != 0) ADD_FAILURE() << "no pipes";
        pid_ = fork();
        if (pid_ == 0) {
            close(to_child_[1]);
            close(to_parent_[0]);
            char go = 0;
            for (auto& step : steps) {
                if (read(to_child_[0], &go, 1) != 1) _exit(2);
                step();
                if (write(to_parent_[1], "d", 1) != 1) _exit(2);
            }
            // Holds what it has until the parent lets it end.
            if (read(to_child_[0], &go, 1) < 0) _exit(2);
            _exit(0);
        }
        close(to_child_[0]);
        close(to_parent_[1]);
    }
    ~other_process() { finish(); }

    // Runs the next step and waits for its end.
    void step() {
        start_step();
        await_step();
    }
    void start_step() { ASSERT_EQ(write(to_child_[1], "g", 1), 1); }
    void await_step() {
        char done = 0;
        ASSERT_EQ(read(to_parent_[0], &done, 1), 1);
    }
    // Lets the process end (its locks go with it); its exit status.
    int finish() {
        if (pid_ <= 0) return -1;
        close(to_child_[1]);
        int status = 0;
        waitpid(pid_, &status, 0);
        close(to_parent_[0]);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    int to_child_[2] = {-1, -1};
    int to_parent_[2] = {-1, -1};
};

class TableLock : public StoreTest {
  protected:
    void TearDown() override {
        store_set_role(store_role::writer);
        store_detail::set_lock_wait(store_detail::k_lock_wait_ms);
        StoreTest::TearDown();
    }

    void make_table(int count) {
        store_handle* s = create("T", {"name"});
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(define(s, "name", {"name"}), store_outcome::done);
        for (int i = 0; i < count; ++i)
            add(s, i);
        ASSERT_EQ(store_close(s), store_outcome::done);
    }
    static void add(store_handle* s, int i) {
        const std::string value = "rec" + std::to_string(1000 + i);
        const char* v[] = {value.c_str(), nullptr};
        if (!rec_add(s, nullptr, v).ok()) ADD_FAILURE() << "add " << i;
    }
    // The records of the table as a reader in this process sees them; -1
    // when it cannot open it.
    int count_as_reader() {
        store_set_role(store_role::reader);
        store_handle* s = store_open(table("T"));
        store_set_role(store_role::writer);
        if (s == nullptr) return -1;
        index_handle* ix = index_find(s, "name");
        int count = 0;
        for (store_status r = ix ? cur_first(s, ix) : store_status(store_outcome::after_last);
             r.on_record(); r = cur_next(s, ix))
            ++count;
        store_close(s);
        return count;
    }
};

// What a second program may do with a table while the first holds it so.
TEST_F(TableLock, WhatASecondProgramMayDoBesideTheFirst) {
    make_table(10);
    struct hold_case {
        const char* name;
        store_role role;
        bool changing;     // the first program is in the middle of a change
        bool reads;        // the second program can read
        bool writes;       // the second program can open to write
        bool the_program;  // store_open_in_program says so
    };
    const hold_case cases[] = {
        {"a reader", store_role::reader, false, true, true, false},
        {"a writer between changes", store_role::writer, false, true, false, false},
        {"the program between changes", store_role::program, false, true, false, true},
        {"the program in a change", store_role::program, true, false, false, true},
    };
    store_detail::set_lock_wait(30);
    for (const hold_case& c : cases) {
        SCOPED_TRACE(c.name);
        store_handle* held = nullptr;
        other_process first({[&] {
                                 store_set_role(c.role);
                                 held = store_open(table("T"));
                                 if (held == nullptr) _exit(3);
                             },
                             [&] {
                                 if (c.changing) add(held, 99);
                             }});
        first.step();
        first.step();
        EXPECT_EQ(count_as_reader(), c.reads ? 10 : -1);
        store_status opened;
        store_handle* writer = store_open(table("T"), store_journal::on, &opened);
        EXPECT_EQ(writer != nullptr, c.writes);
        if (writer == nullptr) {
            EXPECT_EQ(opened, store_status::failure(store_err_already_open));
        }
        store_close(writer);
        EXPECT_EQ(store_open_in_program(table("T")), c.the_program);
        EXPECT_EQ(first.finish(), 0);
        // The change that never got its flush died with its process.
        EXPECT_EQ(count_as_reader(), 10);
        EXPECT_TRUE(check("T").empty());
    }
}

// A reader that meets a change waits for its commit and reads what was
// committed, never what was half made.
TEST_F(TableLock, AReaderWaitsForTheCommitAndSeesIt) {
    make_table(10);
    store_handle* held = nullptr;
    other_process writer({[&] {
                              store_set_role(store_role::program);
                              held = store_open(table("T"));
                              for (int i = 10; i < 200; ++i)
                                  add(held, i);
                          },
                          [&] {
                              if (!store_flush(held).ok()) _exit(4);
                          }});
    writer.step();
    // The change holds the table from its first write: no reader gets in
    // before the flush has let go.
    store_detail::set_lock_wait(30);
    file_id probe = file_open(db("T"), file_open_mode::read_only);
    EXPECT_EQ(store_detail::lock_for_reading(probe), lock_outcome::busy);
    store_detail::lock_forget(probe);
    file_close(probe);
    store_detail::set_lock_wait(store_detail::k_lock_wait_ms);
    writer.start_step();
    EXPECT_EQ(count_as_reader(), 200);
    writer.await_step();
    EXPECT_EQ(writer.finish(), 0);
    EXPECT_TRUE(check("T").empty());
}

// A change whose writer died is rolled back by the first to open the table,
// a reader as well as a writer, and the table is then as the last commit
// left it.
TEST_F(TableLock, AJournalLeftByADeadWriterIsRolledBackByAReader) {
    for (store_role first_to_open : {store_role::reader, store_role::writer}) {
        SCOPED_TRACE(first_to_open == store_role::reader ? "reader" : "writer");
        make_table(10);
        const auto before = bytes(db("T"));
        other_process writer({[&] {
            store_handle* s = store_open(table("T"));
            for (int i = 10; i < 100; ++i)
                add(s, i);
            // Dies at the commit point: the journal stays.
            file_set_fault_hook([](file_op op, file_id, size_t count) -> long {
                if (op == file_op::remove) _exit(0);
                return static_cast<long>(count);
            });
            store_flush(s);
            _exit(5);
        }});
        writer.start_step();
        EXPECT_EQ(writer.finish(), 0);
        ASSERT_TRUE(std::filesystem::exists(store_detail::journal_path(db("T"))));
        store_set_role(first_to_open);
        store_handle* s = store_open(table("T"));
        store_set_role(store_role::writer);
        ASSERT_NE(s, nullptr);
        store_close(s);
        EXPECT_FALSE(std::filesystem::exists(store_detail::journal_path(db("T"))));
        EXPECT_EQ(bytes(db("T")), before);
        EXPECT_EQ(count_as_reader(), 10);
        EXPECT_TRUE(check("T").empty());
        std::filesystem::remove(db("T"));
        std::filesystem::remove(idx("T"));
    }
}

// A reader changes nothing: its writes are refused and the table stays.
TEST_F(TableLock, AReaderCannotWrite) {
    make_table(3);
    const auto before = bytes(db("T"));
    store_set_role(store_role::reader);
    store_handle* s = store_open(table("T"));
    ASSERT_NE(s, nullptr);
    const char* v[] = {"new", nullptr};
    EXPECT_EQ(rec_add(s, nullptr, v), store_outcome::failed);
    EXPECT_EQ(store_reset_indexes(s, 0, 1), store_outcome::failed);
    store_close(s);
    store_set_role(store_role::writer);
    EXPECT_EQ(bytes(db("T")), before);
    EXPECT_FALSE(std::filesystem::exists(store_detail::journal_path(db("T"))));
    EXPECT_TRUE(check("T").empty());
}

}  // namespace

}  // namespace marlune
