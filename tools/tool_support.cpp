/*
 * Turns words into code page 865 values, prints records, opens and reads files, and words every
 * store failure for stderr. A store failure goes through report_store, which picks the message and
 * gets its exit status from store_failure_status; both consult file_last_error, so they have to
 * run before later file work can change it. File names pass through file_argument, which depends
 * on remember_start_directory having run before the working directory changed. The stream classes
 * put descriptors and stdio behind iostreams. record_adder ties a run of additions to one
 * transaction: add until done or refused, then commit or abandon.
 */
#include "tools/tool_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/regular_file.h"
#include "store/file_io.h"
#include "store/store.h"
#include "tables/position_array.h"
#include "tables/tables.h"
#include "tools/commands.h"
#include "tools/line_format.h"
#include "tools/tsv_import.h"

namespace marlune {

namespace {

// The wording only: report_store prints the code's number beside it, so a code that falls to the
// default still shows which error it was.
const char* store_error_text(int code) {
    switch (code) {
        case store_err_not_store:
            return "not an open table";
        case store_err_not_index:
            return "index of another table";
        case store_err_already_open:
            return "table already open, or held by another program";
        case store_err_no_record:
            return "no such record";
        case store_err_memory:
            return "out of memory";
        case store_err_physical:
            return "needs a defined index";
        case store_err_record_file:
            return "record file error";
        case store_err_no_such_index:
            return "no index of that name";
        case store_err_index_file:
            return "index file error";
        case store_err_open_record_file:
            return "record file cannot be opened or deleted";
        case store_err_key_too_long:
            return "key too long";
        case store_err_open_index_file:
            return "index file cannot be opened";
        case store_err_no_index_number:
            return "no free index number";
        case store_err_bad_path:
            return "not a valid table name";
        case store_err_index_exists:
            return "index exists already";
        case store_err_no_field:
            return "no such field";
        case store_err_copy_onto_self:
            return "cannot copy a table onto itself";
        case store_err_block_size:
            return "block size too large";
        case store_err_index_file_exists:
            return "index file exists";
        case store_err_set_up_twice:
            return "store set up twice";
        case store_err_record_too_long:
            return "record longer than 32767 bytes";
        case store_err_journal:
            return "the journal of an unfinished change cannot be rolled back";
        case store_err_damaged:
            return "damaged: run marlunedb check";
        default:
            return "error";
    }
}

}  // namespace

// On failure *out holds just the words converted before the bad one, so a caller must not use it
// after false.
bool to_cp865(const std::vector<std::string>& words, const std::string& where,
              std::vector<std::string>* out) {
    out->clear();
    for (const std::string& w : words) {
        std::string bytes;
        if (!utf8_text_to_cp865(w, &bytes)) {
            report_failure(where, "a character that code page 865 lacks (or invalid UTF-8)");
            return false;
        }
        out->push_back(std::move(bytes));
    }
    return true;
}

// The pointers borrow from texts: they hold as long as the vector and its strings are neither
// changed nor destroyed.
std::vector<const char*> value_array(const std::vector<std::string>& texts) {
    std::vector<const char*> values;
    value_array(texts, &values);
    return values;
}

// For {"a", "b"} the array gets three entries, the last one null; no count is passed along, so
// that null is what marks the end.
void value_array(const std::vector<std::string>& texts, std::vector<const char*>* values) {
    values->clear();
    for (const std::string& t : texts)
        values->push_back(t.c_str());
    values->push_back(nullptr);
}

// Position 7 with the values "a", null, "b" prints as 7, tab, a, tab, tab, b: the tab is written
// even for a null value, so later values keep their column.
void print_record(int32_t position, char* const* fields, int field_count) {
    std::string line = std::to_string(position);
    for (int i = 0; i < field_count; ++i) {
        line += '\t';
        if (fields[i]) append_escaped(line, fields[i]);
    }
    line += '\n';
    // Tabs and the line end are the same in both code pages: the line converts whole.
    std::fputs(cp865_text_to_utf8(line).c_str(), stdout);
}

void report_failure(const std::string& what, const std::string& message) {
    std::fprintf(stderr, "marlunedb: %s: %s\n", what.c_str(), message.c_str());
}

// Besides the code itself, the result depends on file_last_error() at the time of the call. A
// record file error with no system error behind it gives status_damaged; the same code after EIO
// gives status_failed, because then the bytes on disk were not shown to be wrong.
int store_failure_status(store_status failure) {
    const store_error_code error = failure.error();
    if (error == store_err_already_open) return status_busy;
    if (error == store_err_damaged) return status_damaged;
    // Bytes that do not make a table, found with no failed system call (a file looked for and
    // not found is a missing table, not a damaged one).
    const bool no_system_error = file_last_error() == 0;
    if (no_system_error && (error == store_err_record_file || error == store_err_index_file ||
                            error == store_err_open_index_file))
        return status_damaged;
    return status_failed;
}

// The table's name goes to the store in its code page 865 bytes and is converted to UTF-8 only for
// the message.
std::string held_reason(const std::string& table) {
    const std::string name = cp865_text_to_utf8(table);
    if (store_open_in_program(table))
        return name + " is open in Marlune; close it or use the program";
    return name + " is busy: another program holds it";
}

int report_store(const std::string& what, store_status failure, const std::string& table) {
    // Without a table name there is nothing to ask held_reason about: the general text for the
    // code is printed then, and store_failure_status still returns status_busy.
    if (!table.empty() && failure.error() == store_err_already_open) {
        report_failure(what, held_reason(table));
        return status_busy;
    }
    std::string reason;
    // Only errors that tell the user something about the disk, the permissions or the kind of file
    // are appended. For the others reason stays empty and the message ends after the store's error
    // number.
    switch (file_last_error()) {
        case ENOSPC:
        case EDQUOT:
        case EROFS:
        case EACCES:
        case EPERM:
        case EIO:
        case EFBIG:
            reason = std::string(": ") + std::strerror(file_last_error());
            break;
        // k_not_regular_file is the program's own value and not one that strerror words, so these
        // two go through open_failure_reason.
        case k_not_regular_file:
        case ELOOP:
            reason = ": " + open_failure_reason(file_last_error());
            break;
    }
    const int status = store_failure_status(failure);
    // The status decides the text here, not the code alone: a record file error judged to be
    // damage gets the advice to run check, while the number printed after it remains that of the
    // record file error.
    const char* text = status == status_damaged ? "damaged: run marlunedb check"
                                                : store_error_text(failure.error());
    report_failure(what, std::string(text) + " (store error " + std::to_string(failure.error()) +
                             ")" + reason);
    return status;
}

namespace {

// Where marlunedb was started: its path, or when that cannot be named (a directory removed or
// out of reach), a descriptor of it, reached through /proc. The one mutable object of static
// storage of the tools: set once, before the command changes to the tables' directory, and only
// read after, by every command that names a file.
struct start_place {
    std::string path;
    int fd = -1;
};
start_place start_directory;

}  // namespace

void remember_start_directory() {
    char buffer[PATH_MAX];
    // getcwd fails when the directory has no path any more or its path does not fit the buffer;
    // the descriptor below covers both cases.
    if (::getcwd(buffer, sizeof buffer) != nullptr) {
        start_directory.path = buffer;
        return;
    }
    // The descriptor stays open until the process ends, because the /proc path made from it works
    // only while it is open. If this open fails too, path stays empty and file_argument hands
    // arguments back unchanged.
    start_directory.fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (start_directory.fd >= 0)
        start_directory.path = "/proc/self/fd/" + std::to_string(start_directory.fd);
}

// Started in /data, "in.tsv" becomes "/data/in.tsv" and "/tmp/in.tsv" stays as it is. An empty
// argument stays empty, so that it does not turn into the name of the start directory.
std::string file_argument(const std::string& path) {
    if (path.empty() || path[0] == '/' || start_directory.path.empty()) return path;
    return start_directory.path + "/" + path;
}

// The check looks at the resolved path, but the messages show the path as the user typed it. stat
// follows symbolic links, so the kind tested is that of the link's target.
bool input_file_usable(const std::string& path, const std::string& what) {
    struct stat st {};
    if (::stat(file_argument(path).c_str(), &st) != 0) {
        report_failure(what, path + (errno == ENOENT ? " does not exist"
                                                     : ": " + std::string(std::strerror(errno))));
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        report_failure(what, path + " is not a regular file");
        return false;
    }
    return true;
}

// Only a word equal to the whole flag is taken out, wherever it stands and however often; the
// other words keep their order.
std::vector<std::string> without_flag(const std::vector<std::string>& words, const char* flag,
                                      bool* given) {
    std::vector<std::string> kept;
    *given = false;
    for (const std::string& w : words) {
        if (w == flag)
            *given = true;
        else
            kept.push_back(w);
    }
    return kept;
}

// The warning is copied into a local first, and file refers into that copy, so the name stays
// valid while the message is built.
void report_store_warning() {
    const store_warning warning = store_take_warning();
    const std::string& file = warning.file;  // a path on disk: UTF-8 already
    switch (warning.code) {
        case store_warn_unsynced:
            report_failure(
                "warning",
                "the change is made, but the disk reported an error after it: after a power "
                "loss it may be undone");
            break;
        case store_warn_journal_set_aside:
            report_failure(
                "warning",
                "a file in the place of a table's journal was not its journal: it was set "
                "aside as " +
                    file + ", not obeyed");
            break;
        case store_warn_swap_set_aside:
            report_failure(
                "warning",
                "a file in the place of a table's swap record was not one: it was set aside "
                "as " +
                    file + ", not obeyed");
            break;
        default:
            break;
    }
}

bool read_regular_file(const std::string& path, size_t max_bytes, std::string* bytes,
                       std::string* why) {
    const int fd = open_regular_file(path, O_RDONLY);
    if (fd < 0) {
        *why = open_failure_reason(errno);
        return false;
    }
    struct stat st {};
    // If fstat fails, the read loop is skipped and its errno is worded at the end, like that of a
    // failed read.
    bool ok = fstat(fd, &st) == 0;
    // Refuses a file already too large before reading any of it. The shift by 20 turns bytes into
    // MiB: a limit of 1048576 is printed as 1 MiB.
    if (ok && static_cast<unsigned long long>(st.st_size) > max_bytes) {
        *why = "larger than " + std::to_string(max_bytes >> 20) + " MiB";
        ::close(fd);
        return false;
    }
    bytes->clear();
    char chunk[65536];
    while (ok) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        // A signal that interrupts the read before any byte arrived is no failure, so the read is
        // tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // Zero bytes means the end of the file and success; a negative result is a failure
            // whose errno is worded below, before close can change it.
            ok = got == 0;
            break;
        }
        bytes->append(chunk, static_cast<size_t>(got));
        // The limit is tested again on what was really read, since the file can grow after fstat.
        // At this point *bytes holds a partial content, which counts for nothing once false is
        // returned.
        if (bytes->size() > max_bytes) {
            *why = "larger than " + std::to_string(max_bytes >> 20) + " MiB";
            ::close(fd);
            return false;
        }
    }
    if (!ok) *why = std::strerror(errno);
    ::close(fd);
    return ok;
}

