/*
 * Runs the print menu, the list, record and search printouts and the editor's printout with
 * scripted keys, and compares what reaches the LPT1 target with expected bytes. A test first puts
 * records, settings and a print_situation in place and queues its keys on screen.backend, because
 * print_report takes them from there while it runs. printed() then reads the target back, and
 * pages() and count_of() turn it into counts of lines and records. The expected counts rest on one
 * page sum: header or record lines, text and blanks up to a limit that follows page_body(), and
 * the line feed that starts the footer. after_list shows whether the list on the screen was put
 * right afterwards.
 */
#include "print/reports.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "screen/keys.h"
#include "tables/type_codes.h"
#include "tables/zoom.h"
#include "tests/print/report_fixture.h"

namespace marlune {

namespace {

using namespace key;

// The header starts with a line feed of its own, so the two header strings together count as 3
// lines in the page sums. \x91 is æ in code page 865; the escape ends at n, which is no hex digit.
const std::string k_harbour_header1 =
    "\r\nNavn                         Bredde     L\x91ngde      Hvor                        By"
    "                         Telefon nr.\r\n";
// The runs of dashes give the column widths 27, 9, 10, 27, 26 and 24, which harbour_line pads to.
const std::string k_harbour_header2 =
    "---------------------------  ---------  ----------  --------------------------- "
    "-------------------------- ------------------------\r\n";

// The list line of a harbour added by add_harbours (no town or telephone).
std::string harbour_line(const std::string& name, const std::string& latitude) {
    // Positions are stored in minutes, latitude counted from the south pole: 8731 - 5400 = 3331 =
    // 55 * 60 + 31, printed as 55:31,00N. The longitude 735 = 12 * 60 + 15 has no such offset.
    return padded(name, 27) + "  " + aligned_right(latitude, 9) + "  " +
           aligned_right("12:15,00E", 10) + "  " + padded("Havnevej 1", 27) + " " +
           std::string(26, ' ') + " " + std::string(24, ' ') + "\r\n";
}

// The cases put the limits at 54 and 1000: between them the body is the setting minus 6, as 60
// gives 54. An empty, non-numeric or out-of-range setting gives 66, the same as 72. The 20-digit
// case does not fit in 64 bits and must fall back too, not wrap to some number in range.
TEST(PageBody, TheSettingGivesTheBody) {
    screen_session screen;
    const std::pair<const char*, int> cases[] = {
        {"", 66},    {"53", 66},  {"54", 48},    {"60", 54},   {"72", 66},
        {"100", 94}, {"abc", 66}, {"1000", 994}, {"1001", 66}, {"99999999999999999999", 66},
    };
    for (auto [setting, body] : cases) {
        settings().lines_per_page.set(setting);
        EXPECT_EQ(page_body(), body) << '"' << setting << '"';
    }
}

// A page before the last takes body + 1 records: with "60" the body is 54, so 70 harbours split
// into 55 and 15. The last page gets blank lines down to its footer.
TEST_F(report_test, AListPageHoldsBodyPlusOneRecordsAndTheLastIsFilled) {
    struct list_case {
        const char* lines_per_page;
        int harbours;
        std::vector<int> records_per_page;
        int body;
    };
    // The order matters: the first case adds the 70 harbours, the next two print the same ones,
    // and the empty case comes last because it deletes the tables.
    const list_case cases[] = {
        {"72", 70, {67, 3}, 66},
        {"", 70, {67, 3}, 66},
        {"60", 70, {55, 15}, 54},
        {"72", 0, {0}, 66},
    };
    int added = 0;
    for (const list_case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.lines_per_page << "\" " << c.harbours);
        // Leaves printed() with the bytes of this case alone.
        std::remove(out_path.c_str());
        if (c.harbours == 0) {
            // The tables are closed before their files are deleted. The directory must exist again
            // before open_tables, and the printout is written there as well.
            close_tables();
            std::filesystem::remove_all(dir);
            std::filesystem::create_directories(dir);
            open_tables();
        } else if (added == 0) {
            add_harbours(c.harbours);
            added = c.harbours;
        }
        settings().lines_per_page.set(c.lines_per_page);
        // Enter takes the highlighted item, which prints the whole list. J answers the question
        // that follows with name order, where N would give position order.
        screen.backend.key(enter).type("J");
        print_report(print_harbours, {});
        const std::vector<std::string> got = pages(printed());
        // An ASSERT, since the loop below indexes records_per_page by the pages it got.
        ASSERT_EQ(got.size(), c.records_per_page.size());
        int record = 1;
        for (size_t p = 0; p < got.size(); ++p) {
            const std::string& page = got[p];
            // The space in "Havn " keeps the address Havnevej out of the count.
            const int records = count_of(page, "Havn ");
            EXPECT_EQ(records, c.records_per_page[p]) << "page " << p + 1;
            const bool last = p + 1 == got.size();
            // Headers 3 lines (none on an empty table's page), records and blanks, footer.
            const int expected_lf = c.harbours == 0 ? c.body + 2 + 1
                                    : last          ? 3 + c.body + 1
                                                    : 3 + c.body + 1 + 1;
            // With body 66 the full page has 3 + 67 + 1 = 71 line feeds. The last one has 70, with
            // 3 records and 63 blanks, and the page of an empty table 69.
            EXPECT_EQ(count_of(page, "\n"), expected_lf) << "page " << p + 1;
            // The unsigned subtraction needs a page at least as long as the footer. On a shorter
            // one it wraps and substr throws std::out_of_range, which fails the test as well.
            EXPECT_EQ(page.substr(page.size() - footer(int(p) + 1).size()), footer(int(p) + 1));
            // The records in name order, each on its own line.
            for (int k = 0; k < records; ++k, ++record) {
                char name[16];
                std::snprintf(name, sizeof name, "Havn %02d", record);
                // record is not reset between pages, so with body 66 the second page is searched
                // from Havn 68 on. The line break before the name and the padding after it show
                // that the name fills the first column.
                EXPECT_NE(page.find("\r\n" + padded(name, 27) + "  "), std::string::npos) << name;
            }
        }
        // Windows opened by print_report must be closed when it returns, or they would pile up
        // over the cases.
        EXPECT_EQ(wn_open_count(), 0);
    }
}

// The order of the codes is the point here: before, reset and condensed on precede the first
// header; condensed off comes ahead of the footer, and reset and after follow its form feed. A
// code is a list of decimal byte values, parted by a space or a comma: "27 64" is sent as ESC @.
TEST_F(report_test, TheFirstAndLastBytesWithTheControlCodes) {
    add_harbours(3);
    settings().code_before.set("1");
    settings().code_reset.set("27 64");
    settings().code_condensed_on.set("15");
    settings().code_condensed_off.set("18");
    settings().code_after.set("27,69");
    settings().code_double_on.set("27 87 49");
    // Latitude grows with the number in the name, so position order also puts Havn 01 first.
    screen.backend.key(enter).type("N");  // position order
    print_report(print_harbours, {});
    const std::string bytes = printed();
    const std::string head = "\x01\x1b@\x0f" + k_harbour_header1 + k_harbour_header2 +
                             harbour_line("Havn 01", "55:31,00N") +
                             harbour_line("Havn 02", "55:32,00N");
    EXPECT_EQ(bytes.substr(0, head.size()), head);
    // The literal is split before E, because E is a hex digit and would otherwise be read as part
    // of the \x1b escape.
    const std::string tail = "\r\n\x12" + footer(1) +
                             "\x1b@\x1b"
                             "E";
    EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
    // Double width is for record headings only.
    EXPECT_EQ(bytes.find("\x1bW"), std::string::npos);
}

// Info records use the harbour buffer and the harbour list's columns. The record is built by hand
// to fill town and telephone, which the harbours of add_harbours leave empty.
TEST_F(report_test, AnInformationListHasTheNameInItsFirstColumn) {
    harbour_buffer& r = harbour_record();
    // Zeroing makes the text fields not set below empty strings, so the place column must print as
    // 27 blanks.
    std::memset(&r, 0, sizeof r);
    // The name is stored in code page 865, where Ø is one byte. In UTF-8 it would be two, and
    // padding by bytes would come out a column short.
    std::snprintf(r.name, sizeof r.name, "%s", utf8_to_cp865("Dykkerklubben Ø").c_str());
    std::snprintf(r.town, sizeof r.town, "Grenaa");
    std::snprintf(r.telephone, sizeof r.telephone, "86 32 00 00");
    r.latitude = 8730;
    r.longitude = 735;
    insert_info(r);
    screen.backend.key(enter).type("J");
    print_report(print_infos, {});
    const std::string line = padded(utf8_to_cp865("Dykkerklubben Ø"), 27) + "  " +
                             aligned_right("55:30,00N", 9) + "  " + aligned_right("12:15,00E", 10) +
                             "  " + std::string(27, ' ') + " " + padded("Grenaa", 26) + " " +
                             padded("86 32 00 00", 24) + "\r\n";
    // Joining header and line in one search makes the record the first thing after the headers.
    EXPECT_NE(printed().find(k_harbour_header2 + line), std::string::npos);
}

// The search printout of sites found around the settings' site centre.
struct search_fixture : report_test {
    // Number of sites found by search_sites, kept so that a test can check the search before it
    // looks at the printout.
    int zoom_count = 0;
    // Adds two sites due north of the centre and searches around it, with the same centre in the
    // settings and in the search. The unit is read from distance_in_metres during the call, so
    // that setting must be right beforehand.
    void search_sites(int32_t radius) {
        add_site("Nord", 8731, 735);       // one minute north: about 1855 m
        add_site("Langt ude", 8733, 735);  // about 5565 m
        settings().site_lat = 8730;
        settings().site_lon = 735;
        zoom_count = zoom_search(8730, 735, radius, all_site_codes, "", code_site,
                                 settings().distance_in_metres != 0);
    }
    // The unit takes two characters in both forms, "m." and "nm", so the columns after it do not
    // move. Empty texts still take their full width.
    std::string site_zoom_line(const std::string& name, const std::string& latitude,
                               const std::string& distance, const std::string& unit) {
        return padded(name, 27) + "  " + aligned_right(latitude, 9) + "  " +
               aligned_right("12:15,00E", 10) + "  " + aligned_right(distance, 6) + " " + unit +
               " " + aligned_right("0", 4) + "\xf8 " + aligned_right("", 4) + " m. " +
               aligned_right("", 4) + " m.  " + std::string(24, ' ') + " " + aligned_right("", 4) +
               "\xf8 " + padded("Naturdyk", 14) + "\r\n";
    }
};

// Within 3000 m lies Nord at about 1855 m but not Langt ude at about 5565 m, so one site is found.
TEST_F(search_fixture, ASearchPrintoutInMetres) {
    search_sites(3000);
    ASSERT_EQ(zoom_count, 1);
    print_situation s;
    s.master_list = master_list_kind::harbours;
    s.harbour_zoom = true;
    s.search_mode = search_mode_kind::from_harbour_pane;
    // The radius goes in as text for the found-within line. The search has already run with its
    // own number, so the two must agree.
    s.zoom_radius = "3000";
    bool listed = false;
    // The search found sites, so the callback must name the site side although the situation's
    // master list is harbours.
    s.after_list = [&](side_id side, bool redraw) {
        EXPECT_EQ(side, side_id::site);
        EXPECT_TRUE(redraw);
        listed = true;
    };
    // Enter in the menu is the one key queued, as this printout asks for no order.
    screen.backend.key(enter);
    print_report(print_search, s);
    const std::string bytes = printed();
    const std::string heading =
        "\r\n\nData S\x9bgt ud fra\r\n\nBredde.: 55:30,00N  L\x91ngde.:  12:15,00E\r\n\n"
        "\r\n\nFundene ting og sager inden for 3000 meter\r\n";
    EXPECT_EQ(bytes.substr(0, heading.size()), heading);
    EXPECT_NE(bytes.find(site_zoom_line("Nord", "55:31,00N", "1855", "m.")), std::string::npos)
        << bytes.substr(0, 600);
    EXPECT_TRUE(listed);
    // The heading and centre, the found-within line, the headers, the record, the blanks up to
    // the line counter's body + 1 (it starts at 11 and counts the record), the footer.
    ASSERT_EQ(pages(bytes).size(), 1u);
    // 6 + 3 + 3 + 1 + 55 + 1 = 69 line feeds; the 55 blanks take the line counter from 12 to 67.
    EXPECT_EQ(count_of(bytes, "\n"), 6 + 3 + 3 + 1 + (66 + 1 - 12) + 1);
}

TEST_F(search_fixture, ASearchPrintoutInNauticalMilesHasDecimalCommas) {
    // Must come before search_sites, which hands the unit on to zoom_search.
    settings().distance_in_metres = 0;
    search_sites(6000);
    ASSERT_EQ(zoom_count, 2);
    print_situation s;
    s.harbour_zoom = true;
    s.search_mode = search_mode_kind::from_harbour_pane;
    s.zoom_radius = "6000";
    screen.backend.key(enter);
    print_report(print_search, s);
    const std::string bytes = printed();
    // 6000 m / 1852 = 3.24 nautical miles. \x9b is ø in code page 865.
    EXPECT_NE(bytes.find("inden for 3,24 s\x9bmil\r\n"), std::string::npos);
    EXPECT_NE(bytes.find(site_zoom_line("Nord", "55:31,00N", "1,00", "nm")), std::string::npos)
        << bytes.substr(0, 800);
    EXPECT_NE(bytes.find(site_zoom_line("Langt ude", "55:33,00N", "3,01", "nm")), std::string::npos)
        << bytes.substr(0, 1200);
}

// Checks the layout of a record, where a carriage return with two line feeds leaves a blank line
// between fields. The situation passes the description alone; the fields come from the current
// harbour record.
TEST_F(report_test, AHarbourRecordWithItsDescription) {
    add_harbour("Ebeltoft", 8730, 735, "Havn/Alm.", "Havnevej 1");
    // Goes to the first harbour and reads it, so that Ebeltoft is the current record when the
    // printout starts.
    table_op(op_first, 3, code_harbour, nullptr, table_options{});
    table_op(op_read_current, 3, code_harbour, nullptr, table_options{});
    auto text = text_to_lines("Fin havn\r\nGod plads\r\n");
    print_situation s;
    s.harbour_zoom = true;  // a harbour open in the harbour pane, the sites around it listed
    // A borrowed pointer: text keeps the ownership and has to live until print_report returns.
    s.harbour_text = text.get();
    screen.backend.key(enter);  // "Kun zoomed" is highlighted first
    print_report(print_harbours, s);
    const std::string bytes = printed();
    const std::string record =
        "\r\n\nNavn...: " + padded("Ebeltoft", 28) + "\r\n\nHvor...: " + padded("Havnevej 1", 28) +
        "\r\n\nBy.....: " + padded("", 28) + "\r\n\nTLF....: " + padded("", 28) +
        "\r\n\nBredde.: 55:30,00N  L\x91ngde.:  12:15,00E\r\n\n"
        "Type...: " +
        padded("Havn/Alm.", 27) + "\r\n\n\r\n\nBeskrivelse:\r\n\n" + padded("Fin havn", 78) +
        "\r\n" + padded("God plads", 78) + "\r\n";
    EXPECT_EQ(bytes.substr(0, record.size()), record);
    // 18 lines of record, the text and the blanks: body + 3 lines, then the footer.
    ASSERT_EQ(pages(bytes).size(), 1u);
    // 18 record lines, 2 text lines and 49 blanks make 69, and the footer's line feed 70.
    EXPECT_EQ(count_of(bytes, "\n"), 66 + 3 + 1);
    EXPECT_EQ(bytes.substr(bytes.size() - footer(1).size()), footer(1));
}

TEST_F(report_test, ASiteRecordAndALongDescriptionOverPages) {
    std::string description;
    for (int i = 1; i <= 100; ++i)
        description += "Linje " + std::to_string(i) + "\r\n";
    // The record is filled in the buffer and not inserted in a table: the "Kun zoomed" printout
    // takes its fields from the buffer.
    site_buffer& r = site_record();
    std::memset(&r, 0, sizeof r);
    std::snprintf(r.name, sizeof r.name, "Vraget");
    std::snprintf(r.type, sizeof r.type, "Vrag");
    std::snprintf(r.gps, sizeof r.gps, "56 10.000N 10 40.000E");
    std::snprintf(r.bow, sizeof r.bow, "270");
    std::snprintf(r.bottom, sizeof r.bottom, "24");
    std::snprintf(r.top, sizeof r.top, "12");
    // 8770 - 5400 = 3370 minutes = 56:10, and 640 = 10:40. The GPS text is a separate field,
    // printed as it is stored.
    r.latitude = 8770;
    r.longitude = 640;
    auto text = text_to_lines(description.c_str());
    print_situation s;
    s.master_list = master_list_kind::sites;
    s.site_zoom = true;
    s.site_text = text.get();
    screen.backend.key(down).key(enter);  // the second item: "Kun zoomed"
    print_report(print_sites, s);
    const std::string bytes = printed();
    // Ends with the first line of the description, so the text must follow its heading directly.
    // The three numbers are right-aligned in 4 columns.
    const std::string record = "\r\n\nNavn...: " + padded("Vraget", 28) +
                               "\r\n\nType...: " + padded("Vrag", 27) +
                               "\r\n\nBredde.: 56:10,00N  L\x91ngde.:  10:40,00E\r\n\n"
                               "GPS Pos: " +
                               padded("56 10.000N 10 40.000E", 28) +
                               "\r\n\nSt\x91vn..:  270\xf8  Bund.:   24 M.  Top..:   12 M.\r\n\n"
                               "\r\n\nBeskrivelse:\r\n\n" +
                               padded("Linje 1", 78) + "\r\n";
    EXPECT_EQ(bytes.substr(0, record.size()), record);
    const std::vector<std::string> got = pages(bytes);
    ASSERT_EQ(got.size(), 2u);
    // Page 1: 16 record lines and 53 text lines; page 2 the other 47 and blanks.
    EXPECT_EQ(count_of(got[0], "Linje "), 66 + 3 - 16);
    // Page 2 repeats no record lines: 47 text lines, 22 blanks and the footer's line feed make 70
    // again.
    EXPECT_EQ(count_of(got[1], "Linje "), 100 - (66 + 3 - 16));
    for (size_t p = 0; p < got.size(); ++p) {
        EXPECT_EQ(count_of(got[p], "\n"), 66 + 3 + 1) << p;
        EXPECT_EQ(got[p].substr(got[p].size() - footer(int(p) + 1).size()), footer(int(p) + 1));
    }
}

// Prints the harbour, the start of its description and the sites around it on one page. The found
// sites are not handed over in the situation; the printout uses what zoom_search left behind, so
// the search has to run first.
TEST_F(report_test, AHarbourWithTheSitesFoundAroundIt) {
    add_harbour("Ebeltoft", 8730, 735, "Havn/Alm.", "Havnevej 1");
    add_site("Nord", 8731, 735);
    table_op(op_first, 3, code_harbour, nullptr, table_options{});
    table_op(op_read_current, 3, code_harbour, nullptr, table_options{});
    // Text for the found-within line, kept equal to the radius searched below.
    settings().harbour_radius.set("2000");
    int zoom_count = zoom_search(8730, 735, 2000, all_site_codes, "", code_site,
                                 settings().distance_in_metres != 0);
    ASSERT_GT(zoom_count, 0);
    std::string description;
    for (int i = 1; i <= 30; ++i)
        description += "Linje " + std::to_string(i) + "\r\n";
    auto text = text_to_lines(description.c_str());
    print_situation s;
    s.harbour_zoom = true;
    s.harbour_text = text.get();
    // Optional, so that a callback that was not called differs from any real side.
    std::optional<side_id> listed_side;
    s.after_list = [&](side_id side, bool redraw) {
        listed_side = side;
        EXPECT_TRUE(redraw);
    };
    screen.backend.key(down).key(enter);  // from "Kun zoomed" to "Zoomed og fundet"
    print_report(print_harbours, s);
    const std::string bytes = printed();
    EXPECT_EQ(count_of(bytes, "Linje "), 25);
    EXPECT_NE(bytes.find(padded("Linje 25", 78) +
                         "\r\n\r\n\nFundene ting og sager inden for 2000 meter\r\n"
                         "\r\nNavn                         Bredde     L\x91ngde      Afstand"),
              std::string::npos);
    EXPECT_NE(bytes.find("\r\n" + padded("Nord", 27)), std::string::npos);
    EXPECT_EQ(listed_side, side_id::site);
    ASSERT_EQ(pages(bytes).size(), 1u);
    // 18 record lines, 25 of text, 3 for the found-within line, 3 of headers and 1 site make 50;
    // 19 blanks and the footer bring it to 70.
    EXPECT_EQ(count_of(bytes, "\n"), 66 + 4);
}

// For the harbour menu, "Zoomed og fundet" is offered with master list 0 and a zoomed harbour, but
// not with master list 1, even when both sides are zoomed. The third case is the one where the
// highlight starts on the second item, which decides what a bare Enter prints.
TEST_F(report_test, TheMenuOffersWhatTheSituationAllows) {
    struct menu_case {
        int kind;
        print_situation s;
        std::vector<std::string> items;
        int highlighted;  // 0-based
        std::string title;
    };
    auto situation = [](int master, bool hz, bool sz) {
        print_situation s;
        s.master_list = static_cast<master_list_kind>(master);
        s.harbour_zoom = hz;
        s.site_zoom = sz;
        return s;
    };
    // Padded to 18 characters, the width read from a menu row, so the whole row must match.
    const std::string all = " Linieudprint alt ", zoomed = " Kun zoomed       ",
                      found = " Zoomed og fundet ", cancel = " Fortryd udprint  ";
    const menu_case cases[] = {
        {0, situation(0, false, false), {all, cancel}, 0, " Print Havn "},
        {0, situation(1, true, true), {all, zoomed, cancel}, 0, " Print Havn "},
        {0, situation(0, true, false), {all, zoomed, found, cancel}, 1, " Print Havn "},
        {1, situation(1, false, false), {all, cancel}, 0, " Print Dyk Sted "},
        {1, situation(0, true, true), {all, zoomed, cancel}, 0, " Print Dyk Sted "},
        {2, situation(1, false, true), {all, zoomed, found, cancel}, 0, " Print Info "},
        {3, situation(0, true, false), {" Udprint Søgning  ", cancel}, 0, " Print Søgn. "},
    };
    for (const menu_case& c : cases) {
        SCOPED_TRACE(c.title + std::to_string(static_cast<int>(c.s.master_list)));
        // The capture is queued ahead of Esc, so the shot shows the menu still open. Shots pile up
        // over the cases, hence back() below.
        screen.backend.capture().key(esc);
        EXPECT_EQ(print_menu(c.kind, c.s), item_cancel);
        const virtual_screen& shot = screen.backend.captures().back();
        EXPECT_NE(row_text(shot, 14, 18, 20).find(c.title), std::string::npos);
        for (size_t i = 0; i < c.items.size(); ++i) {
            EXPECT_EQ(row_text(shot, 15 + int(i), 19, 18), c.items[i]);
            // Column 20 lies inside the item; the bar colour there marks the highlighted one.
            EXPECT_EQ(shot.at(15 + int(i), 20).attr,
                      int(i) == c.highlighted ? program().attr_bar : program().attr_alert);
        }
        // Cancel is the last item in each case, so finding it again one row further down would
        // mean a row too many.
        EXPECT_NE(row_text(shot, 15 + int(c.items.size()), 19, 18), cancel);
    }
    EXPECT_EQ(wn_open_count(), 0);
}

// Counted from 0, the highlight starts on item 1 of four and wraps at both ends: up twice goes to
// 0 and 3, which is cancel, and down three times goes to 2, 3 and 0, the whole list. Esc cancels
// also after the highlight has moved.
TEST_F(report_test, TheMenuKeys) {
    const print_situation four = [] {
        print_situation s;
        s.harbour_zoom = true;
        return s;
    }();
    struct key_case {
        std::vector<uint16_t> keys;
        int item;
    };
    const key_case cases[] = {
        {{enter}, item_zoomed},         {{up, enter}, item_all},
        {{up, up, enter}, item_cancel}, {{down, down, down, enter}, item_all},
        {{end, enter}, item_cancel},    {{home, enter}, item_all},
        {{3, enter}, item_found},       {{esc}, item_cancel},
        {{home, esc}, item_cancel},
    };
    for (const key_case& c : cases) {
        screen.backend.keys(c.keys);
        EXPECT_EQ(print_menu(print_harbours, four), c.item);
    }
}

TEST_F(report_test, EscInTheMenuPrintsNothing) {
    add_harbours(2);
    bool listed = false;
    print_situation s;
    s.after_list = [&](side_id, bool) { listed = true; };
    screen.backend.key(esc);
    print_report(print_harbours, s);
    // The choice is made before the printer target is opened, so not even an empty file may
    // appear. after_list stays uncalled too, as no list was walked.
    EXPECT_FALSE(std::filesystem::exists(out_path));
    EXPECT_FALSE(listed);
    EXPECT_EQ(wn_open_count(), 0);
}

TEST_F(report_test, EscDuringAListStopsItAndNothingMoreIsSent) {
    add_harbours(5);
    settings().code_after.set("27 69");
    bool listed = false;
    print_situation s;
    s.after_list = [&](side_id, bool) { listed = true; };
    // typed_ahead leaves Esc waiting when the list starts, so the printout stops before the first
    // record. Neither the footer nor the after code, ESC E, may follow.
    screen.backend.key(enter).type("J").typed_ahead(esc);
    print_report(print_harbours, s);
    const std::string bytes = printed();
    EXPECT_EQ(bytes.find("Havn 01"), std::string::npos);
    EXPECT_EQ(bytes.find("Udskrevet"), std::string::npos);
    EXPECT_EQ(bytes.find('\x1b'), std::string::npos);
    EXPECT_TRUE(listed);  // the list is put right: the walk moved its position
    EXPECT_EQ(wn_open_count(), 0);
}

TEST_F(report_test, APrintoutThatFailsInTheMiddleStopsWithTheIOError) {
    add_harbours(5);
    // /dev/full can be opened, but writes to it fail for lack of space, so the error comes up
    // during the printout and not before it.
    setenv("MARLUNE_LPT1", "file:/dev/full", 1);
    bool listed = false;
    print_situation s;
    s.after_list = [&](side_id, bool) { listed = true; };
    // Enter and J start the list. Each capture then takes the screen before the Enter that closes
    // a message: first the error, then the details with the target's name.
    screen.backend.key(enter).type("J").capture().key(enter).capture().key(enter);
    print_report(print_harbours, s);
    const auto& shots = screen.backend.captures();
    ASSERT_GE(shots.size(), 1u);
    EXPECT_TRUE(screen_contains(shots[0], " I/O fejl ")) << screen_dump(shots[0]);
    EXPECT_TRUE(screen_contains(shots[0], "Printer fejl. Stopper udprint"));
    ASSERT_GE(shots.size(), 2u);
    EXPECT_TRUE(screen_contains(shots[1], "/dev/full")) << screen_dump(shots[1]);
    EXPECT_TRUE(listed);  // the list is put right: the walk moved its position
    EXPECT_EQ(wn_open_count(), 0);
}

TEST_F(report_test, AFailingCommandIsReportedAfterTheLastLine) {
    add_harbours(2);
    // cat reads the whole printout, so no write fails; the failure is known from the exit status
    // when the command ends. Its error text must turn up in the second message.
    setenv("MARLUNE_LPT1", "pipe:cat >/dev/null; echo 'ingen printer' >&2; exit 1", 1);
    screen.backend.key(enter).type("J").capture().key(enter).capture().key(enter);
    print_report(print_harbours, {});
    const auto& shots = screen.backend.captures();
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_TRUE(screen_contains(shots[0], " I/O fejl ")) << screen_dump(shots[0]);
    EXPECT_TRUE(screen_contains(shots[1], "ingen printer")) << screen_dump(shots[1]);
}

// A pipe gets the code page 865 text turned into UTF-8 and without the condensed code, but the
// form feed that ends the page is kept.
TEST_F(report_test, APipeGetsTheTextInUtf8WithoutControlCodes) {
    add_harbour(utf8_to_cp865("Ærø Havn").c_str(), 8730, 735);
    const std::string copy = (dir / "pipe.txt").string();
    // The single quotes keep a path with spaces as one word for the shell.
    setenv("MARLUNE_LPT1", ("pipe:cat > '" + copy + "'").c_str(), 1);
    settings().code_condensed_on.set("27 15");
    screen.backend.key(enter).type("J");
    print_report(print_harbours, {});
    // Read straight after print_report, so the command must have finished by the time that
    // returns.
    std::ifstream in(copy, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("\r\nÆrø Havn      "), std::string::npos);
    EXPECT_NE(text.str().find("Længde"), std::string::npos);
    EXPECT_EQ(text.str().find('\x1b'), std::string::npos);
    EXPECT_EQ(count_of(text.str(), "\f"), 1);
}

// print_text shows no menu and asks nothing, so no keys are queued. It sends the before and reset
// codes, the text without headers, the footer, then reset and after.
TEST_F(report_test, TheEditorsPrintoutOfItsText) {
    settings().code_before.set("2");
    settings().code_reset.set("27 64");
    settings().code_after.set("3");
    auto text = text_to_lines(utf8_to_cp865("Første linje\r\nAnden linje\r\n").c_str());
    // The caller owns the window: print_text writes in it and leaves it open, so the test can look
    // at the screen before closing it.
    window* w = wn_open(0, 4, 4, 70, 16, 0x30, 0x3F, 1, 0, 0x07);
    print_text(w, *text);
    const std::string bytes = printed();
    const std::string head = "\x02\x1b@" + padded(utf8_to_cp865("Første linje"), 78) + "\r\n" +
                             padded("Anden linje", 78) + "\r\n";
    EXPECT_EQ(bytes.substr(0, head.size()), head);
    const std::string tail = footer(1) + "\x1b@\x03";
    EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
    // 2 text lines, 67 blanks and the footer's line feed.
    EXPECT_EQ(count_of(bytes, "\n"), 66 + 3 + 1);
    // The printing window scrolled with the printout to its footer.
    EXPECT_TRUE(screen_contains(video(), "Udskrevet 21/12-2026 af..: Testklubben"));
    wn_close(w);

    // Esc stops the printout after the current line, but the closing code is sent.
    std::remove(out_path.c_str());
    w = wn_open(0, 4, 4, 70, 16, 0x30, 0x3F, 1, 0, 0x07);
    screen.backend.typed_ahead(esc);
    print_text(w, *text);
    // Esc is waiting from the start, so neither text nor footer is sent. The after code still is,
    // unlike in a list stopped by Esc.
    EXPECT_EQ(printed(), "\x02\x1b@\x03");
    wn_close(w);
}

}  // namespace

}  // namespace marlune
