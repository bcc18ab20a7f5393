// The record store: tables kept as a record file (.DB) and an index file
// (.IDX), offered as store handles, index handles, records and cursors.
//
// The table layer is the only caller. Every operation returns a store_status
// (store/status.h) or, where it makes a handle, a list or a count, returns
// that and gives its status through the optional last argument. Each checks
// its handles first: a store handle that is not an open store fails with
// store_err_not_store, an index handle that is not one of that store's with
// store_err_not_index. Errors are results: nothing throws, nothing prints,
// and nothing is left in a variable for later.
//
// Outcomes (store_outcome) and the names callers test them by:
//   done          ok(), on_record(): success; a cursor stands on a record
//   equal         found(), equal(): search found an entry with an equal key
//   greater       found(), greater(): search stands on the next greater entry
//   failed        failed(): error() tells why
//   before_first  before_first(), at_end(): the cursor is before the first record
//   after_last    after_last(), at_end(): after the last record (or the index is empty)
// (The seventh, stopped, is the table layer's: no store operation gives it.)
// Operations that return a handle return nullptr on failure. Below, "error N"
// names the store_error_code of that number, "-2/-3" the two cursor ends,
// "1" done, "2/3" equal/greater, "-1" failed.
//
// Values are arrays of NUL-terminated texts in code page 865, none of them
// null: one per field in field order for records, one per key field in key
// order for cur_seek. Lists of names end with a null entry.
//
// Handles are owned by the engine: a store handle lives from store_open or
// store_create to store_close; its index handles live as long as the store,
// except that store_reset_indexes drops them all. The handles are opaque:
// what a caller reads of them it reads through the functions below.
//
// Table names become paths this way: the directory part is kept as given (it
// is case sensitive), '/' and '\' both separate, a drive letter is ignored;
// the base name (at most 8 characters) and the extension (at most 3, replaced
// by .DB or .IDX) are upper-cased. An existing file whose name differs only in
// letter case is found and used; new files are made in upper case. A table's
// record file is locked (exclusive) while it is open, so a second program that
// opens it gets error 3.
//
// Single-threaded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/status.h"

