// libFuzzer target: hostile index files through the verifier and the tree
// (see fuzz/index_file_fuzz_entry.h); a broken promise of the oracle stops it.
#include "fuzz/index_file_fuzz_entry.h"

namespace marlune {

using namespace store_detail;

}  // namespace marlune

using namespace marlune;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::stop_on_broken_promise(fuzz::run_index_file(data, size));
    return 0;
}
