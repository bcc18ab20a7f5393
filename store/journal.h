// The rollback journal of a table: <TABLE>.JNL beside its record file, which
// makes everything between two flushes of a store one atomic, durable change.
//
// A transaction begins at the first write to either file of the store after a
// commit, or at the first write the record file holds in memory until the
// commit (record_pages.h announces it). Then the journal is made: a header
// holding both files' lengths at that moment, synced (with its directory)
// before any byte of the table changes, together with the first entries when
// there are any.
// Before a byte that existed when the transaction began is overwritten, its
// old content goes to the journal as an entry (file, offset, length, bytes,
// checksum), and the journal is synced before the overwrite: record-file
// bytes in spans of 64 KiB, index-file blocks whole, each at most once per
// transaction. Bytes beyond the old lengths need no copy: rolling back
// truncates them away. A transaction that has had to sync the journal
// several times also saves, with each further sync, spans or blocks that
// follow the one it needs (more the more it has synced), so that a change
// that walks much of a file syncs a few dozen times, not once per span or
// block. Saving early is always sound: a unit is unsaved only while nothing
// of the transaction has written it, so what is saved is its old content.
//
// Commit: the index file and the record file are synced, then the journal is
// deleted and its directory synced; the deletion is the commit point.
//
// Syncs of a save (one record added, changed or deleted, with a cache that
// holds the blocks it changes, as the program's does: nothing is written
// before the commit, so every old byte is announced before the first write):
// five.
//   1. the journal, before the first byte of either file is overwritten: the
//      old bytes (and the old lengths) must be on disk before any of them is;
//   2. its directory, with the first: a journal whose name is lost in a power
//      cut cannot be rolled back, so it must be findable before the table
//      changes (made files' names are not durable with their bytes);
//   3. the index file and 4. the record file, before the deletion: once the
//      journal is gone nothing can undo a torn write of either, so both must
//      be wholly on disk (two files, two syncs);
//   5. the directory, after the deletion: until the deletion is durable a
//      power cut can bring the journal back and undo the saved change, so
//      the save is durable only then.
// A change whose writes cannot all be held syncs the journal once more before
// its first write: a save that adds a block to the index file (about one in
// ten single saves; a new block is written out at once, and the file may grow
// only once the journal that cuts it back is on disk), a cache of a few
// buffers that writes blocks back during the change, held bytes past their
// bound; and again before a write of units it had not saved yet.
// Rollback: the entries are written back in turn up to the first one whose
// checksum fails (it was never synced, so its overwrite never happened), both
// files are cut to their old lengths and synced, and the journal is deleted.
// A journal whose header is torn was never synced, so nothing of the table
// changed: it is deleted.
//
// A journal is made only where nothing of its name is (never through a
// symbolic link) and read only when it is a regular file. It names the table
// it belongs to: a journal whose header does not name this record file, whose
// record-file header checksum differs from the file's, or whose lengths are
// shorter than the files' headers or longer than the files are now, is not
// this table's; it is set aside (renamed to <TABLE>.JNL.BAD), never obeyed,
// and store_take_warning tells it (store_warn_journal_set_aside).
//
// Commit past the deletion is success: when only the directory sync after it
// fails, the change stands and store_take_warning says so (store_warn_unsynced).
//
// Journal layout (little-endian):
//   header: 8 bytes "MRLNJNL2", u32 salt, i64 record-file length, i64
//           index-file length, u32 CRC-32 of the record file's header (4 +
//           names_size bytes), 32 bytes the record file's name (UTF-8,
//           NUL-padded), u32 checksum of the 64 bytes before it
//   entry:  u32 file (0 record file, 1 index file), i64 offset, u32 length,
//           the old bytes, u32 checksum of salt, file, offset, length, bytes
// Checksums are CRC-32; the salt keeps entries of an older journal that a
// torn write left in place from passing as this one's.
//
// The journal reaches every write through the file layer's write guard, so
// neither the block cache nor the record file knows of it. A write that fails
// (or that the journal must refuse, because it could not save the old bytes)
// marks the transaction failed; the store's operation then rolls it back at
// once (journal_settle), so that nothing half-written stays.
#pragma once

#include <string>

#include "store/store.h"

namespace marlune {

namespace store_detail {

struct journal;

// The journal's path for a record file's path (same directory and base name,
// extension .JNL).
std::string journal_path(const std::string& db_path);

// Deletes the journal of a table whose files are erased or made anew, so
// that it is never rolled back onto other files.
void journal_discard(const std::string& db_path);

// Puts a table back as its last commit left it, before it is used: a valid
// journal beside the record file is rolled back through the record file's
// handle (opened for writing and locked) and the index file (when it is
// there), a torn one deleted. 1 when there was nothing to do or it was done,
// -1 when a rollback failed (the journal then stays).
int journal_recover(const std::string& db_path, const std::string& idx_path, int db_file);
// The same for a closed table, opening and locking its files itself: 1, 0
// when a journal is there but the table is held by another program or its
// files cannot be written, -1 when the rollback failed.
int journal_recover_closed(const std::string& db_path, const std::string& idx_path);
// Whether anything has the name of the journal of the table whose record
// file is at db_path (a dangling link too: recovery sets such a thing aside).
bool journal_present(const std::string& db_path);

// Gives the open store a journal. Its index file is taken from the store's
// tree cursor, and journal_index_changed follows a new one.
void journal_attach(store_handle* store);
void journal_index_changed(store_handle* store);
// Refuses every write to the store's files from now on, as failed
// transactions: with last_error code and the system reason error (0 for
// none). A table opened for reading only (error EACCES or EROFS) or one that
// failed the quick check at open (store_err_damaged) is read, never written.
void journal_refuse_writes(store_handle* store, int16_t code, int error);
// Ends a refusal for damage once the index file that failed the check has
// been replaced by a new one (store_reset_indexes); a read-only refusal stays.
void journal_index_renewed(store_handle* store);

// Stops journalling (after the last commit); the store's files stay open.
void journal_detach(store_handle* store);

// Commits the store's transaction (the index file's blocks must be flushed
// already). 1, also when nothing was written; -1 with last_error set after
// the transaction was rolled back.
int journal_commit(store_handle* store);

// Whether the store's journal has a transaction begun (its file exists).
bool journal_in_transaction(store_handle* store);

// Undoes the store's transaction (store_rollback). 1, or -1 with 24 when the
// files could not be put back.
int journal_roll_back(store_handle* store);

// After an operation that changed the store: when a write of its transaction
// failed, rolls the transaction back at once and gives -1 (last_error kept
// when the operation set one, else 7); otherwise result.
int journal_settle(store_handle* store, int result);

}  // namespace store_detail

}  // namespace marlune
