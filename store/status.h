// What a call of the record store or of the table layer came to: one small
// value, returned by every such call, that says how it went and, when it
// failed, why and what it refers to. It replaces the integer results and the
// engine-wide error variable: nothing is left behind to read afterwards.
//
// A status holds three things:
//   outcome  how the call ended (store_outcome, below): done, one of the two
//            search findings, one of the two cursor ends, stopped (a walk
//            of the table layer that its user or its visitor ended), or
//            failed;
//   error    why it failed (store_error_code); store_ok unless failed, with
//            one exception: a store_open that succeeded without its index
//            file keeps that file's failure here (store.h);
//   table    the table layer's code of the table it is about (tables.h's
//            table_code), k_no_table for a call of the store itself.
// What an error refers to (the record file, the index file, the journal, the
// table's name or handle) follows from its code: subject().
//
// Callers test a status by name (ok(), failed(), on_record(), at_end() ...),
// never by number. A status is four bytes and trivially copyable, so that a
// cursor step costs no more than it did with an integer result.
#pragma once

#include <cstdint>
#include <ostream>

namespace marlune {

// Codes of a failure. The engine has no message texts: the table layer
// chooses what to show (tables/failures.h).
enum store_error_code : int16_t {
    store_ok = 0,
    store_err_not_store = 1,           // the store handle is not an open store
    store_err_not_index = 2,           // the index handle is not one of the store's
    store_err_already_open = 3,        // the table is open (here or in another program)
    store_err_no_record = 4,           // no current record, or its entry vanished
    store_err_memory = 5,              // out of memory
    store_err_physical = 6,            // needs a defined index, got Physical Index
    store_err_record_file = 7,         // record file: create, read, write or close failed,
                                       // or its header is short or does not fit the file
    store_err_no_such_index = 8,       // no index of that name (the store has an index file)
    store_err_index_file = 9,          // any failure in the B-tree or the block cache
    store_err_open_record_file = 10,   // record file not opened, or a file not deleted
    store_err_key_too_long = 11,       // a key built from the values is longer than the store
                                       // takes: the key buffer, or the index file's nodes
                                       // (block size - 28), whichever is less
    store_err_open_index_file = 12,    // index file not opened; no index of that name and no
                                       // index file; a definition names a field the table lacks
    store_err_no_index_number = 13,    // every index number (1 to 253) is taken
    store_err_bad_path = 16,           // the name does not make a valid path
    store_err_index_exists = 17,       // an index of that name exists already
    store_err_no_field = 18,           // index_define was given a field the table lacks
    store_err_copy_onto_self = 19,     // store_copy onto the same table
    store_err_block_size = 20,         // block size above the block cache's block size
    store_err_index_file_exists = 21,  // store_reset_indexes may not overwrite
    store_err_set_up_twice = 22,       // store_init called when the engine is set up
    store_err_record_too_long = 23,    // a record's payload would exceed 32767 bytes
    store_err_journal = 24,            // the journal of an unfinished change could not be
                                       // rolled back, or a rollback failed
    store_err_damaged = 25,            // a write to a table whose files failed the quick
                                       // check at open: it is refused until checked
};

// How a call ended. The numbers are the engine's own result numbers (its
// internal convention); callers use the names.
enum class store_outcome : int8_t {
    done = 1,           // success; where a cursor is involved, it stands on a record
    equal = 2,          // search: an entry with an equal key was found (cur_seek, cur_find)
    greater = 3,        // search: the cursor stands on the next greater entry
    failed = -1,        // failure: error() tells why
    before_first = -2,  // the cursor is before the first record (nothing before)
    after_last = -3,    // the cursor is after the last record (or the index is empty)
    // The table layer's walks alone (tables/zoom.h), never the store: Esc or
    // the walk's visitor ended it before its end; what it gave so far stands.
    stopped = 4,
};

// What an error refers to.
enum class store_subject : int8_t {
    none,         // no error
    table,        // the table as a whole: its handle, its name being open, the engine
    index,        // an index: its handle, its name, its definition
    record,       // the record or key given or current
    record_file,  // the .DB file
    index_file,   // the .IDX file
    journal,      // the rollback journal (.JNL) or the record of a swap
    name,         // the name, which makes no path
};

// No table of the table layer: the status of a store call.
constexpr int8_t k_no_table = -1;

class store_status {
  public:
    constexpr store_status() = default;
    constexpr store_status(store_outcome outcome, store_error_code error = store_ok,
                           int8_t table = k_no_table)
        : outcome_(outcome), table_(table), error_(error) {}
    static constexpr store_status failure(store_error_code error, int8_t table = k_no_table) {
        return {store_outcome::failed, error, table};
    }

    constexpr store_outcome outcome() const { return outcome_; }
    constexpr store_error_code error() const { return error_; }
    constexpr int8_t table() const { return table_; }
    store_subject subject() const;

    // Done, equal or greater: not a failure, a cursor end or a stopped walk.
    constexpr bool ok() const { return outcome_ == store_outcome::done || found(); }
    constexpr bool failed() const { return outcome_ == store_outcome::failed; }
    // A call that moves or reads through a cursor: it stands on a record.
    constexpr bool on_record() const { return outcome_ == store_outcome::done; }
    constexpr bool before_first() const { return outcome_ == store_outcome::before_first; }
    constexpr bool after_last() const { return outcome_ == store_outcome::after_last; }
    // Either end of an index: before the first or after the last record.
    constexpr bool at_end() const { return before_first() || after_last(); }
    // A walk ended early by Esc or its visitor (no error).
    constexpr bool stopped() const { return outcome_ == store_outcome::stopped; }
    // A search: an equal key found, or the cursor on the next greater entry.
    constexpr bool equal() const { return outcome_ == store_outcome::equal; }
    constexpr bool greater() const { return outcome_ == store_outcome::greater; }
    constexpr bool found() const { return equal() || greater(); }

    // The same outcome and error, about a table of the table layer.
    constexpr store_status about(int8_t table) const { return {outcome_, error_, table}; }

    friend constexpr bool operator==(store_status a, store_status b) {
        return a.outcome_ == b.outcome_ && a.error_ == b.error_ && a.table_ == b.table_;
    }
    friend constexpr bool operator!=(store_status a, store_status b) { return !(a == b); }
    // A status compared with an outcome alone (tests: EXPECT_EQ(outcome, call)).
    friend constexpr bool operator==(store_status a, store_outcome b) { return a.outcome_ == b; }
    friend constexpr bool operator==(store_outcome a, store_status b) { return b == a; }
    friend constexpr bool operator!=(store_status a, store_outcome b) { return !(a == b); }
    friend constexpr bool operator!=(store_outcome a, store_status b) { return !(b == a); }

  private:
    store_outcome outcome_ = store_outcome::done;
    int8_t table_ = k_no_table;
    store_error_code error_ = store_ok;
};
static_assert(sizeof(store_status) == 4, "a status stays as small as an integer result");

// Readable test failures and messages: "done", "failed (error 9, index file)".
const char* outcome_name(store_outcome outcome);
std::ostream& operator<<(std::ostream& out, store_outcome outcome);
std::ostream& operator<<(std::ostream& out, store_status status);

}  // namespace marlune
