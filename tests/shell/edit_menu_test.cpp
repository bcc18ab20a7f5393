#include "edit/edit_menu.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "screen/keys.h"
#include "store/check.h"
#include "store/file_io.h"
#include "store/store.h"
#include "tests/ui_support/program_fixture.h"
#include "tests/ui_support/screen_fixture.h"

namespace marlune {

namespace {

using namespace key;

const std::string k_bar_list_menu =
    "1Hjælp  2Gem    3       4500 m. 5Tilføj 6       7Export 8Editor 9Optimz 10Exit  ";
const std::string k_bar_list_editing =
    "1Hjælp  2Gem    3       4500 m. 5Edit   6       7Export 8Editor 9Optimz 10Exit  ";
const std::string k_bar_record_menu =
    "1Hjælp  2Ret    3Slet   4       5Edit   6       7Export 8Editor 9       10Exit  ";
const std::string k_bar_harbour =
    "1Hjælp  2Zoom   3Lokale 4Søg    5Tools  6Op sæt 7Print  8Beskri 9Dykke  10Slut  ";

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// The records of a table in name order (navn), each as its stored values (code page 865).
std::vector<std::vector<std::string>> stored(const std::string& table) {
    std::vector<std::vector<std::string>> out;
    store_handle* store = store_open(table);  // a path
    if (store == nullptr) return out;
    index_handle* index = index_find(store, "navn");
    const int fields = store_field_count(store);
    std::vector<char*> values(static_cast<size_t>(fields) + 1);
    static char buffer[40000];
    for (store_status r = cur_first(store, index); r.on_record(); r = cur_next(store, index)) {
        if (!rec_read(store, index, values.data(), buffer, sizeof buffer).on_record()) break;
        std::vector<std::string> row;
        for (int i = 0; i < fields; ++i)
            row.push_back(values[i] ? values[i] : "<null>");
        out.push_back(row);
    }
    store_close(store);
    return out;
}

// The interior of a pane, row and column from its top-left interior cell.
std::string pane_text(const virtual_screen& s, int pane_col, int row, int col, int len) {
    return s.utf8(k_list_top + row, pane_col + col, len);
}

class EditMenu : public program_test {
  protected:
    void SetUp() override {
        program_test::SetUp();
        user.harbour_lat = 8730;  // 55:30,00N
        user.harbour_lon = 735;   // 12:15,00E
        user.site_lat = 8760;     // 56:00,00N
        user.site_lon = 600;      // 10:00,00E
    }
    std::string table_path(const char* name) const { return home_dir + "/" + name; }
    // The store's check of a table in the home directory, while the program runs or after.
    void expect_sound(const char* name) const {
        store_check_report report;
        EXPECT_EQ(store_check(table_path(name), &report), 1)
            << name << ": " << (report.faults.empty() ? "" : report.faults[0]);
    }
    // A call that checks the table when the program next waits (after a save).
    headless_backend& check_after_save(headless_backend& b, const char* name) {
        return b.call([this, name] { expect_sound(name); });
    }
};

// The keys of a harbour form from its name to its type, with the type picker's moves.
std::vector<uint16_t> through_harbour_fields(int type_steps_down) {
    std::vector<uint16_t> keys = {enter, enter, enter, enter, enter, enter};
    for (int i = 0; i < type_steps_down; ++i)
        keys.push_back(down);
    keys.push_back(enter);
    return keys;
}

TEST_F(EditMenu, F2BeforeAnyF5DoesNothing) {
    make_tables({harbour("Aaby")}, {});
    headless_backend b;
    start_script(b).key(f5).capture().key(f2).capture().key(f10).capture();
    const virtual_screen& s = run(b);
    ASSERT_EQ(b.captures().size(), 3u);
    EXPECT_EQ(key_bar(b.captures()[0]), k_bar_list_menu) << screen_dump(b.captures()[0]);
    EXPECT_FALSE(screen_contains(b.captures()[1], "A D V A R S E L"))
        << screen_dump(b.captures()[1]);
    EXPECT_EQ(key_bar(b.captures()[2]), k_bar_harbour) << "F10 left at once";
    EXPECT_EQ(trimmed(pane_line(s, k_harbour_col, 0)).substr(0, 4), "Aaby");
    EXPECT_EQ(stored(table_path("FULLHAVN")).size(), 1u);
}

// F8 in either variant opens the text-file editor's file choice, and Esc there comes back to the
// edit menu.
TEST_F(EditMenu, F8OpensTheTextFileEditorInBothVariants) {
    make_tables({harbour("Aaby")}, {site("Vrag")});
    headless_backend b;
    start_script(b).keys({f5, f8}).capture().key(esc).capture().key(f10);
    b.key(enter).keys({f5, f8}).capture().key(esc).capture().key(f10);
    run(b);
    ASSERT_EQ(b.captures().size(), 4u);
    for (size_t i : {0u, 2u})
        EXPECT_TRUE(screen_contains(b.captures()[i], "Nyt Fil Navn"))
            << screen_dump(b.captures()[i]);
    EXPECT_EQ(key_bar(b.captures()[1]), k_bar_list_menu) << screen_dump(b.captures()[1]);
    EXPECT_EQ(key_bar(b.captures()[3]), k_bar_record_menu) << screen_dump(b.captures()[3]);
}

TEST_F(EditMenu, ANewHarbourIsSavedWithF2AndTheLabelReadsTilfoejAgain) {
    make_tables({harbour("Aaby")}, {});
    headless_backend b;
    start_script(b).keys({f5, f5}).type("Nyhavn");
    b.keys(through_harbour_fields(0));
    // The description: two lines, then F10 ends its editing and the form is done.
    b.type("Mole mod nord").key(enter).type("Dybde 4 m").key(f10).capture();
    b.key(f2).capture().type("j");
    check_after_save(b, "FULLHAVN").capture().key(f10);
    const virtual_screen& s = run(b);
    ASSERT_EQ(b.captures().size(), 3u);
    EXPECT_EQ(key_bar(b.captures()[0]), k_bar_list_editing) << screen_dump(b.captures()[0]);
    EXPECT_EQ(pane_text(b.captures()[0], k_harbour_col, 1, 9, 6), "Nyhavn");
    EXPECT_EQ(pane_text(b.captures()[0], k_harbour_col, 9, 7, 11), "N  55:30,00");
    EXPECT_EQ(pane_text(b.captures()[0], k_harbour_col, 11, 9, 9), "Havn/Alm.");
    EXPECT_TRUE(screen_contains(b.captures()[1], "Skal record gemmes (J/N)"))
        << screen_dump(b.captures()[1]);
    EXPECT_EQ(key_bar(b.captures()[2]), k_bar_list_menu);
    // The menu ended without a question and the list shows the new harbour.
    EXPECT_EQ(key_bar(s), k_bar_harbour) << screen_dump(s);
    EXPECT_EQ(trimmed(pane_line(s, k_harbour_col, 1)).substr(0, 6), "Nyhavn");
    auto rows = stored(table_path("FULLHAVN"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][hf_name], "Nyhavn");
    EXPECT_EQ(rows[1][hf_latitude], "08730.00");
    EXPECT_EQ(rows[1][hf_longitude], "00735.00");
    EXPECT_EQ(rows[1][hf_type], "h3");
    EXPECT_EQ(rows[1][hf_description].find("Mole mod nord\r\nDybde 4 m\r\n(c)Rettet den "), 0u)
        << rows[1][hf_description];
    expect_sound("FULLHAVN");
}

// Leaving asks "Skal Rettelser droppes" only while a completed form is unsaved.
TEST_F(EditMenu, LeavingAsksOnlyWithChangesUnsaved) {
    struct case_t {
        const char* name;
        std::vector<uint16_t> keys;  // after F5
        bool asked;
        bool left;  // the menu has ended
    };
    const case_t cases[] = {
        {"Esc in the first field, then F10", {f5, esc, f10}, false, true},
        {"F10 in the first field leaves the form, then Esc", {f5, f10, esc}, false, true},
        {"a completed form, F10, N stays", {f5, up, f10, f10, 'n'}, true, false},
        {"a completed form, Esc, J leaves", {f5, up, f10, esc, 'j'}, true, true},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        make_tables({harbour("Aaby")}, {});
        headless_backend b;
        start_script(b).key(f5);
        for (size_t i = 0; i + 1 < c.keys.size(); ++i)
            b.key(c.keys[i]);
        b.capture().key(c.keys.back()).capture();
        run(b);
        ASSERT_EQ(b.captures().size(), 2u);
        EXPECT_EQ(screen_contains(b.captures()[0], "Skal Rettelser droppes (J/N)"), c.asked)
            << screen_dump(b.captures()[0]);
        EXPECT_EQ(key_bar(b.captures()[1]) == k_bar_harbour, c.left) << key_bar(b.captures()[1]);
        EXPECT_EQ(stored(table_path("FULLHAVN")).size(), 1u) << "nothing saved";
    }
}

// Up on the first field completes the form: a new site keeps its name "Ukendt" and the site
// search centre.
TEST_F(EditMenu, UpOnTheFirstFieldCompletesTheForm) {
    make_tables({harbour("Aaby")}, {site("Vrag")});
    headless_backend b;
    start_script(b).keys({f9, f2});  // the site list is the master list
    b.keys({f5, f5}).capture().keys({up, f10, f2}).capture().type("j");
    check_after_save(b, "FULLOBJK").key(f10);
    const virtual_screen& s = run(b);
    ASSERT_EQ(b.captures().size(), 2u);
    EXPECT_EQ(pane_text(b.captures()[0], k_site_col, 1, 1, 30), "Navn..: Ukendt                ")
        << screen_dump(b.captures()[0]);
    EXPECT_TRUE(screen_contains(b.captures()[1], "Skal record gemmes (J/N)"));
    auto rows = stored(table_path("FULLOBJK"));
    ASSERT_EQ(rows.size(), 2u) << screen_dump(s);
    EXPECT_EQ(rows[0][sf_name], "Ukendt");
    EXPECT_EQ(rows[0][sf_latitude], "08760.00");
    EXPECT_EQ(rows[0][sf_longitude], "00600.00");
    EXPECT_EQ(rows[0][sf_type], "");  // the picker was never reached
    expect_sound("FULLOBJK");
}

TEST_F(EditMenu, OnlyLandKortMakesTheDistanceEditable) {
    struct case_t {
        const char* name;
        int type_steps_down;  // from Havn/Alm.
        const char* type_code;
        const char* distance;
    };
    const case_t cases[] = {
        {"Land/Kort", 2, "s2", "750"},
        {"Havn/Alm. passes the distance over", 0, "h3", ""},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        make_tables({}, {});
        headless_backend b;
        start_script(b).keys({f5, f5}).type("Kort");
        b.keys(through_harbour_fields(c.type_steps_down));
        // Typed into the distance field, or into the description.
        b.type("750").keys({enter, f10, f2}).type("j");
        check_after_save(b, "FULLHAVN").key(f10);
        run(b);
        auto rows = stored(table_path("FULLHAVN"));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][hf_type], c.type_code);
        EXPECT_EQ(rows[0][hf_distance], c.distance);
    }
}

