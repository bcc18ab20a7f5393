// Changing and deleting site and information records through the indexes the
// lists walk: the site table's sort-order index (position or name) and the
// information table's navn index. After each change both indexes of the
// table agree with the records (store_check).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "store/check.h"
#include "store/file_io.h"
#include "table_fixture.h"
#include "tables/navigation.h"
#include "tables/tables.h"

namespace marlune {

namespace {

class record_changes_test : public table_fixture {
  protected:
    // The site order the lists follow, handed to every list operation.
    static inline table_options options;

    // Bravo, Charlie, Alfa from south to north.
    void add_three_sites() {
        add_site("Alfa", 8720, 720);
        add_site("Bravo", 8700, 730);
        add_site("Charlie", 8710, 740);
    }

    // Puts the cursor of the index the table's list walks (the sort-order
    // index for sites, navn for information) on the record of that name and
    // reads it into the table's record buffer.
    static void stand_on(table_code code, const char* name) {
        const char* read = code == code_site ? site_record().name : info_record().name;
        for (store_status r = table_op(op_first, 0, code, nullptr, options); r.on_record();
             r = table_op(op_next, 0, code, nullptr, options)) {
            table_op(op_read_current, 0, code, nullptr, options);
            if (std::strcmp(read, name) == 0) return;
        }
        ADD_FAILURE() << "no record " << name << " in table " << code;
    }

    // An empty site table listed in the order given.
    void fresh_site_table(bool by_name) {
        close_tables();
        for (const char* f : {"FULLOBJK.DB", "FULLOBJK.IDX"})
            std::remove(f);
        open_tables();
        options.order_by_name = by_name;
    }

    static void add_info(const char* name, double lat) {
        harbour_buffer& r = info_record();
        std::memset(&r, 0, sizeof r);
        std::snprintf(r.name, sizeof r.name, "%s", name);
        std::snprintf(r.type, sizeof r.type, "Klub");
        r.latitude = lat;
        r.longitude = 720;
        insert_info(r);
    }

    // The names of a table in an index's order.
    static std::vector<std::string> names(table_code code, const char* index_name) {
        std::vector<std::string> out;
        for (const auto& row : rows(table_layer().base[code].store, index_name))
            out.push_back(row[0]);
        return out;
    }

