// The one file layer under the record store and the block cache.
//
// Every byte the store reads or writes goes through these calls, so that tests
// can make any of them fail (a failed or short read, a failed or short write,
// a full disk, a failed sync) through the fault hook below. Handles are small
// non-negative integers; -1 means none. Offsets are absolute: there is no file
// position, so no call depends on an earlier seek.
//
// Results: byte counts (which may be short) or -1 for the reads and writes,
// the length or -1 for file_size, a handle or -1 for file_open; 1 for success
// and -1 for failure for the others, as everywhere in the engine. errno is
// left as the system set it, and file_last_error keeps it after later calls
// succeed.
//
// A write guard (the store's journal) sees every write before it happens and
// may refuse it, and learns of every write that did not move all its bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace marlune {

using file_id = int;

enum class file_open_mode {
    read_write,         // an existing file, for reading and writing
    read_only,          // an existing file, for reading
    create_trunc,       // made anew (or truncated), for reading and writing
    create_new,         // made anew where nothing of that name is (not even a link), for both
    read_only_no_link,  // as read_only, and a symbolic link in its place is refused
};

enum class file_op { open, read, write, size, truncate, sync, close, remove, lock, rename };

// Every open is made without blocking and refuses anything but a regular file
// (errno k_not_regular_file, common/regular_file.h).
file_id file_open(const std::string& path, file_open_mode mode);
long file_read_at(file_id fh, int64_t offset, void* buffer, size_t count);
long file_write_at(file_id fh, int64_t offset, const void* buffer, size_t count);
int64_t file_size(file_id fh);
int file_truncate(file_id fh, int64_t size);
// Makes the file's bytes and length durable (fdatasync: the data, and the
// metadata needed to read it back).
int file_sync(file_id fh);
// Makes the directory's entries durable (a file made, removed or renamed in
// it). The path is the directory's.
int file_sync_directory(const std::string& path);
// How many syncs of files and directories this layer has asked the system
// for since the program started (for measuring).
int64_t file_sync_count();
// Renames a file, replacing the target (rename(2)).
int file_rename(const std::string& from, const std::string& to);
// Gives an existing file a second name (link(2)); the target must not exist.
int file_link(const std::string& from, const std::string& to);
int file_close(file_id fh);
int file_remove(const std::string& path);
// A read-only view of the file's first length bytes, shared with the file, so
// that what file_write_at writes shows in it at once; length may reach past
// the file's end, to leave room for it to grow. nullptr when the system gives
// none. Only bytes below the file's size may be touched: past it the system
// stops the process (SIGBUS), so a caller reads only what it knows the file
// holds, and relies on the file's lock to keep other programs from shortening
// it. The view knows nothing of the fault hook; see file_faults_injected.
const uint8_t* file_map(file_id fh, size_t length);
void file_unmap(const uint8_t* view, size_t length);
// Whether a fault hook is set: readers with a view then read through
// file_read_at, so that the hook sees (and can fail) every read.
bool file_faults_injected();

// Record locks of the open file (not of the process: two handles of one
// process exclude each other), never waiting: 1, or -1 when another handle
// holds a lock in the way (errno EAGAIN or EACCES). A handle's locks go with
// file_close. A length of 0 reaches to the end of any file; a lock taken over
// one the handle holds replaces it at once, with no moment between.
enum class file_lock_kind { shared, exclusive, unlock };
int file_lock_range(file_id fh, int64_t offset, int64_t length, file_lock_kind kind);
// An exclusive lock on the whole file: refused while any other handle holds
// any lock of the file (store/table_lock.h names its parts). A handle opened
// only for reading cannot hold one: for it this asks whether one could be
// taken now, and takes nothing. It takes the lock of file_lock_shared too,
// exclusive.
int file_lock(file_id fh);
// A shared lock of the whole file of another kind (flock), which record locks
// do not see: the lock by which earlier versions of the store held a table
// (exclusive while open). Every handle of a table takes it beside its record
// locks, so that such a version and this one keep out of each other's way.
int file_lock_shared(file_id fh);

// Whether path still names the file that fh has open. A table's files can be
// renamed into place (an optimise's swap) between an open and its lock: a
// handle that then holds a lock on a file no longer named so must open again.
bool file_still_named(file_id fh, const std::string& path);

// The errno of the last call of this layer that failed (0 when none has
// since file_clear_last_error).
int file_last_error();
void file_clear_last_error();
// Records the reason of a failure that a caller above this layer decided (a
// write the guard refused because the file may only be read).
void file_note_error(int error);

// The write guard. before_write is asked before each write of count bytes at
// offset and lets it go on with 1 or refuses it with -1 (the write then
// fails, moving nothing);
// failed_write hears of a write that moved fewer bytes than asked. expect
// tells of a write that will follow soon, so that a guard can prepare many at
// once (the block cache announces every dirty block of a flush this way).
struct file_write_guard {
    int (*before_write)(file_id fh, int64_t offset, size_t count) = nullptr;
    void (*failed_write)(file_id fh) = nullptr;
    int (*expect)(file_id fh, int64_t offset, size_t count) = nullptr;
};
void file_set_write_guard(const file_write_guard& guard);
// Announces a write to the guard: 1, or -1 when the guard failed.
int file_expect_write(file_id fh, int64_t offset, size_t count);

// Fault injection for tests. The hook is asked before every call; it returns
// how many bytes the call may move (the full count for no fault, fewer for a
// short transfer) or -1 to make the call fail as the system would (ENOSPC
// for a write, EIO otherwise), or -errno to make it fail with that errno.
// For file_open the count given is the open mode's number (file_open_mode),
// so that a hook can refuse writing opens alone (a read-only file). For calls
// that move no bytes the count given is 0 and any negative answer is a failure.
// An empty hook (the default) means no faults.
using file_fault_hook = std::function<long(file_op op, file_id fh, size_t count)>;
void file_set_fault_hook(file_fault_hook hook);

}  // namespace marlune
