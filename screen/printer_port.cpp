/*
 * Sends what is printed on a port to the place its setting names: a file, a device, a shell
 * command, a CUPS queue or a PDF. The first status or byte asked of a port makes its target, which
 * lives until printer_port_end closes or delivers the printout and drops it, keeping the failure
 * text and the delivered path in the port's state. Streamed targets write as lines fill; job
 * targets hold the whole text and hand it over at a complete end. A put answered without
 * k_status_selected means that the byte was not taken.
 */
#include "screen/printer_port.h"

#include <fcntl.h>
#include <linux/lp.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "common/regular_file.h"
#include "common/system_error_text.h"
#include "screen/cp865.h"
#include "screen/cups_library.h"
#include "screen/pdf_printout.h"
#include "screen/platform.h"

extern char** environ;

namespace marlune {

namespace {

// Bytes gathered before a streamed target writes them out, unless a line ends first.
constexpr size_t k_stream_chunk = 4096;
// How long one byte may wait for a device that does not take it.
constexpr int k_device_wait_ms = 1000;
// Linux's major numbers for USB and parallel printer devices; open_stream compares them with the
// opened node to choose how device_status decodes the status byte.
constexpr int k_usb_printer_major = 180;
constexpr int k_parallel_printer_major = 6;

// Messages are put together in UTF-8 and leave this layer in code page 865, so each failure text
// passes through here exactly once.
std::string dk(const std::string& utf8) {
    return utf8_to_cp865(utf8);
}

std::string reason(const std::string& what, int error) {
    return dk(what + ": " + danish_error_text(error));
}

// A reader that goes away gives EPIPE, a failure, rather than the signal that would end the
// program. Setting it again on every pipe is harmless and keeps no state.
void ignore_sigpipe() {
    std::signal(SIGPIPE, SIG_IGN);
}

// The absolute form of a path, relative ones taken from the current (home) directory.
std::string absolute(const std::string& path) {
    // With an error code the lookup does not throw; on failure the path stays as given. A "." in
    // /home/u becomes "/home/u/", and that trailing slash is what pdf_target later reads as a
    // directory.
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path.empty() ? "." : path, ec);
    return ec ? path : p.lexically_normal().string();
}

// ---- Targets that name no kind --------------------------------------------------------------

class unusable_target : public printer_target {
  public:
    explicit unusable_target(std::string why) : why_(std::move(why)) {}
    uint8_t status() override { return k_port_unusable; }
    uint8_t put(uint8_t, bool) override { return k_port_unusable; }
    // No byte was ever taken, so there is nothing that could fail here; the refusal was already
    // given by status and put.
    uint8_t end(bool) override { return k_port_ready; }
    std::string failure() const override { return why_; }

  private:
    std::string why_;
};

// ---- Streamed targets: file, device, pipe ---------------------------------------------------

// Bytes are gathered and written a line at a time. A byte that could not be written is not
// taken (the caller sends it again); bytes of an earlier line still waiting go out first.
class stream_target : public printer_target {
  public:
    explicit stream_target(bool text_only) : text_only_(text_only) {}

    uint8_t put(uint8_t byte, bool control) override {
        // Control bytes mean nothing to a reader of plain text: they are dropped but reported as
        // taken, so that the caller does not send them again.
        if (control && text_only_) return k_port_ready;
        if (!opened_) {
            uint8_t s = open_stream();
            if (!(s & k_status_selected)) return s;
            opened_ = true;
        }
        // Older bytes are still waiting. They must go out before this one is added, or a second
        // refusal would leave the caller unsure which bytes were taken.
        if (blocked_) {
            uint8_t s = flush();
            if (!(s & k_status_selected)) return s;
        }
        const size_t before = pending_.size();
        if (text_only_)
            pending_ += cp865_text_to_utf8(std::string(1, static_cast<char>(byte)));
        else
            pending_ += static_cast<char>(byte);
        // One code page 865 byte can become several UTF-8 bytes, so the growth is measured rather
        // than assumed to be 1; it is what must be undone if the byte is refused.
        const size_t added = pending_.size() - before;
        if (byte != '\n' && byte != '\f' && pending_.size() < k_stream_chunk) return k_port_ready;
        uint8_t s = flush();
        if (s & k_status_selected) return s;
        // Writes take from the front, so this byte is wholly unsent while at least its own length
        // remains. With 4095 bytes waiting and a 2-byte letter added, 4096 written leaves 1, less
        // than 2: the letter is half out and must count as taken.
        if (pending_.size() >= added) {
            pending_.resize(pending_.size() - added);  // this byte was not taken
            return s;
        }
        return k_port_ready;  // part of its UTF-8 form went out: the rest follows first
    }

