// Opening the files that the programs read and write: every one is opened
// without blocking and must be a regular file.
//
// A FIFO, a device or a socket in a file's place would stall an open or a
// read for ever (or talk to hardware), and a directory reads as nothing: the
// open is made with O_NONBLOCK and O_NOCTTY, the descriptor is examined, and
// anything but a regular file is closed again and refused. A regular file
// then gets its ordinary blocking mode back. The refusal is told by errno
// k_not_regular_file, which no other call of the programs sets, and the
// texts below name it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace marlune {

// The errno of a refused open of something that is not a regular file.
inline constexpr int k_not_regular_file = EBADFD;

// The descriptor (close-on-exec), or -1 with errno set: the open's own errno,
// or k_not_regular_file. flags are open(2)'s; O_NOFOLLOW among them refuses a
// symbolic link (ELOOP).
inline int open_regular_file(const std::string& path, int flags, mode_t mode = 0644) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    struct stat st;
    if (fd < 0) {
        // A FIFO without a reader refuses a writing open (ENXIO), a device
        // may refuse any: either is not a file.
        int why = errno;
        if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !(flags & O_NOFOLLOW))
            why = k_not_regular_file;
        errno = why;
        return -1;
    }
    int why = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : k_not_regular_file;
    if (why != 0) {
        ::close(fd);
        errno = why;
        return -1;
    }
    int status = ::fcntl(fd, F_GETFL);
    if (status != -1) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

// The reason of a failed open in English, for marlunedb's messages.
inline std::string open_failure_reason(int error) {
    if (error == k_not_regular_file) return "not a regular file";
    if (error == ENOENT) return "does not exist";
    if (error == ELOOP) return "is a symbolic link";
    return std::string(std::strerror(error));
}

// Writes bytes as the whole content of a regular file (made or truncated). false with errno set
// when it cannot be opened, written whole or closed: a file left short is a failure.
inline bool write_whole_regular_file(const std::string& path, const std::string& bytes) {
    const int fd = open_regular_file(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd < 0) return false;
    int error = 0;
    for (size_t done = 0; error == 0 && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0)
            done += static_cast<size_t>(n);
        else
            error = n < 0 ? errno : EIO;
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    errno = error;
    return error == 0;
}

}  // namespace marlune