TEST_F(EditMenu, F4ListsTheRecordsWithin500MetresInTheOtherPane) {
    make_tables({harbour("Naboen", 8730.2), harbour("Fjern", 8735)}, {});
    headless_backend b;
    start_script(b).keys({f5, f5}).type("Ny").keys({up, f10, f4}).capture().key(esc).capture();
    b.key('j');
    const virtual_screen& s = run(b);
    ASSERT_EQ(b.captures().size(), 2u);
    EXPECT_EQ(trimmed(pane_line(b.captures()[0], k_site_col, 0)).substr(0, 6), "Naboen")
        << screen_dump(b.captures()[0]);
    EXPECT_EQ(trimmed(pane_line(b.captures()[0], k_site_col, 1)), "");
    // The next key clears the other pane again.
    EXPECT_EQ(trimmed(pane_line(b.captures()[1], k_site_col, 0)), "");
    EXPECT_EQ(key_bar(s), k_bar_harbour);
    EXPECT_EQ(stored(table_path("FULLHAVN")).size(), 2u);
}

TEST_F(EditMenu, F4WithNoNeighboursSaysSo) {
    make_tables({harbour("Fjern", 8735)}, {});
    headless_backend b;
    start_script(b).keys({f5, f5, up, f10, f4}).capture();
    run(b);
    ASSERT_EQ(b.captures().size(), 1u);
    EXPECT_TRUE(screen_contains(b.captures()[0], "Ingen records fundet??"))
        << screen_dump(b.captures()[0]);
}