    // The stream is closed even when the last flush fails, and the flush's status then wins over
    // that of the close. A printout cut short is treated like a complete one: what was gathered
    // still goes out. Without a byte put, nothing was opened and nothing is closed.
    uint8_t end(bool) override {
        uint8_t s = k_port_ready;
        if (opened_ && !pending_.empty()) s = flush();
        uint8_t closed = opened_ ? close_stream() : k_port_ready;
        opened_ = false;
        return (s & k_status_selected) ? closed : s;
    }

    std::string failure() const override { return failure_; }

  protected:
    virtual uint8_t open_stream() = 0;
    // Writes some bytes: how many, or -1 with errno.
    virtual ssize_t write_some(const char* data, size_t size) = 0;
    // The status when a write took nothing and errno says why.
    virtual uint8_t blocked_status(int error) = 0;
    virtual uint8_t close_stream() = 0;

    std::string failure_;

  private:
    // Writes until nothing waits, keeping the unsent rest in order after a partial write. With
    // nothing waiting it only clears blocked_, which happens when the refused byte was the only
    // one.
    uint8_t flush() {
        while (!pending_.empty()) {
            ssize_t n = write_some(pending_.data(), pending_.size());
            if (n < 0 && errno == EINTR) continue;
            // A write of 0 bytes sets no errno, so it is given EIO; looping on it instead might
            // never end.
            if (n <= 0) {
                blocked_ = true;
                return blocked_status(n < 0 ? errno : EIO);
            }
            pending_.erase(0, static_cast<size_t>(n));
        }
        blocked_ = false;
        return k_port_ready;
    }

    bool text_only_;
    bool opened_ = false;
    bool blocked_ = false;
    std::string pending_;
};

class file_target : public stream_target {
  public:
    explicit file_target(std::string path) : stream_target(false), path_(std::move(path)) {}
    // Needed when only status was asked: that opens the file without setting opened_, so end does
    // not reach close_stream.
    ~file_target() override {
        if (fd_ >= 0) ::close(fd_);
    }
    // Asking for the status really opens the file, and so creates it when it is not there; a put
    // that follows uses the same descriptor.
    uint8_t status() override { return open_stream(); }

  protected:
    uint8_t open_stream() override {
        if (fd_ >= 0) return k_port_ready;
        // The user named this target: a device or a FIFO there is what they
        // chose (file:/dev/null), unlike the files the program keeps.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        if (fd_ >= 0) return k_port_ready;
        failure_ = reason(path_, errno);
        return k_port_failed;
    }
    ssize_t write_some(const char* data, size_t size) override { return ::write(fd_, data, size); }
    uint8_t blocked_status(int error) override {
        failure_ = reason(path_, error);
        return k_port_failed;
    }
    uint8_t close_stream() override {
        // The member is cleared before the close, so the destructor cannot close the same number
        // again. The result matters, as some file systems report a failed write only at the close.
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) == 0) return k_port_ready;
        failure_ = reason(path_, errno);
        return k_port_failed;
    }

  private:
    std::string path_;
    int fd_ = -1;
};

class device_target : public stream_target {
  public:
    explicit device_target(std::string path) : stream_target(false), path_(std::move(path)) {}
    ~device_target() override {
        if (fd_ >= 0) ::close(fd_);
    }
    // Opening comes first because it finds the kind that device_status depends on, and because the
    // ioctl needs the descriptor.
    uint8_t status() override {
        uint8_t s = open_stream();
        return (s & k_status_selected) ? device_status() : s;
    }

