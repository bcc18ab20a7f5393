#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "table_fixture.h"
#include "tables/optimise.h"
#include "tables/tables.h"

namespace {

namespace fs = std::filesystem;

class optimise_test : public table_fixture {
  protected:
    // Forty harbours entered out of latitude order, then every second one
    // deleted (by name).
    void fill_and_thin() {
        for (int i = 0; i < 40; ++i) {
            int lat = 8700 + (i * 17) % 40;
            std::string name = "Havn " + std::to_string(100 + i);
            add_harbour(name.c_str(), lat, 720, "Havn/Alm.", "Vej", std::string(200, 'x').c_str());
        }
        for (int i = 0; i < 40; i += 2) {
            std::string name = "Havn " + std::to_string(100 + i);
            const char* values[] = {name.c_str(), nullptr};
            table_op(op_find, 1, code_harbour, values, table_options{});
            table_op(op_read_current, 1, code_harbour, nullptr, table_options{});
            ASSERT_EQ(std::string(harbour_record.name), name);
            delete_harbour();
        }
    }
};

TEST_F(optimise_test, shrinks_the_record_file_and_keeps_every_record_findable) {
    fill_and_thin();
    auto before = rows(table_layer.base[code_harbour].store, "navn");
    ASSERT_EQ(before.size(), 20u);
    store_flush(table_layer.base[code_harbour].store);
    auto old_size = fs::file_size("FULLHAVN.DB");

    optimise_table(code_harbour);
    store_handle* store = table_layer.base[code_harbour].store;
    ASSERT_NE(store, nullptr);
    EXPECT_LT(fs::file_size("FULLHAVN.DB"), old_size);
    EXPECT_EQ(fs::file_size("HFULLBAK.DB"), old_size);
    EXPECT_TRUE(fs::exists("HFULLBAK.IDX"));
    EXPECT_EQ(table_layer.base[code_harbour].current, index_find(store, "navn"));
    EXPECT_EQ(index_find(store, "navn")->number, 1);
    EXPECT_EQ(index_find(store, "position")->number, 2);

    EXPECT_EQ(rows(store, "navn"), before);
    auto by_position = rows(store, "position");
    auto in_file = rows(store, nullptr);
    ASSERT_EQ(in_file.size(), 20u);
    EXPECT_EQ(in_file, by_position);  // the new file is in latitude order
    // Each record is found by its name and by its latitude.
    auto found_by = [&](const char* index_name, int field, const std::string& value) {
        index_handle* index = index_find(store, index_name);
        const char* key[] = {value.c_str(), nullptr};
        int result = cur_seek(store, index, key);
        if (result != 2 && result != 3) return false;
        char* values[harbour_field_count + 1];
        char buffer[1024];
        return rec_read(store, index, values, buffer, sizeof buffer) == 1 && values[field] &&
               value == values[field];
    };
    for (const auto& record : before) {
        EXPECT_TRUE(found_by("navn", hf_name, record[hf_name])) << record[hf_name];
        EXPECT_TRUE(found_by("position", hf_latitude, record[hf_latitude])) << record[hf_name];
    }
    EXPECT_EQ(ui.status_toggles % 2, 0);
    EXPECT_TRUE(ui.fatal_codes.empty());
}

TEST_F(optimise_test, twice_keeps_the_first_result_as_backup) {
    fill_and_thin();
    optimise_table(code_harbour);
    auto first_size = fs::file_size("FULLHAVN.DB");
    optimise_table(code_harbour);
    EXPECT_EQ(fs::file_size("HFULLBAK.DB"), first_size);
    EXPECT_EQ(rows(table_layer.base[code_harbour].store, "navn").size(), 20u);
}

TEST_F(optimise_test, site_database_backup_follows_the_prefix) {
    close_tables();
    set_site_prefix("AB__");
    open_tables();
    add_site("Vrag", 8700, 720);
    optimise_table(code_site);
    EXPECT_TRUE(fs::exists("OAB__BAK.DB"));
    EXPECT_TRUE(fs::exists("OAB__BAK.IDX"));
    EXPECT_EQ(rows(table_layer.base[code_site].store, "navn").size(), 1u);
    optimise_table(9);  // nothing
    EXPECT_TRUE(ui.fatal_codes.empty());
}

}  // namespace
