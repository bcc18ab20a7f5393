/*
 * Checks that optimising a table rewrites it into a smaller record file without losing a record,
 * that the files it replaces become the backup, and that a run that fails changes neither. The
 * tests note rows, file sizes or file bytes beforehand and compare them afterwards. The second
 * fixture brings about one fault at a time, chosen by the test parameter, just before the
 * optimise, and lifts it before the table is opened again.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "store/file_io.h"

#include "table_fixture.h"
#include "tables/optimise.h"
#include "tables/tables.h"

namespace marlune {

namespace {

namespace fs = std::filesystem;

class optimise_test : public table_fixture {
  protected:
    // Forty harbours entered out of latitude order, then every second one
    // deleted (by name).
    void fill_and_thin() {
        for (int i = 0; i < 40; ++i) {
            // 17 and 40 have no common factor, so i * 17 % 40 takes each value from 0 to 39 once:
            // 0, 17, 34, 11 and so on. The order of entry thus differs from the latitude order,
            // and no two latitudes are equal, which leaves the optimised file only one right
            // order.
            int lat = 8700 + (i * 17) % 40;
            std::string name = "Havn " + std::to_string(100 + i);
            add_harbour(name.c_str(), lat, 720, "Havn/Alm.", "Vej", std::string(200, 'x').c_str());
        }
        for (int i = 0; i < 40; i += 2) {
            std::string name = "Havn " + std::to_string(100 + i);
            const char* values[] = {name.c_str(), nullptr};
            table_op(op_find, 1, code_harbour, values, table_options{});
            table_op(op_read_current, 1, code_harbour, nullptr, table_options{});
            // A find that misses can still land on some record, so the name is checked before the
            // deletion. A failure here ends only this helper; the tests' own count of 20 rows
            // catches it.
            ASSERT_EQ(std::string(harbour_record().name), name);
            delete_harbour();
        }
    }
};

TEST_F(optimise_test, shrinks_the_record_file_and_keeps_every_record_findable) {
    fill_and_thin();
    auto before = rows(table_layer().base[code_harbour].store, "navn");
    ASSERT_EQ(before.size(), 20u);
    // Without the flush the size could be read before the last changes are in the file.
    store_flush(table_layer().base[code_harbour].store);
    auto old_size = fs::file_size("FULLHAVN.DB");

    optimise_table(code_harbour);
    store_handle* store = table_layer().base[code_harbour].store;
    ASSERT_NE(store, nullptr);
    EXPECT_LT(fs::file_size("FULLHAVN.DB"), old_size);
    EXPECT_EQ(fs::file_size("HFULLBAK.DB"), old_size);
    EXPECT_TRUE(fs::exists("HFULLBAK.IDX"));
    EXPECT_EQ(table_layer().base[code_harbour].current, index_find(store, "navn"));
    EXPECT_EQ(index_number(store, index_find(store, "navn")), 1);
    EXPECT_EQ(index_number(store, index_find(store, "position")), 2);

    EXPECT_EQ(rows(store, "navn"), before);
    auto by_position = rows(store, "position");
    auto in_file = rows(store, nullptr);
    ASSERT_EQ(in_file.size(), 20u);
    EXPECT_EQ(in_file, by_position);  // the new file is in latitude order
    // Each record is found by its name and by its latitude.
    auto found_by = [&](const char* index_name, int field, const std::string& value) {
        index_handle* index = index_find(store, index_name);
        const char* key[] = {value.c_str(), nullptr};
        // The seek proves that the index holds the key; reading the record through the same index
        // and comparing its field proves that the entry leads to the right record.
        if (!cur_seek(store, index, key).found()) return false;
        char* values[harbour_field_count + 1];
        char buffer[1024];
        return rec_read(store, index, values, buffer, sizeof buffer).on_record() && values[field] &&
               value == values[field];
    };
    for (const auto& record : before) {
        EXPECT_TRUE(found_by("navn", hf_name, record[hf_name])) << record[hf_name];
        EXPECT_TRUE(found_by("position", hf_latitude, record[hf_latitude])) << record[hf_name];
    }
    // An even count means that the status display ends as it began.
    EXPECT_EQ(ui.status_toggles % 2, 0);
    EXPECT_TRUE(ui.fatal_codes.empty());
}

TEST_F(optimise_test, twice_keeps_the_first_result_as_backup) {
    fill_and_thin();
    optimise_table(code_harbour);
    auto first_size = fs::file_size("FULLHAVN.DB");
    optimise_table(code_harbour);
    EXPECT_EQ(fs::file_size("HFULLBAK.DB"), first_size);
    EXPECT_EQ(rows(table_layer().base[code_harbour].store, "navn").size(), 20u);
}

TEST_F(optimise_test, site_database_backup_follows_the_prefix) {
    close_tables();
    // The prefix is changed while the tables are closed, since it decides which files are opened.
    set_site_prefix("AB__");
    open_tables();
    add_site("Vrag", 8700, 720);
    optimise_table(code_site);
    EXPECT_TRUE(fs::exists("OAB__BAK.DB"));
    EXPECT_TRUE(fs::exists("OAB__BAK.IDX"));
    EXPECT_EQ(rows(table_layer().base[code_site].store, "navn").size(), 1u);
    // Code 9 names no table: the call returns a failure that carries store_ok and raises no fatal
    // error.
    EXPECT_EQ(optimise_table(static_cast<table_code>(9)), store_status::failure(store_ok));
    EXPECT_TRUE(ui.fatal_codes.empty());
}

// An optimise that cannot finish: the table and its records stay as they
// were, the previous backup too, the user is told why, and no file of the
// half-made copy is left.
struct optimise_fault {
    // Chooses the branch in set_up_fault and becomes part of the test's name, so it may hold only
    // letters, digits and underscores.
    const char* name;
    const char* reason;  // the end of the message
};

class optimise_fault_test : public table_fixture,
                            public ::testing::WithParamInterface<optimise_fault> {
  protected:
    file_id held = -1;
    std::string stale_index;  // FULLHAVN.IDX before the last records

    void TearDown() override {
        // Also reached when an assertion ends the test early, so the hook and the held file do not
        // last into the next test.
        file_set_fault_hook(nullptr);
        if (held >= 0) file_close(held);
        table_fixture::TearDown();
    }

    void set_up_fault(const std::string& name) {
        if (name == "full_disk") {
            // The count is shared, so copies of the hook go on with the same number. Eight writes
            // pass; the ninth and those after it fail.
            auto writes = std::make_shared<int>(0);
            file_set_fault_hook([writes](file_op op, file_id, size_t count) -> long {
                if (op == file_op::write && ++*writes > 8) return -1;
                return static_cast<long>(count);
            });
        } else if (name == "held") {
            held = file_open("FULLHAVN.DB", file_open_mode::read_write);
            ASSERT_EQ(file_lock(held), 1);
        } else if (name == "read_only") {
            file_set_fault_hook([](file_op op, file_id, size_t count) -> long {
                // For an open, count carries the open mode; for a read or write it is a size, so
                // the result is used only together with the test for open.
                bool writing = count != static_cast<size_t>(file_open_mode::read_only);
                if (op == file_op::open && writing) return -EACCES;
                return static_cast<long>(count);
            });
        } else if (name == "damaged_index") {
            // Every block of the index file but its header becomes nonsense.
            auto bytes = read_file("FULLHAVN.IDX");
            ASSERT_GT(bytes.size(), 2048u);
            std::fill(bytes.begin() + 1024, bytes.end(), '\xEE');
            write_file("FULLHAVN.IDX", bytes);
        } else if (name == "stale_index") {
            // An index file from before the last records were added: sound,
            // but the walk of position misses them.
            write_file("FULLHAVN.IDX", stale_index);
        }
    }

    static std::string read_file(const char* path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void write_file(const char* path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
};

TEST_P(optimise_fault_test, leaves_the_table_and_its_backup_as_they_were) {
    for (int i = 0; i < 120; ++i) {
        std::string name = "Havn " + std::to_string(1000 + i);
        add_harbour(name.c_str(), 8700 + i % 50, 720, "Havn/Alm.", "Vej",
                    std::string(90, 'x').c_str());
    }
    ASSERT_EQ(optimise_table(code_harbour), store_outcome::done);  // the previous backup
    stale_index = read_file("FULLHAVN.IDX");
    // These ten are in the record file but not in the index file saved above, which knows only the
    // first 120.
    for (int i = 0; i < 10; ++i)
        add_harbour(("Sidst " + std::to_string(i)).c_str(), 8711, 720);
    // The record file is what counts: a stale index is the fault of one case.
    auto before = rows(table_layer().base[code_harbour].store, nullptr);
    std::string backup = read_file("HFULLBAK.DB");
    // Closing writes everything out and makes the optimise open the files itself, where it can
    // meet the fault; the null keeps the closed handle from being used again.
    store_close(table_layer().base[code_harbour].store);
    table_layer().base[code_harbour].store = nullptr;
    std::string table_db = read_file("FULLHAVN.DB");
    ui.messages.clear();

    set_up_fault(GetParam().name);
    EXPECT_EQ(optimise_table(code_harbour), store_outcome::failed);
    file_set_fault_hook(nullptr);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0], std::string("Optimering afbrudt: ") + GetParam().reason);
    EXPECT_EQ(read_file("FULLHAVN.DB"), table_db);
    EXPECT_EQ(read_file("HFULLBAK.DB"), backup);
    for (const char* left : {"HFULLNEW.DB", "HFULLNEW.IDX", "HFULLNEW.JNL", "FULLHAVN.JNL"})
        EXPECT_FALSE(fs::exists(left)) << left;

    if (held >= 0) file_close(held);
    // Reset so that TearDown does not close the file a second time.
    held = -1;
    close_tables();
    open_tables();
    EXPECT_EQ(rows(table_layer().base[code_harbour].store, nullptr), before);
    EXPECT_TRUE(ui.fatal_codes.empty());
}

// The space after \x86 ends the escape; a hexadecimal digit there would be read as part of it.
INSTANTIATE_TEST_SUITE_P(
    cases, optimise_fault_test,
    ::testing::Values(optimise_fault{"full_disk", "Ikke plads p\x86 disk"},
                      optimise_fault{"held", "FULLHAVN bruges af et andet program"},
                      optimise_fault{"read_only", "FULLHAVN er skrivebeskyttet"},
                      optimise_fault{"damaged_index", "FULLHAVN er beskadiget"},
                      optimise_fault{"stale_index", "FULLHAVN er beskadiget"}),
    [](const ::testing::TestParamInfo<optimise_fault>& info) { return info.param.name; });

}  // namespace

}  // namespace marlune