  protected:
    uint8_t open_stream() override {
        if (fd_ >= 0) return k_port_ready;
        // Without O_CREAT a missing device is an error rather than a new plain file. O_NONBLOCK
        // keeps a stalled printer from holding the program inside write; the waiting is done by
        // poll in write_some.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            failure_ = reason(path_, errno);
            return k_port_unusable;
        }
        struct stat st {};
        // Anything but a character device with one of the two majors stays kind::other and is
        // never asked for a status.
        if (fstat(fd_, &st) == 0 && S_ISCHR(st.st_mode)) {
            if (major(st.st_rdev) == k_usb_printer_major) kind_ = kind::usb;
            if (major(st.st_rdev) == k_parallel_printer_major) kind_ = kind::parallel;
        }
        return k_port_ready;
    }
    ssize_t write_some(const char* data, size_t size) override {
        pollfd p{fd_, POLLOUT, 0};
        int ready = ::poll(&p, 1, k_device_wait_ms);
        // A timeout leaves errno unset, so it is given the value a non-blocking write would use;
        // blocked_status then treats both as a busy printer. An interrupted poll returns -1 with
        // EINTR, which flush retries.
        if (ready == 0) {
            errno = EAGAIN;
            return -1;
        }
        if (ready < 0) return -1;
        return ::write(fd_, data, size);
    }
    // A busy printer is no failure, so failure_ is left alone. Clearing k_status_selected is what
    // makes put report the byte as not taken, whatever the device itself says.
    uint8_t blocked_status(int error) override {
        if (error == EAGAIN || error == EWOULDBLOCK) {
            // Busy, or out of paper: what the printer says, but the byte was not taken.
            return static_cast<uint8_t>(device_status() & ~(k_status_selected | 0x80));
        }
        failure_ = reason(path_, error);
        return k_port_failed;
    }
    uint8_t close_stream() override {
        int fd = fd_;
        fd_ = -1;
        ::close(fd);
        return k_port_ready;
    }

  private:
    enum class kind { other, parallel, usb };

    uint8_t device_status() {
        if (kind_ == kind::other) return k_port_ready;
        int raw = 0;
        // A driver that does not answer the query counts as ready; a real fault then shows up when
        // a write fails.
        if (ioctl(fd_, LPGETSTATUS, &raw) != 0) return k_port_ready;
        // Bit 0x08 is inverted, only the bits of 0x38 are kept and 0x80 is set regardless: raw
        // 0x18 gives 0x10, then 0x90; raw 0x38 gives 0x30, then 0xB0.
        if (kind_ == kind::usb) return static_cast<uint8_t>(((raw ^ 0x08) & 0x38) | 0x80);
        // Here bits 0x08 and 0x40 are inverted, and 0x80 comes from the device: raw 0xD8 gives
        // 0x90. The low three bits are masked off.
        return static_cast<uint8_t>((raw ^ 0x48) & 0xF8);
    }

    std::string path_;
    int fd_ = -1;
    kind kind_ = kind::other;
};

// The last line a command wrote on its standard output or error.
std::string last_line_of(int fd) {
    std::string text;
    char buffer[4096];
    // The command wrote through a duplicate of this descriptor, which shares its file offset, so
    // the offset stands at the end of the output until it is moved back.
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    // Line ends and blanks at the end go first, or output such as "no paper\n" would give an empty
    // last line.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    size_t start = text.find_last_of('\n');
    return start == std::string::npos ? text : text.substr(start + 1);
}

// A temporary file without a name, for a command's output.
int anonymous_file() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/marlune_out_XXXXXX";
    // mkostemp writes the chosen name into pattern, which unlink then needs. The unlinked file
    // lives on until its last descriptor is closed, so no later cleanup is needed; on failure the
    // result is -1 with errno set.
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) unlink(pattern.c_str());
    return fd;
}

// posix_spawnp returns its error instead of setting errno, so it travels beside the pid; a pid of
// -1 means that nothing was started.
struct spawned {
    pid_t pid = -1;
    int error = 0;
};

