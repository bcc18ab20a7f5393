/*
 * Checks short and failed transfers by bending them through the fault hook, then lock exclusion
 * between two handles on one file.
 */
#include "store/file_io.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace marlune {

namespace {

// The process id keeps simultaneous runs from sharing a file.
std::string temp_path(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/marlune_file_io_" + std::to_string(getpid()) + name;
}

TEST(FileIo, ShortAndFailedTransfersThroughTheHook) {
    std::string path = temp_path("a");
    file_id fh = file_open(path, file_open_mode::create_trunc);
    ASSERT_GE(fh, 0);
    EXPECT_EQ(file_write_at(fh, 0, "abcdef", 6), 6);

    // The hook's result replaces the requested count: the 6-byte read below yields 6 / 2 = 3, and
    // -1 fails the write.
    file_set_fault_hook([](file_op op, file_id, size_t count) -> long {
        if (op == file_op::write) return -1;
        if (op == file_op::read) return count / 2;
        return static_cast<long>(count);
    });
    char buf[8] = {};
    EXPECT_EQ(file_write_at(fh, 0, "xyz", 3), -1);
    EXPECT_EQ(file_read_at(fh, 0, buf, 6), 3);
    file_set_fault_hook(nullptr);

    // Asking for 8 stops at the file's end, and the contents show the refused write changed
    // nothing.
    EXPECT_EQ(file_read_at(fh, 0, buf, 8), 6);
    EXPECT_EQ(std::string(buf, 6), "abcdef");
    EXPECT_EQ(file_size(fh), 6);
    EXPECT_EQ(file_close(fh), 1);
    EXPECT_EQ(file_remove(path), 1);
    EXPECT_EQ(file_open(path, file_open_mode::read_write), -1);
}

TEST(FileIo, SecondLockOnTheSameFileIsRefused) {
    std::string path = temp_path("b");
    file_id a = file_open(path, file_open_mode::create_trunc);
    file_id b = file_open(path, file_open_mode::read_write);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(file_lock(a), 1);
    // The lock belongs to the handle, not the process, so closing a frees it for b.
    EXPECT_EQ(file_lock(b), -1);
    file_close(a);
    EXPECT_EQ(file_lock(b), 1);
    file_close(b);
    file_remove(path);
}

}  // namespace

}  // namespace marlune
