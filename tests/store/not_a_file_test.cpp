// Things that are not files in a table's place: a FIFO, a directory, a
// device. None may block an open or be read as a table: the open is refused
// at once with the reason "not a regular file", and the check says so.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/regular_file.h"
#include "store_fixture.h"

namespace marlune {

namespace {

namespace fs = std::filesystem;

class NotAFile : public StoreTest {};

struct thing {
    const char* what;
    std::function<void(const std::string& path)> make;
};

const thing k_things[] = {
    {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
    {"a directory", [](const std::string& p) { fs::create_directory(p); }},
    {"a device", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
};

TEST_F(NotAFile, InTheRecordFilesPlaceTheOpenAndTheCheckRefuseIt) {
    for (const thing& t : k_things) {
        SCOPED_TRACE(t.what);
        fs::remove_all(db("T"));
        t.make(db("T"));
        file_clear_last_error();
        EXPECT_EQ(store_open(table("T")), nullptr);
        EXPECT_EQ(file_last_error(), k_not_regular_file);
        EXPECT_FALSE(check("T").empty());
    }
}

// An index file that is not a file opens the table without its indexes, as
// a missing one does; making it anew replaces nothing that is not a file.
TEST_F(NotAFile, InTheIndexFilesPlaceTheTableOpensWithoutIndexes) {
    for (const thing& t : k_things) {
        SCOPED_TRACE(t.what);
        store_handle* s = create("T", {"name"});
        ASSERT_NE(s, nullptr);
        store_close(s);
        fs::remove_all(idx("T"));
        t.make(idx("T"));
        store_status opened;
        s = store_open(table("T"), store_journal::on, &opened);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(opened.error(), store_err_open_index_file);
        EXPECT_EQ(store_reset_indexes(s, 0, 1), store_outcome::failed);
        store_close(s);
        fs::remove_all(idx("T"));
        store_erase(table("T"));
    }
}

}  // namespace

}  // namespace marlune
