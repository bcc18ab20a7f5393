// Hostile index files: whatever the bytes, the verifier and the tree end with
// a result, inside their buffers.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "store/file_io.h"
#include "store/tree.h"
#include "store/verify.h"

using namespace store_detail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/marlune_fuzz_" + std::to_string(getpid()) + ".IDX";
    file_id fh = file_open(path, file_open_mode::create_trunc);
    if (fh < 0) return 0;
    file_write_at(fh, 0, data, size);
    file_close(fh);

    tree_init(4, 256);
    index_check check;
    verify_index_file(path, &check);
    if (tree_cursor* c = tree_open(path)) {
        int32_t value;
        for (int i = 0; i < 1000 && tree_next(c, &value) == 1; ++i) {
        }
        tree_last(c, &value);
        for (int i = 0; i < 1000 && tree_prev(c, &value) == 1; ++i) {
        }
        // The input's own bytes as keys to find, insert and delete.
        for (size_t at = 0; at + 4 <= size && at < 64; at += 4) {
            tree_find(c, data + at, 4, &value);
            tree_insert(c, data + at, 4, static_cast<int32_t>(at), true);
            if (at % 8 == 0) tree_delete(c, data + at, 4, static_cast<int32_t>(at));
        }
        tree_close(c);
    }
    tree_shutdown();
    return 0;
}