// Starts argv with stdin from in_fd and stdout and stderr into out_fd.
spawned spawn_with(const char* file, char* const argv[], int in_fd, int out_fd, int stdout_fd) {
    // The pipe and the output file are close-on-exec, but the copies dup2 makes are not: the
    // command keeps them only as its descriptors 0, 1 and 2. It thus does not hold the pipe's
    // write end, which would keep its own input from ever ending.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 2);
    spawned s;
    s.error = posix_spawnp(&s.pid, file, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (s.error != 0) s.pid = -1;
    return s;
}

// What a finished command's exit says: empty when it exited with 0.
std::string exit_failure(pid_t pid, int out_fd, const std::string& name) {
    int wstatus = 0;
    // Waiting comes before reading the output, so that the command's last words are already in the
    // file. A signal that interrupts the wait only repeats it.
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) return {};
    // The command's own last line explains most; without one the text is built from the name, as
    // in "lpr: exit 1", or from the signal that ended it.
    std::string said = last_line_of(out_fd);
    if (!said.empty()) return dk(said);
    if (WIFEXITED(wstatus)) return dk(name + ": exit " + std::to_string(WEXITSTATUS(wstatus)));
    return dk(name + ": signal " + std::to_string(WTERMSIG(wstatus)));
}

class pipe_target : public stream_target {
  public:
    explicit pipe_target(std::string command) : stream_target(true), command_(std::move(command)) {}
    // For a printout dropped without an end. The pipe is closed before the wait, as a command
    // reading to the end of its input would otherwise never finish; the wait keeps it from staying
    // a zombie.
    ~pipe_target() override {
        if (fd_ >= 0) ::close(fd_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        if (out_ >= 0) ::close(out_);
    }
    uint8_t status() override { return k_port_ready; }

  protected:
    uint8_t open_stream() override {
        ignore_sigpipe();
        int fds[2];
        out_ = anonymous_file();
        if (out_ < 0 || pipe2(fds, O_CLOEXEC) != 0) {
            failure_ = reason(command_, errno);
            return k_port_failed;
        }
        // argv takes pointers to writable characters, hence the arrays instead of literals. The
        // parent's copy of the read end is closed after the spawn, so that a write fails with
        // EPIPE once the command is gone.
        char sh[] = "/bin/sh", dash_c[] = "-c";
        char* argv[] = {sh, dash_c, command_.data(), nullptr};
        spawned s = spawn_with("/bin/sh", argv, fds[0], out_, out_);
        ::close(fds[0]);
        if (s.pid < 0) {
            ::close(fds[1]);
            failure_ = reason(command_, s.error);
            return k_port_failed;
        }
        pid_ = s.pid;
        fd_ = fds[1];
        return k_port_ready;
    }
    ssize_t write_some(const char* data, size_t size) override { return ::write(fd_, data, size); }
    uint8_t blocked_status(int error) override {
        failure_ = reason(command_, error);
        return k_port_failed;
    }
    // The order matters: closing the pipe ends the command's input, only then can the wait return,
    // and the output file must stay open until exit_failure has read it. A command that exits with
    // anything but 0 fails the printout, even if it took every byte.
    uint8_t close_stream() override {
        ::close(fd_);
        fd_ = -1;
        std::string why = exit_failure(pid_, out_, command_);
        pid_ = -1;
        ::close(out_);
        out_ = -1;
        if (why.empty()) return k_port_ready;
        failure_ = why;
        return k_port_failed;
    }

  private:
    std::string command_;
    int fd_ = -1;
    int out_ = -1;
    pid_t pid_ = -1;
};

// ---- Jobs: cups and pdf ---------------------------------------------------------------------

// Gathers the printout's text (UTF-8, control codes left out) and delivers it at a complete end.
class job_target : public printer_target {
  public:
    // Nothing is sent yet, so no byte is refused here; trouble with the queue or the file shows at
    // status or at end.
    uint8_t put(uint8_t byte, bool control) override {
        if (!control) text_ += cp865_text_to_utf8(std::string(1, static_cast<char>(byte)));
        return k_port_ready;
    }
    // A cancelled or empty printout delivers nothing and still ends ready. The text is cleared in
    // each case, so a failed delivery is not tried again.
    uint8_t end(bool complete) override {
        uint8_t s = complete && !text_.empty() ? deliver(text_) : k_port_ready;
        text_.clear();
        return s;
    }
    std::string failure() const override { return failure_; }

