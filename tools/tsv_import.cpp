#include "tools/tsv_import.h"

#include "screen/cp865.h"
#include "store/store.h"
#include "tables/tables.h"
#include "tools/tool_support.h"
#include "tools/value_changes.h"

namespace {

// A table the program reads by its field list (its own tables and those made
// like them) gets no value that the program would read back cut: the first
// such value is reported, naming the field.
bool values_fit_the_program(store_handle* store, const std::vector<std::string>& values,
                            const std::string& what) {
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
    for (const std::string& v : values) {
        rows->starts.push_back(rows->bytes.size());
        rows->bytes.append(v.c_str()).push_back('\0');
    }
    return true;
}

}  // namespace

table_code program_kind(store_handle* store) {
    return kind_of_field_list(store_field_names(store), store_field_count(store));
}

bool record_values(store_handle* store, const std::vector<std::string>& words,
                   const std::string& what, value_changes& changes,
                   std::vector<std::string>* values) {
    if (static_cast<int>(words.size()) != store->field_count) {
        report_failure(what, "the table has " + std::to_string(store->field_count) + " fields, " +
                                 std::to_string(words.size()) + " values given");
        return false;
    }
    const char* const* names = store_field_names(store);
    values->assign(words.size(), std::string());
    for (size_t i = 0; i < words.size(); ++i) {
        std::string refusal;
        const std::string field = names && names[i] ? cp865_text_to_utf8(names[i]) : "value";
        if (!changes.take(words[i], value_changes::k_any_width, what, field, &(*values)[i],
                          &refusal)) {
            report_failure(what, refusal);
            return false;
        }
    }
    return values_fit_the_program(store, *values, what);
}

const char* const* import_rows::values_of(size_t row, std::vector<const char*>* array) const {
    array->resize(static_cast<size_t>(fields) + 1);
    for (int i = 0; i < fields; ++i) {
        (*array)[static_cast<size_t>(i)] =
            values.value(row * static_cast<size_t>(fields) + static_cast<size_t>(i));
    }
    array->back() = nullptr;
    return array->data();
}

bool read_import_lines(std::istream& in, store_handle* store, import_rows* rows,
                       value_changes& changes, size_t input_bytes) {
    rows->fields = store->field_count;
    rows->values.bytes.reserve(input_bytes);
    const table_code kind = program_kind(store);
    std::vector<const char*> array;
    std::string line;
    for (long number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t bytes_before = rows->values.bytes.size();
        size_t starts_before = rows->values.starts.size();
        size_t length = 0;
        if (append_line_values(line, rows->fields, &rows->values)) {
            if (kind < 0 ||
                first_overlong_value(kind, rows->values_of(rows->count, &array), &length) < 0) {
                ++rows->count;
                continue;
            }
            rows->values.bytes.resize(bytes_before);
            rows->values.starts.resize(starts_before);
        }
        // Any other line goes the whole way, which reports what is wrong.
        if (!append_checked_line(line, number, store, changes, &rows->values)) return false;
        ++rows->count;
    }
    return true;
}
