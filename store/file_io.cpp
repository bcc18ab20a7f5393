#include "store/file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/regular_file.h"

namespace {

file_fault_hook g_fault_hook;
file_write_guard g_guard;
int g_last_error = 0;
int64_t g_syncs = 0;

// -1, keeping errno as the failed call left it.
int failed() {
    g_last_error = errno;
    return -1;
}

// The number of bytes the hook lets a call move, or -1 for an injected failure.
long allowed(file_op op, file_id fh, size_t count) {
    if (!g_fault_hook) return static_cast<long>(count);
    long n = g_fault_hook(op, fh, count);
    if (n < 0) {
        errno = (op == file_op::write) ? ENOSPC : EIO;
        if (n < -1) errno = static_cast<int>(-n);
        return -1;
    }
    return n < static_cast<long>(count) ? n : static_cast<long>(count);
}

bool refused(file_op op, file_id fh) {
    return allowed(op, fh, 0) < 0;
}

}  // namespace

void file_set_fault_hook(file_fault_hook hook) {
    g_fault_hook = std::move(hook);
}

void file_set_write_guard(const file_write_guard& guard) {
    g_guard = guard;
}

int file_last_error() {
    return g_last_error;
}

void file_clear_last_error() {
    g_last_error = 0;
}

void file_note_error(int error) {
    g_last_error = error;
}

int file_expect_write(file_id fh, int64_t offset, size_t count) {
    if (!g_guard.expect) return 1;
    return g_guard.expect(fh, offset, count);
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

long write_through(file_id fh, int64_t offset, const void* buffer, size_t count) {
    long limit = allowed(file_op::write, fh, count);
    if (limit < 0) return failed();
    size_t done = 0;
    const auto* in = static_cast<const char*>(buffer);
    while (done < static_cast<size_t>(limit)) {
        ssize_t n = ::pwrite(fh, in + done, static_cast<size_t>(limit) - done, offset + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            g_last_error = errno;
            return done > 0 ? static_cast<long>(done) : -1;
        }
        done += static_cast<size_t>(n);
    }
    // A short transfer the hook asked for stands for a full disk.
    if (done < count) g_last_error = ENOSPC;
    return static_cast<long>(done);
}

}  // namespace

long file_write_at(file_id fh, int64_t offset, const void* buffer, size_t count) {
    if (fh < 0 || offset < 0) return -1;
    if (g_guard.before_write && g_guard.before_write(fh, offset, count) != 1) return -1;
    long written = write_through(fh, offset, buffer, count);
    if (written != static_cast<long>(count) && g_guard.failed_write) g_guard.failed_write(fh);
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
    ++g_syncs;
    return ::fdatasync(fh) == 0 ? 1 : failed();
}

int64_t file_sync_count() {
    return g_syncs;
}

int file_sync_directory(const std::string& path) {
    if (refused(file_op::sync, -1)) return failed();
    int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return failed();
    ++g_syncs;
    int rc = ::fsync(fd);
    if (rc != 0) g_last_error = errno;
    ::close(fd);
    return rc == 0 ? 1 : -1;
}

int file_rename(const std::string& from, const std::string& to) {
    if (refused(file_op::rename, -1)) return failed();
    return ::rename(from.c_str(), to.c_str()) == 0 ? 1 : failed();
}

int file_link(const std::string& from, const std::string& to) {
    if (refused(file_op::rename, -1)) return failed();
    return ::link(from.c_str(), to.c_str()) == 0 ? 1 : failed();
}

int file_close(file_id fh) {
    if (fh < 0) return -1;
    // The descriptor is released even when a fault is injected, so that a
    // failed close never leaks it.
    bool fail = refused(file_op::close, fh);
    int rc = ::close(fh);
    if (fail || rc != 0) return failed();
    return 1;
}

int file_remove(const std::string& path) {
    if (refused(file_op::remove, -1)) return failed();
    return ::unlink(path.c_str()) == 0 ? 1 : failed();
}

const uint8_t* file_map(file_id fh, size_t length) {
    if (fh < 0 || length == 0) return nullptr;
    void* view = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fh, 0);
    return view == MAP_FAILED ? nullptr : static_cast<const uint8_t*>(view);
}

void file_unmap(const uint8_t* view, size_t length) {
    if (view != nullptr) ::munmap(const_cast<uint8_t*>(view), length);
}

bool file_faults_injected() {
    return static_cast<bool>(g_fault_hook);
}

namespace {

int lock_with(file_id fh, int how) {
    if (fh < 0 || refused(file_op::lock, fh)) return failed();
    int rc;
    do {
        rc = ::flock(fh, how | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 1 : failed();
}

}  // namespace

int file_lock(file_id fh) {
    return lock_with(fh, LOCK_EX);
}

int file_lock_shared(file_id fh) {
    return lock_with(fh, LOCK_SH);
}
