// marlunedb's records from lines: the values a record takes (one per field,
// UTF-8 turned into code page 865, within the widths of the program's own
// tables) and the lines of an import read into one buffer of values.
//
// Reading is all or nothing: the first bad line is reported (naming it) and
// nothing of the input is kept, so that bad input leaves the table as it was.
#pragma once

#include <cstddef>
#include <istream>
#include <string>
#include <vector>

#include "tools/line_format.h"

#include "tables/table_code.h"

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

// The records of an import: count rows of fields values each.
struct import_rows {
    value_rows values;
    size_t count = 0;
    int fields = 0;

    // A null-ended array of the row's values, kept in *array until the next
    // call.
    const char* const* values_of(size_t row, std::vector<const char*>* array) const;
};

// Every line of the input (a CR before its LF dropped) as a record of the
// table, its values taken through changes as record_values takes them. false
// (reported as "line N: ...") at the first line that is not one. input_bytes,
// when known (else 0), is the input's length: the values never take more, so
// their buffer is made that large at once.
bool read_import_lines(std::istream& in, store_handle* store, import_rows* rows,
                       value_changes& changes, size_t input_bytes = 0);
