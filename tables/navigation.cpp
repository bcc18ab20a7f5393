#include "tables/navigation.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "geo/geo.h"
#include "store/file_io.h"
#include "tables/failures.h"
#include "tables/position_array.h"
#include "tables/tables.h"
#include "tables/ui_hooks.h"

namespace marlune {

list_state::list_state() {
    for (int i = 0; i < k_list_lines; ++i) {
        std::memset(buffers[i], ' ', k_line_width);
        buffers[i][k_line_width] = '\0';
        lines[i] = buffers[i];
    }
}

namespace {

// A list line reads only the start of its record, which in every record the
// program writes holds the fields the line shows whole (a name, and an
// address or two positions, each within its field's width).
constexpr int k_line_read = 64;

const char* value_or_empty(const char* value) {
    return value ? value : "";
}

// The record a list line is made from: its start, or the whole record when a
// value longer than its field (a file made by other means) pushes a shown
// field beyond the start.
struct line_record {
    char start[k_line_read];
    std::vector<char> whole;
};

// Whether the read reached the value's end: it ends before the last byte
// that the read could fill, where a value cut by the buffer would end.
bool read_to_its_end(const char* value, const char* buffer, int size) {
    return value != nullptr && value + std::strlen(value) < buffer + size - 1;
}

// Reads the values of the record under the cursor into the code's value
// array, so that the first fields_shown of them are whole. The read's status.
store_status read_line_values(line_record& record, table_code code, store_handle* store,
                              index_handle* index, int fields_shown) {
    store_status result = read_values(code, store, index, record.start, k_line_read);
    if (!result.on_record() ||
        read_to_its_end(values_of(code)[fields_shown - 1], record.start, k_line_read))
        return result;
    int length = 0;
    if (!rec_length(store, index, &length).on_record() || length < k_line_read) return result;
    record.whole.assign(static_cast<size_t>(length) + 1, '\0');
    return read_values(code, store, index, record.whole.data(), length + 1);
}

void blank_line(char* line) {
    std::memset(line, ' ', k_line_width);
    line[k_line_width] = '\0';
}

// Writes exactly k_line_width characters (the formats give that width).
void put_line(char* line, const char* text) {
    std::snprintf(line, k_line_width + 1, "%-38.38s", text);
}

// Formats the line of the record under the index's cursor.
void format_line(char* line, table_code code, store_handle* store, index_handle* index,
                 const table_options& options) {
    line_record record;
    char text[160];
    bool site = code == code_site || code == code_site_zoom;
    if (!site) {
        const bool read = read_line_values(record, code, store, index, hf_address + 1).on_record();
        const char* name = read ? value_or_empty(harbour_values()[hf_name]) : "";
        const char* address = read ? value_or_empty(harbour_values()[hf_address]) : "";
        std::snprintf(text, sizeof text, "%-17.17s %-20.20s", name, address);
        put_line(line, text);
        return;
    }
    if (!read_line_values(record, code, store, index, sf_longitude + 1).on_record()) {
        put_line(line, k_empty_site_name);
        return;
    }
    const char* name = value_or_empty(site_values()[sf_name]);
    std::string lat = position_text(position_latitude, position_number(site_values()[sf_latitude]));
    std::string lon =
        position_text(position_longitude, position_number(site_values()[sf_longitude]));
    if (code == code_site && options.order_by_name) {
        std::snprintf(text, sizeof text, "%-16.16s %10.10s %10.10s", name, lat.c_str(),
                      lon.c_str());
    } else {
        std::snprintf(text, sizeof text, "%10.10s %10.10s, %-15.15s", lat.c_str(), lon.c_str(),
                      name);
    }
    put_line(line, text);
}

// Thirteen lines from the mark; the cursor ends on the top record again. The
// status of the last step.
store_status redraw(table_code code, store_handle* store, index_handle* index,
                    const table_options& options) {
    list_state& list = list_of(code);
    store_status last = cur_back(store, index);
    for (char* line : list.lines) {
        if (last.on_record()) {
            format_line(line, code, store, index, options);
            last = cur_next(store, index);
        } else {
            blank_line(line);
        }
    }
    cur_back(store, index);
    return last;
}

// The list scrolls down: the new top record comes in on line 0.
store_status scroll_down(table_code code, store_handle* store, index_handle* index,
                         const table_options& options) {
    list_state& list = list_of(code);
    char* bottom = list.lines[k_list_lines - 1];
    std::memmove(&list.lines[1], &list.lines[0], sizeof(char*) * (k_list_lines - 1));
    list.lines[0] = bottom;
    cur_back(store, index);
    cur_prev(store, index);
    cur_mark(store, index);
    format_line(list.lines[0], code, store, index, options);
    return store_status();
}

// The list scrolls up: the record under the cursor (one past the old bottom)
// comes in on line 12; the cursor ends on it again.
store_status scroll_up(table_code code, store_handle* store, index_handle* index,
                       const table_options& options) {
    list_state& list = list_of(code);
    char* top = list.lines[0];
    std::memmove(&list.lines[0], &list.lines[1], sizeof(char*) * (k_list_lines - 1));
    list.lines[k_list_lines - 1] = top;
    format_line(list.lines[k_list_lines - 1], code, store, index, options);
    cur_back(store, index);
    cur_next(store, index);
    cur_mark(store, index);
    for (int i = 0; i < k_list_lines - 1; ++i)
        cur_next(store, index);
    return store_status();
}

// Up to count steps back, stopping at the first record (cur_first then);
// returns how many steps reached a record, and in *hit_start whether the
// start stopped it.
int steps_back(store_handle* store, index_handle* index, int count, bool* hit_start) {
    int reached = 0;
    *hit_start = false;
    for (int i = 0; i < count; ++i) {
        if (cur_prev(store, index).before_first()) {
            cur_first(store, index);
            *hit_start = true;
            break;
        }
        ++reached;
    }
    return reached;
}

store_status page_up(table_code code, store_handle* store, index_handle* index,
                     const table_options& options) {
    bool hit_start;
    cur_back(store, index);
    steps_back(store, index, k_list_lines - 1, &hit_start);
    cur_mark(store, index);
    return redraw(code, store, index, options);
}

store_status end_op(table_code code, store_handle* store, index_handle* index,
                    const table_options& options) {
    cur_last(store, index);
    if (options.zoom_count >= k_list_lines - 1) {
        bool hit_start;
        steps_back(store, index, k_list_lines - 1, &hit_start);
    } else {
        cur_first(store, index);
    }
    cur_mark(store, index);
    store_status result = redraw(code, store, index, options);
    cur_last(store, index);
    return result;
}

store_status page_down(table_code code, store_handle* store, index_handle* index,
                       const table_options& options) {
    cur_back(store, index);
    int steps = 0;
    while (steps < k_list_lines - 1 && cur_next(store, index).on_record())
        ++steps;
    if (steps == k_list_lines - 1) {
        cur_mark(store, index);
        if (!redraw(code, store, index, options).after_last()) return store_status();
    }
    return end_op(code, store, index, options);
}

// Places the record at or after the searched text (or the first record) where
// the list can show it; fills the list from earlier records when the table
// ends within thirteen records.
int find_op(table_code code, store_handle* store, index_handle* index, const char* const* values,
            const table_options& options) {
    bool by_text = values != nullptr && values[0] != nullptr;
    auto seek = [&] { return by_text ? cur_seek(store, index, values) : cur_first(store, index); };
    seek();
    cur_mark(store, index);
    int following = 0;
    while (following < k_list_lines && cur_next(store, index).on_record())
        ++following;
    if (following == k_list_lines) {
        redraw(code, store, index, options);
        return 0;
    }
    bool hit_start;
    cur_back(store, index);
    int line = steps_back(store, index, k_list_lines - 1 - following, &hit_start);
    cur_mark(store, index);
    redraw(code, store, index, options);
    seek();
    cur_prev(store, index);
    if (cur_next(store, index).after_last()) {
        // Nothing at or after the text: the last record is shown on the
        // bottom line, or, in a table shorter than the list, where it is.
        cur_back(store, index);
        if (cur_prev(store, index).before_first()) {
            cur_first(store, index);
            if (line > 0) --line;
        }
        cur_mark(store, index);
        redraw(code, store, index, options);
        cur_last(store, index);
    }
    return line;
}

// count steps (none: 0); the last step's result, cur_last / cur_first on the
// table's end.
store_status forward(store_handle* store, index_handle* index, int count) {
    store_status result;
    for (int i = 0; i < count; ++i) {
        result = cur_next(store, index);
        if (result.after_last()) break;
    }
    if (result.after_last()) cur_last(store, index);
    return result;
}

store_status backward(store_handle* store, index_handle* index, int count) {
    store_status result;
    for (int i = 0; i < count; ++i) {
        result = cur_prev(store, index);
        if (result.before_first()) break;
    }
    if (result.before_first()) cur_first(store, index);
    return result;
}

// The index of an index_kind for a code 0 to 5 (may be null when the table
// or index cannot be had; the store then reports error 1 or 2).
index_handle* chosen_index(int index_kind, table_code code, bool order_by_name) {
    if (code >= code_harbour_zoom) return table_layer().zoom_index;
    store_handle* store = table_layer().base[code].store;
    if (store == nullptr) return nullptr;
    if (index_kind == 2) return index_find(store, "position");
    if (code == code_site && index_kind != 3) return sort_index(store, order_by_name);
    return index_find(store, "navn");
}

// The table's remembered current index for back_to_top and step_back.
index_handle* current_index(table_code code, bool order_by_name) {
    if (code >= code_harbour_zoom) return table_layer().zoom_index;
    table_slot& slot = table_layer().base[code];
    if (code == code_site) slot.current = sort_index(slot.store, order_by_name);
    return slot.current;
}

store_status delete_in(table_code code, index_handle* index) {
    const auto table = static_cast<int8_t>(code);
    store_handle* store = table_layer().base[code].store;
    table_layer().base[code].current = index;
    // The system's reason of a refusal is this deletion's own (tables/failures.h).
    file_clear_last_error();
    keep_position_array_for_writing(store, code);
    const uint64_t before = store_version(store);
    int32_t position = 0;
    const bool on_record = rec_position(store, index, &position).on_record();
    store_status deleted = rec_delete(store, index);
    if (!deleted.ok()) return deleted.about(table);
    // Written out at once, as adds and changes are: until the flush the index
    // file on disk still lists the deleted record.
    store_status flushed = store_flush(store);
    if (!flushed.ok()) return flushed.about(table);
    show_store_warning(table_layer().base[code].name);
    if (on_record) {
        position_array_removed(store, before, position);
        position_array_write_cache(store);
    }
    cur_back(store, index);
    store_status result = cur_prev(store, index);
    // Before the first record and nothing behind it: the table is empty now.
    if (result.before_first() && cur_next(store, index).after_last()) {
        result = store_status(store_outcome::after_last);
    }
    cur_mark(store, index);
    return result.about(table);
}

}  // namespace

list_state& list_of(table_code code) {
    return (code == code_harbour || code == code_harbour_zoom) ? harbour_list() : site_list();
}

index_handle* sort_index(store_handle* site_store, bool order_by_name) {
    if (site_store == nullptr) return nullptr;
    return index_find(site_store, order_by_name ? "navn" : "position");
}

store_status fill_list(int op, table_code code, store_handle* store, index_handle* index,
                       const table_options& options) {
    if (op == key_up) return scroll_down(code, store, index, options);
    if (op == key_down) return scroll_up(code, store, index, options);
    return redraw(code, store, index, options);
}

namespace {

// table_op on a valid table code.
store_status run_table_op(int op, int index_kind, table_code code, const char* const* values,
                          const table_options& options, int* line) {
    store_handle* store = table_store(code);
    index_handle* index = chosen_index(index_kind, code, options.order_by_name);
    bool draws = index_kind == 1;
    switch (op) {
        case op_show_from_start: {
            cur_first(store, index);
            cur_mark(store, index);
            store_status result = fill_list(op, code, store, index, options);
            cur_back(store, index);
            return result;
        }
        case op_redraw:
            return draws ? fill_list(op, code, store, index, options) : store_status();
        case op_read_current:
            load_current(code, index);
            return store_status();
        case op_find: {
            const int found_on = find_op(code, store, index, values, options);
            if (line != nullptr) *line = found_on;
            return store_status();
        }
        case op_next:
            return cur_next(store, index);
        case op_first:
            return cur_first(store, index);
        case key_up:
            return draws ? fill_list(op, code, store, index, options) : cur_prev(store, index);
        case key_down:
            return draws ? fill_list(op, code, store, index, options) : cur_next(store, index);
        case key_page_up:
            return page_up(code, store, index, options);
        case key_page_down:
            return page_down(code, store, index, options);
        case key_end:
            return end_op(code, store, index, options);
        default:
            return op > 0 ? forward(store, index, op) : backward(store, index, -op);
    }
}

}  // namespace

store_status table_op(int op, int index_kind, table_code code, const char* const* values,
                      const table_options& options, int* line) {
    if (line != nullptr) *line = 0;
    if (code < code_harbour || code > code_info_zoom) {
        ui_fatal_exit(fatal_no_database);
        return store_status::failure(store_ok);
    }
    return run_table_op(op, index_kind, code, values, options, line)
        .about(static_cast<int8_t>(code));
}

store_status back_to_top(table_code code, bool order_by_name) {
    if (code < code_harbour || code > code_info_zoom) return store_status::failure(store_ok);
    return cur_back(table_store(code), current_index(code, order_by_name))
        .about(static_cast<int8_t>(code));
}

store_status step_back(table_code code, bool order_by_name) {
    if (code < code_harbour || code > code_info_zoom) return store_status::failure(store_ok);
    return cur_prev(table_store(code), current_index(code, order_by_name))
        .about(static_cast<int8_t>(code));
}

store_status delete_harbour() {
    return delete_in(code_harbour, index_find(table_layer().base[code_harbour].store, "navn"));
}

store_status delete_site(bool order_by_name) {
    return delete_in(code_site, sort_index(table_layer().base[code_site].store, order_by_name));
}

store_status delete_info() {
    return delete_in(code_info, index_find(table_layer().base[code_info].store, "navn"));
}

}  // namespace marlune