  protected:
    virtual uint8_t deliver(const std::string& text) = 0;
    std::string failure_;

  private:
    std::string text_;
};

// The printout's PDF on the paper of the environment; false with the reason in failure.
bool printout_pdf(const std::string& text, std::string& pdf, std::string& failure) {
    std::string why;
    if (make_printout_pdf(text, printout_paper(), pdf, why)) return true;
    failure = dk(why);
    return false;
}

// Whether the PDF can be made at all: the font is there.
bool printout_font_ready(std::string& failure) {
    std::string why;
    if (!printout_font_file(why).empty()) return true;
    failure = dk(why);
    return false;
}

// The named destination, or the default one; the connection is the caller's to close.
struct cups_queue {
    const cups_api* cups = nullptr;
    http_t* http = nullptr;
    cups_dest_t* dest = nullptr;
    uint8_t status = k_port_ready;
    // Releases what find_queue got as far as making, so its early returns and its callers need no
    // cleanup. The destination goes before the connection; cups is set whenever either of them is.
    ~cups_queue() {
        if (dest) cups->free_dests(1, dest);
        if (http) cups->close(http);
    }
};

void find_queue(cups_queue& q, const std::string& name, std::string& failure) {
    std::string why;
    q.cups = cups_library(why);
    if (!q.cups) {
        failure = dk(why);
        q.status = k_port_unusable;
        return;
    }
    const cups_api& c = *q.cups;
    // Blocking, with a limit of 5000 ms, so that a server that does not answer cannot hold the
    // program for long.
    q.http = c.connect(c.server(), c.port(), nullptr, AF_UNSPEC, c.encryption(), 1, 5000, nullptr);
    if (!q.http) {
        failure = dk(std::string("CUPS: ") + c.server() + ": " + danish_error_text(errno));
        q.status = k_port_unreachable;
        return;
    }
    // A null name asks CUPS for the default destination, which is why an empty name is not passed
    // on as it is.
    q.dest = c.get_named_dest(q.http, name.empty() ? nullptr : name.c_str(), nullptr);
    if (!q.dest) {
        failure = dk("CUPS: " + (name.empty() ? std::string("ingen standardprinter") : name));
        q.status = k_port_unusable;
        return;
    }
    // Only an explicit "false" refuses: a queue that does not give this option is taken to accept
    // jobs.
    const char* accepting =
        c.get_option("printer-is-accepting-jobs", q.dest->num_options, q.dest->options);
    if (accepting && std::strcmp(accepting, "false") == 0) {
        failure = dk(std::string("CUPS: ") + q.dest->name + " tager ikke imod udskrifter");
        q.status = k_port_unusable;
    }
}

class cups_target : public job_target {
  public:
    explicit cups_target(std::string destination) : destination_(std::move(destination)) {}
    // Each status makes a connection of its own and drops it on return; the font is checked first
    // because without it no PDF could be sent anyway.
    uint8_t status() override {
        if (!printout_font_ready(failure_)) return k_port_unusable;
        cups_queue q;
        find_queue(q, destination_, failure_);
        return q.status;
    }

  protected:
    // The queue gets the PDF, so that the printer prints what a PDF printout shows.
    uint8_t deliver(const std::string& text) override {
        // The PDF is made before the connection, so a failure there leaves no job in the queue.
        std::string pdf;
        if (!printout_pdf(text, pdf, failure_)) return k_port_failed;
        cups_queue q;
        find_queue(q, destination_, failure_);
        if (q.status != k_port_ready) return k_port_failed;
        const cups_api& c = *q.cups;
        const char* name = q.dest->name;
        cups_option_t* options = nullptr;
        // The medium named to the queue comes from the same printout_paper rule as the page size
        // in the PDF, so the two agree.
        int num_options = c.add_option("media", printout_paper().name, 0, &options);
        int job = c.create_job(q.http, name, "Marlune", num_options, options);
        c.free_options(num_options, options);
        // A job number of 0 means that no job was made, and the chain then stops before sending
        // anything; each later step runs only if the one before it succeeded.
        bool ok = job > 0 &&
                  c.start_document(q.http, name, job, "Marlune", CUPS_FORMAT_PDF, 1) ==
                      HTTP_STATUS_CONTINUE &&
                  c.write_request_data(q.http, pdf.data(), pdf.size()) == HTTP_STATUS_CONTINUE;
        // Finishing is tried even after a failed write, to end the request. Its result counts too,
        // since the server gives its verdict on the document here.
        if (job > 0 && c.finish_document(q.http, name) != IPP_STATUS_OK) ok = false;
        if (ok) return k_port_ready;
        // The error text is taken before cancel_job, whose own request would replace it.
        // Cancelling keeps a broken document from staying in the queue.
        failure_ = dk(std::string("CUPS: ") + c.last_error_string());
        if (job > 0) c.cancel_job(q.http, name, job, 0);
        return k_port_failed;
    }