// The neighbours' count belongs to the check's own list, which is gone when the menu ends: the
// harbour list afterwards still leads to the site pane (F9), which a count of 0 would deny.
TEST_F(EditMenu, AnEmptyNeighbourCheckLeavesTheKeysToTheOtherPanes) {
    make_tables({harbour("Fjern", 8735)}, {});
    headless_backend b;
    start_script(b).keys({f5, f5, up, f10, f4, esc, esc});
    b.key('j');
    const virtual_screen& s = run(b);
    EXPECT_EQ(key_bar(s), k_bar_harbour) << screen_dump(s);
}

TEST_F(EditMenu, AChangedRecordIsSavedWithF2AndTheStampIsNew) {
    make_tables({harbour("Aaby"), harbour("Borg")}, {site("Vrag")});
    headless_backend b;
    start_script(b).keys({down, enter, f5}).capture();
    b.key(f5).type("Borgen").key(enter).type("Slotsvej 2").keys({up, up, f10});
    b.key(f2).type("j");
    check_after_save(b, "FULLHAVN").key(f10).capture();
    const virtual_screen& s = run(b);
    ASSERT_EQ(b.captures().size(), 2u);
    EXPECT_EQ(key_bar(b.captures()[0]), k_bar_record_menu) << screen_dump(b.captures()[0]);
    EXPECT_EQ(pane_text(b.captures()[1], k_harbour_col, 1, 9, 6), "Borgen") << screen_dump(s);
    auto rows = stored(table_path("FULLHAVN"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][hf_name], "Borgen");
    EXPECT_EQ(rows[1][hf_address], "Slotsvej 2");
    EXPECT_NE(rows[1][hf_description].find("(c)Rettet den "), std::string::npos);
}

