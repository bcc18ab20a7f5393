// The transfer menu from the edit menu's F7, its dialogs and what they write, through the
// headless program.
#include "transfer/transfer_menu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "screen/keys.h"
#include "store/check.h"
#include "store/store.h"
#include "tests/ui_support/program_fixture.h"
#include "tests/ui_support/screen_fixture.h"
#include "tests/ui_support/site_base.h"
#include "transfer/site_bases.h"
#include "transfer/text_export.h"

namespace marlune {

namespace {

using namespace key;

constexpr int k_item_row = 15;  // screen row of the first item
// Item texts are read from this column on. The clicks at column 30 fall inside the 30 cells that
// start here.
constexpr int k_item_col = 19;

class TransferMenu : public program_test {
  protected:
    void SetUp() override {
        program_test::SetUp();
        user.site_lat = 8730;
        user.site_lon = 735;
    }
    std::string file(const std::string& name) const {
        std::ifstream in(home_dir + "/" + name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool exists(const std::string& name) const {
        return std::filesystem::exists(home_dir + "/" + name);
    }
    // The records and indexes of a base, after the store's check passed.
    long sound_records(const std::string& base) const {
        store_check_report report;
        EXPECT_EQ(store_check(home_dir + "/" + base, &report), 1)
            << base << ": " << (report.faults.empty() ? "" : report.faults[0]);
        EXPECT_EQ(report.indexes, 2) << base;
        return report.records;
    }
    // A site database in the home directory with sites of the given names.
    void make_base(const std::string& base, const std::vector<std::string>& names) {
        std::vector<site_buffer> sites;
        for (size_t i = 0; i < names.size(); ++i) {
            site_buffer s{};
            names[i].copy(s.name, sizeof s.name - 1);
            s.latitude = 8700 + static_cast<double>(i);
            s.longitude = 700;
            sites.push_back(s);
        }
        make_site_base(home_dir + "/" + base, sites);
    }
    // Runs the program with a site database argument.
    void run_with_base(headless_backend& backend, const char* base) {
        std::ofstream(home_dir + "/USER.DAT", std::ios::binary) << settings_to_file(user);
        install_main_screen();
        std::string back = std::filesystem::current_path();
        char name[] = "marlune";
        std::string arg = base;
        char* argv[] = {name, arg.data(), nullptr};
        run_options options;
        options.backend = &backend;
        options.home = home_dir;
        status = marlune_run(2, argv, options);
        EXPECT_EQ(chdir(back.c_str()), 0);
    }
};

// The text comes back padded to 30 cells, so expected strings must carry their trailing blanks.
// Cells are counted, not bytes: the æ in item 2 takes two bytes of UTF-8.
std::string item(const virtual_screen& s, int i) {
    return s.utf8(k_item_row + i, k_item_col, 30);
}

TEST_F(TransferMenu, ItemsKeysAndEscape) {
    make_tables({harbour("Aaby")}, {site("Vrag")});
    headless_backend b;
    start_script(b).keys({f5, f7}).capture().key(up).capture().key(down).capture();
    b.key(down).capture().key(end).capture().key(home).capture().key(esc).capture();
    run(b);
    ASSERT_EQ(b.captures().size(), 7u);
    const virtual_screen& menu = b.captures()[0];
    EXPECT_TRUE(screen_contains(menu, " EXPORT FRA DATABASER ")) << screen_dump(menu);
    EXPECT_EQ(item(menu, 0), " Flere records i tekst        ");
    EXPECT_EQ(item(menu, 2), " Sammenlæg baser til ny base  ");
    EXPECT_EQ(item(menu, 3), " Fortryd export               ");
    EXPECT_EQ(key_bar(menu),
              "1Hjælp  2       3       4       5       6       7       8       9       10Slut  ");
    const int bar = program().attr_bar;
    const int current_after[] = {3, 2, 3, 0, 3, 0};
    for (int c = 0; c < 6; ++c)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(b.captures()[c].at(k_item_row + i, k_item_col).attr == bar,
                      i == current_after[c])
                << "capture " << c << " item " << i;
    EXPECT_FALSE(screen_contains(b.captures()[6], "EXPORT FRA DATABASER"));
    EXPECT_NE(key_bar(b.captures()[6]).find("Tilføj"), std::string::npos) << "back in the menu";
}

TEST_F(TransferMenu, AClickMakesAnItemCurrentAndAClickOnItChoosesIt) {
    make_tables({harbour("Aaby")}, {site("Vrag")});
    headless_backend b;
    start_script(b).keys({f5, f7}).click(k_item_row + 1, 30).capture();
    b.click(k_item_row + 1, 30).capture();
    run(b);
    ASSERT_EQ(b.captures().size(), 2u);
    EXPECT_EQ(b.captures()[0].at(k_item_row + 1, k_item_col).attr, program().attr_bar)
        << screen_dump(b.captures()[0]);
    EXPECT_NE(b.captures()[0].at(k_item_row + 3, k_item_col).attr, program().attr_bar);
    EXPECT_TRUE(screen_contains(b.captures()[1], " EXPORT DATA I MARLUNE FORMAT "))
        << screen_dump(b.captures()[1]);
}

// The site export dialog asks for the base to write only when it was walked to its end (its four
// fields and eight site types); Esc leaves it for the edit menu.
TEST_F(TransferMenu, TheSiteExportAsksForABaseOnlyAfterItsLastField) {
    make_tables({harbour("Aaby")}, {site("Vrag")});
    const struct {
        const char* name;
        int enters;
        bool esc;
        bool picker;
    } cases[] = {{"walked to the end", 12, false, true},
                 {"Esc in its first field", 0, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        headless_backend b;
        start_script(b).keys({f5, f7, home, down, enter});
        for (int i = 0; i < c.enters; ++i)
            b.key(enter);
        if (c.esc) b.key(esc);
        b.capture();
        run(b);
        ASSERT_EQ(b.captures().size(), 1u);
        const virtual_screen& s = b.captures()[0];
        EXPECT_EQ(screen_contains(s, " VÆLG NAVN "), c.picker) << screen_dump(s);
        EXPECT_EQ(screen_contains(s, "7Export"), !c.picker) << screen_dump(s);
    }
}

TEST_F(TransferMenu, TheSiteCopiesAreOfferedOnlyFromFull) {
    make_tables({harbour("Aaby")}, {site("Vrag")});
    {
        SCOPED_TRACE("TESTOBJK open");
        headless_backend b;
        // Two steps up from item 3 reach item 1, the same item that home and down reach in the
        // second case.
        start_script(b).keys({f5, f7, up, up, enter}).capture();
        run_with_base(b, "TEST");
        ASSERT_EQ(b.captures().size(), 1u);
        EXPECT_TRUE(screen_contains(b.captures()[0], "Man kan kun exportere fra FULLOBJK.DB"))
            << screen_dump(b.captures()[0]);
    }
    {
        SCOPED_TRACE("a harbour in the record menu");
        headless_backend b;
        start_script(b).keys({enter, f5, f7, home, down, enter}).capture();
        run(b);
        ASSERT_EQ(b.captures().size(), 1u);
        EXPECT_TRUE(screen_contains(b.captures()[0], "Man kan kun exportere fra FULLOBJK.DB"))
            << screen_dump(b.captures()[0]);
    }
}

TEST_F(TransferMenu, TheNordhavnRecordIsWrittenThenAppendedOrLeft) {
    harbour_row h = harbour("Nordhavn");
    // With no description, the line of dashes follows directly after "Beskrivelse:" in the
    // expected block.
    h.description.clear();
    make_tables({h}, {site("Vrag")});
    // The harbour's town and telephone come from a form edit: here through the record buffer's
    // stored fields, written by the fixture as the address only, so the block has empty ones.
    const std::string block =
        "Export af Havn\r\n\r\nNavn.....: Nordhavn\r\nAddresse.: Havnevej 1\r\nAddresse.: \r\n"
        "Telefon..: \r\nBredde...:  55:30,00N\r\nLængde...:  12:15,00E\r\n"
        "Type.....: Havn/Alm.\r\nBeskrivelse:\r\n-------++-------\r\n";
    headless_backend b;
    // With a harbour open in the record menu, the first item goes straight to the choice of file,
    // without the selection dialog the other tests pass through.
    start_script(b).keys({enter, f5, f7, home, enter, enter}).type("NORD").key(enter);
    // Down moves past the entry for a new name to NORD.TXT. The first "n" declines one question
    // and the next answer decides: "j" adds a block, "n" leaves the file alone. One block written,
    // one added and none from the third round make two.
    b.keys({f7, home, enter, down, enter}).type("n").type("j");  // append
    b.keys({f7, home, enter, down, enter}).type("n").type("n");  // neither
    run(b);
    EXPECT_EQ(file("NORD.TXT"), block + block);
}

TEST_F(TransferMenu, OnlyNaturdykChosenWritesOnlyThoseSites) {
    site_row fisk = site("Fisk");
    fisk.type = "Fiskeplads";
    make_tables({harbour("Havnen")}, {site("Natur"), fisk});
    headless_backend b;
    start_script(b).keys({f5, f7, home, enter});
    b.keys({enter, enter, enter, enter});  // centre, radius and text as they are
    // Enter switches a choice off and moves on, whereas down moves on without changing it. With
    // the four fields before and the five after, 4 + 17 + 1 + 4 gives the 26 fields that other
    // tests step over with down.
    for (int i = 0; i < 6 + 8 + 3; ++i)
        b.key(enter);  // every harbour and information type, and three site types, off
    b.key(down);       // Naturdyk stays
    for (int i = 0; i < 4; ++i)
        b.key(enter);
    b.key(enter).type("NAT").key(enter);
    run(b);
    const std::string text = file("NAT.TXT");
    // This also shows that the file was written, without which the two searches below would prove
    // nothing.
    EXPECT_NE(text.find("Navn.....: Natur\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Fisk"), std::string::npos);
    EXPECT_EQ(text.find("Export af Havn"), std::string::npos);
}

// Esc during the walk ends the export; the file keeps the blocks written. Esc in the dialog
// writes nothing.
TEST_F(TransferMenu, EscEndsTheTextExportKeepingWhatWasWritten) {
    make_tables({harbour("Havnen")}, {site("Et", 8730), site("To", 8730.1), site("Tre", 8730.2)});
    headless_backend b;
    start_script(b).keys({f5, f7, home, enter});
    for (int field = 0; field < 26; ++field)
        b.key(down);
    // The Esc is already waiting when the export starts, so the walk meets it after the first
    // block, with four records in the tables.
    b.key(enter).type("ESC").key(enter).typed_ahead(esc);
    b.keys({f7, home, enter, enter, enter, esc});  // Esc in the text field
    run(b);
    const std::string text = file("ESC.TXT");
    size_t blocks = 0;
    for (size_t at = text.find("Export af"); at != std::string::npos;
         at = text.find("Export af", at + 1))
        ++blocks;
    EXPECT_EQ(blocks, 1u) << text;
    // The closing line is 7 + 2 + 7 characters plus CR LF, 18 bytes, so the last block was
    // finished and not cut short.
    EXPECT_EQ(text.substr(text.size() - 18), "-------++-------\r\n");
    std::vector<std::string> texts;
    for (const auto& entry : std::filesystem::directory_iterator(home_dir))
        if (entry.path().extension() == ".TXT") texts.push_back(entry.path().filename());
    EXPECT_EQ(texts, std::vector<std::string>{"ESC.TXT"}) << "the dialog left with Esc";
}

// A new record not yet saved is what F2 saves after an export, not the last record exported.
TEST_F(TransferMenu, AnUnsavedNewRecordSurvivesAnExport) {
    make_tables({harbour("Havnen")}, {site("Vrag")});
    headless_backend b;
    start_script(b).keys({f5, f5}).type("Nyhavn");
    b.keys({enter, enter, enter, enter, enter, enter, enter}).key(f10);  // the form, no description
    b.keys({f7, home, enter});
    for (int field = 0; field < 26; ++field)
        b.key(down);
    b.key(enter).type("ALLE").key(enter);
    b.key(f2).type("j").key(f10);
    run(b);
    EXPECT_NE(file("ALLE.TXT").find("Navn.....: Havnen"), std::string::npos);
    store_handle* store = store_open(home_dir + "/FULLHAVN");
    ASSERT_NE(store, nullptr);
    index_handle* index = index_find(store, "navn");
    std::vector<std::string> names;
    for (store_status r = cur_first(store, index); r.on_record(); r = cur_next(store, index))
        if (read_whole_record(code_harbour, store, index).on_record())
            names.push_back(harbour_values()[0]);
    store_close(store);
    EXPECT_EQ(names, (std::vector<std::string>{"Havnen", "Nyhavn"}));
}

TEST_F(TransferMenu, ASiteCopiedTwiceToANewBaseGivesTwoRecords) {
    make_tables({harbour("Aaby")}, {site("Vrag")});
    headless_backend b;
    start_script(b).keys({f9, f2, enter, f5, f7, home, down, enter, enter}).type("TO").key(enter);
    b.capture().key(enter);
    b.keys({f7, home, down, enter, down, down, enter});  // past FULLOBJK.DB to TO__OBJK.DB
    b.capture().key(enter);
    run(b);
    ASSERT_EQ(b.captures().size(), 2u);
    for (const virtual_screen& shot : b.captures())
        EXPECT_TRUE(screen_contains(shot, "1 dykke sted gemt i TO__OBJK")) << screen_dump(shot);
    EXPECT_EQ(sound_records("TO__OBJK"), 2);
    EXPECT_EQ(sound_records("FULLOBJK"), 1);
}

TEST_F(TransferMenu, TheMergeDialogChecksItsChoices) {
    struct case_t {
        const char* name;
        std::vector<uint16_t> keys;  // after "Anden base der skal exportres fra" is dismissed
        const char* message;         // shown last, or null
        bool made;                   // CCCCOBJK exists afterwards
    };
    // Picker entries: without new names AAAA, BBBB, FULL; with them "Nyt Fil Navn" first.
    const case_t cases[] = {
        {"the same source twice", {enter}, "Import baser skal være forskellige", false},
        {"a source as target",
         {down, enter, enter, down, enter},
         "Export baser skal være forskellige fra import base",
         false},
        {"Esc in the third choice", {down, enter, enter, esc}, nullptr, false},
        {"a lower-case fullobjk target",
         {down, enter, enter, enter, 'f', 'u', 'l', 'l', 'o', 'b', 'j', 'k', enter},
         "Man kan ikke exportere til FULLOBJK.DB",
         false},
        {"a new target",
         {down, enter, enter, enter, 'C', 'C', 'C', 'C', enter},
         "5 dykke steder gemt i CCCCOBJK",
         true},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        make_tables({harbour("Aaby")}, {site("Vrag")});
        make_base("AAAAOBJK", {"A1", "A2", "A3"});
        make_base("BBBBOBJK", {"B1", "B2"});
        headless_backend b;
        start_script(b).keys({f5, f7, up, enter, enter, enter, enter, enter});
        b.keys(c.keys).capture();
        run(b);
        ASSERT_EQ(b.captures().size(), 1u);
        if (c.message) {
            EXPECT_TRUE(screen_contains(b.captures()[0], c.message))
                << screen_dump(b.captures()[0]);
        }
        EXPECT_EQ(exists("CCCCOBJK.DB"), c.made);
        if (c.made) {
            EXPECT_EQ(sound_records("CCCCOBJK"), 5);
        }
        EXPECT_EQ(sound_records("AAAAOBJK"), 3);
    }
}

// A merge into a base that exists asks first; N leaves that base as it was, J
// replaces it with the merged one.
TEST_F(TransferMenu, AMergeIntoAnExistingBaseAsksBeforeItIsReplaced) {
    for (const char* answer : {"n", "j"}) {
        SCOPED_TRACE(answer);
        TearDown();
        SetUp();
        make_tables({harbour("Aaby")}, {site("Vrag")});
        make_base("AAAAOBJK", {"A1", "A2", "A3"});
        make_base("BBBBOBJK", {"B1", "B2"});
        make_base("DDDDOBJK", {"D1"});
        headless_backend b;
        start_script(b).keys({f5, f7, up, enter, enter, enter, enter, enter});
        // The second source BBBB, then the target: past "Nyt Fil Navn", AAAA and BBBB to DDDD.
        b.keys({down, enter, enter, down, down, down, enter}).capture().type(answer);
        run(b);
        ASSERT_EQ(b.captures().size(), 1u);
        EXPECT_TRUE(screen_contains(b.captures()[0], "Skal gamle Database overskrives"))
            << screen_dump(b.captures()[0]);
        EXPECT_EQ(sound_records("DDDDOBJK"), std::string(answer) == "j" ? 5 : 1);
        EXPECT_EQ(sound_records("AAAAOBJK"), 3);
        EXPECT_EQ(sound_records("BBBBOBJK"), 2);
    }
}

}  // namespace

}  // namespace marlune