  private:
    std::string destination_;
};

// Local time down to the second, so names sort by time; two printouts within one second get the
// same name, which target_path resolves.
std::string date_time_name() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char name[64];
    std::strftime(name, sizeof name, "marlune-%Y%m%d-%H%M%S", &t);
    return name;
}

class pdf_target : public job_target {
  public:
    // Fixed as an absolute path at once, so a later change of the current directory does not move
    // the printout.
    explicit pdf_target(std::string path) : path_(absolute(path)) {}
    uint8_t status() override {
        if (!printout_font_ready(failure_)) return k_port_unusable;
        std::error_code ec;
        // The directory that will receive the file must exist: the path itself when it names a
        // directory, otherwise its parent. It is not created here.
        std::filesystem::path dir = is_directory() ? std::filesystem::path(path_)
                                                   : std::filesystem::path(path_).parent_path();
        if (!std::filesystem::is_directory(dir, ec)) {
            failure_ = dk(dir.string() + ": " + danish_error_text(ENOENT));
            return k_port_failed;
        }
        return k_port_ready;
    }
    std::string delivered_to() const override { return dk(delivered_); }

  protected:
    // Written beside the target and renamed over it: a failed printout leaves no half file.
    uint8_t deliver(const std::string& text) override {
        delivered_.clear();
        std::string pdf;
        if (!printout_pdf(text, pdf, failure_)) return k_port_failed;
        std::string target = target_path();
        // The scratch file lies in the target's own directory because rename cannot cross file
        // systems. A target that names a file is replaced by each new printout.
        std::string scratch = target + ".tmp";
        if (!write_whole_regular_file(scratch, pdf)) {
            // errno is saved first, as removing the scratch file may change it.
            int error = errno;
            std::error_code ec;
            std::filesystem::remove(scratch, ec);
            return fail(scratch, error);
        }
        if (std::rename(scratch.c_str(), target.c_str()) != 0) return fail(target, errno);
        delivered_ = target;
        return k_port_ready;
    }

  private:
    bool is_directory() const {
        std::error_code ec;
        // A trailing slash counts as a directory even if none is there, so "out/" never becomes a
        // file called out; status then reports the missing directory.
        return std::filesystem::is_directory(path_, ec) || (!path_.empty() && path_.back() == '/');
    }
    std::string target_path() const {
        if (!is_directory()) return path_;
        std::string base = (std::filesystem::path(path_) / date_time_name()).string();
        std::string name = base + ".pdf";
        // If base.pdf is taken the next tries are base-2.pdf, base-3.pdf and so on, so an earlier
        // printout in the directory is not overwritten.
        for (int n = 2; std::filesystem::exists(name); ++n)
            name = base + "-" + std::to_string(n) + ".pdf";
        return name;
    }
    uint8_t fail(const std::string& what, int error) {
        failure_ = reason(what, error);
        return k_port_failed;
    }

    std::string path_;
    std::string delivered_;
};

// ---- Ports ----------------------------------------------------------------------------------

printer_port_state& port_of(int port) {
    // Out-of-range ports fall on the nearest one, -1 on 0 and 7 on 2, so the index stays within
    // the array.
    return the_platform().printers[static_cast<size_t>(std::clamp(port, 0, k_printer_ports - 1))];
}