// The base class is built before buffer_ is, which works because std::istream only stores the
// pointer here and does not read through it.
regular_file_input::regular_file_input(const std::string& path) : std::istream(&buffer_) {
    buffer_.fd = open_regular_file(path, O_RDONLY);
    if (buffer_.fd < 0) {
        why_ = open_failure_reason(errno);
        // With failbit set, a caller that skips is_open gets failing reads instead of an input
        // that looks empty.
        setstate(std::ios::failbit);
    }
}

// Asks the open descriptor and not the path, so the size is that of the file being read even if
// the name now leads elsewhere.
unsigned long long regular_file_input::size() const {
    struct stat st {};
    if (buffer_.fd < 0 || fstat(buffer_.fd, &st) != 0) return 0;
    return static_cast<unsigned long long>(st.st_size);
}

// The stream closes the descriptor, not fd_buffer, so that standard_input can use the same buffer
// type and leave descriptor 0 open.
regular_file_input::~regular_file_input() {
    if (buffer_.fd >= 0) ::close(buffer_.fd);
}

// Called when the buffer is used up: it refills the buffer and returns the first byte without
// consuming it, as streambuf requires.
regular_file_input::fd_buffer::int_type regular_file_input::fd_buffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    ssize_t got;
    do {
        got = fd < 0 ? 0 : ::read(fd, bytes, sizeof bytes);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return traits_type::eof();
    setg(bytes, bytes, bytes + got);
    // to_int_type makes byte 0xFF into 255; returned as a plain char it could be taken for eof.
    return traits_type::to_int_type(*gptr());
}

