// Helpers shared by marlunedb's commands: turning arguments and input lines
// into code page 865 values, printing records, and reporting failures on
// stderr in one form ("marlunedb: WHAT: MESSAGE").
#pragma once

#include "store/status.h"
#include "tables/table_code.h"

#include <cstdint>
#include <functional>
#include <istream>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace marlune {

// Converts UTF-8 words to code page 865; false (reported, naming where) when
// one holds a character that code page 865 lacks.
bool to_cp865(const std::vector<std::string>& words, const std::string& where,
              std::vector<std::string>* out);

// A null-terminated array of pointers into texts, as the store takes values.
std::vector<const char*> value_array(const std::vector<std::string>& texts);
// The same in *values, whose room is kept from one record to the next.
void value_array(const std::vector<std::string>& texts, std::vector<const char*>* values);

// Prints one record line: position, a tab, the values escaped and in UTF-8,
// separated by tabs (a missing value prints as empty).
void print_record(int32_t position, char* const* fields, int field_count);

struct store_handle;
struct index_handle;
// Adds records to a table one at a time, all in one transaction, so that an import never holds
// more than the record it reads.
class record_adder {
  public:
    record_adder(store_handle* store, std::string what);
    // Adds one record (a null-ended array of one value per field); false (reported as "WHAT,
    // record N: ...") when the store refused it, and then nothing more is added.
    bool add(const char* const* values);
    // Flushes once and prints the number added: status_done; or status_failed (reported) when
    // an add or the flush failed, and then nothing of them is kept (the transaction is rolled
    // back, 0 printed).
    int commit();
    // Drops what was added (the input turned out bad): nothing is kept, nothing printed.
    void abandon();

  private:
    store_handle* store_;
    std::string what_;
    index_handle* physical_;  // null when the table has no physical index
    table_code kind_;         // the program's table kind, or code_none for another layout
    bool follow_ = false;     // the table's position array follows the records added
    long added_ = 0;
    int status_ = 0;  // status_done
};

// Reports a failure on stderr.
void report_failure(const std::string& what, const std::string& message);
// Reports the store's failure (the status's error and its meaning) and returns
// store_failure_status(failure). With the table's name (code page 865), a table held by another
// program is told as such: open in the program (close it there, or make the change there), or
// busy.
int report_store(const std::string& what, store_status failure, const std::string& table = "");
// Why a table that store_open refused with error 3 is held: open in the program, or busy.
std::string held_reason(const std::string& table);
// The exit status of a failure of the store: status_busy when another program holds the
// table, status_damaged when the table's bytes are wrong (the store failed on a file without a
// failed system call), status_failed for anything else.
int store_failure_status(store_status failure);

// File arguments name paths relative to the directory marlunedb was started in, while the
// commands run in the directory of the tables. remember_start_directory is called before
// marlunedb changes to the tables; file_argument gives the path to open for an argument (an
// absolute path as it is). The start directory is the tools' one mutable object of static
// storage: marlunedb runs one command per process, it is set once before that command and only
// read after, and every command that names a file needs it, far below its entry.
void remember_start_directory();
std::string file_argument(const std::string& path);
// Whether a file argument can be read as input: false (reported, naming the file as given: "does
// not exist", "is not a regular file" or the system's reason) otherwise.
bool input_file_usable(const std::string& path, const std::string& what);

// The words without every one that is the flag, and whether there was one.
std::vector<std::string> without_flag(const std::vector<std::string>& words, const char* flag,
                                      bool* given);

// Reports on stderr what the store had to warn of (store_take_warning) while
// the command succeeded; the exit status stays what the command made it.
void report_store_warning();

// A file's bytes, read through the one open of regular files
// (common/regular_file.h), at most max_bytes of them; false with why set ("does
// not exist", "not a regular file", "larger than N MiB", the system's reason)
// otherwise.
bool read_regular_file(const std::string& path, size_t max_bytes, std::string* bytes,
                       std::string* why);
// An input stream over a file opened through the one open of regular files:
// is_open false (and why set) when it was refused.
class regular_file_input : public std::istream {
  public:
    explicit regular_file_input(const std::string& path);
    ~regular_file_input() override;
    bool is_open() const { return buffer_.fd >= 0; }
    // The file's size in bytes (0 when it cannot be told).
    unsigned long long size() const;
    const std::string& why() const { return why_; }

    // The buffer that reads a descriptor (-1: at its end at once).
    struct fd_buffer : std::streambuf {
        int fd = -1;
        char bytes[65536];
        int_type underflow() override;
    };

  private:
    fd_buffer buffer_;
    std::string why_;
};

// Standard input as a stream, read straight from its descriptor: the commands that read it take
// nothing else from it.
class standard_input : public std::istream {
  public:
    standard_input();

  private:
    regular_file_input::fd_buffer buffer_;
};

// Standard output as a stream, written through stdio, so that it keeps its order with what the
// tool prints there otherwise; a failed write fails the stream, and stdout's error is set for
// the check when marlunedb closes it.
class standard_output : public std::ostream {
  public:
    standard_output();

  private:
    struct stdout_buffer : std::streambuf {
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* s, std::streamsize n) override;
        int sync() override;
    };
    stdout_buffer buffer_;
};

// Writes bytes as the file's whole content (made or truncated; only a regular
// file); false with why set.
bool write_regular_file(const std::string& path, const std::string& bytes, std::string* why);

// Whole decimal number in [low, high]; false when the text is not one.
bool parse_whole_number(const std::string& text, long low, long high, long* value);

}  // namespace marlune
