// The setup menu and its dialogs on the headless screen, in a temporary home directory.
#include "setup/setup_menu.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "screen/keys.h"
#include "screen/window.h"
#include "tables/tables.h"
#include "tables/type_codes.h"
#include "tests/ui_support/home_dir.h"
#include "tests/ui_support/screen_fixture.h"
#include "ui/settings.h"
#include "ui/texts.h"

namespace marlune {

namespace {

using namespace key;

// Interior origins on the screen: the menu (row 14, column 18), the search data dialog (row 4,
// column 10), the miscellaneous dialog (row 5, column 10).
constexpr int k_menu_row = 15, k_menu_col = 19;
constexpr int k_search_row = 5, k_search_col = 11;
constexpr int k_misc_row = 6, k_misc_col = 11;

// settings() is shared by the whole process, so the constructor puts back the starting values
// before each test. A test that wants other values sets them after building this.
struct setup_run {
    temporary_home home;
    screen_session screen;
    headless_backend& b = screen.backend;

    setup_run() {
        settings() = starting_settings();
        setenv("MARLUNE_LPT1", "file:/dev/null", 1);
    }
    const virtual_screen& shot(size_t i) const { return b.captures().at(i); }
    bool user_dat_exists() const { return std::filesystem::exists(home.path / "USER.DAT"); }
};

TEST(SetupMenu, DrawsItsItemsWithTheCurrentOneInTheBarColour) {
    setup_run r;
    r.b.capture().key(down).capture().key(esc).type("n");
    setup_menu();
    const char* items[] = {" Vælg database     ", " Opsætning Søgning ", " Opsætning Printer ",
                           " Opsætning Diverse ", " Afslut Opsætning  "};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(row_text(r.shot(0), k_menu_row + i, k_menu_col, 19), items[i]);
    EXPECT_EQ(r.shot(0).at(k_menu_row, k_menu_col).attr, program().attr_bar);
    EXPECT_EQ(r.shot(0).at(k_menu_row + 1, k_menu_col).attr, program().attr_alert);
    EXPECT_EQ(r.shot(1).at(k_menu_row + 1, k_menu_col).attr, program().attr_bar);
    EXPECT_EQ(wn_open_count(), 0);
}

TEST(SetupMenu, AClickOnAnItemMakesItCurrent) {
    setup_run r;
    program().mouse_present = 1;
    // The printer walk ends with Esc, Enter takes its message, Esc in the menu asks.
    r.b.click(k_menu_row + 2, k_menu_col + 4).capture().key(enter).capture();
    r.b.key(esc).key(enter).key(esc).type("n");
    setup_menu();
    EXPECT_EQ(r.shot(0).at(k_menu_row + 2, k_menu_col).attr, program().attr_bar);
    EXPECT_EQ(r.shot(0).at(k_menu_row, k_menu_col).attr, program().attr_alert);
    EXPECT_TRUE(screen_contains(r.shot(1), " PRINTER OPSÆTNING ")) << screen_dump(r.shot(1));
}

TEST(SetupMenu, LeavingAsksWhetherToSaveAndOnlyYesWritesUserDat) {
    struct leave_case {
        const char* name;
        std::vector<uint16_t> keys;  // up to the question
        const char* answer;
        bool written;
    };
    // Enter on the last item asks the same question as Esc, and both j and J mean yes. End goes
    // straight to that item, and Up gets there by wrapping round from the first.
    const leave_case cases[] = {
        {"Esc, yes", {esc}, "j", true},
        {"Esc, no", {esc}, "n", false},
        {"End and Enter, yes", {end, enter}, "J", true},
        {"Up wraps to the last item", {up, enter}, "j", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setup_run r;
        r.b.keys(c.keys).capture().type(c.answer);
        setup_menu();
        EXPECT_TRUE(screen_contains(r.shot(0), "Skal Ændringer gemmes (J/N)"))
            << screen_dump(r.shot(0));
        EXPECT_EQ(r.user_dat_exists(), c.written);
        if (c.written) {
            EXPECT_GE(std::filesystem::file_size(r.home.path / "USER.DAT"), k_settings_size);
            // The copy is taken before the live record is blanked. Without the blanking, a load
            // that changed nothing would still pass the comparison.
            settings_record written = settings();
            settings() = settings_record{};
            EXPECT_EQ(load_settings(), settings_load::loaded);
            EXPECT_EQ(encode_settings(settings()), encode_settings(written));
        }
    }
}

TEST(SetupMenu, ChoosingTheOpenDatabaseAsksNothingAndAnotherOneSwitches) {
    setup_run r;
    // Empty files are enough, as only the names matter here. In sorted order FULLOBJK is on the
    // first row and KYSTOBJK on the second, one Down away.
    r.home.put("FULLOBJK.DB", "");
    r.home.put("kystobjk.db", "");
    // The open database: back in the menu without a question; then the other one, confirmed.
    r.b.key(enter).key(enter).capture().key(enter).key(down).key(enter).capture().type("j");
    // Not to be reached: j makes the switch and ends setup_menu, so this capture stays unused and
    // exactly two pictures are expected below.
    r.b.capture();
    setup_menu();
    ASSERT_EQ(r.b.captures().size(), 2u) << "the setup goes on after a switch";
    EXPECT_FALSE(screen_contains(r.shot(0), "Skal database skiftes")) << screen_dump(r.shot(0));
    EXPECT_EQ(row_text(r.shot(0), k_menu_row, k_menu_col, 19), " Vælg database     ");
    EXPECT_TRUE(screen_contains(r.shot(1), "Skal database skiftes (J/N)"))
        << screen_dump(r.shot(1));
    // KYSTOBJK without its OBJK gives the prefix KYST, and the backup stem is that prefix with BAK
    // behind it.
    EXPECT_EQ(table_layer().site_prefix, "KYST");
    EXPECT_EQ(table_layer().base[code_site].name, "KYSTOBJK");
    EXPECT_EQ(table_layer().backup_stem, "KYSTBAK");
    EXPECT_FALSE(r.user_dat_exists());
    EXPECT_EQ(wn_open_count(), 0);
}

TEST(SetupMenu, NoAnswerToTheSwitchKeepsTheDatabase) {
    setup_run r;
    r.home.put("KYSTOBJK.DB", "");
    r.home.put("FULLOBJK.DB", "");
    // The first n refuses the switch and leads back to the menu; the second refuses saving.
    r.b.key(enter).key(down).key(enter).type("n").key(esc).type("n");
    setup_menu();
    EXPECT_EQ(table_layer().base[code_site].name, "FULLOBJK");
}

// The search data dialog: positions, radii in the display unit, the type lists.
TEST(SetupSearch, ShowsTheCentresRadiiAndTypesAndRebuildsTheCodes) {
    setup_run r;
    settings().distance_in_metres = 0;
    // Radii are kept as text in metres and shown here in nautical miles of 1852 metres: 3704 is
    // the 2,00 nm checked below, and the untouched harbour radius of 1852 is 1,00 nm.
    settings().site_radius.set("3704");
    // Nine fields of positions and radii, then Enter on the first harbour type (chosen: it
    // becomes unchosen) and on the first information type after it.
    std::vector<uint16_t> keys = {down, enter};
    // Latitude, longitude and radius for three centres make nine fields, so nine Downs from the
    // first of them land on the first type.
    for (int i = 0; i < 9; ++i)
        keys.push_back(down);
    r.b.keys(keys).capture().key(enter);
    for (int i = 0; i < 5; ++i)
        r.b.key(down);
    r.b.key(enter).capture().key(esc).key(esc).type("n");
    setup_menu();
    const virtual_screen& s = r.shot(0);
    EXPECT_NE(row_text(s, k_search_row - 1, 10, 64).find(" SØGEDATA OPSÆTNING "),
              std::string::npos);
    EXPECT_EQ(row_text(s, k_search_row + 1, k_search_col + 1, 7), "Havn..:");
    EXPECT_EQ(row_text(s, k_search_row + 1, k_search_col + 15, 11), "N  56:02,20");
    EXPECT_EQ(row_text(s, k_search_row + 1, k_search_col + 33, 11), "E  12:37,20");
    EXPECT_EQ(row_text(s, k_search_row + 1, k_search_col + 45, 17), "Afstd:    1,00 nm");
    EXPECT_EQ(row_text(s, k_search_row + 3, k_search_col + 45, 17), "Afstd:    2,00 nm");
    EXPECT_EQ(row_text(s, k_search_row + 7, k_search_col + 1, 16), "Medtag i søgning");
    EXPECT_EQ(row_text(s, k_search_row + 9, k_search_col + 2, 13), " √ Havn/?    ");
    EXPECT_EQ(row_text(s, k_search_row + 16, k_search_col + 32, 13), " √ Andet     ");
    EXPECT_EQ(settings().harbour_types[0], 0);
    EXPECT_EQ(settings().info_types[0], 0);
    // The code strings are built from the type flags. The harbour and information strings lack
    // what belongs to the type switched off, while the site list was not touched and keeps its
    // full string.
    EXPECT_EQ(settings().harbour_codes.str(), "h2h3s1s2a1");
    EXPECT_EQ(settings().info_codes.str(), "b1l1k2r1r2c1a1");
    EXPECT_EQ(settings().site_codes.str(), all_site_codes);
    EXPECT_EQ(row_text(r.shot(1), k_search_row + 9, k_search_col + 3, 1), " ");
}

TEST(SetupSearch, UpOnTheFirstFieldStaysThere) {
    setup_run r;
    // Up has no field to go to and must not leave the dialog: the first Esc does that, and the
    // second one asks about saving.
    r.b.keys({down, enter, up, esc, esc}).type("n");
    setup_menu();
    EXPECT_EQ(settings().harbour_lat, starting_settings().harbour_lat);
    EXPECT_EQ(wn_open_count(), 0);
}

TEST(SetupPrinter, EditsTheCodesAndSaysTheyTakeEffectAtTheNextStart) {
    setup_run r;
    // Typing replaces what the field held and Enter goes on to the next field, so 27,64 becomes
    // the reset code and 60 the code after it.
    r.b.keys({down, down, enter}).capture().type("27,64").key(enter).type("60").key(enter).key(esc);
    r.b.capture().key(enter).key(esc).type("n");
    setup_menu();
    EXPECT_TRUE(screen_contains(r.shot(0), " PRINTER OPSÆTNING ")) << screen_dump(r.shot(0));
    EXPECT_TRUE(screen_contains(r.shot(0), "Linier på side..:"));
    EXPECT_TRUE(screen_contains(r.shot(1), "Rettelser virker først efter næste opstart"))
        << screen_dump(r.shot(1));
    // The edits stand in settings() although saving was refused: n only keeps USER.DAT from being
    // written.
    EXPECT_EQ(settings().code_reset.str(), "27,64");
    EXPECT_EQ(settings().code_double_on.str(), "60");
}

// Keys that walk the miscellaneous dialog from its first field to the printer port: user name,
// temp dir, the four screen modes not chosen (Auto is passed over), unit, snow check, order.
std::vector<uint16_t> to_printer_port() {
    // Three Downs and Enter open the dialog from the menu. Two Enters pass the text fields and
    // land on the first mode not chosen. Three Downs cross the other modes, and four more go by
    // unit, snow check and order to the port. A field added before the port needs one more Down
    // here.
    return {down, down, down, enter, enter, enter, down, down, down, down, down, down, down};
}

TEST(SetupMisc, EnterOnThePrinterPortCyclesItWithAMessageEachTime) {
    setup_run r;
    r.b.keys(to_printer_port());
    // The first Enter changes the port and brings up a message, the second takes it away, so
    // picture 2 * i shows the message and picture 2 * i + 1 the dialog after it.
    for (int i = 0; i < 3; ++i)
        r.b.key(enter).capture().key(enter).capture();
    r.b.key(esc).key(enter).key(esc).type("n");
    setup_menu();
    ASSERT_EQ(r.b.captures().size(), 6u);
    // The walk starts at LPT1 and comes round to it again, stored as 0 because printer_port counts
    // from 0.
    const char* ports[] = {"2", "3", "1"};
    // LPT1 shows the target that setup_run puts in MARLUNE_LPT1; the other two show a file named
    // after the port. The blank at the end of those makes up the 20 columns read.
    const char* targets[] = {"LPT2: file:LPT2.PRN ", "LPT3: file:LPT3.PRN ",
                             "LPT1: file:/dev/null"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const virtual_screen& message = r.shot(2 * i);
        EXPECT_TRUE(screen_contains(message, std::string("Printer port sat til LPT") + ports[i]))
            << screen_dump(message);
        EXPECT_TRUE(screen_contains(message, "PRINTER PORT"));
        const virtual_screen& after = r.shot(2 * i + 1);
        EXPECT_EQ(row_text(after, k_misc_row + 9, k_misc_col + 57, 1), ports[i]);
        EXPECT_EQ(row_text(after, k_misc_row + 11, k_misc_col + 1, 20), targets[i]);
    }
    EXPECT_EQ(settings().printer_port, 0);
}

TEST(SetupMisc, TheChosenScreenModeCannotBeUnchosenAndEnterMovesTheMark) {
    setup_run r;
    // User name, temp dir; Auto (chosen) is passed over; Enter on Mono chooses it; Up from
    // Mono 43/50 passes Mono and lands on Auto, where Esc ends the walk.
    r.b.keys({down, down, down, enter, enter, enter}).capture().key(enter).capture();
    r.b.key(up).key(esc);
    r.b.key(enter).key(esc).type("n");
    setup_menu();
    const int mark_col = k_misc_col + 27;
    EXPECT_EQ(row_text(r.shot(0), k_misc_row + 6, k_misc_col + 26, 15), " √ Auto        ");
    EXPECT_EQ(row_text(r.shot(1), k_misc_row + 6, mark_col, 1), " ");
    EXPECT_EQ(row_text(r.shot(1), k_misc_row + 7, mark_col, 1), "√");
    // The modes work as one choice: setting flag 1 has cleared flag 0, so exactly one stays set.
    EXPECT_EQ(std::vector<int>(settings().screen_mode.begin(), settings().screen_mode.end()),
              (std::vector<int>{0, 1, 0, 0, 0}));
}

TEST(SetupMisc, TogglesStayOnTheirFieldAndTheTempDirEndsInASeparator) {
    setup_run r;
    // There is no separator at the end, so the dialog has one to add. It adds a backslash even
    // though the path itself uses a slash.
    settings().temp_dir.set("/tmp");
    r.b.keys({down, down, down, enter}).type("Klubben").key(enter).key(enter);
    r.b.keys({down, down, down, down});
    // Enter on a toggle changes it and stays there, so all three Enters act on the unit, which
    // goes from 1 to 0, 1 and 0. If Enter moved on, they would hit the fields behind it.
    r.b.keys({enter, enter, enter, down, enter, down, enter}).capture().key(esc);
    r.b.key(enter).key(esc).type("n");
    setup_menu();
    EXPECT_EQ(settings().user_name.str(), "Klubben");
    EXPECT_EQ(settings().temp_dir.str(), "/tmp\\");
    EXPECT_EQ(settings().distance_in_metres, 0);  // three toggles from metres
    EXPECT_EQ(settings().snow_check, 1);
    EXPECT_EQ(settings().order_by_position, 1);
    const virtual_screen& s = r.shot(0);
    EXPECT_EQ(row_text(s, k_misc_row + 6, k_misc_col + 52, 5), "Sømil");
    // A snow_check of 1 is shown as Nej.
    EXPECT_EQ(row_text(s, k_misc_row + 7, k_misc_col + 54, 3), "Nej");
    EXPECT_EQ(row_text(s, k_misc_row + 8, k_misc_col + 53, 4), "Posi");
}

TEST(SetupMisc, AnEmptiedTempDirBecomesALoneSeparator) {
    setup_run r;
    settings().temp_dir.set("X");
    // Del removes the single X, and the separator is added to the empty text as well.
    r.b.keys({down, down, down, enter, enter, key::del, enter, esc}).key(enter).key(esc).type("n");
    setup_menu();
    EXPECT_EQ(settings().temp_dir.str(), "\\");
}

TEST(StartingSettings, GiveZoomsThatFindSomething) {
    settings_record s = starting_settings();
    EXPECT_EQ(s.harbour_radius.str(), "1852");
    EXPECT_EQ(s.site_radius.str(), "1852");
    EXPECT_EQ(s.info_radius.str(), "1852");
    EXPECT_EQ(s.harbour_codes.str(), all_harbour_codes);
    EXPECT_EQ(s.site_codes.str(), all_site_codes);
    EXPECT_EQ(s.info_codes.str(), all_info_codes);
    EXPECT_EQ(s.distance_in_metres, 1);
    EXPECT_EQ(s.screen_mode[0], 1);
    // Latitudes are in minutes with 5400 at the equator: 54 degrees north is 5400 + 3240 = 8640
    // and 58 degrees is 8880. The starting centre, N 56:02,20, is 5400 + 3362.2 = 8762.2, between
    // the two.
    EXPECT_GT(s.harbour_lat, 5400 + 54 * 60);  // Danish waters
    EXPECT_LT(s.harbour_lat, 5400 + 58 * 60);
}

}  // namespace

}  // namespace marlune