// Dropped changes of an open record are not left on the screen as if they were stored.
TEST_F(EditMenu, DroppedChangesOfAnOpenRecordShowTheStoredRecordAgain) {
    make_tables({harbour("Aaby")}, {site("Vrag")});
    headless_backend b;
    start_script(b).keys({enter, f5, f5}).type("Xyz").keys({up, f10}).capture();
    b.key(f10).type("j").capture();
    run(b);
    ASSERT_EQ(b.captures().size(), 2u);
    EXPECT_EQ(pane_text(b.captures()[0], k_harbour_col, 1, 9, 4), "Xyz ");
    EXPECT_EQ(pane_text(b.captures()[1], k_harbour_col, 1, 9, 4), "Aaby")
        << screen_dump(b.captures()[1]);
    EXPECT_EQ(stored(table_path("FULLHAVN"))[0][hf_name], "Aaby");
}

TEST_F(EditMenu, AnInformationRecordGetsItsCentreAndItsTypes) {
    user.info_lat = 8790;
    user.info_lon = 650;
    make_tables({harbour("Aaby")}, {});
    headless_backend b;
    start_script(b).keys({f3, f9, f2});  // the information list is the master list
    b.keys({f5, f5}).type("Klubben");
    b.keys({enter, enter, enter, enter, enter, enter, down, enter, f10}).capture();
    b.key(f2).type("j");
    check_after_save(b, "FULLINFO").key(f10);
    const virtual_screen& s = run(b);
    ASSERT_EQ(b.captures().size(), 1u);
    EXPECT_EQ(pane_text(b.captures()[0], k_site_col, 11, 9, 9), "DykCenter")
        << screen_dump(b.captures()[0]);
    EXPECT_EQ(trimmed(pane_line(s, k_site_col, 0)).substr(0, 7), "Klubben") << screen_dump(s);
    auto rows = stored(table_path("FULLINFO"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][hf_type], "b1");
    EXPECT_EQ(rows[0][hf_latitude], "08790.00");
    EXPECT_EQ(rows[0][hf_longitude], "00650.00");
}

// F9 optimises only with nothing unsaved, and then shows the list again.
TEST_F(EditMenu, OptimiseAsksAndWaitsForTheNewRecord) {
    struct case_t {
        const char* name;
        std::vector<uint16_t> keys;
        bool optimised;
    };
    const case_t cases[] = {
        {"nothing unsaved", {f5, f9, 'j'}, true},
        {"answered no", {f5, f9, 'n'}, false},
        {"a new record unsaved", {f5, f5, up, f10, f9, 'j'}, false},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        make_tables({harbour("Aaby"), harbour("Borg")}, {});
        headless_backend b;
        start_script(b).keys(c.keys).capture().key(esc).type("j");
        run(b);
        ASSERT_EQ(b.captures().size(), 1u);
        // The list is shown again after an optimisation only.
        EXPECT_EQ(pane_line(b.captures()[0], k_harbour_col, 1).substr(0, 4) == "Borg", c.optimised)
            << screen_dump(b.captures()[0]);
        EXPECT_EQ(std::filesystem::exists(table_path("HFULLBAK.DB")), c.optimised);
        EXPECT_EQ(stored(table_path("FULLHAVN")).size(), 2u);
        expect_sound("FULLHAVN");
    }
}

TEST_F(EditMenu, DeletingShowsTheNextRecordAndTheLastLeavesEmptyPanes) {
    harbour_row first = harbour("Aaby");
    first.description = "Gammel mole\r\n";
    make_tables({first, harbour("Borg")}, {site("Vrag")});
    headless_backend b;
    start_script(b).keys({enter, f5, f3}).capture().type("j").capture();
    b.keys({f3}).type("j").capture().key(f10);
    run(b);
    ASSERT_EQ(b.captures().size(), 3u);
    EXPECT_TRUE(screen_contains(b.captures()[0], "Skal record slettes (J/N)"));
    EXPECT_EQ(pane_text(b.captures()[1], k_harbour_col, 1, 1, 12), "Navn..: Borg")
        << screen_dump(b.captures()[1]);
    EXPECT_FALSE(screen_contains(b.captures()[1], "Gammel mole"));
    const virtual_screen& empty = b.captures()[2];
    EXPECT_EQ(pane_text(empty, k_harbour_col, 1, 1, 37), "Navn..:" + std::string(30, ' '))
        << screen_dump(empty);
    for (int row = 19; row < 23; ++row)
        EXPECT_EQ(trimmed(empty.utf8(row, 1, 78)), "") << "description row " << row;
    EXPECT_TRUE(stored(table_path("FULLHAVN")).empty());
    expect_sound("FULLHAVN");
}

