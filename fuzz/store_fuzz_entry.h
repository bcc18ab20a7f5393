// The fuzz entry shared by the libFuzzer target and the seed replay test:
// a table made from arbitrary record-file and index-file bytes is opened and
// read, seeked, walked, changed once and checked. Any outcome but a crash, a
// hang or a memory error is fine.
//
// Input: two bytes (little-endian) giving the record file's share of the
// rest, then the record file's bytes, then the index file's.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "store/check.h"
#include "store/store.h"

namespace fuzz {

// A table in a directory of this process's own.
inline std::string table_name() {
    static const std::string name = [] {
        std::string dir = "/tmp/marlune_fuzz_" + std::to_string(getpid());
        ::mkdir(dir.c_str(), 0755);
        return dir + "/T";
    }();
    return name;
}

inline void write_file(const std::string& path, const uint8_t* data, size_t size) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

inline void read_record(store_handle* s, index_handle* ix, int room) {
    std::vector<char> buffer(static_cast<size_t>(room));
    std::vector<char*> fields(static_cast<size_t>(s->field_count) + 1);
    rec_read(s, ix, fields.data(), buffer.data(), room);
    int length = 0;
    if (rec_length(s, ix, &length) == 1 && length > 0) {
        buffer.resize(static_cast<size_t>(length) + 1);
        rec_read(s, ix, fields.data(), buffer.data(), length + 1);
    }
}

// Walks forward and back (bounded), reading each record.
inline void walk(store_handle* s, index_handle* ix) {
    int steps = 0;
    for (int r = cur_first(s, ix); r == 1 && steps < 300; r = cur_next(s, ix), ++steps) {
        read_record(s, ix, 4 + steps % 40);
    }
    if (ix->number == 0) return;
    steps = 0;
    for (int r = cur_last(s, ix); r == 1 && steps < 300; r = cur_prev(s, ix), ++steps) {
        read_record(s, ix, 64);
    }
}

inline void exercise(store_handle* s, const uint8_t* data, size_t size) {
    std::vector<index_handle*> indexes;
    for (index_handle* i = s->indexes; i; i = i->next)
        indexes.push_back(i);
    std::vector<std::string> texts(static_cast<size_t>(s->field_count) + 1);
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
        if (ix->number == 0) continue;
        if (cur_seek(s, ix, values.data()) > 0) read_record(s, ix, 16);
        if (cur_find(s, ix, values.data()) > 0) read_record(s, ix, 16);
        cur_mark(s, ix);
        cur_next(s, ix);
        cur_back(s, ix);
    }
    // One change through the first index that stands on a record.
    for (index_handle* ix : indexes) {
        if (cur_first(s, ix) == 1) {
            if (size % 3 == 0) rec_delete(s, ix);
            if (size % 3 == 1) rec_update(s, ix, values.data());
            break;
        }
    }
    rec_add(s, nullptr, values.data());
}

// 1 when the table opened, 0 when it was refused.
inline int run_one(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    size_t rest = size - 2;
    size_t db_size = rest ? (data[0] | (data[1] << 8)) % (rest + 1) : 0;
    const std::string name = table_name();
    write_file(name + ".DB", data + 2, db_size);
    write_file(name + ".IDX", data + 2 + db_size, rest - db_size);
    int opened = 0;
    if (store_handle* s = store_open(name)) {
        opened = 1;
        exercise(s, data + 2, rest);
        store_close(s);
    }
    store_check_report report;
    store_check(name, &report);
    std::string text;
    store_dump(name, &text);
    std::remove((name + ".DB").c_str());
    std::remove((name + ".IDX").c_str());
    return opened;
}

}  // namespace fuzz
