// Replays the fuzz targets' kept corpora through the same entry code, so the
// inputs they found stay harmless and the oracle's promise holds for each:
// files that pass their check before the operations pass it after every
// operation that reported success.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <vector>

#include "fuzz/index_file_fuzz_entry.h"
#include "fuzz/store_fuzz_entry.h"

namespace marlune {

namespace {

struct corpus_case {
    const char* folder;  // under fuzz/corpus
    fuzz::outcome (*entry)(const uint8_t* data, size_t size);
};

void PrintTo(const corpus_case& c, std::ostream* out) {
    *out << c.folder;
}

class FuzzSeeds : public testing::TestWithParam<corpus_case> {
  protected:
    void TearDown() override {
        store_shutdown();
        fuzz::remove_scratch_dir();
    }
};

TEST_P(FuzzSeeds, EveryKeptInputRunsCleanlyAndKeepsSoundFilesSound) {
    std::filesystem::path dir =
        std::filesystem::path(MARLUNE_SOURCE_DIR "/fuzz/corpus") / GetParam().folder;
    int replayed = 0, opened = 0, sound = 0;
    for (const auto& file : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(file.path(), std::ios::binary);
        std::vector<uint8_t> data(std::istreambuf_iterator<char>(in), {});
        fuzz::outcome result = GetParam().entry(data.data(), data.size());
        for (const std::string& broken : result.broken)
            ADD_FAILURE() << file.path().filename() << ": " << broken;
        opened += result.opened;
        sound += result.sound_before;
        ++replayed;
    }
    EXPECT_GT(replayed, 0);
    // The kept seeds include sound files, so the entry reaches the engine and
    // the oracle judges real changes.
    EXPECT_GT(opened, 0);
    EXPECT_GT(sound, 0);
}

INSTANTIATE_TEST_SUITE_P(Corpora, FuzzSeeds,
                         testing::Values(corpus_case{"store_fuzz", fuzz::run_one},
                                         corpus_case{"index_file_fuzz", fuzz::run_index_file}),
                         [](const testing::TestParamInfo<corpus_case>& info) {
                             return std::string(info.param.folder);
                         });

}  // namespace

}  // namespace marlune