// A save the store refuses (every write fails, as on a full disk) is a message; the record
// stays unsaved and a later save succeeds.
TEST_F(EditMenu, ARefusedSaveKeepsTheRecordUnsaved) {
    make_tables({harbour("Aaby")}, {});
    headless_backend b;
    start_script(b).keys({f5, f5}).type("Nyhavn").keys({up, f10});
    b.call([] {
        file_set_fault_hook([](file_op op, file_id, size_t count) -> long {
            return op == file_op::write || op == file_op::sync ? -1 : static_cast<long>(count);
        });
    });
    b.key(f2).type("j").capture();
    b.call([] { file_set_fault_hook(nullptr); });
    b.key(enter).capture().key(f2).capture().type("j");
    check_after_save(b, "FULLHAVN").key(f10);
    run(b);
    file_set_fault_hook(nullptr);
    ASSERT_EQ(b.captures().size(), 3u);
    EXPECT_TRUE(screen_contains(b.captures()[0], "Kan ikke gemme record (databasefejl"))
        << screen_dump(b.captures()[0]);
    EXPECT_EQ(key_bar(b.captures()[1]), k_bar_list_editing) << "the form is still pending";
    EXPECT_EQ(pane_text(b.captures()[1], k_harbour_col, 1, 9, 6), "Nyhavn");
    EXPECT_TRUE(screen_contains(b.captures()[2], "Skal record gemmes (J/N)"));
    auto rows = stored(table_path("FULLHAVN"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][hf_name], "Nyhavn");
    expect_sound("FULLHAVN");
}

// A record file that another program has damaged cannot be opened: the start says so once,
// saving into it gives the store's error, and the program goes on.
TEST_F(EditMenu, ADamagedTableGivesTheStoresErrorAsAMessage) {
    make_tables({harbour("Aaby")}, {});
    std::ofstream(table_path("FULLHAVN.DB"), std::ios::binary | std::ios::trunc) << "\x07\x00xx";
    headless_backend b;
    start_script(b).capture().key(enter);
    b.keys({f5, f5}).type("Nyhavn").keys({up, f10, f2}).type("j").capture();
    b.key(enter).key(f10).type("j");
    run(b);
    ASSERT_EQ(b.captures().size(), 2u);
    EXPECT_TRUE(screen_contains(b.captures()[0], "FULLHAVN er beskadiget"))
        << screen_dump(b.captures()[0]);
    EXPECT_TRUE(screen_contains(b.captures()[1], "Kan ikke gemme record (databasefejl 1)"))
        << screen_dump(b.captures()[1]);
    EXPECT_EQ(status, 0);
}

TEST_F(EditMenu, AltXEndsTheProgramWithoutAQuestion) {
    make_tables({harbour("Aaby")}, {});
    headless_backend b;
    start_script(b).keys({f5, f5, up, f10, alt_x});
    run(b);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(b.script_done());
    EXPECT_EQ(stored(table_path("FULLHAVN")).size(), 1u);
}

}  // namespace

namespace {

// The description of a completed form is edited over the three panes on a 25-line screen and in
// the description pane itself on a taller one; either way the text then stands in the pane and
// is saved with the change stamp.
TEST_F(EditMenu, TheDescriptionIsEditedOverThePanesOnlyOn25Lines) {
    for (int rows : {25, 50}) {
        SCOPED_TRACE(rows);
        TearDown();
        SetUp();
        user.screen_mode[0] = 1;  // the largest screen the terminal has
        harbour_row h = harbour("Aaby");
        h.description = "Gammel mole\r\n";
        make_tables({h}, {site("Vrag")});
        headless_backend::options o;
        o.rows = rows;
        headless_backend b(o);
        start_script(b).keys({enter, f5, f5, up}).capture();
        b.type("Ny ").key(f10).capture().key(f2).type("j");
        check_after_save(b, "FULLHAVN").key(f10);
        run(b);
        ASSERT_EQ(b.captures().size(), 2u);
        const virtual_screen& editing = b.captures()[0];
        EXPECT_EQ(editing.utf8(3, 0, 80).find(" Beskrivelse ") != std::string::npos, rows == 25)
            << screen_dump(editing);
        EXPECT_EQ(editing.utf8(3, 0, 80).find(" Havn ") != std::string::npos, rows != 25);
        const virtual_screen& after = b.captures()[1];
        EXPECT_EQ(after.utf8(19, 1, 14), "Ny Gammel mole") << screen_dump(after);
        EXPECT_EQ(pane_text(after, k_harbour_col, 1, 1, 12), "Navn..: Aaby");
        auto stored_rows = stored(table_path("FULLHAVN"));
        ASSERT_EQ(stored_rows.size(), 1u);
        EXPECT_EQ(stored_rows[0][hf_description].find("Ny Gammel mole\r\n(c)Rettet den "), 0u)
            << stored_rows[0][hf_description];
    }
}

}  // namespace

