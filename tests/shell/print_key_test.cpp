#include "shell/print_key.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "screen/keys.h"
#include "tables/navigation.h"
#include "tests/ui_support/program_fixture.h"
#include "tests/ui_support/screen_fixture.h"
#include "text/line_text.h"
#include "text/text_window.h"

namespace marlune {

namespace {

using namespace key;

class PrintKey : public program_test {
  protected:
    std::string out;
    void SetUp() override {
        program_test::SetUp();
        out = home_dir + "/LPT1.PRN";
        setenv("MARLUNE_LPT1", ("file:" + out).c_str(), 1);
        std::vector<harbour_row> harbours;
        for (int n = 1; n <= 5; ++n)
            harbours.push_back(harbour("Havn 0" + std::to_string(n), 8730 + n));
        make_tables(harbours, {site("Rev", 8731.5)});
    }
    void TearDown() override {
        unsetenv("MARLUNE_LPT1");
        program_test::TearDown();
    }
    std::string printed() const {
        std::ifstream in(out, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(PrintKey, F7OnTheHarbourListPrintsItAndTheListComesBackWhereItWas) {
    headless_backend b;
    start_script(b).keys({down, down, f7}).capture().key(enter).type("J").capture().key(enter);
    const virtual_screen& s = run(b);
    ASSERT_EQ(b.captures().size(), 2u);
    EXPECT_TRUE(screen_contains(b.captures()[0], " Print Havn ")) << screen_dump(b.captures()[0]);
    EXPECT_TRUE(screen_contains(b.captures()[0], " Linieudprint alt "));
    const std::string bytes = printed();
    for (int n = 1; n <= 5; ++n)
        EXPECT_NE(bytes.find("\r\nHavn 0" + std::to_string(n) + "  "), std::string::npos) << n;
    EXPECT_NE(bytes.find("Side 1.\r\f"), std::string::npos);
    // The list is drawn again with the third harbour highlighted, and Enter opens that one.
    const virtual_screen& after = b.captures()[1];
    EXPECT_EQ(pane_line(after, k_harbour_col, 2).substr(0, 7), "Havn 03") << screen_dump(after);
    EXPECT_EQ(line_in_attr(after, k_harbour_col, program().attr_bar), 2);
    EXPECT_EQ(s.utf8(k_list_top + 1, k_harbour_col + 1, 15), "Navn..: Havn 03") << screen_dump(s);
}

// A list printout stopped by Esc has moved the table's position too: the list is put right, so
// Enter opens the harbour highlighted.
TEST_F(PrintKey, AfterAListPrintoutStoppedByEscEnterOpensTheHighlightedHarbour) {
    headless_backend b;
    start_script(b).keys({down, f7, enter}).type("J").typed_ahead(esc).key(enter);
    const virtual_screen& s = run(b);
    EXPECT_EQ(printed().find("Havn 01"), std::string::npos);
    EXPECT_EQ(s.utf8(k_list_top + 1, k_harbour_col + 1, 15), "Navn..: Havn 02") << screen_dump(s);
}

TEST_F(PrintKey, F7DoesNothingInAPaneWithoutAListOrRecord) {
    headless_backend b;
    start_script(b).keys({f9, f7}).capture();
    run(b);
    ASSERT_EQ(b.captures().size(), 1u);
    EXPECT_FALSE(screen_contains(b.captures()[0], " Print ")) << screen_dump(b.captures()[0]);
    EXPECT_FALSE(std::filesystem::exists(out));
}

// Listing the whole table walks it through the record buffer and the cursor of the record open
// in the pane: both are put back, so the record printed next is the one on the screen.
TEST_F(PrintKey, AfterTheWholeTableTheOpenRecordIsStillTheOneThatIsPrinted) {
    headless_backend b;
    start_script(b).keys({down, enter, f7, home, enter}).type("J");
    std::string under_cursor;
    b.call([&] {
        table_op(op_read_current, 0, code_harbour, nullptr, table_options{});
        under_cursor = cp865_to_utf8(harbour_record().name);
    });
    b.keys({f7, enter});
    run(b);
    EXPECT_EQ(under_cursor, "Havn 02");
    const std::string bytes = printed();
    const size_t record = bytes.find("Navn...: ");
    ASSERT_NE(record, std::string::npos) << bytes;
    EXPECT_EQ(bytes.substr(record, 16), "Navn...: Havn 02");
}

// The description editor's F7 prints through the printing module once the main screen is
// installed.
TEST_F(PrintKey, F7InTheDescriptionEditorPrintsItsText) {
    install_main_screen();
    screen_session screen;
    auto text = text_to_lines("Linje et\r\nLinje to\r\n");
    text->editing = 1;
    window_scope w(wn_open(0, 3, 0, 78, 13, 0x1F, 0x1F, 0, 0, 0));
    screen.backend.key(f7).type("J").key(f10);
    text_window(w, *text, 0x1F, 0);
    const std::string bytes = printed();
    EXPECT_EQ(bytes.substr(0, 8), "Linje et");
    EXPECT_NE(bytes.find("\r\nLinje to  "), std::string::npos);
    EXPECT_NE(bytes.find("Side 1.\r\f"), std::string::npos);
    set_text_printer(nullptr);
}

}  // namespace

namespace {

// A printout saved as a PDF says where: the message stands over the whole list, drawn again
// with its highlight, never over the printing window or a list half drawn.
TEST_F(PrintKey, APdfPrintoutsMessageShowsOverTheWholeList) {
    const std::string pdf_dir = home_dir + "/pdf";
    std::filesystem::create_directories(pdf_dir);
    setenv("MARLUNE_LPT1", ("pdf:" + pdf_dir).c_str(), 1);
    headless_backend b;
    start_script(b).keys({down, down, f7, enter}).type("J").capture().key(enter);
    run(b);
    ASSERT_EQ(b.captures().size(), 1u);
    const virtual_screen& shot = b.captures()[0];
    EXPECT_TRUE(screen_contains(shot, "Udskrift gemt i ")) << screen_dump(shot);
    // Nothing of the printing window is left: neither its frame nor its last lines.
    EXPECT_FALSE(screen_contains(shot, "Udskrevet")) << screen_dump(shot);
    EXPECT_EQ(pane_line(shot, k_site_col, 0), std::string(38, ' ')) << screen_dump(shot);
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(pane_line(shot, k_harbour_col, n).substr(0, 7), "Havn 0" + std::to_string(n + 1))
            << screen_dump(shot);
    EXPECT_EQ(line_in_attr(shot, k_harbour_col, program().attr_bar), 2);
}

}  // namespace

}  // namespace marlune
