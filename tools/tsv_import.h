// marlunedb's records from lines: the values a record takes (one per field,
// UTF-8 turned into code page 865, within the widths of the program's own
// tables) and the lines of an import, read a piece at a time and handed on
// one record at a time, so that an import holds one line, never the input.
//
// Reading is all or nothing: the first bad line is reported (naming it) and
// the caller drops what it was handed, so that bad input leaves the table as
// it was.
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "tools/line_format.h"

#include "tables/table_code.h"

namespace marlune {

struct store_handle;
class value_changes;

// The program's kind of table the store's fields make, or code_none.
table_code program_kind(store_handle* store);

// Values for a record: exactly one per field, each within its field's width
// in the program's own tables; false (reported, naming what) otherwise. The
// words come in through changes (tools/value_changes.h: what code page 865
// lacks transliterated, each change kept under what and the field's name, or
// refused when changes is strict); none is cut.
bool record_values(store_handle* store, const std::vector<std::string>& words,
                   const std::string& what, value_changes& changes,
                   std::vector<std::string>* values);

// The lines of a stream, read through one buffer: a line at most max_line
// bytes long (without its LF) is given whole however the reads cut the
// input.
class line_reader {
  public:
    enum class result { line, end, too_long };

    explicit line_reader(std::istream& in, size_t max_line = k_max_record_bytes,
                         size_t read_size = 65536);
    // The next line, without its LF, valid until the next call; end after
    // the last (a last line without LF is a line), too_long for a line
    // longer than max_line (the reader then stops).
    result next(std::string_view* line);

  private:
    std::istream& in_;
    size_t max_line_, read_size_;
    std::vector<char> buffer_;
    size_t begin_ = 0, end_ = 0, scanned_ = 0;
    bool at_end_ = false;
};

// How reading an import's lines ended.
enum class import_end {
    done,      // every line was a record and was taken
    bad_line,  // a line was not a record (reported as "line N: ...")
    stopped,   // take refused a record (it said why)
};

// Every line of the input (a CR before its LF dropped) as a record of the
// table, its values taken through changes as record_values takes them and
// handed to take (a null-ended array of one value per field, valid during the
// call) in the order of the lines.
import_end import_lines(std::istream& in, store_handle* store, value_changes& changes,
                        const std::function<bool(const char* const* values)>& take);

}  // namespace marlune