namespace {

// A change or deletion of an open record that the store refuses is a message; the record stays
// as it is stored and the table stays sound.
TEST_F(EditMenu, ARefusedChangeOrDeletionLeavesTheRecord) {
    struct case_t {
        const char* name;
        std::vector<uint16_t> keys;  // in the record menu, before the answer J
        const char* message;
    };
    const case_t cases[] = {
        {"change", {f5, 'X', up, f10, f2}, "Kan ikke rette record (databasefejl"},
        {"deletion", {f3}, "Kan ikke slette record (databasefejl"},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        make_tables({harbour("Aaby"), harbour("Borg")}, {site("Vrag")});
        headless_backend b;
        start_script(b).keys({enter, f5});
        b.call([] {
            file_set_fault_hook([](file_op op, file_id, size_t count) -> long {
                return op == file_op::write || op == file_op::sync ? -1 : static_cast<long>(count);
            });
        });
        b.keys(c.keys).type("j").capture();
        b.call([] { file_set_fault_hook(nullptr); });
        b.key(enter).key(esc).type("j");
        run(b);
        file_set_fault_hook(nullptr);
        ASSERT_EQ(b.captures().size(), 1u);
        EXPECT_TRUE(screen_contains(b.captures()[0], c.message)) << screen_dump(b.captures()[0]);
        auto rows = stored(table_path("FULLHAVN"));
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0][hf_name], "Aaby");
        expect_sound("FULLHAVN");
    }
}

}  // namespace

namespace {

// After a deletion the pane shows the record that followed the deleted one (the new last when
// the last went), and the list, once the record is closed, highlights that record.
TEST_F(EditMenu, AfterADeletionTheFollowingRecordIsCurrent) {
    struct case_t {
        const char* name;
        int line;  // of the deleted record
        const char* shown;
        int highlight;
    };
    const case_t cases[] = {
        {"the first", 0, "Borg", 0},
        {"one in the middle", 1, "Ciss", 1},
        {"the last", 2, "Borg", 1},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        make_tables({harbour("Aaby"), harbour("Borg"), harbour("Ciss")}, {site("Vrag")});
        headless_backend b;
        start_script(b);
        for (int i = 0; i < c.line; ++i)
            b.key(down);
        b.keys({enter, f5, f3}).type("j").key(f10).capture().key(f2).capture();
        run(b);
        ASSERT_EQ(b.captures().size(), 2u);
        EXPECT_EQ(pane_text(b.captures()[0], k_harbour_col, 1, 9, 4), c.shown)
            << screen_dump(b.captures()[0]);
        const virtual_screen& list = b.captures()[1];
        EXPECT_EQ(line_in_attr(list, k_harbour_col, program().attr_bar), c.highlight)
            << screen_dump(list);
        EXPECT_EQ(pane_line(list, k_harbour_col, c.highlight).substr(0, 4), c.shown);
    }
}

}  // namespace

