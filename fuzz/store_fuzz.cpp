// libFuzzer target: a table opened from arbitrary record-file and index-file
// bytes (see fuzz/store_fuzz_entry.h); a broken promise of the oracle stops it.
#include "fuzz/store_fuzz_entry.h"

using namespace marlune;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::stop_on_broken_promise(fuzz::run_one(data, size));
    return 0;
}
