// Path making from table names.
#include <unistd.h>

#include <fstream>

#include "store/paths.h"
#include "tests/store/store_fixture.h"

namespace marlune {

namespace {

// One table name and the paths it must give. A refused name has null in both path fields; the test
// decides by db alone and then never reads idx.
struct path_case {
    const char* name;
    const char* db;  // expected record-file path relative to the test directory; null: refused
    const char* idx;
};

// gtest finds this by argument-dependent lookup, so a failing case is reported by its table name.
void PrintTo(const path_case& c, std::ostream* os) {
    *os << '"' << c.name << '"';
}

class Paths : public StoreTest, public testing::WithParamInterface<path_case> {};

// The names are relative, so the working directory is the test directory while the paths are made.
TEST_P(Paths, BaseAndExtensionUpperCasedDirectoryKept) {
    const path_case& c = GetParam();
    std::filesystem::create_directories(dir_ / "Data" / "sub");
    // An existing lower-case record file: "FullObjk" must resolve to it, while its index file,
    // which does not exist, gets the upper-case name FULLOBJK.IDX.
    std::ofstream(dir_ / "Data" / "fullobjk.db") << "";
    std::string here = std::filesystem::current_path();
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    table_paths paths;
    bool made = make_table_paths(c.name, &paths);
    // Back before the result is judged, since a failed ASSERT returns at once and would leave
    // later tests in the wrong directory.
    ASSERT_EQ(chdir(here.c_str()), 0);
    ASSERT_EQ(made, c.db != nullptr);
    if (!made) return;
    // The result is absolute: the "./Data/../Data/" of one case has collapsed to a single Data
    // under the test directory.
    EXPECT_EQ(paths.db_path, (dir_ / c.db).string());
    EXPECT_EQ(paths.idx_path, (dir_ / c.idx).string());
}

// An extension in the name is replaced (x.dat gives X.DB), a drive letter is dropped and
// backslashes separate directories. Refused are a base of 9 characters, an extension of 4, an
// empty base, a wildcard and a second dot.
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
    ASSERT_EQ(store_close(s), store_outcome::done);
    std::filesystem::rename(db("LOWER"), table("lower.db"));
    std::filesystem::rename(idx("LOWER"), table("lower.idx"));
    store_status opened;
    s = store_open(table("Lower"), store_journal::on, &opened);
    ASSERT_NE(s, nullptr);
    // A default status means the index file was found as well; a table opened without its indexes
    // reports an error here.
    EXPECT_EQ(opened, store_status());
    EXPECT_EQ(store_record_path(s), table("lower.db"));
    EXPECT_EQ(store_close(s), store_outcome::done);
}

}  // namespace

namespace {

// Names are code page 865; on disk they are UTF-8. Ø is the byte 0x9D in the
// code page and C3 98 in UTF-8.
const std::string k_ost = "\x9DST_OBJK";           // code page 865, 8 characters
const std::string k_ost_utf8 = "\xC3\x98ST_OBJK";  // the same in UTF-8, 9 bytes

TEST_F(StoreTest, ANameInCodePage865MakesUtf8FileNames) {
    table_paths paths;
    ASSERT_TRUE(make_table_paths(table(k_ost), &paths));
    EXPECT_EQ(paths.db_path, table(k_ost_utf8) + ".DB");
    EXPECT_EQ(paths.idx_path, table(k_ost_utf8) + ".IDX");
    // The limit of 8 counts code-page characters: æøåÆØÅ are 1 byte each.
    ASSERT_TRUE(make_table_paths(table("\x91\x9B\x86\x92\x9D\x8F"
                                       "AB"),
                                 &paths));
    // Only ASCII letters are upper-cased: æøå stay small. The literals are split before AB because
    // a hex escape would take A and B as further digits.
    EXPECT_EQ(paths.db_path, table("\xC3\xA6\xC3\xB8\xC3\xA5\xC3\x86\xC3\x98\xC3\x85"
                                   "AB.DB"));
    // A directory part in the code page, too.
    ASSERT_TRUE(make_table_paths(table("\x9Bvelse/x"), &paths));
    // The directory does not exist yet, so its name is converted to UTF-8, but its case is kept.
    EXPECT_EQ(paths.db_path, table("\xC3\xB8velse/X.DB"));

    store_handle* s = create(k_ost, {"navn"});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(store_record_path(s), table(k_ost_utf8) + ".DB");
    ASSERT_EQ(store_close(s), store_outcome::done);
    EXPECT_TRUE(std::filesystem::exists(table(k_ost_utf8) + ".DB"));
    EXPECT_TRUE(std::filesystem::exists(table(k_ost_utf8) + ".IDX"));
    // No second file may appear under the raw bytes.
    EXPECT_FALSE(std::filesystem::exists(table(k_ost) + ".DB"));
    store_status opened;
    s = store_open(table(k_ost), store_journal::on, &opened);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(opened, store_status());
    EXPECT_EQ(store_close(s), store_outcome::done);
}

// Files that an older copy made under the raw code-page bytes are found and
// used, as are directories so named.
TEST_F(StoreTest, AnExistingNameInRawCodePageBytesIsFound) {
    store_handle* s = create(k_ost, {"navn"});
    ASSERT_NE(s, nullptr);
    auto v = values({"Vrag"});
    ASSERT_EQ(rec_add(s, nullptr, v.data()), store_outcome::done);
    ASSERT_EQ(store_close(s), store_outcome::done);
    // Both files are renamed, so the open has only the raw names to find.
    std::filesystem::rename(table(k_ost_utf8) + ".DB", table(k_ost) + ".DB");
    std::filesystem::rename(table(k_ost_utf8) + ".IDX", table(k_ost) + ".IDX");
    store_status opened;
    s = store_open(table(k_ost), store_journal::on, &opened);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(opened, store_status());
    EXPECT_EQ(store_record_path(s), table(k_ost) + ".DB");
    index_handle* physical = index_find(s, "Physical Index");
    ASSERT_EQ(cur_first(s, physical), store_outcome::done);
    // Reading the added record back shows that the renamed files were opened, not an empty table.
    EXPECT_EQ(read_current(s, physical), std::vector<std::string>{"Vrag"});
    EXPECT_EQ(store_close(s), store_outcome::done);
    EXPECT_TRUE(check(k_ost).empty());

    // With this directory on disk the raw bytes stay in the path; without it the same name gives
    // the UTF-8 form.
    std::filesystem::create_directories(table("\x9Bvelse"));
    table_paths paths;
    ASSERT_TRUE(make_table_paths(table("\x9Bvelse/x"), &paths));
    EXPECT_EQ(paths.db_path, table("\x9Bvelse/X.DB"));
}

}  // namespace

}  // namespace marlune
