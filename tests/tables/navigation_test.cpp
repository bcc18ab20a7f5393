/*
 * Drives the harbour and site lists through table_op and checks the status returned, the text of
 * the list lines and the record under the cursor. Numbered harbours let a whole screen be stated
 * as a first and a last number. Paging, scrolling and redrawing act on the list as it stands, so a
 * show from start or a find comes first. The last tests check how names and positions share a line
 * of fixed width, also for names written straight to the store.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "table_fixture.h"
#include "tables/navigation.h"
#include "tables/tables.h"
#include "tables/zoom.h"

namespace marlune {

namespace {

class navigation_test : public table_fixture {
  protected:
    // The options every call hands over; each test starts from the defaults.
    static inline table_options options;
    void SetUp() override {
        table_fixture::SetUp();
        // The options are static and so outlive a test; without this reset the order_by_name set
        // by one test would still hold in the next.
        options = table_options{};
    }
    // Harbours "Havn 01" to "Havn nn", in name and latitude order alike.
    static void fill_harbours(int count) {
        for (int i = 1; i <= count; ++i)
            add_harbour(harbour_name(i).c_str(), 8700 + i, 720);
    }
    // Two digits keep text order equal to number order for 1 to 99: "Havn 02" sorts before "Havn
    // 10", where "Havn 2" would come after it.
    static std::string harbour_name(int i) {
        char name[16];
        std::snprintf(name, sizeof name, "Havn %02d", i);
        return name;
    }
    // The names shown on the harbour list, "" for a blank line.
    static std::vector<std::string> shown() {
        std::vector<std::string> names;
        for (const std::string& line : list_lines(code_harbour))
            names.push_back(line.substr(0, 7 < line.size() ? 7 : line.size()));
        return names;
    }
    // Pads with blanks up to k_list_lines, to match a list that does not fill the screen. With
    // first above last, as in expected(1, 0), no name is added and every line is blank.
    static std::vector<std::string> expected(int first, int last) {
        std::vector<std::string> names;
        for (int i = first; i <= last; ++i)
            names.push_back(harbour_name(i));
        while (names.size() < k_list_lines)
            names.push_back("");
        return names;
    }
    static std::string current_name() {
        table_op(op_read_current, 0, code_harbour, nullptr, options);
        return harbour_record().name;
    }
    // The 1 lets the list follow the operation; calls with 0 move only the current record, so a
    // test can place the cursor without touching the lines.
    static store_status op(int code) { return table_op(code, 1, code_harbour, nullptr, options); }
};

struct paging_case {
    const char* what;
    int records;
    int zoom_count;
    std::vector<int> keys;  // after show from start
    store_outcome result;   // of the last key
    int first_shown, last_shown;
    int cursor;  // record under the cursor
};

TEST_F(navigation_test, paging_and_end) {
    // A page step keeps one line in common: from 1 to 13, PgDn goes on to 13 to 25. With 20
    // records that page would run past the end, so the last full page is shown instead, 20 - 12 =
    // 8 to 20, with the cursor on the last record. End on 30 records gives 18 to 30 in the same
    // way.
    const std::vector<paging_case> cases = {
        {"20 records, PgDn runs into End",
         20,
         13,
         {key_page_down},
         store_outcome::after_last,
         8,
         20,
         20},
        {"30 records, PgDn pages", 30, 13, {key_page_down}, store_outcome::done, 13, 25, 13},
        {"30 records, PgDn then PgUp",
         30,
         13,
         {key_page_down, key_page_up},
         store_outcome::done,
         1,
         13,
         1},
        {"10 records, End", 10, 13, {key_end}, store_outcome::after_last, 1, 10, 10},
        {"10 records, PgDn goes on as End",
         10,
         13,
         {key_page_down},
         store_outcome::after_last,
         1,
         10,
         10},
        {"5 records of a 5-record zoom, End", 5, 5, {key_end}, store_outcome::after_last, 1, 5, 5},
        {"30 records, End", 30, 13, {key_end}, store_outcome::after_last, 18, 30, 30},
    };
    for (const paging_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs an empty table, so the files are removed while the tables are closed;
        // otherwise the harbours of the previous case would still be there.
        close_tables();
        for (const char* f : {"FULLHAVN.DB", "FULLHAVN.IDX"})
            std::remove(f);
        open_tables();
        fill_harbours(c.records);
        options.zoom_count = c.zoom_count;
        EXPECT_EQ(op(op_show_from_start),
                  c.records > 13 ? store_outcome::done : store_outcome::after_last);
        EXPECT_EQ(shown(), expected(1, std::min(c.records, 13)));
        store_status result;
        for (int key : c.keys)
            result = op(key);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(shown(), expected(c.first_shown, c.last_shown));
        EXPECT_EQ(current_name(), harbour_name(c.cursor));
    }
}

TEST_F(navigation_test, scrolling_one_line_rotates_the_lines) {
    fill_harbours(20);
    op(op_show_from_start);
    // The browser's Down past the bottom line: a plain Down to record 14,
    // then the scroll.
    table_op(op_first, 0, code_harbour, nullptr, options);
    // Thirteen steps from record 1 reach record 14, one below the bottom line, while the lines
    // stay at 1 to 13.
    for (int i = 0; i < 13; ++i)
        table_op(key_down, 0, code_harbour, nullptr, options);
    EXPECT_EQ(op(key_down), store_outcome::done);
    EXPECT_EQ(shown(), expected(2, 14));
    EXPECT_EQ(current_name(), harbour_name(14));
    // Up above the top line: a plain Up finds record 1, then the scroll.
    table_op(op_first, 0, code_harbour, nullptr, options);
    table_op(op_next, 0, code_harbour, nullptr, options);
    EXPECT_EQ(op(key_up), store_outcome::done);
    EXPECT_EQ(shown(), expected(1, 13));
    EXPECT_EQ(back_to_top(code_harbour, options.order_by_name), store_outcome::done);
    EXPECT_EQ(current_name(), harbour_name(1));
}

struct find_case {
    const char* what;
    int records;
    const char* text;  // null: from the first record
    int line;
    int first_shown, last_shown;
    int cursor;
};

TEST_F(navigation_test, find_places_the_record_in_the_list) {
    // The record found goes on the top line when a full page can start there: Havn 03 gives 3 to
    // 15. Havn 25 would need 25 to 37, so the last page, 18 to 30, is shown. The search ignores
    // case and takes a prefix, so "havn 1" finds Havn 10, and a text beyond every name ends on the
    // last record.
    const std::vector<find_case> cases = {
        {"second of five", 5, "Havn 02", 1, 1, 5, 2},
        {"after every name, five records", 5, "Zzz", 4, 1, 5, 5},
        {"after every name, thirty records", 30, "Zzz", 12, 18, 30, 30},
        {"near the end of thirty", 30, "Havn 25", 7, 18, 30, 25},
        {"early in thirty", 30, "Havn 03", 0, 3, 15, 3},
        {"prefix of a name", 30, "havn 1", 0, 10, 22, 10},
        {"empty text", 30, "", 0, 1, 13, 1},
        {"no text", 30, nullptr, 0, 1, 13, 1},
    };
    for (const find_case& c : cases) {
        SCOPED_TRACE(c.what);
        close_tables();
        for (const char* f : {"FULLHAVN.DB", "FULLHAVN.IDX"})
            std::remove(f);
        open_tables();
        fill_harbours(c.records);
        const char* values[] = {c.text, nullptr};
        // No case expects -1, so a find that leaves the line unset fails the test.
        int line = -1;
        EXPECT_EQ(table_op(op_find, 1, code_harbour, values, options, &line), store_outcome::done);
        EXPECT_EQ(line, c.line);
        EXPECT_EQ(shown(), expected(c.first_shown, c.last_shown));
        EXPECT_EQ(current_name(), harbour_name(c.cursor));
    }
}

// On an empty table even PgUp reports after_last, not before_first, and a find still sets the
// line, to 0.
TEST_F(navigation_test, empty_table_redraws_blank) {
    EXPECT_EQ(op(op_show_from_start), store_outcome::after_last);
    EXPECT_EQ(shown(), expected(1, 0));
    EXPECT_EQ(op(key_end), store_outcome::after_last);
    EXPECT_EQ(op(key_page_down), store_outcome::after_last);
    EXPECT_EQ(op(key_page_up), store_outcome::after_last);
    const char* values[] = {"A", nullptr};
    int line = -1;
    table_op(op_find, 1, code_harbour, values, options, &line);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(shown(), expected(1, 0));
}

TEST_F(navigation_test, deleting_the_only_and_the_top_record) {
    fill_harbours(1);
    op(op_show_from_start);
    table_op(op_first, 0, code_harbour, nullptr, options);
    EXPECT_EQ(delete_harbour(), store_outcome::after_last);  // no record is left
    EXPECT_EQ(op(op_redraw), store_outcome::after_last);
    EXPECT_EQ(shown(), expected(1, 0));

    fill_harbours(20);
    const char* values[] = {"Havn 05", nullptr};
    table_op(op_find, 1, code_harbour, values, options);  // Havn 05 on the top line
    table_op(op_read_current, 0, code_harbour, nullptr, options);
    EXPECT_EQ(delete_harbour(), store_outcome::done);
    op(op_redraw);
    // The find showed 5 to 17. Once Havn 05 is gone, Havn 04 comes in above to keep the screen
    // full: 4 to 17 are 14 names, less the deleted one 13.
    std::vector<std::string> names = expected(4, 17);
    names.erase(names.begin() + 1);  // Havn 05 is gone
    EXPECT_EQ(shown(), names);
}

// A small number as the operation is a count of steps, negative for backwards. From record 3, 9
// steps stop at record 5 with after_last; from 4, -9 stops at record 1 with before_first; 0 gives
// done.
TEST_F(navigation_test, forward_and_backward_steps) {
    fill_harbours(5);
    table_op(op_first, 0, code_harbour, nullptr, options);
    EXPECT_EQ(table_op(2, 0, code_harbour, nullptr, options), store_outcome::done);
    EXPECT_EQ(current_name(), harbour_name(3));
    EXPECT_EQ(table_op(9, 0, code_harbour, nullptr, options), store_outcome::after_last);
    EXPECT_EQ(current_name(), harbour_name(5));
    EXPECT_EQ(table_op(-1, 0, code_harbour, nullptr, options), store_outcome::done);
    EXPECT_EQ(current_name(), harbour_name(4));
    EXPECT_EQ(table_op(-9, 0, code_harbour, nullptr, options), store_outcome::before_first);
    EXPECT_EQ(current_name(), harbour_name(1));
    EXPECT_EQ(table_op(0, 0, code_harbour, nullptr, options), store_outcome::done);
}

TEST_F(navigation_test, site_lines_by_name_and_by_position) {
    std::string long_name(28, 'N');
    add_site(long_name.c_str(), 8730.5, 735);
    add_site("Syd", 8700, 21540);
    options.order_by_name = true;
    table_op(op_show_from_start, 1, code_site, nullptr, options);
    std::vector<std::string> lines = list_lines(code_site);
    // Positions are stored in minutes, latitude from the south pole: 8730.5 is 145 degrees 30.5
    // minutes, less 90 gives 55:30,50N. Longitude runs eastwards round the globe, so 21540 is 359
    // degrees and shows as 1:00,00W.
    EXPECT_EQ(lines[0], std::string(16, 'N') + " " + " 55:30,50N" + " " + " 12:15,00E");
    EXPECT_EQ(lines[1], std::string("Syd             ") + " " + " 55:00,00N" + " " + "  1:00,00W");

    options.order_by_name = false;
    table_op(op_show_from_start, 1, code_site, nullptr, options);
    lines = list_lines(code_site);
    EXPECT_EQ(lines[0], " 55:00,00N   1:00,00W, Syd");
    EXPECT_EQ(lines[1], " 55:30,50N  12:15,00E, " + std::string(15, 'N'));
    // The widest line is 10 + 1 + 10 + 2 + 15 = 38 characters: two positions with a space between,
    // a comma and space, and the cut name.
    for (const std::string& line : lines)
        EXPECT_LE(line.size(), 38u);
}

// A name of the length that sorts as the i-th: i's letter, then 'n' to the length.
std::string long_name(size_t i, size_t length) {
    std::string name(length, 'n');
    name[0] = static_cast<char>('A' + i);
    return name;
}

// Records written by other means with names longer than the name field: each list line shows
// the name cut to its width and the record's own address or position beside it.
TEST_F(navigation_test, over_long_stored_names_leave_the_next_field_in_place) {
    const size_t lengths[] = {28, 29, 30, 31, 35, 47, 63, 64, 65, 300};
    store_handle* sites = table_layer().base[code_site].store;
    store_handle* harbours = table_layer().base[code_harbour].store;
    for (size_t i = 0; i < std::size(lengths); ++i) {
        std::string name = long_name(i, lengths[i]);
        const char* site_row[] = {name.c_str(), "08730.00", "00735.00", "", "", "",
                                  "",           "",         "d1",       "", "", nullptr};
        ASSERT_EQ(rec_add(sites, nullptr, site_row), store_outcome::done);
        const char* harbour_row[] = {name.c_str(), "Havnevej 1", "", "", "08700.00",
                                     "00720.00",   "h1",         "", "", nullptr};
        ASSERT_EQ(rec_add(harbours, nullptr, harbour_row), store_outcome::done);
    }
    options.order_by_name = true;
    table_op(op_show_from_start, 1, code_site, nullptr, options);
    std::vector<std::string> by_name = list_lines(code_site);
    // All the sites share one latitude, and all the harbours another, so by position the lines
    // come in the order the records were added; line i is again record i.
    options.order_by_name = false;
    table_op(op_show_from_start, 1, code_site, nullptr, options);
    std::vector<std::string> by_position = list_lines(code_site);
    table_op(op_show_from_start, 1, code_harbour, nullptr, options);
    std::vector<std::string> harbour_lines = list_lines(code_harbour);
    for (size_t i = 0; i < std::size(lengths); ++i) {
        SCOPED_TRACE(testing::Message() << "name of " << lengths[i] << " characters");
        std::string name = long_name(i, lengths[i]);
        EXPECT_EQ(by_name[i], name.substr(0, 16) + "  55:30,00N  12:15,00E");
        EXPECT_EQ(by_position[i], std::string(" 55:30,00N  12:15,00E, ").append(name, 0, 15));
        EXPECT_EQ(harbour_lines[i], name.substr(0, 17) + " Havnevej 1");
    }
}

}  // namespace

}  // namespace marlune
