/*
 * Carries the store's file calls to the system, with two places where they can be stopped first.
 * An operation passes through allowed() or refused(), which ask the fault hook, then makes its
 * system call, and on failure ends in failed(), which copies errno into the engine. Writes go
 * further: file_write_at asks the write guard before any byte moves and tells it afterwards of a
 * short or failed write. The hook, the guard, the last error and the sync count live in engine(),
 * so they are shared by every handle. The mappings and file_still_named go round the hook and
 * leave the recorded error alone.
 */
#include "store/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/regular_file.h"
#include "store/engine.h"

namespace marlune {

namespace {

using store_detail::engine;

// -1, keeping errno as the failed call left it.
int failed() {
    // Must run before any other call that could change errno, since it is read here and not passed
    // in.
    engine().file_error = errno;
    return -1;
}

// The number of bytes the hook lets a call move, or -1 for an injected failure.
long allowed(file_op op, file_id fh, size_t count) {
    if (!engine().fault_hook) return static_cast<long>(count);
    long n = engine().fault_hook(op, fh, count);
    if (n < 0) {
        // An answer of -1 gets the general errno of the operation; a lower one carries its own, so
        // -13 sets errno 13.
        errno = (op == file_op::write) ? ENOSPC : EIO;
        if (n < -1) errno = static_cast<int>(-n);
        return -1;
    }
    // The answer is capped at count, so a hook cannot push a transfer past the caller's buffer:
    // for 512 asked, 100 gives 100 and 9999 gives 512.
    return n < static_cast<long>(count) ? n : static_cast<long>(count);
}

// With a count of 0 a zero or positive answer comes back as 0, so only a negative one refuses.
bool refused(file_op op, file_id fh) {
    return allowed(op, fh, 0) < 0;
}

}  // namespace

void file_set_fault_hook(file_fault_hook hook) {
    engine().fault_hook = std::move(hook);
}

void file_set_write_guard(const file_write_guard& guard) {
    engine().write_guard = guard;
}

int file_last_error() {
    return engine().file_error;
}

void file_clear_last_error() {
    engine().file_error = 0;
}

void file_note_error(int error) {
    engine().file_error = error;
}

int file_expect_write(file_id fh, int64_t offset, size_t count) {
    if (!engine().write_guard.expect) return 1;
    return engine().write_guard.expect(fh, offset, count);
}

file_id file_open(const std::string& path, file_open_mode mode) {
    if (allowed(file_op::open, -1, static_cast<size_t>(mode)) < 0) return failed();
    int flags = 0;
    switch (mode) {
        case file_open_mode::read_write:
            flags |= O_RDWR;
            break;
        case file_open_mode::read_only:
            flags |= O_RDONLY;
            break;
        case file_open_mode::create_trunc:
            flags |= O_RDWR | O_CREAT | O_TRUNC;
            break;
        case file_open_mode::create_new:
            flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
            break;
        case file_open_mode::read_only_no_link:
            flags |= O_RDONLY | O_NOFOLLOW;
            break;
    }
    int fd = open_regular_file(path, flags);
    return fd < 0 ? failed() : fd;
}

// Repeats pread until the limit is reached or the file ends, so a short count means the end or the
// hook's limit: 1024 bytes asked at offset 512 of a 1000-byte file give 488. An error gives -1
// even when earlier rounds moved bytes, unlike write_through.
long file_read_at(file_id fh, int64_t offset, void* buffer, size_t count) {
    if (fh < 0 || offset < 0) return -1;
    long limit = allowed(file_op::read, fh, count);
    if (limit < 0) return failed();
    size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < static_cast<size_t>(limit)) {
        ssize_t n = ::pread(fh, out + done, static_cast<size_t>(limit) - done, offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return failed();
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<long>(done);
}

namespace {

// An error after some progress returns the bytes already moved, with the reason in file_error; -1
// means that nothing was written. Callers must therefore compare the result with count, not only
// with -1.
long write_through(file_id fh, int64_t offset, const void* buffer, size_t count) {
    long limit = allowed(file_op::write, fh, count);
    if (limit < 0) return failed();
    size_t done = 0;
    const auto* in = static_cast<const char*>(buffer);
    while (done < static_cast<size_t>(limit)) {
        ssize_t n = ::pwrite(fh, in + done, static_cast<size_t>(limit) - done, offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A return of 0 sets no errno, and trying again could loop without end, so it is
            // treated as a full disk.
            if (n == 0) errno = ENOSPC;
            engine().file_error = errno;
            return done > 0 ? static_cast<long>(done) : -1;
        }
        done += static_cast<size_t>(n);
    }
    // A short transfer the hook asked for stands for a full disk.
    if (done < count) engine().file_error = ENOSPC;
    return static_cast<long>(done);
}

}  // namespace

long file_write_at(file_id fh, int64_t offset, const void* buffer, size_t count) {
    if (fh < 0 || offset < 0) return -1;
    // A refusal returns before write_through, so the file is unchanged and failed_write is not
    // called.
    if (engine().write_guard.before_write &&
        engine().write_guard.before_write(fh, offset, count) != 1)
        return -1;
    long written = write_through(fh, offset, buffer, count);
    // The comparison catches both -1 and a partial count; either way the guard hears of it before
    // the caller does.
    if (written != static_cast<long>(count) && engine().write_guard.failed_write)
        engine().write_guard.failed_write(fh);
    return written;
}

int64_t file_size(file_id fh) {
    if (fh < 0 || refused(file_op::size, fh)) return failed();
    struct stat st;
    if (::fstat(fh, &st) != 0) return failed();
    return st.st_size;
}

int file_truncate(file_id fh, int64_t size) {
    if (fh < 0 || refused(file_op::truncate, fh)) return failed();
    return ::ftruncate(fh, size) == 0 ? 1 : failed();
}

int file_sync(file_id fh) {
    if (fh < 0 || refused(file_op::sync, fh)) return failed();
    // Counted before the call, so a sync that the system fails counts too, while one the hook
    // refuses does not.
    ++engine().syncs;
    return ::fdatasync(fh) == 0 ? 1 : failed();
}

int64_t file_sync_count() {
    return engine().syncs;
}

int file_sync_directory(const std::string& path) {
    if (refused(file_op::sync, -1)) return failed();
    // An empty path stands for the current directory.
    int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failed();
    ++engine().syncs;
    int rc = ::fsync(fd);
    // Recorded before the close below, which may overwrite errno.
    if (rc != 0) engine().file_error = errno;
    ::close(fd);
    return rc == 0 ? 1 : -1;
}

int file_rename(const std::string& from, const std::string& to) {
    if (refused(file_op::rename, -1)) return failed();
    return ::rename(from.c_str(), to.c_str()) == 0 ? 1 : failed();
}

int file_link(const std::string& from, const std::string& to) {
    // Asks the hook under the rename operation, so a hook sees links and renames alike.
    if (refused(file_op::rename, -1)) return failed();
    return ::link(from.c_str(), to.c_str()) == 0 ? 1 : failed();
}

int file_close(file_id fh) {
    if (fh < 0) return -1;
    // The descriptor is released even when a fault is injected, so that a
    // failed close never leaks it.
    bool fail = refused(file_op::close, fh);
    // Not repeated on EINTR: Linux has released the descriptor by then, and its number may already
    // belong to another file.
    int rc = ::close(fh);
    if (fail || rc != 0) return failed();
    return 1;
}

int file_remove(const std::string& path) {
    if (refused(file_op::remove, -1)) return failed();
    return ::unlink(path.c_str()) == 0 ? 1 : failed();
}

const uint8_t* file_map(file_id fh, size_t length) {
    // mmap rejects a length of 0, so an empty view is answered with nullptr, as a failed mapping
    // is.
    if (fh < 0 || length == 0) return nullptr;
    void* view = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fh, 0);
    return view == MAP_FAILED ? nullptr : static_cast<const uint8_t*>(view);
}

void file_unmap(const uint8_t* view, size_t length) {
    if (view != nullptr) ::munmap(const_cast<uint8_t*>(view), length);
}

bool file_faults_injected() {
    return static_cast<bool>(engine().fault_hook);
}

int file_lock_range(file_id fh, int64_t offset, int64_t length, file_lock_kind kind) {
    if (fh < 0 || refused(file_op::lock, fh)) return failed();
    // Zeroed because the open-file lock commands require l_pid to be 0.
    struct flock lock {};
    lock.l_type = kind == file_lock_kind::shared      ? F_RDLCK
                  : kind == file_lock_kind::exclusive ? F_WRLCK
                                                      : F_UNLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(offset);
    lock.l_len = static_cast<off_t>(length);
    int rc;
    do {
        rc = ::fcntl(fh, F_OFD_SETLK, &lock);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 1 : failed();
}

namespace {

int whole_file_flock(file_id fh, int how) {
    int rc;
    do {
        rc = ::flock(fh, how | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 1 : failed();
}

// Whether an exclusive record lock of the whole file could be taken now.
int could_lock_exclusive(file_id fh) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fh, F_OFD_GETLK, &lock) != 0) return failed();
    // F_OFD_GETLK takes no lock: it sets l_type to F_UNLCK when nothing is in the way, and
    // otherwise describes the lock that is.
    if (lock.l_type == F_UNLCK) return 1;
    // The query itself succeeded, so errno is set here to what a refused lock would give.
    errno = EAGAIN;
    return failed();
}

}  // namespace

// Takes the record lock first and the flock second, and succeeds only if both steps do. For a
// handle opened for reading the first step is just the query, but the flock is still taken.
int file_lock(file_id fh) {
    if (file_lock_range(fh, 0, 0, file_lock_kind::exclusive) != 1) {
        // A handle opened for reading can take no exclusive lock, only ask for one.
        if (errno != EBADF || could_lock_exclusive(fh) != 1) return -1;
    }
    if (whole_file_flock(fh, LOCK_EX) == 1) return 1;
    // The unlock may change errno and file_error, so the reason for the flock's refusal is saved
    // and put back in both.
    const int error = errno;
    file_lock_range(fh, 0, 0, file_lock_kind::unlock);
    errno = error;
    engine().file_error = error;
    return -1;
}

bool file_still_named(file_id fh, const std::string& path) {
    struct stat open_file {
    }, named{};
    if (::fstat(fh, &open_file) != 0 || ::stat(path.c_str(), &named) != 0) return false;
    // Device and inode together identify a file, so a replacement under the same name differs even
    // with equal contents. A path that no longer exists gives false as well.
    return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino;
}

int file_lock_shared(file_id fh) {
    if (fh < 0 || refused(file_op::lock, fh)) return failed();
    // Shared holders coexist; another handle's LOCK_EX from file_lock makes this fail at once,
    // without waiting.
    return whole_file_flock(fh, LOCK_SH);
}

}  // namespace marlune
