// Replays the fuzz target's kept corpus through the same entry code, so the
// inputs it found stay harmless.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/store_fuzz_entry.h"

namespace {

TEST(FuzzSeeds, EveryKeptInputRunsCleanly) {
    std::filesystem::path dir = MARLUNE_SOURCE_DIR "/fuzz/corpus/store_fuzz";
    int replayed = 0;
    int opened = 0;
    for (const auto& file : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(file.path(), std::ios::binary);
        std::vector<uint8_t> data(std::istreambuf_iterator<char>(in), {});
        opened += fuzz::run_one(data.data(), data.size());
        ++replayed;
    }
    store_shutdown();
    EXPECT_GT(replayed, 0);
    // The kept seeds include sound tables, so the entry reaches the store.
    EXPECT_GT(opened, 0);
}

}  // namespace
