// The fuzz entry shared by the libFuzzer target and the seed replay test:
// a table made from arbitrary record-file and index-file bytes is opened and
// read, seeked, walked, changed and checked. Whatever the bytes, the store ends
// every call with a result, inside its buffers; and a table that passes
// store_check before the changes passes it after each change that reported
// success (fuzz/fuzz_oracle.h).
//
// Input: two bytes (little-endian) giving the record file's share of the
// rest, then the record file's bytes, then the index file's.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_oracle.h"
#include "store/check.h"
#include "store/store.h"

namespace marlune {

namespace fuzz {

// The table's name in the scratch directory.
inline std::string table_name() {
    return scratch_dir() + "/T";
}

// After a change that reported success the table must pass store_check on
// its files, so the index file's blocks are flushed first (a failed flush
// ends the judging like a failed change).
class table_oracle {
  public:
    table_oracle(std::string name, outcome& result) : name_(std::move(name)), oracle_(result) {}

    void after(const char* operation, store_status status, store_handle* s) {
        if (status.on_record() && s) status = store_flush(s);
        oracle_.after(operation, status.on_record(), [this](std::vector<std::string>& faults) {
            store_check_report report;
            bool sound = store_check(name_, &report) == 1;
            faults = report.faults;
            return sound;
        });
    }

  private:
    std::string name_;
    oracle oracle_;
};

inline void read_record(store_handle* s, index_handle* ix, int room) {
    std::vector<char> buffer(static_cast<size_t>(room));
    std::vector<char*> fields(static_cast<size_t>(store_field_count(s)) + 1);
    rec_read(s, ix, fields.data(), buffer.data(), room);
    int length = 0;
    if (rec_length(s, ix, &length).on_record() && length > 0) {
        buffer.resize(static_cast<size_t>(length) + 1);
        rec_read(s, ix, fields.data(), buffer.data(), length + 1);
    }
}

// Walks forward and back (bounded), reading each record.
inline void walk(store_handle* s, index_handle* ix) {
    int steps = 0;
    for (store_status r = cur_first(s, ix); r.on_record() && steps < 300;
         r = cur_next(s, ix), ++steps) {
        read_record(s, ix, 4 + steps % 40);
    }
    if (index_number(s, ix) == 0) return;
    steps = 0;
    for (store_status r = cur_last(s, ix); r.on_record() && steps < 300;
         r = cur_prev(s, ix), ++steps) {
        read_record(s, ix, 64);
    }
}

inline void exercise(store_handle* s, const uint8_t* data, size_t size, table_oracle& oracle) {
    std::vector<index_handle*> indexes;
    for (const char* const* name = store_index_names(s); name && *name; ++name)
        indexes.push_back(index_find(s, *name));
    std::vector<std::string> texts(static_cast<size_t>(store_field_count(s)) + 1);
    for (size_t i = 0; i < texts.size(); ++i) {
        size_t at = size ? (i * 7) % size : 0;
        texts[i] =
            std::string(reinterpret_cast<const char*>(data + at), size - at < 3 ? size - at : 3);
        texts[i] = texts[i].c_str();  // cut at a NUL
    }
    std::vector<const char*> values;
    for (const std::string& t : texts)
        values.push_back(t.c_str());
    for (index_handle* ix : indexes) {
        walk(s, ix);
        if (index_number(s, ix) == 0) continue;
        if (cur_seek(s, ix, values.data()).ok()) read_record(s, ix, 16);
        if (cur_find(s, ix, values.data()).ok()) read_record(s, ix, 16);
        cur_mark(s, ix);
        cur_next(s, ix);
        cur_back(s, ix);
    }
    // One change through the first index that stands on a record, then an add.
    for (index_handle* ix : indexes) {
        if (cur_first(s, ix).on_record()) {
            if (size % 3 == 0) oracle.after("rec_delete", rec_delete(s, ix), s);
            if (size % 3 == 1) oracle.after("rec_update", rec_update(s, ix, values.data()), s);
            break;
        }
    }
    oracle.after("rec_add", rec_add(s, nullptr, values.data()), s);
}

inline outcome run_one(const uint8_t* data, size_t size) {
    outcome result;
    if (size < 2) return result;
    size_t rest = size - 2;
    size_t db_size = rest ? (data[0] | (data[1] << 8)) % (rest + 1) : 0;
    const std::string name = table_name();
    write_file(name + ".DB", data + 2, db_size);
    write_file(name + ".IDX", data + 2 + db_size, rest - db_size);
    store_check_report before;
    result.sound_before = store_check(name, &before) == 1;
    table_oracle oracle(name, result);
    if (store_handle* s = store_open(name)) {
        result.opened = true;
        exercise(s, data + 2, rest, oracle);
        oracle.after("store_close", store_close(s), nullptr);
    }
    store_check_report report;
    store_check(name, &report);
    std::string text;
    store_dump(name, &text);
    std::remove((name + ".DB").c_str());
    std::remove((name + ".IDX").c_str());
    return result;
}

}  // namespace fuzz

}  // namespace marlune
