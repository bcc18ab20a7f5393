#include "store/cache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "store/file_io.h"
#include "store/format.h"
#include "tree_fixture.h"

namespace marlune {

using namespace store_detail;

namespace {

constexpr int k_block = 64;

// A file of `blocks` blocks of 64 bytes; block n is filled with the byte n.
std::string make_block_file(const std::string& path, int blocks, int block_size = k_block) {
    std::vector<uint8_t> bytes(static_cast<size_t>(blocks * block_size));
    for (int b = 0; b < blocks; ++b) {
        std::memset(bytes.data() + b * block_size, b, static_cast<size_t>(block_size));
    }
    store_format::put_u16(bytes.data(), static_cast<uint16_t>(block_size));
    write_file_bytes(path, bytes);
    return path;
}

// Counts the calls that read and write through the file layer.
struct io_counter {
    int reads = 0;
    int writes = 0;
    bool fail_writes = false;
};

class Cache : public ::testing::Test {
  protected:
    void TearDown() override {
        file_set_fault_hook(nullptr);
        cache_shutdown();
        std::remove(path_.c_str());
    }
    void count_io() {
        file_set_fault_hook([this](file_op op, file_id, size_t count) -> long {
            if (op == file_op::read) ++io_.reads;
            if (op == file_op::write) {
                if (io_.fail_writes) return -1;
                ++io_.writes;
            }
            return static_cast<long>(count);
        });
    }
    int reads() { return io_.reads; }
    // Reads a block and puts it back unchanged; its first byte.
    int touch(cache_file* f, int32_t block) {
        uint8_t* d = cache_get_block(f, block);
        if (!d) return -1;
        int first = d[1];
        EXPECT_EQ(cache_put_back(f, d), 1);
        return first;
    }