namespace {

// Keys that reach the program in one read once it waits: the first as the user's answer, the
// rest right behind it.
headless_backend& burst(headless_backend& b, const std::vector<uint16_t>& keys) {
    for (size_t i = 0; i < keys.size(); ++i)
        if (i == 0)
            b.key(keys[i]);
        else
            b.typed_ahead(keys[i]);
    return b;
}

std::vector<uint16_t> words_of(std::string_view ascii) {
    std::vector<uint16_t> out;
    for (char c : ascii)
        out.push_back(*key_from_char(static_cast<unsigned char>(c)));
    return out;
}

// A whole new harbour typed in one go once the form is open: every field, the type picker's
// moves and the description get their keys in order, none is dropped.
TEST_F(EditMenu, AFormTypedInOneBurstKeepsEveryField) {
    make_tables({harbour("Aaby")}, {});
    headless_backend b;
    start_script(b).keys({f5, f5});
    std::vector<uint16_t> keys = words_of("Nyhavn\rKajen 1\rByen\r12345678\r\r\r");
    for (uint16_t k : {down, down, enter})  // Land/Kort
        keys.push_back(k);
    for (uint16_t k : words_of("750\rMole mod nord\rDybde 4 m"))
        keys.push_back(k);
    keys.push_back(f10);
    burst(b, keys).key(f2).type("j");
    check_after_save(b, "FULLHAVN").key(f10);
    run(b);
    auto rows = stored(table_path("FULLHAVN"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][hf_name], "Nyhavn");
    EXPECT_EQ(rows[1][hf_address], "Kajen 1");
    EXPECT_EQ(rows[1][hf_town], "Byen");
    EXPECT_EQ(rows[1][hf_telephone], "12345678");
    EXPECT_EQ(rows[1][hf_type], "s2");
    EXPECT_EQ(rows[1][hf_distance], "750");
    EXPECT_EQ(rows[1][hf_description].find("Mole mod nord\r\nDybde 4 m\r\n(c)Rettet den "), 0u)
        << rows[1][hf_description];
}

// A paste is typed text: a field takes its first line only (the line end neither ends the
// field nor reaches the next one), the description takes every line, each line end as Enter,
// and a 300-character line goes in whole across the view's shifts.
TEST_F(EditMenu, APasteIsTypedIntoTheFieldAndTheDescription) {
    make_tables({harbour("Aaby")}, {});
    std::string long_line;
    for (int i = 0; long_line.size() < 150; ++i)
        long_line += "ord" + std::to_string(i) + " ";
    long_line.resize(150);
    headless_backend b;
    start_script(b).keys({f5, f5});
    b.paste("Nyhavn\nKajen 1\nByen\n");
    b.keys(through_harbour_fields(0));
    b.paste(long_line + "\r\n" + long_line + "\nsidste");
    b.key(f10).key(f2).type("j");
    check_after_save(b, "FULLHAVN").key(f10);
    run(b);
    auto rows = stored(table_path("FULLHAVN"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][hf_name], "Nyhavn");
    EXPECT_EQ(rows[1][hf_address], "");
    EXPECT_EQ(rows[1][hf_description].find(long_line + "\r\n" + long_line + "\r\nsidste\r\n"), 0u)
        << rows[1][hf_description];
}

// Pasted text on the main screen is no command: the list does not jump to a name, and a pasted
// F-key sequence or Esc does nothing.
TEST_F(EditMenu, APasteOnTheMainScreenDoesNothing) {
    make_tables({harbour("Aaby"), harbour("Nyhavn")}, {});
    headless_backend b;
    start_script(b).capture().paste("N\x1b[21~\x1bx\r").capture().key(esc);
    run(b);
    ASSERT_EQ(b.captures().size(), 2u);
    EXPECT_EQ(screen_dump(b.captures()[1]), screen_dump(b.captures()[0]));
    EXPECT_EQ(stored(table_path("FULLHAVN")).size(), 2u);
}

// A description file far over the record's limit: the import stops at the limit, the line typed
// before it stays, the message counts what was left out, and the record is saved whole.
TEST_F(EditMenu, AnImportIntoADescriptionStopsAtTheRecordsLimitAndTheRecordSaves) {
    make_tables({harbour("Aaby")}, {});
    std::string file;
    for (int k = 0; k < 990; ++k)
        file += std::string(118, static_cast<char>('a' + k % 26)) + "\r\n";
    std::ofstream(table_path("special.txt"), std::ios::binary) << file;
    headless_backend b;
    start_script(b).keys({f5, f5}).type("Stor");
    b.keys(through_harbour_fields(0));
    b.type("Egen linie").key(f9).capture().key(enter).key(f10).key(f2).type("j").capture();
    check_after_save(b, "FULLHAVN").key(f10);
    run(b);
    ASSERT_EQ(b.captures().size(), 2u);
    // 32768 bytes less the other values: 272 lines of 120 bytes fit beside the stamp.
    EXPECT_TRUE(screen_contains(b.captures()[0], "718 linier kom ikke med"))
        << screen_dump(b.captures()[0]);
    EXPECT_FALSE(screen_contains(b.captures()[1], "databasefejl")) << screen_dump(b.captures()[1]);
    auto rows = stored(table_path("FULLHAVN"));
    ASSERT_EQ(rows.size(), 2u);
    const std::string& description = rows[1][hf_description];
    EXPECT_NE(description.find("\r\nEgen linie\r\n(c)Rettet den "), std::string::npos);
    EXPECT_EQ(description.find(std::string(118, 'a') + "\r\n"), 0u);
    EXPECT_LE(description.size(), k_description_size - 1);
}

// A paste into the description that would pass the limit stops there: the text keeps every
// line it had, the message counts the lines not taken, and the record saves.
TEST_F(EditMenu, APastePastTheDescriptionsLimitStopsThere) {
    make_tables({harbour("Aaby")}, {});
    std::string pasted;
    for (int k = 0; k < 300; ++k)
        pasted += std::string(118, static_cast<char>('a' + k % 26)) + "\n";
    headless_backend b;
    start_script(b).keys({f5, f5}).type("Stor");
    b.keys(through_harbour_fields(0));
    b.type("Egen linie").key(enter).key(up).paste(pasted).capture().key(enter).capture();
    b.key(f10).capture().key(f2).capture().type("j").capture();
    check_after_save(b, "FULLHAVN").key(f10);
    run(b);
    ASSERT_EQ(b.captures().size(), 5u);
    EXPECT_TRUE(screen_contains(b.captures()[0], "linier kom ikke med"))
        << screen_dump(b.captures()[0]);
    EXPECT_FALSE(screen_contains(b.captures()[4], "databasefejl")) << screen_dump(b.captures()[4]);
    auto rows = stored(table_path("FULLHAVN"));
    ASSERT_EQ(rows.size(), 2u) << screen_dump(b.captures()[2]);
    const std::string& description = rows[1][hf_description];
    // The paste went in at the start of the line, which moved down ahead of it.
    EXPECT_EQ(description.find(std::string(118, 'a') + "\r\n"), 0u) << description.substr(0, 300);
    EXPECT_NE(description.find("\r\nEgen linie\r\n(c)Rettet den "), std::string::npos);
    EXPECT_LE(description.size(), k_description_size - 1);
    // Every pasted line is either in the text or counted as not taken.
    int taken = 0;
    for (size_t at = 0;
         description.compare(at, 120, std::string(118, description[at]) + "\r\n") == 0; at += 120)
        ++taken;
    EXPECT_TRUE(
        screen_contains(b.captures()[0], std::to_string(300 - taken) + " linier kom ikke med"))
        << taken << " taken\n"
        << screen_dump(b.captures()[0]);
    EXPECT_GT(description.size(), k_description_size - 400);
}

// The last site deleted from its zoom: the pane shows no record, and a change made afterwards is
// refused with a message that says why (never a store error 0); nothing is written.
TEST_F(EditMenu, AChangeAfterTheLastRecordWasDeletedIsRefusedAsNotInTheTable) {
    make_tables({harbour("Aaby")}, {site("Vrag")});
    headless_backend b;
    start_script(b).keys({f9, f2, enter}).capture();  // the site list is the master list
    b.keys({f5, f3}).type("j").capture();
    b.keys({f5}).type("Ny").keys({up, f10, f2}).type("j").capture().key(enter).key(f10);
    run(b);
    ASSERT_EQ(b.captures().size(), 3u);
    EXPECT_EQ(pane_text(b.captures()[0], k_site_col, 1, 1, 12), "Navn..: Vrag")
        << screen_dump(b.captures()[0]);
    EXPECT_EQ(pane_text(b.captures()[1], k_site_col, 1, 1, 12), "Navn..:     ")
        << screen_dump(b.captures()[1]);
    EXPECT_TRUE(
        screen_contains(b.captures()[2], "Kan ikke rette record: den findes ikke i tabellen"))
        << screen_dump(b.captures()[2]);
    EXPECT_TRUE(stored(table_path("FULLOBJK")).empty());
    expect_sound("FULLOBJK");
}

// A deletion that shows the record before the deleted one: the other pane lists what lies
// around that record, not the deleted one's neighbours.
TEST_F(EditMenu, AfterADeletionTheOtherPaneListsTheZoomOfTheRecordShown) {
    make_tables({harbour("Nordhavn", 9000), harbour("Sydhavn", 8000)},
                {site("Nord", 9000.5), site("Syd", 8000.5)});
    headless_backend b;
    start_script(b).keys({f9, f2, down, enter}).capture();  // Syd, with Sydhavn beside it
    b.keys({f5, f3}).type("j").capture().key(f10);
    run(b);
    ASSERT_EQ(b.captures().size(), 2u);
    EXPECT_TRUE(screen_contains(b.captures()[0], "Sydhavn")) << screen_dump(b.captures()[0]);
    const virtual_screen& after = b.captures()[1];
    EXPECT_EQ(pane_text(after, k_site_col, 1, 1, 12), "Navn..: Nord") << screen_dump(after);
    EXPECT_TRUE(screen_contains(after, "Nordhavn")) << screen_dump(after);
    EXPECT_FALSE(screen_contains(after, "Sydhavn")) << screen_dump(after);
}

}  // namespace

}  // namespace marlune
