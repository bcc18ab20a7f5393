/*
 * Checks the table layer from its text helpers up to whole tables: number and name texts, opening
 * and rebuilding, the stored form of records, refused writes and tables with unexpected contents.
 * The first cases need no files or make their own directory; those on open_tables_test start with
 * three empty tables open in a private one. Data goes from a shared record buffer through an
 * insert into the store, and is checked either as stored text with rows or by moving a cursor with
 * table_op and reading back into the buffer. Cases that prepare files by hand close the tables
 * first and reopen them afterwards. A fault hook stays in force until it is set to null, so it is
 * removed before the results are read.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "store/file_io.h"
#include "store/store.h"
#include "table_fixture.h"
#include "tables/failures.h"
#include "tables/navigation.h"
#include "tables/tables.h"
#include "tables/text_case.h"
#include "tables/zoom.h"

namespace marlune {

namespace {

// Both results are worked out from the same input; padded is not made from trimmed.
struct number_case {
    const char* in;
    const char* trimmed;
    const char* padded;
};

TEST(number_texts, trim_and_pad) {
    // Trimming drops leading zeros but keeps one before a decimal point: 00000.50 gives 0.50,
    // while zeros without a point give an empty text. Padding fills with zeros to eight
    // characters, so 12.34 gains three, and leaves a longer text as it is.
    const std::vector<number_case> cases = {
        {"00012.34", "12.34", "00012.34"},
        {"00000.50", "0.50", "00000.50"},
        {"00001234", "1234", "00001234"},
        {"00000.00", "0.00", "00000.00"},
        {"0000000", "", "00000000"},
        {"00000000", "", "00000000"},
        {"0", "", "00000000"},
        {"", "", "00000000"},
        {"500", "500", "00000500"},
        {"12.34", "12.34", "00012.34"},
        {"123456789", "123456789", "123456789"},
    };
    for (const number_case& c : cases) {
        SCOPED_TRACE(c.in);
        // Two copies, because both functions change their text in place.
        char trimmed[16], padded[16];
        std::snprintf(trimmed, sizeof trimmed, "%s", c.in);
        std::snprintf(padded, sizeof padded, "%s", c.in);
        trim_number(trimmed);
        pad_number(padded);
        EXPECT_STREQ(trimmed, c.trimmed);
        EXPECT_STREQ(padded, c.padded);
    }
}

// A prefix is exactly four characters: upper-cased, cut when longer (WRECKS to WREC) and filled
// with underscores when shorter, so even an empty text gives a usable one.
TEST(naming, site_prefix_backup_and_zoom_digits) {
    const std::vector<std::pair<const char*, const char*>> prefixes = {
        {"TEST", "TEST"},     {"AB", "AB__"},        {"ab", "AB__"}, {"WRECKS", "WREC"},
        {"kystdata", "KYST"}, {"\x9Bst", "\x9DST_"}, {"", "____"},
    };
    for (const auto& [text, prefix] : prefixes)
        EXPECT_EQ(make_site_prefix(text), prefix) << text;

    // There is no fixture here to supply a new session, so names left by an earlier test are
    // cleared by hand.
    table_layer() = table_layer_state{};
    set_site_prefix("AB__");
    EXPECT_EQ(table_layer().base[code_site].name, "AB__OBJK");
    // A backup name is a letter for the table (H, O or I), the four-character prefix and BAK,
    // which makes eight characters.
    EXPECT_EQ(backup_name(code_harbour), "HAB__BAK");
    EXPECT_EQ(backup_name(code_site), "OAB__BAK");
    EXPECT_EQ(backup_name(code_info), "IAB__BAK");

    // The number modulo 10000, filled with zeros to four digits: 123456 gives 3456. Two processes
    // can therefore share the same digits.
    EXPECT_EQ(zoom_digits(45), "0045");
    EXPECT_EQ(zoom_digits(123456), "3456");
    EXPECT_EQ(zoom_digits(0), "0000");
}

TEST(naming, zoom_names_in_the_temp_dir_when_it_is_writable) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("marlune_names_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::string d = dir.string();
    table_layer() = table_layer_state{};

    make_zoom_names(d, 45);
    EXPECT_EQ(table_layer().zoom_names[0], d + "/HTMP0045");
    EXPECT_EQ(table_layer().zoom_names[1], d + "/OTMP0045");
    EXPECT_EQ(table_layer().zoom_names[2], d + "/ITMP0045");
    EXPECT_FALSE(fs::exists(dir / "HTMP.TST"));  // the probe is removed
    // A closing slash or backslash and a leading drive letter are taken off, so these spellings
    // lead to the same names.
    for (const std::string& same : {d + "/", d + "\\", "C:" + d}) {
        make_zoom_names(same, 45);
        EXPECT_EQ(table_layer().zoom_names[0], d + "/HTMP0045") << same;
    }

    // For these the names carry no path, so the zoom tables land in the current directory. The
    // digits still follow the rule above: 1234567 gives 4567.
    for (const std::string& unusable :
         {std::string(""), std::string("/"), std::string("D:\\"), d + "/missing"}) {
        make_zoom_names(unusable, 1234567);
        EXPECT_EQ(table_layer().zoom_names[0], "HTMP4567") << unusable;
        EXPECT_EQ(table_layer().zoom_names[2], "ITMP4567") << unusable;
    }
    fs::remove_all(dir);
}

TEST(text_case, danish_upper_case) {
    char text[] = "vrag \x86\x91\x9B\x81\x84\x94 ok";
    // A count of 0 converts the whole text, while the 1 used below converts just the first
    // character. Letters outside ASCII are single bytes here and are replaced one for one, so the
    // length stays the same.
    upcase_dk(text, 0);
    EXPECT_STREQ(text, "VRAG \x8F\x92\x9D\x9A\x8E\x99 OK");
    char first[] = "abc";
    upcase_dk(first, 1);
    EXPECT_STREQ(first, "Abc");
}

using open_tables_test = table_fixture;

TEST_F(open_tables_test, fresh_start_makes_three_empty_tables_with_indexes_in_order) {
    namespace fs = std::filesystem;
    for (const char* file : {"FULLHAVN.DB", "FULLHAVN.IDX", "FULLOBJK.DB", "FULLOBJK.IDX",
                             "FULLINFO.DB", "FULLINFO.IDX"}) {
        EXPECT_TRUE(fs::exists(file)) << file;
    }
    // The numbers give the place of each index in its file. Harbours and sites have position
    // first, information has navn first; lookups by number depend on this.
    struct order {
        int code;
        int position_number;
        int navn_number;
    };
    for (order o : {order{code_harbour, 1, 2}, order{code_site, 1, 2}, order{code_info, 2, 1}}) {
        store_handle* store = table_layer().base[o.code].store;
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(index_number(store, index_find(store, "position")), o.position_number) << o.code;
        EXPECT_EQ(index_number(store, index_find(store, "navn")), o.navn_number) << o.code;
        // The list order after opening is by name, whichever index comes first in the file.
        EXPECT_EQ(table_layer().base[o.code].current, index_find(store, "navn"));
    }
    // The log is new for this case, so both calls come from open_tables in SetUp: an even number
    // leaves the toggled box as it was.
    EXPECT_EQ(ui.status_toggles, 2);

    // With no record to load, the buffer gets a placeholder name, an empty type and position 0, 0
    // instead of keeping old contents.
    load_current(code_site, table_layer().base[code_site].current);
    // The name is cut to the 29 characters of the name field.
    EXPECT_EQ(std::string(site_record().name), std::string(k_empty_site_name).substr(0, 29));
    EXPECT_STREQ(site_record().type, "");
    EXPECT_EQ(site_record().latitude, 0);
    EXPECT_EQ(site_record().longitude, 0);
}

// Inserts captions and numbers as the user interface holds them, then reads the raw fields: types
// become two-character codes and positions become texts of eight characters with two decimals,
// whose leading zeros make text order agree with number order.
TEST_F(open_tables_test, stored_forms_of_positions_types_and_distances) {
    harbour_record().distance[0] = '\0';
    add_harbour("Alm", 8730, 735, "Havn/Alm.");
    std::snprintf(harbour_record().distance, sizeof harbour_record().distance, "500");
    insert_harbour(harbour_record());  // still Havn/Alm.: the distance is not stored
    // The buffer still holds the distance 500. With the type Land/Kort it is stored, where the
    // record before it, identical but for name and type, lost it.
    std::snprintf(harbour_record().name, sizeof harbour_record().name, "Kort");
    std::snprintf(harbour_record().type, sizeof harbour_record().type, "Land/Kort");
    insert_harbour(harbour_record());
    add_site("Vest", 8730, 21000,
             "Bj\x91"
             "rget vrag");
    std::snprintf(info_record().name, sizeof info_record().name, "Klubben");
    std::snprintf(info_record().type, sizeof info_record().type, "Klub");
    std::snprintf(info_record().distance, sizeof info_record().distance, "777");
    info_record().latitude = 8700;
    info_record().longitude = 720;
    insert_info(info_record());

    // Without an index the rows come in file order, here the order of insertion, so 0, 1 and 2 are
    // the three inserts above.
    auto harbours = rows(table_layer().base[code_harbour].store, nullptr);
    ASSERT_EQ(harbours.size(), 3u);
    EXPECT_EQ(harbours[0][hf_latitude], "08730.00");
    EXPECT_EQ(harbours[0][hf_longitude], "00735.00");
    EXPECT_EQ(harbours[0][hf_type], "h3");
    EXPECT_EQ(harbours[1][hf_distance], "");
    EXPECT_EQ(harbours[2][hf_type], "s2");
    EXPECT_EQ(harbours[2][hf_distance], "500");
    auto sites = rows(table_layer().base[code_site].store, nullptr);
    ASSERT_EQ(sites.size(), 1u);
    EXPECT_EQ(sites[0][sf_longitude], "21000.00");
    EXPECT_EQ(sites[0][sf_type], "b1");
    EXPECT_EQ(sites[0][sf_distance], "");
    EXPECT_EQ(sites[0][sf_bearing], "");
    auto infos = rows(table_layer().base[code_info].store, nullptr);
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0][hf_type], "k1");
    EXPECT_EQ(infos[0][hf_distance], "");  // information records carry no distance
    EXPECT_TRUE(ui.fatal_codes.empty());
}

TEST_F(open_tables_test, update_replaces_the_record_and_follows_it) {
    add_harbour("Bbb", 8700, 720);
    add_harbour("Ccc", 8710, 720);
    // The temporary vector lives until the end of the whole statement, so its key list is valid
    // throughout the call. The null pointer ends the list.
    table_op(op_find, 1, code_harbour, std::vector<const char*>{"Ccc", nullptr}.data(),
             table_options{});
    table_op(op_read_current, 1, code_harbour, nullptr, table_options{});
    // The update changes the record the cursor stands on, so a failed find must stop the test
    // here.
    ASSERT_STREQ(harbour_record().name, "Ccc");
    // Aaa sorts before Bbb, so the record moves from last to first in navn and the cursor has to
    // move with it.
    std::snprintf(harbour_record().name, sizeof harbour_record().name, "Aaa");
    update_harbour(harbour_record());
    table_op(op_read_current, 1, code_harbour, nullptr, table_options{});
    EXPECT_STREQ(harbour_record().name, "Aaa");  // the cursor is on the changed record
    auto names = rows(table_layer().base[code_harbour].store, "navn");
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0][hf_name], "Aaa");
    EXPECT_EQ(names[1][hf_name], "Bbb");
}

TEST_F(open_tables_test, missing_index_file_is_rebuilt_at_open) {
    // Names and latitudes rise together, from Havn 100 at 8700 to Havn 124 at 8724, so both
    // rebuilt indexes must give the same order and one expected name serves for both.
    for (int i = 0; i < 25; ++i) {
        add_harbour(("Havn " + std::to_string(100 + i)).c_str(), 8700 + i, 720);
    }
    close_tables();
    ASSERT_TRUE(std::filesystem::remove("FULLHAVN.IDX"));
    open_tables();
    store_handle* store = table_layer().base[code_harbour].store;
    ASSERT_NE(store, nullptr);
    auto by_name = rows(store, "navn");
    auto by_position = rows(store, "position");
    ASSERT_EQ(by_name.size(), 25u);
    ASSERT_EQ(by_position.size(), 25u);
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(by_name[i][hf_name], "Havn " + std::to_string(100 + i));
        EXPECT_EQ(by_position[i][hf_name], "Havn " + std::to_string(100 + i));
    }
    // Told once; the next open finds the new index file.
    EXPECT_EQ(ui.messages, std::vector<std::string>{"Indeks for FULLHAVN er genopbygget"});
    close_tables();
    open_tables();
    EXPECT_EQ(ui.messages.size(), 1u);
}

// Both indexes are defined even when the first cannot be; the result is the
// first failure, or done when both were made.
TEST_F(open_tables_test, base_indexes_are_both_defined_and_the_first_failure_given) {
    // Both creation orders are crossed with both existing indexes. With navn first and navn
    // existing, the first definition fails and the second succeeds; with position existing it is
    // the other way round. The failure must be returned in either case.
    for (const bool navn_first : {true, false}) {
        SCOPED_TRACE(navn_first ? "navn first" : "position first");
        // The store of the previous round has the same name and must be gone before it is created
        // again.
        store_erase("INDEXES");
        store_handle* store = store_create("INDEXES", 1024, site_field_names);
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(define_base_indexes(store, code_site, navn_first), store_status());
        // One of the two exists already: its failure is given, the other is made all the same.
        for (const bool navn_exists : {true, false}) {
            SCOPED_TRACE(navn_exists ? "navn exists" : "position exists");
            // Empties the index file, which holds both indexes from the call above or from the
            // previous round, so that exactly one exists when the definitions are tried.
            ASSERT_EQ(reset_base_index_file(store), store_status());
            const char* field[] = {navn_exists ? "objekt_navn" : "posi1", nullptr};
            ASSERT_EQ(index_define(store, navn_exists ? "navn" : "position", field),
                      store_outcome::done);
            EXPECT_EQ(define_base_indexes(store, code_site, navn_first),
                      store_status::failure(store_err_index_exists));
            EXPECT_NE(index_find(store, navn_exists ? "position" : "navn"), nullptr);
        }
        EXPECT_EQ(store_close(store), store_status());
    }
    store_erase("INDEXES");
}

// A table another program holds is told, by name, instead of showing an
// empty list; it is neither made anew nor touched.
TEST_F(open_tables_test, a_table_held_by_another_program_is_told) {
    add_site("Vrag", 8700, 720);
    // The tables are closed so that the test can take the lock itself. It plays the other program
    // through a file handle of its own, in the same process.
    close_tables();
    auto before = std::filesystem::file_size("FULLOBJK.DB");
    file_id held = file_open("FULLOBJK.DB", file_open_mode::read_write);
    ASSERT_EQ(file_lock(held), 1);
    open_tables();
    // The refused table is left without a store, so code using the table layer must be ready for a
    // null pointer after open_tables.
    EXPECT_EQ(table_layer().base[code_site].store, nullptr);
    EXPECT_EQ(ui.messages, std::vector<std::string>{"FULLOBJK bruges af et andet program"});
    EXPECT_EQ(std::filesystem::file_size("FULLOBJK.DB"), before);
    file_close(held);
}

// A record file that is there but cannot be opened (here: the system has no descriptor left) is
// told, and left as it is: only a missing one is made anew.
TEST_F(open_tables_test, a_record_file_that_cannot_be_opened_is_told_and_kept) {
    add_site("Vrag", 8700, 720);
    close_tables();
    const auto before = std::filesystem::file_size("FULLOBJK.DB");
    // For an open, count carries the open mode, so just the read-write opens fail here. A negative
    // result is the error number; returning count lets the operation go on.
    file_set_fault_hook([](file_op op, file_id, size_t count) -> long {
        if (op == file_op::open && count == static_cast<size_t>(file_open_mode::read_write))
            return -EMFILE;
        return static_cast<long>(count);
    });
    open_tables();
    file_set_fault_hook(nullptr);
    EXPECT_EQ(table_layer().base[code_site].store, nullptr);
    // The wording is left open: this case asks for some message and an unchanged file.
    EXPECT_FALSE(ui.messages.empty());
    EXPECT_EQ(std::filesystem::file_size("FULLOBJK.DB"), before);
}

// A save that meets a full disk is refused: the table stays as its last save
// left it (the journal rolled the change back), the program goes on, and the
// reason the caller tells names the full disk.
TEST_F(open_tables_test, a_save_on_a_full_disk_is_refused_and_changes_nothing) {
    add_harbour("Havn A", 8700, 720);
    store_handle* store = table_layer().base[code_harbour].store;
    // Rows and file size are both kept: equal rows alone would not show that the file had grown.
    auto before = rows(store, nullptr);
    auto size = std::filesystem::file_size("FULLHAVN.DB");
    // Writes fail while other operations pass, so the journal can still be removed when the change
    // is rolled back.
    file_set_fault_hook([](file_op op, file_id, size_t count) -> long {
        return op == file_op::write ? -1 : static_cast<long>(count);
    });
    harbour_buffer& r = harbour_record();
    std::snprintf(r.name, sizeof r.name, "%s", "Havn B");
    std::snprintf(r.description, sizeof r.description, "%s", std::string(3000, 'b').c_str());
    r.latitude = 8701;
    const store_status refused = insert_harbour(r);
    EXPECT_EQ(refused, store_outcome::failed);
    // The status carries the table's code besides the failure, so a caller can tell which table
    // refused the save.
    EXPECT_EQ(refused.table(), code_harbour);
    file_set_fault_hook(nullptr);
    EXPECT_EQ(failure_text("FULLHAVN", refused), "Ikke plads p\x86 disk");
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(ui.fatal_codes.empty());
    EXPECT_EQ(rows(store, nullptr), before);
    EXPECT_EQ(std::filesystem::file_size("FULLHAVN.DB"), size);
    EXPECT_FALSE(std::filesystem::exists("FULLHAVN.JNL"));
}

// A write the store refuses is the caller's to report; only a table code
// outside 0 to 5 ends the program.
TEST_F(open_tables_test, refused_writes_are_results_and_a_bad_code_ends_the_program) {
    add_harbour("Bbb", 8700, 720);
    // Puts a complete record in the buffer and the cursor on it, so the insert below fails because
    // of the writes and not for lack of data.
    table_op(op_first, 0, code_harbour, nullptr, table_options{});
    table_op(op_read_current, 0, code_harbour, nullptr, table_options{});
    // Every write to the files fails, as on a full disk.
    file_set_fault_hook([](file_op op, file_id, size_t count) -> long {
        return op == file_op::write ? -1 : static_cast<long>(count);
    });
    const store_status refused = insert_harbour(harbour_record());
    EXPECT_EQ(refused, store_outcome::failed);
    EXPECT_NE(refused.error(), store_ok);
    file_set_fault_hook(nullptr);

    // The pointer is cleared together with the close, since it would otherwise name a store that
    // is gone. The three writes must then fail with a result instead of using it.
    store_close(table_layer().base[code_harbour].store);
    table_layer().base[code_harbour].store = nullptr;
    EXPECT_EQ(insert_harbour(harbour_record()),
              store_status::failure(store_err_not_store, code_harbour));
    EXPECT_EQ(update_harbour(harbour_record()), store_outcome::failed);
    EXPECT_EQ(delete_harbour(), store_outcome::failed);
    EXPECT_TRUE(ui.fatal_codes.empty());
    // 6 is the first code past the range. In the program the fatal exit ends it; here the hook
    // returns, so the test can go on.
    table_op(op_show_from_start, 1, static_cast<table_code>(6), nullptr, table_options{});
    EXPECT_EQ(ui.fatal_codes, std::vector<int>{fatal_no_database});
    // The list browser's steps refuse such a code without touching any table.
    const auto bad = static_cast<table_code>(6);
    // A failure carrying store_ok: the step was refused, but no store error lies behind it.
    EXPECT_EQ(back_to_top(bad, true), store_status::failure(store_ok));
    EXPECT_EQ(step_back(bad, false), store_status::failure(store_ok));
}

// A site table made by other means: missing fields, over-long and odd values.
TEST_F(open_tables_test, damaged_records_load_list_and_zoom_without_harm) {
    close_tables();
    store_erase("FULLOBJK");
    // Has the name and position fields that the two indexes are built on, but no type, description
    // or distance, so reading must cope with fields that are absent.
    const char* few_fields[] = {"objekt_navn", "posi1", "posi2", "bottom", "top", nullptr};
    store_handle* odd = store_create("FULLOBJK", 0, few_fields);
    ASSERT_NE(odd, nullptr);
    std::string long_name(60, 'L');
    // One name far longer than the buffer, one position that is not a number and one that is
    // empty. The records go in through rec_add, past the conversions of insert_site.
    const char* records[][5] = {
        {long_name.c_str(), "08700.00", "00720.00", "123456789", "1"},
        {"Tekst", "abc", "xyz", "", ""},
        {"Tom", "", "", "", ""},
    };
    for (auto& record : records)
        ASSERT_EQ(rec_add(odd, nullptr, record), store_outcome::done);
    store_close(odd);
    open_tables();  // no index navn: a new index file, both indexes

    // The three records run out before the list is full, hence after_last and not done.
    EXPECT_EQ(table_op(op_show_from_start, 1, code_site, nullptr, table_options{}),
              store_outcome::after_last);
    auto lines = list_lines(code_site);
    EXPECT_EQ(lines[0].substr(0, 16), std::string(16, 'L'));
    EXPECT_EQ(lines[1].substr(0, 5), "Tekst");
    // The position text starts at column 18. Latitude counts from the south pole, so a value read
    // as 0 shows as 90 degrees south.
    EXPECT_EQ(lines[1].substr(18), "90:00,00S   0:00,00E");  // not a number: 0

    table_op(op_first, 0, code_site, nullptr, table_options{});
    table_op(op_read_current, 0, code_site, nullptr, table_options{});
    EXPECT_EQ(std::string(site_record().name), std::string(29, 'L'));  // cut to the field
    // The nine stored digits are cut to the five that the field keeps.
    EXPECT_STREQ(site_record().bottom, "12345");
    EXPECT_STREQ(site_record().type, "");  // no type field at all
    EXPECT_STREQ(site_record().description, "");

    // A zoom over the whole globe copies every record in the latitude band,
    // missing fields empty; an empty posi1 sorts before the band's south edge.
    EXPECT_EQ(zoom_search(5400, 0, 20000000, "", "", code_site, false), 2);
    auto found = rows(table_layer().zoom_store, "afstand");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0][sf_type], "");
    EXPECT_EQ(found[1][sf_name], "Tekst");  // position 0, 0 is farther away
    drop_zoom_table(code_site);
}

// A harbour table with more fields than a harbour record has: its records
// are not read into the value arrays, which hold only the harbour fields.
TEST_F(open_tables_test, table_with_too_many_fields_is_not_read) {
    close_tables();
    store_erase("FULLHAVN");
    std::vector<std::string> names;
    for (int i = 0; i < 14; ++i)
        names.push_back(std::string("f").append(std::to_string(i)));
    // Two fields get the names the indexes are built on, at their usual places, so the table can
    // be indexed on opening and just the number of fields is out of order.
    names[0] = "havne_navn";
    names[4] = "posi1";
    std::vector<const char*> fields;
    // The pointers refer into names, which must not change from here until the store is created.
    for (const std::string& name : names)
        fields.push_back(name.c_str());
    fields.push_back(nullptr);
    store_handle* wide = store_create("FULLHAVN", 0, fields.data());
    ASSERT_NE(wide, nullptr);
    std::vector<const char*> values(14, "x");
    // A proper latitude, within reach of the zoom below, so that finding nothing is due to the
    // field count and not to the position.
    values[4] = "08700.00";
    values.push_back(nullptr);
    ASSERT_EQ(rec_add(wide, nullptr, values.data()), store_outcome::done);
    store_close(wide);
    open_tables();

    table_op(op_show_from_start, 1, code_harbour, nullptr, table_options{});
    EXPECT_EQ(list_lines(code_harbour)[0], "");
    table_op(op_first, 0, code_harbour, nullptr, table_options{});
    table_op(op_read_current, 0, code_harbour, nullptr, table_options{});
    EXPECT_STREQ(harbour_record().name, "");
    EXPECT_EQ(zoom_search(8700, 720, 5000, "", "", code_harbour, false), 0);
    drop_zoom_table(code_harbour);
}

TEST_F(open_tables_test, unknown_type_code_clears_the_caption) {
    // The values follow the field order, with the type code seventh. rec_add stores zz as given,
    // with no caption to translate.
    const char* values[] = {"Bad", "", "", "", "08700.00", "00720.00", "zz", "", "", nullptr};
    ASSERT_EQ(rec_add(table_layer().base[code_harbour].store, nullptr, values),
              store_outcome::done);
    // A caption is put in beforehand, so the empty type below proves that the read cleared it.
    std::snprintf(harbour_record().type, sizeof harbour_record().type, "Havn/?");
    table_op(op_first, 0, code_harbour, nullptr, table_options{});
    table_op(op_read_current, 0, code_harbour, nullptr, table_options{});
    EXPECT_STREQ(harbour_record().name, "Bad");
    EXPECT_STREQ(harbour_record().type, "");
    EXPECT_EQ(harbour_record().latitude, 8700);
}

// The field widths are what the record buffers keep: a site record whose text values are all
// as long as their widths reads back whole, and one character more is the first value found
// too long. The field lists are recognised whatever their letter case.
TEST_F(open_tables_test, field_widths_are_what_a_read_keeps_whole) {
    std::vector<std::string> texts;
    // SIZE_MAX marks a field without a width limit; eight characters stand in for it.
    for (int f = 0; f < site_field_count; ++f)
        texts.push_back(std::string(
            field_width(code_site, f) == SIZE_MAX ? 8 : field_width(code_site, f), 'x'));
    // A row of x is no position or type code, so these fields get values that the read can
    // convert.
    texts[sf_latitude] = "08730.00";
    texts[sf_longitude] = "00735.00";
    texts[sf_type] = "d1";
    texts[sf_distance] = "01234567";     // 8 stored, 7 once trimmed
    texts[sf_description] = "Sandbund";  // its width alone would exceed a record's limit
    std::vector<const char*> values;
    for (const std::string& t : texts)
        values.push_back(t.c_str());
    values.push_back(nullptr);
    size_t length = 0;
    EXPECT_EQ(first_overlong_value(code_site, values.data(), &length), -1);
    ASSERT_EQ(rec_add(table_layer().base[code_site].store, nullptr, values.data()),
              store_outcome::done);
    table_op(op_first, 0, code_site, nullptr, table_options{});
    table_op(op_read_current, 0, code_site, nullptr, table_options{});
    // Type and description are left out: the type is read back as a caption, not as its stored
    // code, and the description here is shorter than its width.
    const std::pair<int, const char*> kept[] = {
        {sf_name, site_record().name},       {sf_bottom, site_record().bottom},
        {sf_top, site_record().top},         {sf_distance, site_record().distance},
        {sf_bow, site_record().bow},         {sf_gps, site_record().gps},
        {sf_bearing, site_record().bearing},
    };
    for (auto [field, buffer] : kept)
        EXPECT_EQ(std::strlen(buffer), field_width(code_site, field)) << site_field_names[field];

    // The distance is measured after trimming: 012345679 has nine characters, eight without its
    // zero, one more than the width of 7. The type d19 is one over its width of 2.
    for (int field : {int{sf_name}, int{sf_bottom}, int{sf_distance}, int{sf_type}}) {
        std::string longer = texts[field] + "9";
        values[field] = longer.c_str();
        EXPECT_EQ(first_overlong_value(code_site, values.data(), &length), field)
            << site_field_names[field];
        EXPECT_EQ(length, field_width(code_site, field) + 1);
        // Restores the pointer before longer is destroyed at the end of the round; it also leaves
        // the next field as the sole one too long.
        values[field] = texts[field].c_str();
    }

    const char* upper[] = {"HAVNE_NAVN", "ADDRESSE", "BY",    "TLF", "POSI1",
                           "POSI2",      "TYPE",     "AFSTD", "BESK"};
    EXPECT_EQ(kind_of_field_list(upper, harbour_field_count), code_harbour);
    EXPECT_EQ(kind_of_field_list(site_field_names, site_field_count), code_site);
    // The count has to match too: the site names without the last one are no longer taken for a
    // site table.
    EXPECT_EQ(kind_of_field_list(site_field_names, site_field_count - 1), -1);
    const char* other[] = {"navn", "lat", "beskrivelse"};
    EXPECT_EQ(kind_of_field_list(other, 3), -1);
}

}  // namespace

}  // namespace marlune
