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

#include "fuzz/fuzz_oracle.h"
#include "store/tree.h"
#include "store/verify.h"

namespace fuzz {

constexpr int k_index_fuzz_buffers = 4;

inline std::string index_file_path() {
    return scratch_dir() + "/I.IDX";
}

// While every change so far reported success, a sound file must still pass
// the verifier (which flushes the cursor's file first).
inline void judge_change(const char* operation, int status, tree_cursor* c, outcome& result,
                         bool& judging) {
    if (!judging) return;
    if (status != 1) {
        judging = false;
        return;
    }
    index_check check;
    if (verify_tree(c, &check) == 1) return;
    result.broken.push_back(broken_promise(operation, check.faults));
    judging = false;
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
    bool judging = result.sound_before;
    if (tree_cursor* c = tree_open(path)) {
        result.opened = true;
        walk_both_ways(c);
        // The input's own bytes as keys to find, insert and delete.
        for (size_t at = 0; at + 4 <= size && at < 64; at += 4) {
            int32_t value;
            tree_find(c, data + at, 4, &value);
            judge_change("tree_insert",
                         tree_insert(c, data + at, 4, static_cast<int32_t>(at), true), c, result,
                         judging);
            if (at % 8 == 0)
                judge_change("tree_delete", tree_delete(c, data + at, 4, static_cast<int32_t>(at)),
                             c, result, judging);
        }
        walk_both_ways(c);
        int closed = tree_close(c);
        if (judging && closed == 1) {
            index_check after;
            if (verify_index_file(path, &after) != 1)
                result.broken.push_back(broken_promise("tree_close", after.faults));
        }
    }
    tree_shutdown();
    std::remove(path.c_str());
    return result;
}

}  // namespace fuzz