namespace marlune {

// An open table and one of its indexes. Callers hold pointers to them and
// learn what they need through the functions below; their fields are the
// engine's (store/handles.h).
struct store_handle;
struct index_handle;

// Whether a store keeps a rollback journal (<TABLE>.JNL beside the record
// file). With it, everything between two store_flush calls (or store_close)
// is one transaction: a crash, or a write that fails, leaves the table as the
// last flush left it. Temporary tables (zoom results) go without.
enum class store_journal { on, off };

// What an operation that succeeded has to tell. Operations only ever set it;
// the caller takes it (store_take_warning), which clears it. The engine keeps
// the last one until then.
enum store_warning_code : int16_t {
    store_warn_none = 0,
    // The change is made (past its commit point), but the disk then reported
    // an error: after a power loss it may be undone.
    store_warn_unsynced = 1,
    // A file in the journal's place was not this table's journal: it was set
    // aside as <TABLE>.JNL.BAD, not obeyed.
    store_warn_journal_set_aside = 2,
    // The same for a file in the place of the record of a table swap
    // (<TABLE>.SWP.BAD; store/swap.h).
    store_warn_swap_set_aside = 3,
};
struct store_warning {
    store_warning_code code = store_warn_none;
    // The file a warning of a set-aside file is about: the name it was set
    // aside under.
    std::string file;
};
// The warning since the last call, cleared.
store_warning store_take_warning();

// Highest index number that can be given: an index entry stores only the low
// byte of its number, and 0xFE / 0xFF begin the free-space entries. The
// numbers 97 to 122 are skipped (see store_err_no_index_number).
constexpr int k_max_index_number = 253;
// Longest record payload (the length word is a signed 16-bit number).
constexpr int k_max_record_length = 32767;

// ---- Setting up -----------------------------------------------------------

// Sets up the engine's two caches: the block cache of the index files (buffer
// count and block size, 0 for the defaults 5 and 1024, at least 4 buffers)
// and the page cache of the record files, which gets as many bytes as the
// block cache, at least 64 pages of 4096 bytes. -1 with error 5 when the
// memory for either cannot be had (then neither is kept), error 22 when the
// engine is set up already. The first store_open or store_create calls it
// with the defaults when the engine is not set up. At program exit every
// store still open is closed and both caches released.
store_status store_init(int buffer_count, int block_size);
// The caches the program and marlunedb set up before their tables open: up
// to 65536 buffers of 1024 bytes (64 MiB) keep the index files of tables of
// a million records in memory, where the default 5 buffers read a block from
// the file on nearly every step. Buffers are made only as the index files in
// use need them, so a small table takes little of it; the record files' page
// cache, used where a file cannot be read through its view, gets as much.
constexpr int k_program_buffer_count = 65536;
constexpr int k_program_block_size = 1024;
// Closes every open store and releases both caches; store_init may run again
// afterwards (tests use it to try other cache sizes).
void store_shutdown();

// What the engine has asked of its files since the program started, for
// measuring: index-file blocks the block cache read, and syncs of files and
// directories (the journal's, the commits'). Record-file reads through the
// file's view are no system calls and are not counted here.
struct store_io_counts {
    int64_t blocks_read = 0;
    int64_t syncs = 0;
};
store_io_counts store_io_counts_now();

// ---- Tables and indexes ---------------------------------------------------

// What this process does with the tables that store_open opens. A writer
// (the default) may change them; while it has one open, another program's
// writer is refused it (error 3), readers are not. A reader opens them only
// to read, beside a writer elsewhere, waiting up to about five seconds for a
// change in progress to end (then error 3); its writes are refused. The
// program is a writer that marks its tables as the interactive program's
// (store_open_in_program). Tables made by store_create are always written.
enum class store_role { writer, reader, program };
void store_set_role(store_role role);
// Whether the interactive program has the table open now (for a message).
bool store_open_in_program(const std::string& name);

// Called as a writing handle begins to change its table: once for each
// transaction, before its first byte is written, and before an index file is
// replaced; both under the exclusive lock, so that no reader runs meanwhile.
// For what keeps things made from a table's files (the position cache) from
// outliving a change. nullptr (at start) for none.
void store_set_change_hook(void (*began)(store_handle* store));

// Opens a table. Error 16 bad name, 3 open already (or locked by another
// program), 10 record file not opened, 7 its header unreadable or not fitting
// the file, 24 a journal left by a change that never finished could not be
// rolled back (a valid journal is rolled back, a torn one deleted, before
// anything else is read; also with store_journal::off). Builds one index
// handle per definition at the start of the index file's tree. When the
// index file cannot be opened or read, the store opens all the same with
// Physical Index alone and its status keeps that failure's code (12 when the
// file could not be opened, 9 when it could not be read).
//
// First of all a swap of the table's files that never finished is finished
// (store/swap.h; 3 when the files are held, 24 when it cannot be). A record
// file the user may only read (EACCES, EROFS) is opened for reading under a
// shared lock, and every write to the store is refused with that reason
// (error 7). An index file that fails a quick check of its header and root
// block (block numbers within the file, a height that matches the root) is
// read, but every write is refused with error 25 until store_reset_indexes
// replaces it. Both only with store_journal::on.
store_handle* store_open(const std::string& name, store_journal journal = store_journal::on,
                         store_status* status = nullptr);

// Creates a table (overwriting files of that name) with the field names given
// (ending with nullptr) and an index file of the block size (0 for 1024;
// below 38 raised to 38), then opens it. Error 3 when open, 7 record file
// (a half-written one is deleted), 20 block size above the cache's, 9 other
// index-file failures (the record file is then deleted). Until its first
// commit the new table's journal is not synced, as nothing of the new files is
// on disk that it could put back after a crash: it rolls a failed change back
// within the run, and the commit syncs the two files and the directory once.
store_handle* store_create(const std::string& name, int block_size, const char* const* field_names,
                           store_journal journal = store_journal::on,
                           store_status* status = nullptr);

// Commits the transaction as store_flush does, closes the index file and the
// record file and releases the handle (in every case). 1, or -1 with 9 or 7
// when anything failed (a failed commit is rolled back).
// REQUIRES: no use of the handle or its index handles afterwards.
store_status store_close(store_handle* store);

// Commits the transaction: writes every changed block of the index file and
// its header; with a journal, syncs both files and deletes the journal, which
// is the commit point. 1, or -1 (9, 7) after the transaction was rolled back.
store_status store_flush(store_handle* store);

// Undoes every change since the last flush (the transaction) through the
// journal; the store's cursors then stand before their first record. 1, or
// -1 with 24 when the files could not be put back; a store without a journal
// gives -1 with 24 and undoes nothing.
store_status store_rollback(store_handle* store);

// Deletes a closed table's record file, then its index file. Error 3 when
// open, 16 bad name, 10 when a deletion failed (the other is still tried).
store_status store_erase(const std::string& name);

// Commits what the store holds, drops every index handle, makes a new index
// file holding only Physical Index (block size as for store_create) and the
// free-space entries of the record file's free chunks, and reopens it. With
// an index file present and overwrite != 1: -1 with error 21, after the
// indexes were dropped (the store then has only Physical Index and no index
// file).
store_status store_reset_indexes(store_handle* store, int block_size, int overwrite);

// Defines an index over the fields named (ending with nullptr; matched without
// regard to the case of A to Z and replaced in the caller's array by the
// table's spelling) and fills it from every record in file order. Error 17
// name exists (any letter case), 18 unknown field, 11 the definition or the
// key of any record too long (every record is looked at before anything is
// written, so the files are then as they were), 13 no free number, 9 index
// file, 12 no index file. A record whose key cannot be inserted makes the
// result -1, the walk goes on. On success the new index's cursor stands on
// its first record.
store_status index_define(store_handle* store, const char* name, const char** field_names);

// The store's Physical Index (every open store has it); nullptr for a handle
// that is not an open store.
index_handle* store_physical_index(store_handle* store);

// The index's number (0 for Physical Index, the defined ones from 1 in the
// order they were given them); -1 when it is not an index of that store.
int index_number(store_handle* store, index_handle* index);

// The index of that name (without regard to the case of A to Z), or nullptr:
// error 8, or 12 when the store has no index file.
index_handle* index_find(store_handle* store, const char* name, store_status* status = nullptr);

// Names of the store's indexes in list order, and of an index's key fields in
// key order, each list ending with nullptr. The engine keeps one buffer for
// each kind and reuses it: a call overwrites the previous call's list. Null
// with error 1/2 on a bad handle.
const char* const* store_index_names(store_handle* store, store_status* status = nullptr);
const char* const* index_key_field_names(store_handle* store, index_handle* index,
                                         store_status* status = nullptr);
// The table's field names (ending with nullptr) and count; null / -1 on a bad handle.
const char* const* store_field_names(store_handle* store, store_status* status = nullptr);
int store_field_count(store_handle* store, store_status* status = nullptr);
// The paths of the table's record file and index file as the store opened
// them (the index file's empty when the store has none); empty for a handle
// that is not an open store.
std::string store_record_path(store_handle* store);
std::string store_index_path(store_handle* store);
// The handle's version: set at open and changed, to a value no handle of this
// process had before, by every operation that may change the table's files
// through this handle (adds, changes, deletions, index definitions and
// resets, rollbacks, failed commits). A copy made of the table's contents
// stays valid as long as the version it was made at is the handle's. 0 for a
// handle that is not an open store (no open store has 0).
uint64_t store_version(store_handle* store);

// Copies a closed table record by record: every index of the source but
// Physical Index is defined afresh in the target (same names and fields,
// numbers from 1), the records are added in the order of the index named
// (file order with nullptr). Block size 0 takes the source's (1024 when that
// cannot be read). Error 16 bad name, 19 onto itself; others as the
// operations it runs. 1 when every record was copied, else -1.
store_status store_copy(const std::string& source, const std::string& target,
                        const char* index_name, int block_size);

// ---- Records --------------------------------------------------------------
// With a journal, a write that fails in rec_add, rec_update, rec_delete,
// index_define or store_reset_indexes rolls the store's transaction back at
// once: both files are as the last flush left them, the cursors stand before
// their first record, and the operation fails with 7 or 9 (file_last_error()
// gives the system's reason).

// Adds a record (values one per field). Error 23 when the payload (value
// lengths + field_count) would exceed 32767 bytes, 11 when a defined index's
// key of it would be too long; the files are then left unchanged (the same
// holds for rec_update). With an index given its cursor stands on the new
// record. A key
// insertion that fails is not undone: -1, the record stays.
store_status rec_add(store_handle* store, index_handle* index, const char* const* values);

// Replaces the index's current record. -2/-3 (no error) when not on one. The
// record may move; every defined index gets the entry of the new values and
// position; the store's Physical Index stands on the new position.
store_status rec_update(store_handle* store, index_handle* index, const char* const* values);

// Deletes the index's current record (error 4 when its state is not 1). Each
// defined index's state follows its cursor (the entry after the deleted one,
// -3 past this index's end); the store's Physical Index moves one record on.
store_status rec_delete(store_handle* store, index_handle* index);

// Reads the current record into buffer (at most size - 1 payload bytes, then
// a NUL). fields (room for field_count + 1 pointers) gets a pointer to each
// value in the buffer, nullptr for each value the bytes read do not reach,
// and nullptr after the last field. 1; -2/-3 when not on a record; -1 with 4
// (Physical Index without position) or 7 (read error or damaged record).
// REQUIRES: size >= 1.
store_status rec_read(store_handle* store, index_handle* index, char** fields, char* buffer,
                      int size);

// The current record's stored bytes without a copy, where the record file is
// read through a view: *bytes points at *length bytes (the length word's
// count), the values one after another as rec_read splits them. 1 with
// *bytes null when there is no view (rec_read serves then); else as rec_read.
// The bytes stay valid until the next call on the store.
store_status rec_view(store_handle* store, index_handle* index, const char** bytes, int* length);

// rec_read and rec_view for the record whose length word is at position (as
// rec_position gives it) instead of an index's current one: -1 with 7 when
// no record can be read there.
store_status rec_read_at(store_handle* store, int32_t position, char** fields, char* buffer,
                         int size);
store_status rec_view_at(store_handle* store, int32_t position, const char** bytes, int* length);
// rec_read_at with the bytes read from the file itself (one read, two for a
// record longer than the first read takes), never through the view or the
// page cache: for a program that reads a few records far apart once, where a
// record read through the view costs a page fault, and unmapping the view
// costs as much again.
store_status rec_read_file_at(store_handle* store, int32_t position, char** fields, char* buffer,
                              int size);

// Every record of the table in file order, read from the record file itself
// in large reads (never through the view or the page cache, so that a walk of
// a whole table holds no more of it in memory than one read): visit gets each
// record's position and stored bytes (as rec_view gives them, valid during the
// call) and returns false to end the scan. Done when the scan reached the end
// of the file or visit ended it (*stopped, when given, tells which); -1 with
// 5 (no memory for the read) or 7 (a read failed, or a chunk that is no
// record or free space).
using record_scan_visitor = bool (*)(void* context, int32_t position, const char* bytes,
                                     int length);
store_status rec_scan(store_handle* store, record_scan_visitor visit, void* context,
                      bool* stopped = nullptr);
// The bytes of the table's record file (header included) as this handle knows
// them; 0 for a handle that is not an open store.
int64_t store_record_file_bytes(store_handle* store);
// Up to count bytes of the record file from offset, read from the file itself
// as rec_scan reads (never beyond the bytes store_record_file_bytes gives):
// done with *read the count read, or -1 with 7.
store_status store_read_record_bytes(store_handle* store, int64_t offset, char* buffer,
                                     size_t count, long* read);

// The current record's stored length word (may exceed its natural length).
// 1, or -2/-3 with *length 0, or -1 (7).
store_status rec_length(store_handle* store, index_handle* index, int* length);

// The current record's position in the record file (offset of its length
// word): 1 with *position set, -2/-3 when not on a record, -1 on error.
store_status rec_position(store_handle* store, index_handle* index, int32_t* position);

// ---- Cursors --------------------------------------------------------------
// All need a defined index (error 6 for Physical Index), except cur_first and
// cur_next, which walk the record file in file order for Physical Index, and
// cur_goto, which is for Physical Index only.

store_status cur_first(store_handle* store, index_handle* index);  // 1, or -3 when empty
store_status cur_last(store_handle* store, index_handle* index);   // 1, or -2 when empty
store_status cur_next(store_handle* store, index_handle* index);   // 1 or -3
store_status cur_prev(store_handle* store, index_handle* index);   // 1 or -2

// First entry not smaller than (index number byte + the values concatenated,
// no separator): 2 key equal, 3 greater, -3 none in this index; error 11 key
// too long. A single value thus acts as a prefix of the stored keys.
store_status cur_seek(store_handle* store, index_handle* index, const char* const* values);
// The current entry's key as stored, without the index number byte: each key
// field's value followed by a NUL. At most size - 1 bytes are copied, then a
// NUL; *length gets the key's length. Done, -2/-3 when not on an entry, -1
// (6 for Physical Index). For a walk that stops on the key without reading
// the record.
store_status cur_key(store_handle* store, index_handle* index, char* buffer, int size, int* length);

// Builds the index's key from a whole record's values and looks for the
// record whose every field equals them (case of A to Z ignored) among the
// entries of that key: 2 on it; 3 when none (state 1, on the entry after);
// -3 as for cur_seek.
store_status cur_find(store_handle* store, index_handle* index, const char* const* values);

// Remembers the cursor's place (one mark per index); cur_back returns to it:
// 1, or the state -2/-3 the mark was taken in; -1 with 9 when no mark.
store_status cur_mark(store_handle* store, index_handle* index);
store_status cur_back(store_handle* store, index_handle* index);

// Physical Index only (error 6 otherwise): puts it on the record at position,
// found by walking the file. 1, or -1 with error 4 when no record starts there.
store_status cur_goto(store_handle* store, index_handle* index, int32_t position);

}  // namespace marlune