// The setting is read only when a target is made, so a change to it takes effect with the next
// printout. Making one also wipes the last printout's failure and path: callers must read them
// before the next status or put.
printer_target& target_of(int port) {
    printer_port_state& p = port_of(port);
    if (p.forced) return *p.forced;
    if (!p.job) {
        p.job = make_printer_target(printer_target_text(port));
        p.failure.clear();
        p.delivered.clear();
    }
    return *p.job;
}

// Without libcups there is no default queue: printouts go to PDF files.
bool cups_has_default() {
    std::string why;
    const cups_api* c = cups_library(why);
    if (!c) return false;
    // The limit is 2000 ms, as this runs whenever port 0 without a setting needs a new target; a
    // server that cannot be reached counts as having no default.
    http_t* http =
        c->connect(c->server(), c->port(), nullptr, AF_UNSPEC, c->encryption(), 1, 2000, nullptr);
    if (!http) return false;
    cups_dest_t* dest = c->get_named_dest(http, nullptr, nullptr);
    bool found = dest != nullptr;
    if (dest) c->free_dests(1, dest);
    c->close(http);
    return found;
}

}  // namespace

// Port 0 reads MARLUNE_LPT1, and so on; a variable set to nothing counts as unset. Without one,
// port 1 gives "file:LPT2.PRN", relative to the current directory.
std::string printer_target_text(int port) {
    port = std::clamp(port, 0, k_printer_ports - 1);
    std::string name = "MARLUNE_LPT" + std::to_string(port + 1);
    const char* value = std::getenv(name.c_str());
    if (value && *value) return value;
    if (port > 0) return "file:LPT" + std::to_string(port + 1) + ".PRN";
    return cups_has_default() ? "cups" : "pdf:" + absolute(".");
}

std::unique_ptr<printer_target> make_printer_target(const std::string& text) {
    // Only the first colon divides, so "pipe:lpr -P a:b" keeps "lpr -P a:b" whole. Without a colon
    // the whole text is the kind, which suits "cups" and "pdf"; the others need a rest and fall
    // through to the unusable target.
    size_t colon = text.find(':');
    std::string kind = text.substr(0, colon);
    std::string rest = colon == std::string::npos ? "" : text.substr(colon + 1);
    if (kind == "cups") return std::make_unique<cups_target>(rest);
    if (kind == "pdf") return std::make_unique<pdf_target>(rest.empty() ? "." : rest);
    if (kind == "pipe" && !rest.empty()) return std::make_unique<pipe_target>(rest);
    if (kind == "file" && !rest.empty()) return std::make_unique<file_target>(rest);
    if (kind == "device" && !rest.empty()) return std::make_unique<device_target>(rest);
    return std::make_unique<unusable_target>(dk("Ukendt printer: " + text));
}

uint8_t printer_port_status(int port) {
    return target_of(port).status();
}

uint8_t printer_port_put(int port, uint8_t byte, bool control) {
    return target_of(port).put(byte, control);
}

uint8_t printer_port_end(int port, bool complete) {
    printer_port_state& p = port_of(port);
    printer_target* t = p.forced ? p.forced : p.job.get();
    // Ending a port that nothing was asked of makes no target, and leaves the previous failure and
    // path as they were.
    if (!t) return k_port_ready;
    uint8_t s = t->end(complete);
    // Both texts are copied out before the reset, which destroys the target that holds them. The
    // target goes after a failure too, so the next byte starts a new printout.
    p.failure = t->failure();
    p.delivered = (s & k_status_selected) && complete ? t->delivered_to() : std::string();
    p.job.reset();
    return s;
}

std::string printer_port_failure(int port) {
    printer_port_state& p = port_of(port);
    // A live target's text is the newest; the stored one serves once printer_port_end has dropped
    // the job.
    if (p.forced) return p.forced->failure();
    return p.job ? p.job->failure() : p.failure;
}

std::string printer_port_delivered(int port) {
    return port_of(port).delivered;
}

// A printout under way is dropped without its end, so text not yet written is lost. The target is
// not owned and must outlive its use here; null brings back the one from the setting.
void set_printer_target(int port, printer_target* target) {
    printer_port_state& p = port_of(port);
    p.job.reset();
    p.forced = target;
}

}  // namespace marlune
