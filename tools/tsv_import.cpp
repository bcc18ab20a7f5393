/*
 * Turns lines of text into arrays of code page 865 values and hands them on one record at a time.
 * import_lines takes each line from a line_reader and first tries a quick conversion; a line that
 * this does not accept is done again through record_values, which either produces the values or
 * reports why not. Both ways fill the same value_rows and apply the same width limits, so take
 * sees no difference. Views and pointers are reused from line to line, so whoever needs a value
 * longer must copy it.
 */
#include "tools/tsv_import.h"

#include <algorithm>
#include <cstring>

#include "screen/cp865.h"
#include "store/store.h"
#include "tables/tables.h"
#include "tools/tool_support.h"
#include "tools/value_changes.h"

namespace marlune {

namespace {

// A table the program reads by its field list (its own tables and those made
// like them) gets no value that the program would read back cut: the first
// such value is reported, naming the field.
bool values_fit_the_program(store_handle* store, const std::vector<std::string>& values,
                            const std::string& what) {
    // A negative kind means that the field list is not one of the program's own, and then no width
    // applies.
    const table_code kind = program_kind(store);
    if (kind < 0) return true;
    std::vector<const char*> array = value_array(values);
    size_t length = 0;
    int field = first_overlong_value(kind, array.data(), &length);
    if (field < 0) return true;
    report_failure(what, "the value of " + std::string(table_fields(kind)[field]) + " has " +
                             std::to_string(length) + " characters, the field takes at most " +
                             std::to_string(field_width(kind, field)));
    return false;
}

// The values of a line the quick way never took, or the report of what is
// wrong with it.
bool append_checked_line(const std::string& line, long number, store_handle* store,
                         value_changes& changes, value_rows* rows) {
    std::string where = "line " + std::to_string(number);
    std::vector<std::string> words;
    std::vector<std::string> values;
    if (!split_value_line(line, &words)) {
        report_failure(where, "bad escape");
        return false;
    }
    if (!record_values(store, words, where, changes, &values)) return false;
    // Each value's start is noted before its bytes go in: "ab" and "c" give starts 0 and 3 in the
    // bytes ab, NUL, c, NUL. Offsets stay right when bytes grows and moves, which pointers would
    // not.
    for (const std::string& v : values) {
        rows->starts.push_back(rows->bytes.size());
        rows->bytes.append(v.c_str()).push_back('\0');
    }
    return true;
}

}  // namespace

// The kind follows from the names and number of the fields, not from the table's own name.
table_code program_kind(store_handle* store) {
    return kind_of_field_list(store_field_names(store), store_field_count(store));
}

bool record_values(store_handle* store, const std::vector<std::string>& words,
                   const std::string& what, value_changes& changes,
                   std::vector<std::string>* values) {
    const int field_count = store_field_count(store);
    // Must come before the loop, which uses the index of a word as the index of a field name.
    if (static_cast<int>(words.size()) != field_count) {
        report_failure(what, "the table has " + std::to_string(field_count) + " fields, " +
                                 std::to_string(words.size()) + " values given");
        return false;
    }
    const char* const* names = store_field_names(store);
    values->assign(words.size(), std::string());
    for (size_t i = 0; i < words.size(); ++i) {
        std::string refusal;
        const std::string field = names && names[i] ? cp865_text_to_utf8(names[i]) : "value";
        // No width is enforced here; values_fit_the_program tests the finished values below, so a
        // long value is refused and not shortened.
        if (!changes.take(words[i], value_changes::k_any_width, what, field, &(*values)[i],
                          &refusal)) {
            report_failure(what, refusal);
            return false;
        }
    }
    return values_fit_the_program(store, *values, what);
}

// The buffer holds an unfinished line of max_line bytes and still has room for a full read. With
// max_line 10 and read_size 4 it has 15 bytes: 10 kept leave 5 free.
line_reader::line_reader(std::istream& in, size_t max_line, size_t read_size)
    : in_(in), max_line_(max_line), read_size_(read_size), buffer_(max_line + 1 + read_size) {}

// begin_ <= scanned_ <= end_ holds throughout: the current line starts at begin_, and the bytes up
// to scanned_ are known to have no LF.
line_reader::result line_reader::next(std::string_view* line) {
    for (;;) {
        const char* const base = buffer_.data();
        // Only bytes not yet looked at are searched, so a line that takes many reads is not
        // scanned again from its start each time.
        const void* lf = std::memchr(base + scanned_, '\n', end_ - scanned_);
        if (lf) {
            const size_t at = static_cast<size_t>(static_cast<const char*>(lf) - base);
            // A read can bring the LF together with bytes beyond the limit: with max_line 10, 8
            // bytes held and then "xyz" and an LF make a line of 11.
            if (at - begin_ > max_line_) return result::too_long;
            *line = std::string_view(base + begin_, at - begin_);
            begin_ = scanned_ = at + 1;
            return result::line;
        }
        scanned_ = end_;
        // A line of exactly max_line bytes goes on, because its LF may be the next byte.
        if (end_ - begin_ > max_line_) return result::too_long;
        if (at_end_) {
            // An input that ends in LF has nothing left here, so no empty line is added: "a", LF,
            // "b" and the same with a final LF both give two lines.
            if (begin_ == end_) return result::end;
            *line = std::string_view(base + begin_, end_ - begin_);
            begin_ = scanned_ = end_;
            return result::line;
        }
        // The part of a line read so far moves to the front; the next read goes after it.
        if (begin_ > 0) {
            // This overwrites the bytes of the line returned last, which is why its view ends with
            // the next call.
            std::memmove(buffer_.data(), base + begin_, end_ - begin_);
            end_ -= begin_;
            scanned_ = end_;
            begin_ = 0;
        }
        const size_t room = std::min(read_size_, buffer_.size() - end_);
        in_.read(buffer_.data() + end_, static_cast<std::streamsize>(room));
        const size_t got = static_cast<size_t>(in_.gcount());
        end_ += got;
        // A short read is not yet the end; only a read that brings nothing is.
        at_end_ = got == 0;
    }
}

import_end import_lines(std::istream& in, store_handle* store, value_changes& changes,
                        const std::function<bool(const char* const* values)>& take) {
    const int fields = store_field_count(store);
    const table_code kind = program_kind(store);
    line_reader reader(in);
    value_rows row;
    // One entry more than there are fields: the loops below fill only the first ones, so the last
    // stays null and ends the array.
    std::vector<const char*> array(static_cast<size_t>(fields) + 1, nullptr);
    std::string_view text;
    long number = 1;
    for (line_reader::result got; (got = reader.next(&text)) != line_reader::result::end;
         ++number) {
        if (got == line_reader::result::too_long) {
            report_failure("line " + std::to_string(number),
                           "longer than " + std::to_string(k_max_record_bytes >> 20) +
                               " MiB, more than any record holds");
            return import_end::bad_line;
        }
        // Only one CR is dropped, and after the length test, so it counts towards the longest line
        // allowed.
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        row.bytes.clear();
        row.starts.clear();
        size_t length = 0;
        bool quick = append_line_values(text, fields, &row);
        if (quick) {
            // The pointers are taken only once the whole line is in row, since adding to its bytes
            // can move them.
            for (int i = 0; i < fields; ++i)
                array[static_cast<size_t>(i)] = row.value(static_cast<size_t>(i));
            // A value too wide does not fail here: it sends the line the long way, where the
            // message is made.
            quick = kind < 0 || first_overlong_value(kind, array.data(), &length) < 0;
        }
        if (!quick) {
            // Any other line goes the whole way, which reports what is wrong.
            row.bytes.clear();
            // The quick try may have left part of the line's values in row, which would shift
            // every index that follows.
            row.starts.clear();
            if (!append_checked_line(std::string(text), number, store, changes, &row))
                return import_end::bad_line;
            for (int i = 0; i < fields; ++i)
                array[static_cast<size_t>(i)] = row.value(static_cast<size_t>(i));
        }
        if (!take(array.data())) return import_end::stopped;
    }
    return import_end::done;
}

}  // namespace marlune