standard_input::standard_input() : std::istream(&buffer_) {
    buffer_.fd = STDIN_FILENO;
}

standard_output::standard_output() : std::ostream(&buffer_) {}

// The buffer has no put area, so each single character arrives here and goes straight to stdio. An
// eof argument means there is no character to write, and not_eof reports that as success.
standard_output::stdout_buffer::int_type standard_output::stdout_buffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    return std::fputc(c, stdout) == EOF ? traits_type::eof() : c;
}

// A short fwrite returns fewer than n, which makes the ostream set badbit.
std::streamsize standard_output::stdout_buffer::xsputn(const char* s, std::streamsize n) {
    return static_cast<std::streamsize>(std::fwrite(s, 1, static_cast<size_t>(n), stdout));
}

int standard_output::stdout_buffer::sync() {
    return std::fflush(stdout) == 0 ? 0 : -1;
}

// The reason is taken from errno, so nothing may run between the failed write and its wording.
bool write_regular_file(const std::string& path, const std::string& bytes, std::string* why) {
    if (write_whole_regular_file(path, bytes)) return true;
    *why = open_failure_reason(errno);
    return false;
}

bool parse_whole_number(const std::string& text, long low, long high, long* value) {
    // strtol gives 0 for an empty text and leaves end on the terminator, so without this test ""
    // would pass as the number 0.
    if (text.empty()) return false;
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // Whatever follows the digits rejects the text: "12x" and "12 " fail, while strtol itself
    // accepts leading blanks and a sign, as in "+12".
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    *value = v;
    return true;
}

