// The locks by which programs share a table: many readers beside one
// writer, and a reader never sees a change half made.
//
// The locks are record locks of the open file (they belong to the handle,
// not the process, so two handles of one process exclude each other too) on
// three bytes of the table's record file. They lock no data: the bytes are
// names of locks.
//   data     shared by every handle that reads the table, exclusive for a
//            writer's transaction (from its first write to its commit or
//            rollback) and for a rollback of a journal left behind.
//   writer   exclusive, held by the one handle that may write the table, for
//            as long as it is open.
//   program  exclusive beside writer when the writer is the interactive
//            program, which holds its tables open while it waits for the
//            user: a second program's write is then refused with a message
//            of its own.
// A handle that writes without a journal (a table being made, a temporary
// table) holds data exclusive all the time it is open.
//
// Waiting: a reader that meets a transaction, and a writer whose transaction
// meets readers, retry for at most k_lock_wait_ms, then give up ("busy").
// A writer that meets another writer gives up at once.
//
// A journal beside the table is hot only while no handle holds data
// exclusive: a writer makes its journal only after taking data exclusive and
// deletes it before letting go. A reader holding data shared that finds a
// journal was left one by a writer that died, and has it rolled back before
// it reads anything.
#pragma once

#include <string>

#include "store/file_io.h"
#include "store/store.h"

namespace marlune {

namespace store_detail {

constexpr int k_lock_wait_ms = 5000;

// The locks a handle of this process holds on its record file.
struct handle_locks {
    bool writer = false;
    bool journalled = true;  // false: data exclusive from open to close
    bool data_exclusive = false;
};
// The wait, k_lock_wait_ms unless set (tests of what a wait that runs out
// does set it short).
void set_lock_wait(int milliseconds);

// The role store_set_role gave this process.
void set_table_role(store_role role);
store_role current_table_role();

enum class lock_outcome {
    taken,
    writer_elsewhere,   // another handle may write the table (writer held)
    program_elsewhere,  // the same, and that handle is the interactive program's
    busy,               // the wait for a transaction or for readers ran out
    failed,             // a lock call failed for another reason
};

// Takes the locks of a handle that opens the table for writing: writer (and
// program for the program), then data shared, or data exclusive when the
// table has no journal. The handle's locks go with file_close.
lock_outcome lock_for_writing(file_id fh, bool journalled);
// Takes data shared for a handle that only reads, waiting out a transaction.
lock_outcome lock_for_reading(file_id fh);

// Takes data shared for reading the closed table whose record file is at
// db_path, opening a handle of its own (read only): a journal left by a
// writer that died is rolled back first (under data exclusive, with a handle
// of its own), so that what is read is the last commit. The handle, or -1
// with *outcome saying why (failed also when the record file cannot be
// opened or the journal cannot be rolled back).
file_id open_for_reading(const std::string& db_path, const std::string& idx_path,
                         lock_outcome* outcome);

// A transaction's begin and end for a writing handle: data shared to
// exclusive (waiting for readers) and back. -1 for a handle that does not
// hold writer, or when the readers stay too long.
int lock_begin_change(file_id fh);
void lock_end_change(file_id fh);

// Forgets a handle's locks before it is closed.
void lock_forget(file_id fh);

// Whether the interactive program has the table whose record file is at
// db_path open (for a message; the answer may be stale at once).
bool held_by_the_program(const std::string& db_path);

}  // namespace store_detail

}  // namespace marlune
