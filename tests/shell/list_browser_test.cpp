#include "ui/views/list_browser.h"

#include <gtest/gtest.h>

#include "screen/keys.h"
#include "tables/type_codes.h"
#include "tests/ui_support/program_fixture.h"
#include "tests/ui_support/screen_fixture.h"

namespace marlune {

// A member of program_test has to be defined outside the unnamed namespace, and exactly once in
// the linked test program.
const char* program_test::all_codes_of_kind(int kind) {
    return all_codes_of(kind);
}

namespace {

// The two-digit padding keeps the order by name equal to the order by number, and makes names 1 to
// 99 exactly seven characters, which is why the tests compare substr(0, 7).
std::string harbour_name(int n) {
    char name[16];
    std::snprintf(name, sizeof name, "Havn %02d", n);
    return name;
}

std::vector<harbour_row> harbours(int count) {
    std::vector<harbour_row> rows;
    for (int n = 1; n <= count; ++n)
        rows.push_back(harbour(harbour_name(n)));
    return rows;
}

class ListBrowser : public program_test {};

TEST_F(ListBrowser, StartShowsTheFirstPageHighlighted) {
    make_tables(harbours(20), {});
    headless_backend b;
    start_script(b);
    const virtual_screen& s = run(b);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(pane_line(s, k_harbour_col, 0).substr(0, 7), "Havn 01") << screen_dump(s);
    EXPECT_EQ(line_in_attr(s, k_harbour_col, 0x30), 0);
}

struct browse_case {
    const char* name;
    int records;
    std::vector<uint16_t> keys;
    int click_line;  // a click on this line of the harbour list after the keys, or -1
    int line;        // the highlighted line afterwards
    std::string highlighted;
    std::string top;
    const char* message;  // shown by the last key, or null
};

std::vector<uint16_t> times(int n, uint16_t k) {
    return std::vector<uint16_t>(n, k);
}
std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(ListBrowser, KeysAndClicks) {
    using namespace key;
    // The pane has 13 lines, 0 to 12. Thirteen downs from record 1 reach record 14, one more than
    // fits, so the top becomes record 2. Page down moves 12 records, so the old bottom line
    // becomes the top: from 1 to 13. With 20 records a top of 13 would leave lines empty, so the
    // list stops at its last page, 8 to 20, with the highlight on the last record.
    const browse_case cases[] = {
        {"up on the first record", 20, {up}, -1, 0, "Havn 01", "Havn 01", "Første record??"},
        {"up on a lower line", 20, {down, down, up}, -1, 1, "Havn 02", "Havn 01", nullptr},
        {"down on line 12 scrolls", 20, times(13, down), -1, 12, "Havn 14", "Havn 02", nullptr},
        {"down on the last record", 5, times(5, down), -1, 4, "Havn 05", "Havn 01",
         "Sidste record??"},
        {"home to the top line", 20, times(15, down) + std::vector<uint16_t>{home}, -1, 0,
         "Havn 04", "Havn 04", nullptr},
        {"home twice to the first record", 20, times(15, down) + times(2, home), -1, 0, "Havn 01",
         "Havn 01", nullptr},
        {"end to the bottom line", 20, {end}, -1, 12, "Havn 13", "Havn 01", nullptr},
        {"end twice to the last page", 20, {end, end}, -1, 12, "Havn 20", "Havn 08", nullptr},
        {"end on a short table stops on the last record",
         5,
         {end},
         -1,
         4,
         "Havn 05",
         "Havn 01",
         nullptr},
        {"page down a whole page", 30, {pgdn}, -1, 0, "Havn 13", "Havn 13", nullptr},
        {"page down into the end", 20, {pgdn}, -1, 12, "Havn 20", "Havn 08", nullptr},
        {"page down on a short table", 10, {pgdn}, -1, 9, "Havn 10", "Havn 01", nullptr},
        {"page down on the last record",
         20,
         {pgdn, pgdn},
         -1,
         12,
         "Havn 20",
         "Havn 08",
         "Sidste record??"},
        {"page up on the first page", 20, times(5, down) + std::vector<uint16_t>{pgup}, -1, 0,
         "Havn 01", "Havn 01", nullptr},
        {"page up on the first record", 20, {pgup}, -1, 0, "Havn 01", "Havn 01", "Første record??"},
        {"page up a page back", 30, {pgdn, down, pgup}, -1, 1, "Havn 02", "Havn 01", nullptr},
        {"click on a line", 20, {}, 6, 6, "Havn 07", "Havn 01", nullptr},
        {"click on an empty line", 5, {}, 10, 4, "Havn 05", "Havn 01", nullptr},
        {"click after scrolling", 20, times(13, down), 0, 0, "Havn 02", "Havn 02", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one test body, so the fixture is taken down and set up again by hand;
        // otherwise a case would start from the state the previous one left.
        TearDown();
        SetUp();
        make_tables(harbours(c.records), {});
        headless_backend b;
        start_script(b);
        b.keys(c.keys);
        if (c.click_line >= 0) b.click(k_list_top + c.click_line, 5);
        // Ins does nothing in the list: it only leaves a message that the last key may have
        // brought.
        b.capture();
        b.keys({key::ins});
        b.capture();
        b.keys({enter});
        const virtual_screen& opened = run(b);
        // Stops the test here if a capture is missing, since the lines below index both.
        ASSERT_EQ(b.captures().size(), 2u);
        const virtual_screen& s = b.captures()[1];
        EXPECT_EQ(screen_contains(b.captures()[0], c.message ? c.message : "record??"),
                  c.message != nullptr)
            << screen_dump(b.captures()[0]);
        EXPECT_EQ(line_in_attr(s, k_harbour_col, 0x30), c.line) << screen_dump(s);
        EXPECT_EQ(pane_line(s, k_harbour_col, c.line).substr(0, 7), c.highlighted);
        EXPECT_EQ(pane_line(s, k_harbour_col, 0).substr(0, 7), c.top);
        // The table layer's cursor follows the highlight: Enter opens that record.
        EXPECT_EQ(opened.utf8(5, 2, 15), "Navn..: " + c.highlighted) << screen_dump(opened);
    }
}

// After a deletion from a list scrolled off its first record the list is
// redrawn from one record further up, and the highlight goes to the record
// that followed the deleted one, on whichever line that now is; from the
// bottom line the highlight cannot follow it below the list and stays on the
// record before, and when the last record went it goes to the new last. The
// record the pane shows after the deletion, the highlighted one and the one
// Enter opens are the same.
TEST_F(ListBrowser, AfterADeletionInAScrolledListTheFollowingRecordIsHighlighted) {
    using namespace key;
    struct case_t {
        const char* name;
        std::vector<uint16_t> keys;  // to the record to delete
        std::string deleted, highlighted;
    };
    const case_t cases[] = {
        {"a middle line", times(13, down) + times(7, up), "Havn 07", "Havn 08"},
        {"the top line", times(13, down) + times(12, up), "Havn 02", "Havn 03"},
        {"the bottom line", times(13, down), "Havn 14", "Havn 13"},
        {"the last record", {end, end}, "Havn 20", "Havn 19"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        make_tables(harbours(20), {site("Vrag")});
        headless_backend b;
        start_script(b).keys(c.keys).capture();
        b.keys({enter, f5, f3}).type("j").key(f10).capture().key(f2).capture().key(enter).capture();
        run(b);
        ASSERT_EQ(b.captures().size(), 4u);
        const virtual_screen& before = b.captures()[0];
        ASSERT_EQ(pane_line(before, k_harbour_col,
                            line_in_attr(before, k_harbour_col, program().attr_bar))
                      .substr(0, 7),
                  c.deleted)
            << screen_dump(before);
        const virtual_screen& after = b.captures()[2];
        const int line = line_in_attr(after, k_harbour_col, program().attr_bar);
        ASSERT_GE(line, 0) << screen_dump(after);
        EXPECT_EQ(pane_line(after, k_harbour_col, line).substr(0, 7), c.highlighted)
            << screen_dump(after);
        EXPECT_FALSE(screen_contains(after, c.deleted)) << screen_dump(after);
        for (const virtual_screen* record : {&b.captures()[1], &b.captures()[3]})
            EXPECT_EQ(record->utf8(k_list_top + 1, k_harbour_col + 1, 15),
                      "Navn..: " + c.highlighted)
                << screen_dump(*record);
    }
}

}  // namespace

}  // namespace marlune