    std::string path_ = test_path(".IDX");
    io_counter io_;
};

TEST_F(Cache, SizesFollowTheRules) {
    struct size_case {
        int count, size, want_count, want_size;
    };
    const size_case cases[] = {
        {0, 0, 5, 1024}, {3, 20, 4, 1024}, {1, 26, 4, 26}, {4096, 2048, 4096, 2048}};
    for (const auto& c : cases) {
        ASSERT_EQ(cache_setup(c.count, c.size), 1);
        EXPECT_EQ(cache_buffer_count(), c.want_count);
        EXPECT_EQ(cache_buffer_size(), c.want_size);
        EXPECT_EQ(cache_setup(c.count, c.size), -1);  // set up once
        cache_shutdown();
    }
}

TEST_F(Cache, SixthBlockEvictsTheLeastRecentlyUsed) {
    ASSERT_EQ(cache_setup(5, 1024), 1);
    cache_file* f = cache_register(make_block_file(path_, 10));
    ASSERT_NE(f, nullptr);
    count_io();
    uint64_t counted_before = cache_counters().reads;
    for (int b = 1; b <= 6; ++b)
        EXPECT_EQ(touch(f, b), b);
    EXPECT_EQ(reads(), 6);
    EXPECT_EQ(touch(f, 1), 1);  // evicted by block 6: read again
    EXPECT_EQ(reads(), 7);
    EXPECT_EQ(touch(f, 6), 6);  // still held
    EXPECT_EQ(reads(), 7);
    // A block used again moves to the recent end and survives the next
    // eviction; the one behind it goes.
    EXPECT_EQ(touch(f, 3), 3);  // held: 4 5 6 1 3 (least recent first)
    EXPECT_EQ(touch(f, 7), 7);  // evicts 4
    EXPECT_EQ(reads(), 8);
    EXPECT_EQ(touch(f, 3), 3);
    EXPECT_EQ(touch(f, 5), 5);
    EXPECT_EQ(reads(), 8);
    EXPECT_EQ(touch(f, 4), 4);
    EXPECT_EQ(reads(), 9);
    // The count the benchmarks report holds the reads from the file alone,
    // not the blocks found in the cache.
    EXPECT_EQ(cache_counters().reads - counted_before, 9u);
}

TEST_F(Cache, ChangedBlockIsWrittenWhenEvictedAndNotBefore) {
    ASSERT_EQ(cache_setup(4, 1024), 1);
    cache_file* f = cache_register(make_block_file(path_, 10));
    ASSERT_NE(f, nullptr);
    count_io();
    uint8_t* d = cache_get_block(f, 2);
    ASSERT_NE(d, nullptr);
    d[5] = 0xAB;
    ASSERT_EQ(cache_put_back_changed(f, d, false), 1);
    for (int b = 3; b <= 5; ++b)
        touch(f, b);
    EXPECT_EQ(io_.writes, 0);
    EXPECT_EQ(read_file_bytes(path_)[2 * k_block + 5], 2);
    touch(f, 6);  // block 2 is the least recent: written, then reused
    EXPECT_EQ(io_.writes, 1);
    EXPECT_EQ(read_file_bytes(path_)[2 * k_block + 5], 0xAB);
}

TEST_F(Cache, FailedWriteBackPassesToTheNextBuffer) {
    ASSERT_EQ(cache_setup(4, 1024), 1);
    cache_file* f = cache_register(make_block_file(path_, 10));
    ASSERT_NE(f, nullptr);
    count_io();
    uint8_t* d = cache_get_block(f, 1);
    d[5] = 0xCD;
    ASSERT_EQ(cache_put_back_changed(f, d, false), 1);
    for (int b = 2; b <= 4; ++b)
        touch(f, b);
    io_.fail_writes = true;
    EXPECT_EQ(touch(f, 5), 5);  // block 1 cannot be written: block 2's buffer goes
    EXPECT_EQ(reads(), 5);
    EXPECT_EQ(touch(f, 1), 1);  // still held, still changed
    EXPECT_EQ(reads(), 5);
    io_.fail_writes = false;
    EXPECT_EQ(cache_flush_file(f), 1);
    EXPECT_EQ(read_file_bytes(path_)[k_block + 5], 0xCD);
}

TEST_F(Cache, WriteNowWritesAtOnceAndKeepsDirtyOnFailure) {
    ASSERT_EQ(cache_setup(4, 1024), 1);
    cache_file* f = cache_register(make_block_file(path_, 4));
    count_io();
    uint8_t* d = cache_get_block(f, 3);
    d[7] = 0x11;
    io_.fail_writes = true;
    EXPECT_EQ(cache_put_back_changed(f, d, true), -1);
    io_.fail_writes = false;
    EXPECT_EQ(read_file_bytes(path_)[3 * k_block + 7], 3);
    d = cache_get_block(f, 3);
    d[8] = 0x22;
    EXPECT_EQ(cache_put_back_changed(f, d, true), 1);
    std::vector<uint8_t> now = read_file_bytes(path_);
    EXPECT_EQ(now[3 * k_block + 7], 0x11);
    EXPECT_EQ(now[3 * k_block + 8], 0x22);
}

TEST_F(Cache, PinnedBuffersAreNeverReused) {
    ASSERT_EQ(cache_setup(4, 1024), 1);
    cache_file* f = cache_register(make_block_file(path_, 10));
    std::vector<uint8_t*> held;
    for (int b = 1; b <= 4; ++b)
        held.push_back(cache_get_block(f, b));
    EXPECT_EQ(cache_get_block(f, 5), nullptr);
    EXPECT_EQ(cache_get_new_block(f, 9), nullptr);
    // The same block again only adds a pin.
    uint8_t* again = cache_get_block(f, 2);
    EXPECT_EQ(again, held[1]);
    cache_put_back(f, again);
    EXPECT_EQ(cache_unregister(f), -1);  // pinned buffers keep their blocks
}

// A block still pinned when its file is unregistered: putting it back (changed
// or not) reports the file gone and frees the buffer, which then serves other
// files; the changed bytes are never written anywhere.
TEST_F(Cache, PuttingBackAPinnedBlockOfAnUnregisteredFileFreesItsBuffer) {
    for (bool changed : {false, true}) {
        SCOPED_TRACE(changed ? "changed" : "unchanged");
        ASSERT_EQ(cache_setup(4, 1024), 1);
        std::string other = path_ + ".other";
        cache_file* f = cache_register(make_block_file(path_, 4));
        ASSERT_NE(f, nullptr);
        uint8_t* d = cache_get_block(f, 1);
        ASSERT_NE(d, nullptr);
        uint8_t* twice = cache_get_block(f, 1);  // two pins on one buffer
        ASSERT_EQ(twice, d);
        EXPECT_EQ(cache_unregister(f), -1);
        d[1] = 0x77;
        EXPECT_EQ(changed ? cache_put_back_changed(f, d, true) : cache_put_back(f, d), -1);
        EXPECT_EQ(changed ? cache_put_back_changed(f, d, false) : cache_put_back(f, d), -1);
        EXPECT_EQ(cache_put_back(f, d), -1);  // no pin left: nothing happens
        // Every one of the four buffers can be pinned again at once.
        cache_file* g = cache_register(make_block_file(other, 5));
        ASSERT_NE(g, nullptr);
        std::vector<uint8_t*> held;
        for (int b = 1; b <= 4; ++b) {
            held.push_back(cache_get_block(g, b));
            EXPECT_NE(held.back(), nullptr) << b;
            if (held.back()) {
                EXPECT_EQ(held.back()[1], b);
            }
        }
        for (uint8_t* h : held) {
            if (h) cache_put_back(g, h);
        }
        EXPECT_EQ(cache_unregister(g), 1);
        cache_shutdown();
        std::vector<uint8_t> on_disk = read_file_bytes(path_);
        ASSERT_GE(on_disk.size(), 2u * k_block);
        EXPECT_EQ(on_disk[k_block + 1], 1);  // the change was dropped
        std::remove(other.c_str());
    }
}

TEST_F(Cache, NewBlockIsZeroAndNeverInTwoBuffers) {
    ASSERT_EQ(cache_setup(4, 1024), 1);
    cache_file* f = cache_register(make_block_file(path_, 4));
    uint8_t* d = cache_get_block(f, 2);
    cache_put_back(f, d);
    uint8_t* n = cache_get_new_block(f, 2);
    EXPECT_EQ(n, d);
    for (int i = 0; i < k_block; ++i)
        ASSERT_EQ(n[i], 0);
    n[0] = 0x55;
    cache_put_back_changed(f, n, false);
    EXPECT_EQ(touch(f, 2), 0);
    EXPECT_EQ(cache_get_block(f, 2)[0], 0x55);
}

TEST_F(Cache, RegistrationRefusesBlocksLargerThanTheBuffers) {
    ASSERT_EQ(cache_setup(5, 1024), 1);
    make_block_file(path_, 2, 2048);
    EXPECT_EQ(cache_register(path_), nullptr);
    EXPECT_EQ(cache_register(path_ + ".missing"), nullptr);
    write_file_bytes(path_, {0x40});
    EXPECT_EQ(cache_register(path_), nullptr);  // no two bytes to read
}

TEST_F(Cache, ShortReadFailsTheRequest) {
    ASSERT_EQ(cache_setup(5, 1024), 1);
    cache_file* f = cache_register(make_block_file(path_, 3));
    EXPECT_EQ(cache_get_block(f, 3), nullptr);  // past the end
    std::vector<uint8_t> bytes = read_file_bytes(path_);
    bytes.resize(bytes.size() - 1);
    write_file_bytes(path_, bytes);
    EXPECT_EQ(cache_get_block(f, 2), nullptr);
    EXPECT_EQ(touch(f, 1), 1);
}

TEST_F(Cache, LargeCacheHoldsEveryBlock) {
    ASSERT_EQ(cache_setup(4096, 1024), 1);
    cache_file* f = cache_register(make_block_file(path_, 3000));
    count_io();
    for (int round = 0; round < 2; ++round) {
        for (int b = 1; b < 3000; ++b)
            ASSERT_EQ(touch(f, b), b & 0xFF);
    }
    EXPECT_EQ(reads(), 2999);
}

// Flushing and unregistering work on one file's buffers only, and a buffer left pinned by an
// unregistered file is reused safely later.
TEST_F(Cache, FlushAndUnregisterTouchOnlyTheirFile) {
    ASSERT_EQ(cache_setup(6, 1024), 1);
    std::string other_path = test_path("_other.IDX");
    cache_file* a = cache_register(make_block_file(path_, 4));
    cache_file* b = cache_register(make_block_file(other_path, 4));
    for (int block = 1; block <= 2; ++block) {
        cache_put_back_changed(a, cache_get_block(a, block), false);
        cache_put_back_changed(b, cache_get_block(b, block), false);
    }
    count_io();
    EXPECT_EQ(cache_flush_file(a), 1);
    EXPECT_EQ(io_.writes, 2);
    EXPECT_EQ(cache_flush_file(a), 1);  // clean now
    EXPECT_EQ(io_.writes, 2);

    uint8_t* pinned = cache_get_block(b, 3);
    ASSERT_NE(pinned, nullptr);
    EXPECT_EQ(cache_unregister(b), -1);  // the pinned buffer stays
    EXPECT_EQ(io_.writes, 4);            // b's two dirty blocks were written first
    // Every other buffer can still be had, and a's blocks are still held.
    for (int block = 0; block <= 3; ++block)
        EXPECT_EQ(touch(a, block), block == 0 ? 0 : block) << block;
    EXPECT_EQ(cache_unregister(a), 1);
    std::remove(other_path.c_str());
}

}  // namespace

}  // namespace marlune
