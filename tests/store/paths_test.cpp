// Path making from table names.
#include <unistd.h>

#include <fstream>

#include "store/paths.h"
#include "tests/store/store_fixture.h"

namespace {

struct path_case {
    const char* name;
    const char* db;  // expected record-file path relative to the test directory; null: refused
    const char* idx;
};

void PrintTo(const path_case& c, std::ostream* os) {
    *os << '"' << c.name << '"';
}

class Paths : public StoreTest, public testing::WithParamInterface<path_case> {};

TEST_P(Paths, BaseAndExtensionUpperCasedDirectoryKept) {
    const path_case& c = GetParam();
    std::filesystem::create_directories(dir_ / "Data" / "sub");
    std::ofstream(dir_ / "Data" / "fullobjk.db") << "";
    std::string here = std::filesystem::current_path();
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    table_paths paths;
    bool made = make_table_paths(c.name, &paths);
    ASSERT_EQ(chdir(here.c_str()), 0);
    ASSERT_EQ(made, c.db != nullptr);
    if (!made) return;
    EXPECT_EQ(paths.db_path, (dir_ / c.db).string());
    EXPECT_EQ(paths.idx_path, (dir_ / c.idx).string());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Paths,
    testing::Values(path_case{"sites", "SITES.DB", "SITES.IDX"},
                    path_case{"Data/sub/x.dat", "Data/sub/X.DB", "Data/sub/X.IDX"},
                    path_case{"C:Data\\sub\\Navn", "Data/sub/NAVN.DB", "Data/sub/NAVN.IDX"},
                    path_case{"./Data/../Data/FullObjk", "Data/fullobjk.db", "Data/FULLOBJK.IDX"},
                    path_case{"abcdefgh.", "ABCDEFGH.DB", "ABCDEFGH.IDX"},
                    path_case{"abcdefghi", nullptr, nullptr},
                    path_case{"name.dbxx", nullptr, nullptr}, path_case{"Data/", nullptr, nullptr},
                    path_case{"", nullptr, nullptr}, path_case{"a*b", nullptr, nullptr},
                    path_case{"a.b.c", nullptr, nullptr}));

TEST_F(StoreTest, TableCopiedFromADosDiskInLowerCaseIsFoundAndUsed) {
    store_handle* s = create("LOWER", {"a"});
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(store_close(s), 1);
    std::filesystem::rename(db("LOWER"), table("lower.db"));
    std::filesystem::rename(idx("LOWER"), table("lower.idx"));
    s = store_open(table("Lower"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(store_error, 0);
    EXPECT_EQ(s->db_path, table("lower.db"));
    EXPECT_EQ(store_close(s), 1);
}

}  // namespace