// The tests in follow_ run left to right, so cur_first is reached only with a physical index and a
// known table kind.
record_adder::record_adder(store_handle* store, std::string what)
    : store_(store),
      what_(std::move(what)),
      physical_(index_find(store, "Physical Index")),
      kind_(program_kind(store)) {
    // The table's position array follows the records in, and its cache file is written after
    // the commit; an empty table's is made at once.
    follow_ =
        kind_ >= 0 && physical_ != nullptr &&
        keep_position_array_for_writing(store, kind_, cur_first(store, physical_).after_last());
}

// The first failure sticks in status_: later calls return false without touching the store, and
// commit then rolls back. After 41 records added, a refusal is reported as record 42.
bool record_adder::add(const char* const* values) {
    if (status_ != status_done) return false;
    // Read before rec_add, because tell_position_added is given the version the store had before
    // this record.
    const uint64_t before = store_version(store_);
    const store_status added = rec_add(store_, physical_, values);
    if (!added.ok()) {
        status_ = report_store(what_ + ", record " + std::to_string(added_ + 1), added);
        return false;
    }
    int32_t position = 0;
    if (follow_ && rec_position(store_, physical_, &position).on_record())
        tell_position_added(store_, kind_, before, values, position);
    ++added_;
    return true;
}

// The order matters: flush, then the cache file, which is written only for records that are
// committed. A failed flush is reported before the rollback, whose own file work could replace the
// error that report_store reads.
int record_adder::commit() {
    if (status_ == status_done) {
        const store_status flushed = store_flush(store_);
        if (!flushed.ok()) status_ = report_store(what_, flushed);
    }
    if (status_ == status_done && follow_) position_array_write_cache(store_);
    // One transaction: a failure, a crash or a kill leaves none of the records.
    if (status_ != status_done) {
        store_rollback(store_);
        added_ = 0;
    }
    std::printf("%ld\n", added_);
    return status_;
}

// Rolls back at once and leaves status_ alone; the exit status for bad input is the caller's to
// give.
void record_adder::abandon() {
    store_rollback(store_);
    added_ = 0;
}

}  // namespace marlune
