// The setup from the program: the first run without USER.DAT, a new home with the sample data,
// and F6 in the harbour list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "harness.h"
#include "screen/keys.h"
#include "setup/setup_menu.h"
#include "shell/sample_data.h"
#include "tables/navigation.h"
#include "tables/tables.h"
#include "tables/type_codes.h"
#include "tables/ui_hooks.h"
#include "tables/zoom.h"
#include "tests/ui_support/program_fixture.h"
#include "tests/ui_support/screen_fixture.h"
#include "ui/settings.h"

namespace marlune {

namespace {

using namespace key;

// The menu's first item on the screen (interior of the window at row 14, column 18).
std::string menu_item_row(const virtual_screen& s) {
    // The border takes row 14 and column 18, so the item's text starts one cell further in on both
    // axes. The result is 19 cells wide with its trailing blanks, so expected strings must be
    // padded to that width.
    return screen_row(s, 15, 19, 19);
}

// Decodes USER.DAT afresh from the file, independent of what settings() holds in memory. A file
// that cannot be opened just reads as an empty string and raises no error here, so a caller that
// cares must check that the file exists first.
settings_record settings_on_disk(const std::string& home) {
    std::ifstream in(home + "/USER.DAT", std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    settings_bytes bytes{};
    settings_record record;
    decode_settings(bytes.data(), settings_from_file(file, bytes), record);
    return record;
}

TEST(FirstRun, WithoutUserDatTheSetupComesBeforeTheMainScreenAndTheFileIsWritten) {
    // Both answers go through the same checks: even N at the save question must leave a USER.DAT
    // holding the default values.
    for (const char* answer : {"j", "n"}) {
        SCOPED_TRACE(answer);
        program_run p;
        std::filesystem::remove(p.home + "/USER.DAT");
        // The four captures are the setup menu, the save question that Esc brings up, the
        // information window after the answer, and the main screen after Enter.
        p.backend.capture().key(esc).capture().type(answer).capture().key(enter).capture();
        ASSERT_EQ(p.run(), 0);
        // Fatal, because the checks below index shots 0 to 3.
        ASSERT_EQ(p.backend.captures().size(), 4u);
        EXPECT_EQ(menu_item_row(p.shot(0)), " Vælg database     ");
        EXPECT_EQ(screen_row(p.shot(0), 0).find("Marlune / Database"), std::string::npos)
            << "the main screen is not built yet";
        EXPECT_NE(screen_row(p.shot(1), 12).find("Skal Ændringer gemmes (J/N)"), std::string::npos)
            << screen_row(p.shot(1), 12);
        EXPECT_NE(screen_row(p.shot(2), 4).find("OM MARLUNE"), std::string::npos);
        EXPECT_NE(screen_row(p.shot(3), 0).find("Marlune / Database: FULL"), std::string::npos);
        ASSERT_TRUE(std::filesystem::exists(p.home + "/USER.DAT"));
        EXPECT_GE(std::filesystem::file_size(p.home + "/USER.DAT"), k_settings_size);
        settings_record written = settings_on_disk(p.home);
        // The default radius is one nautical mile in metres, which fits the metre unit checked
        // below.
        EXPECT_EQ(written.harbour_radius.str(), "1852");
        EXPECT_EQ(written.site_codes.str(), all_codes_of(type_site));
        EXPECT_EQ(written.distance_in_metres, 1);
    }
}

// The first lines of a shipped help page, as the help window shows them.
std::string shipped_first_line(const std::string& page) {
    // A page that cannot be opened gives an empty line rather than an error, so the caller has to
    // rule that out.
    std::ifstream in(MARLUNE_SOURCE_DIR "/DYKHELP/" + page, std::ios::binary);
    std::string line;
    std::getline(in, line);
    return line;
}

TEST(FirstRun, F1InTheFirstSetupShowsTheFirstStartPageAndLeavesTheMenuAsItWas) {
    // The title stays in UTF-8 for the comparison, but its width on the screen is counted in code
    // page 865, where a letter such as Ø is one byte and one cell instead of two bytes.
    const std::string title = shipped_first_line(k_first_start_help_page);
    // An empty title would make the comparison below zero cells wide, and it would then prove
    // nothing.
    ASSERT_FALSE(title.empty());
    program_run p;
    std::filesystem::remove_all(p.home);
    // The parent was just removed too, so the start has to create both directory levels.
    p.home += "/ny";
    // Down makes the second item current before F1, so a menu that was reset by the help window
    // would show up in the second capture.
    p.backend.key(down).key(f1).capture().key(f10).capture();
    p.backend.key(esc).type("n").key(enter);
    install_main_screen();
    ASSERT_EQ(p.run(), 0);
    ASSERT_EQ(p.backend.captures().size(), 2u);
    // The help window's first text row (window at row 4, column 5).
    EXPECT_EQ(screen_row(p.shot(0), 5, 6, static_cast<int>(utf8_to_cp865(title).size())), title)
        << screen_dump(p.shot(0));
    EXPECT_EQ(screen_row(p.shot(1), 16, 19, 19), " Opsætning Søgning ") << screen_dump(p.shot(1));
    EXPECT_NE(p.shot(1).at(16, 19).attr, p.shot(1).at(15, 19).attr)
        << "the item chosen before F1 is still the current one";
}

TEST(FirstRun, AHomeThisStartMadeGetsTheSampleDataThatZooms) {
    program_run p;
    std::filesystem::remove_all(p.home);
    p.home += "/ny";
    // The setup is left with N, and the sample data must be there all the same. The first capture
    // is the harbour list; the next Enter zooms in on its first harbour.
    p.backend.key(esc).type("n").key(enter).capture().key(enter).capture();
    install_main_screen();
    ASSERT_EQ(p.run(), 0);
    ASSERT_EQ(p.backend.captures().size(), 2u);
    EXPECT_EQ(screen_row(p.shot(0), 4, 1, 17), "Aabenraa Havn    ");
    // The two rows are joined so that the order of the sites does not matter.
    const std::string sites = screen_row(p.shot(1), 4) + screen_row(p.shot(1), 5);
    EXPECT_NE(sites.find("Sandbanke ved A"), std::string::npos) << sites;
    EXPECT_NE(sites.find("Stenrev ved Aab"), std::string::npos) << sites;
    // A blank third row in the site pane shows that the zoom found exactly two sites.
    EXPECT_EQ(screen_row(p.shot(1), 6, 41, 36), std::string(36, ' '));
    EXPECT_NE(screen_row(p.shot(1), 20).find("Eksempeldata"), std::string::npos)
        << screen_row(p.shot(1), 20);
}

// The fixture's home is kept with its USER.DAT, so no setup appears and a single Enter leads past
// the information window to an empty harbour list.
TEST(FirstRun, AHomeThatExistedGetsNoSampleData) {
    program_run p;
    p.backend.key(enter).capture();
    install_main_screen();
    ASSERT_EQ(p.run(), 0);
    EXPECT_EQ(screen_row(p.shot(0), 4, 1, 17), std::string(17, ' '));
}

// Latitudes are stored in minutes with 5400 (90 * 60) added: 56 degrees 7.40 minutes is 5400 +
// 3360 + 7.40 = 8767.40. Longitude 12 degrees 18.70 minutes is plainly 720 + 18.70 = 738.70.
TEST(SampleData, EveryRecordLoadsThroughTheTableLayer) {
    program_run p;  // for its home directory only
    auto back = std::filesystem::current_path();
    // The tables are opened by bare name in the current directory, so the test moves into the home
    // and must move back at its end. Later checks are all EXPECT, so a failed one does not skip
    // that step.
    std::filesystem::current_path(p.home);
    // The table layer's state and hooks are shared by the whole process; resetting them keeps an
    // earlier test's tables and callbacks out of this one.
    table_layer() = table_layer_state{};
    set_table_ui_hooks({});
    open_tables();
    EXPECT_EQ(load_sample_data_from(MARLUNE_SOURCE_DIR "/share/sample"), 44 + 80 + 20);
    // Every harbour has sites of its own within a nautical mile.
    EXPECT_EQ(zoom_search(5400 + 56 * 60 + 7.40, 12 * 60 + 18.70, 1852, all_codes_of(type_site), "",
                          code_site, true),
              2);
    drop_zoom_table(code_site);
    close_tables();
    // The harbour list starts with the first harbour in name order.
    open_tables();
    // The tables were closed and opened again, so the list is filled from what was stored.
    table_op(op_show_from_start, 0, code_harbour, nullptr, table_options{});
    EXPECT_EQ(std::string(harbour_list().lines[0]).substr(0, 13), "Aabenraa Havn");
    close_tables();
    std::filesystem::current_path(back);
}

// Adds nothing to program_test; it only gives these tests a suite name of their own.
class setup_key_test : public program_test {};

TEST_F(setup_key_test, F6ReadsUserDatAgainAndAChangedUnitShowsInThePanesAfterSaving) {
    make_tables({harbour("Havnen")}, {site("Stedet")});
    headless_backend b;
    // A change in memory only: F6 reads the file again, so the dialog shows the stored name.
    b.key(enter).call([] { settings().user_name.set("Ikke gemt"); });
    // The fixture's USER.DAT chooses no screen mode: the walk visits all five.
    b.key(f6).keys({down, down, down, enter}).capture();
    // The five Downs pass the five screen modes without choosing one. The final J answers the save
    // question, which the checks on the file below depend on.
    b.keys({enter, enter, down, down, down, down, down, enter, esc, enter, esc}).type("j");
    b.key(enter).capture();
    run(b);
    ASSERT_EQ(b.captures().size(), 2u);
    EXPECT_NE(screen_row(b.captures()[0], 7).find("Testklubben"), std::string::npos)
        << screen_row(b.captures()[0], 7);
    // The harbour pane's radius line shows the unit at its column 36.
    EXPECT_EQ(screen_row(b.captures()[1], 15, 37, 2), "nm")
        << screen_dump(b.captures()[0]) << screen_dump(b.captures()[1]);
    // Zero stands for nautical miles, matching the "nm" in the pane. The name must still be the
    // stored one, since F6 dropped the change made in memory.
    EXPECT_EQ(settings_on_disk(home_dir).distance_in_metres, 0);
    EXPECT_EQ(settings_on_disk(home_dir).user_name.str(), "Testklubben");
}

TEST_F(setup_key_test, TheDatabaseSwitchReopensTheTablesRetitlesAndRefillsTheHarbourList) {
    // KYSTOBJK holds another site than FULLOBJK.
    make_tables({}, {site("Kyststed")});
    // make_tables writes the sites to FULLOBJK, so the second database is made by renaming both of
    // its files; the next make_tables call then builds a new FULLOBJK.
    for (const char* ext : {".DB", ".IDX"}) {
        std::filesystem::rename(home_dir + "/FULLOBJK" + ext, home_dir + "/KYSTOBJK" + ext);
        std::filesystem::remove(home_dir + "/FULLOBJK" + ext);
    }
    make_tables({harbour("Havnen")}, {site("Stedet")});
    headless_backend b;
    // Enter opens the menu's first item, Down goes from FULL to KYST, and the switch waits for J
    // at the question.
    b.key(enter).key(f6).key(enter).key(down).key(enter).capture().type("j").capture();
    b.key(f9).key(f2).capture();
    run(b);
    ASSERT_EQ(b.captures().size(), 3u);
    EXPECT_NE(screen_row(b.captures()[0], 12).find("Skal database skiftes (J/N)"),
              std::string::npos)
        << screen_row(b.captures()[0], 12);
    EXPECT_NE(screen_row(b.captures()[1], 0).find(" Marlune / Database: KYST "), std::string::npos)
        << screen_row(b.captures()[1], 0);
    // The harbour is still listed because the switch changes only the site table; the harbour
    // table stays the same.
    EXPECT_EQ(screen_row(b.captures()[1], 4, 1, 6), "Havnen");
    EXPECT_EQ(screen_row(b.captures()[1], 15).find("Vælg database"), std::string::npos);
    EXPECT_EQ(table_layer().base[code_site].name, "KYSTOBJK");
    // The site list of the new database.
    EXPECT_NE(screen_row(b.captures()[2], 4).find("Kyststed"), std::string::npos)
        << screen_row(b.captures()[2], 4);
}

}  // namespace

}  // namespace marlune