    static void expect_sound(const char* table) {
        store_check_report report;
        EXPECT_EQ(store_check(table, &report), 1);
        for (const std::string& fault : report.faults)
            ADD_FAILURE() << table << ": " << fault;
    }
};

using names_list = std::vector<std::string>;

struct order_case {
    const char* what;
    bool by_name;
};

const order_case k_orders[] = {{"by position", false}, {"by name", true}};

TEST_F(record_changes_test, update_site_replaces_the_record_and_stands_on_it) {
    for (const order_case& c : k_orders) {
        SCOPED_TRACE(c.what);
        fresh_site_table(c.by_name);
        add_three_sites();
        stand_on(code_site, "Charlie");
        // A new name and a position south of all: it moves in both orders.
        std::snprintf(site_record().name, sizeof site_record().name, "Delta");
        site_record().latitude = 8690;
        EXPECT_EQ(update_site(site_record(), options.order_by_name), store_outcome::done);

        EXPECT_EQ(table_layer().base[code_site].current,
                  sort_index(table_layer().base[code_site].store, options.order_by_name));
        std::memset(&site_record(), 0, sizeof site_record());
        table_op(op_read_current, 0, code_site, nullptr, options);
        EXPECT_STREQ(site_record().name, "Delta");
        EXPECT_EQ(site_record().latitude, 8690);
        EXPECT_EQ(site_record().longitude, 740);
        EXPECT_EQ(names(code_site, "position"), (names_list{"Delta", "Bravo", "Alfa"}));
        EXPECT_EQ(names(code_site, "navn"), (names_list{"Alfa", "Bravo", "Delta"}));
        expect_sound("FULLOBJK");
        EXPECT_TRUE(ui.fatal_codes.empty());
    }
}

TEST_F(record_changes_test, delete_site_takes_the_record_out_of_both_indexes) {
    for (const order_case& c : k_orders) {
        SCOPED_TRACE(c.what);
        fresh_site_table(c.by_name);
        add_three_sites();
        table_op(op_show_from_start, 1, code_site, nullptr, options);  // the mark on the first line
        stand_on(code_site, "Charlie");
        // The old top was the first record: the cursor goes to the start.
        EXPECT_EQ(delete_site(options.order_by_name), store_outcome::before_first);

        EXPECT_EQ(table_layer().base[code_site].current,
                  sort_index(table_layer().base[code_site].store, options.order_by_name));
        EXPECT_EQ(names(code_site, "position"), (names_list{"Bravo", "Alfa"}));
        EXPECT_EQ(names(code_site, "navn"), (names_list{"Alfa", "Bravo"}));
        table_op(op_redraw, 1, code_site, nullptr, options);
        std::vector<std::string> lines = list_lines(code_site);
        ASSERT_GE(lines.size(), 3u);
        const char* first = c.by_name ? "Alfa" : "Bravo";
        EXPECT_NE(lines[0].find(first), std::string::npos) << lines[0];
        EXPECT_EQ(lines[2], "");
        expect_sound("FULLOBJK");
        EXPECT_TRUE(ui.fatal_codes.empty());
    }
}

TEST_F(record_changes_test, update_info_replaces_the_record_through_navn) {
    add_info("Bbb", 8700);
    add_info("Ccc", 8710);
    add_info("Ddd", 8690);
    stand_on(code_info, "Ccc");
    std::snprintf(info_record().name, sizeof info_record().name, "Aaa");
    info_record().latitude = 8720;
    EXPECT_EQ(update_info(info_record()), store_outcome::done);

    std::memset(&info_record(), 0, sizeof info_record());
    table_op(op_read_current, 0, code_info, nullptr, options);
    EXPECT_STREQ(info_record().name, "Aaa");
    EXPECT_EQ(info_record().latitude, 8720);
    EXPECT_STREQ(info_record().type, "Klub");
    EXPECT_EQ(names(code_info, "navn"), (names_list{"Aaa", "Bbb", "Ddd"}));
    EXPECT_EQ(names(code_info, "position"), (names_list{"Ddd", "Bbb", "Aaa"}));
    // The harbour table is not touched.
    EXPECT_TRUE(names(code_harbour, "navn").empty());
    expect_sound("FULLINFO");
    EXPECT_TRUE(ui.fatal_codes.empty());
}

TEST_F(record_changes_test, delete_info_steps_back_one_record) {
    add_info("Bbb", 8700);
    add_info("Ccc", 8710);
    add_info("Ddd", 8690);
    add_info("Eee", 8730);
    stand_on(code_info, "Ccc");
    store_handle* store = table_layer().base[code_info].store;
    cur_mark(store, index_find(store, "navn"));  // as a list's top line leaves it
    stand_on(code_info, "Ddd");
    // The mark stood on Ccc: the cursor steps back to Bbb before it.
    EXPECT_EQ(delete_info(), store_outcome::done);
    table_op(op_read_current, 0, code_info, nullptr, options);
    EXPECT_STREQ(info_record().name, "Bbb");
    EXPECT_EQ(names(code_info, "navn"), (names_list{"Bbb", "Ccc", "Eee"}));
    EXPECT_EQ(names(code_info, "position"), (names_list{"Bbb", "Ccc", "Eee"}));
    expect_sound("FULLINFO");
    EXPECT_TRUE(ui.fatal_codes.empty());
}

// A change whose journal was deleted (the commit point) but whose directory
// sync then failed is made: each way of saving reports success and shows
// the user the warning, once; the record is there after the tables reopen.
TEST_F(record_changes_test, a_change_past_its_commit_point_succeeds_with_a_warning) {
    add_site("Anker", 8700, 720);
    struct change_case {
        const char* what;
        std::function<bool()> make;
        size_t rows_after;
    };
    const change_case cases[] = {
        {"insert",
         [] {
             site_buffer& r = site_record();
             std::memset(&r, 0, sizeof r);
             std::snprintf(r.name, sizeof r.name, "%s", "Boje");
             r.latitude = 8701;
             r.longitude = 721;
             std::snprintf(r.type, sizeof r.type, "%s", "Naturdyk");
             return insert_site(r).ok();
         },
         2},
        {"delete",
         [] {
             const char* key[] = {"Anker", nullptr};
             table_op(op_find, 1, code_site, key, table_options{});
             return !delete_site(true).failed();
         },
         1},
    };
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.what);
        ui.messages.clear();
        bool removed = false;
        file_set_fault_hook([&](file_op op, file_id fh, size_t count) -> long {
            if (op == file_op::remove) removed = true;
            if (op == file_op::sync && fh == -1 && removed) return -EIO;
            return static_cast<long>(count);
        });
        EXPECT_TRUE(c.make());
        file_set_fault_hook(nullptr);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].rfind("Gemt, men disken meldte fejl", 0), 0u) << ui.messages[0];
        close_tables();
        open_tables();
        EXPECT_EQ(rows(table_layer().base[code_site].store, "navn").size(), c.rows_after);
    }
}

}  // namespace

}  // namespace marlune
