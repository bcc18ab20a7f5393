// libFuzzer target: a table opened from arbitrary record-file and index-file
// bytes (see fuzz/store_fuzz_entry.h).
#include "fuzz/store_fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::run_one(data, size);
    return 0;
}
