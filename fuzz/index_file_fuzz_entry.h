// The fuzz entry shared by the libFuzzer target and the corpus replay test:
// an index file made of arbitrary bytes is verified, walked both ways and
// changed with the input's own bytes as keys. Whatever the bytes, the verifier
// and the tree end every call with a result, inside their buffers; and a file
// the verifier passes before the changes passes it after each insert or
// delete that reported success (fuzz/fuzz_oracle.h).
//
// The block cache has the store's default buffer size (1024 bytes, so files
// of every block size the store makes open), but only 4 buffers, so that
// blocks are written back and read again during a run. A file whose block
// size exceeds 1024 is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_oracle.h"
#include "store/tree.h"
#include "store/verify.h"

namespace marlune {

namespace fuzz {

using namespace store_detail;

constexpr int k_index_fuzz_buffers = 4;

inline std::string index_file_path() {
    return scratch_dir() + "/I.IDX";
}

// After a change that reported success the file must pass the verifier:
// through the open cursor (which flushes its file first), or on the closed
// file at path when cursor is null.
inline bool verified(const std::string& path, tree_cursor* cursor,
                     std::vector<std::string>& faults) {
    index_check check;
    bool sound = (cursor ? verify_tree(cursor, &check) : verify_index_file(path, &check)) == 1;
    faults = check.faults;
    return sound;
}

inline void walk_both_ways(tree_cursor* c) {
    int32_t value;
    for (int i = 0; i < 1000 && tree_next(c, &value) == 1; ++i) {
    }
    tree_last(c, &value);
    for (int i = 0; i < 1000 && tree_prev(c, &value) == 1; ++i) {
    }
}

inline outcome run_index_file(const uint8_t* data, size_t size) {
    outcome result;
    const std::string path = index_file_path();
    write_file(path, data, size);
    if (tree_init(k_index_fuzz_buffers, 0) != 1) return result;
    index_check before;
    result.sound_before = verify_index_file(path, &before) == 1;
    oracle judge(result);
    tree_cursor* cursor = tree_open(path);
    if (cursor) {
        result.opened = true;
        auto sound = [&](std::vector<std::string>& faults) {
            return verified(path, cursor, faults);
        };
        walk_both_ways(cursor);
        // The input's own bytes as keys to find, insert and delete.
        for (size_t at = 0; at + 4 <= size && at < 64; at += 4) {
            int32_t value;
            auto value_at = static_cast<int32_t>(at);
            tree_find(cursor, data + at, 4, &value);
            judge.after("tree_insert", tree_insert(cursor, data + at, 4, value_at, true) == 1,
                        sound);
            if (at % 8 == 0)
                judge.after("tree_delete", tree_delete(cursor, data + at, 4, value_at) == 1, sound);
        }
        walk_both_ways(cursor);
        judge.after("tree_close", tree_close(cursor) == 1, [&](std::vector<std::string>& faults) {
            return verified(path, nullptr, faults);
        });
    }
    tree_shutdown();
    std::remove(path.c_str());
    return result;
}

}  // namespace fuzz

}  // namespace marlune
