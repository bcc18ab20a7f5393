// The file picker and its new-name dialog, on a temporary home directory.
#include "setup/file_picker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "screen/cp865.h"
#include "screen/keys.h"
#include "tests/ui_support/home_dir.h"
#include "tests/ui_support/screen_fixture.h"
#include "ui/texts.h"

namespace marlune {

namespace {

// The picker's rows on the screen: interior rows 7 to 13 from column 27, 15 wide.
constexpr int k_first_row = 7;
constexpr int k_col = 27;
constexpr int k_width = 15;

std::string picker_row(const virtual_screen& s, int r) {
    return row_text(s, k_first_row + r, k_col, k_width);
}

// Builds the 15 columns a row shows: two blanks, the name, then blanks. F000.TXT takes 2 + 8
// columns and gets 5 blanks behind it. resize counts bytes, so the name must be ASCII and at most
// 13 long.
std::string entry(const std::string& name) {
    std::string text = "  " + name;
    text.resize(k_width, ' ');
    return text;
}

// The home directory is built before the screen and outlives it. result starts with a text of its
// own, so a test can see that the picker wrote to it, even when it wrote an empty name.
struct picker_run {
    temporary_home home;
    screen_session screen;
    std::string result = "unchanged";

    // Script the keys first: the call returns only when the picker has closed. The tests expect 0
    // when no name was chosen, 1 for an existing file, 2 for a new name and 3 when there is
    // nothing to list.
    int pick(std::string_view pattern, int allow_new) {
        return pick_file(pattern, result, allow_new);
    }
    const virtual_screen& shot(size_t i) const { return screen.backend.captures().at(i); }
};

TEST(PickFile, AnEmptyDirectoryShowsOnlyTheNewNameEntry) {
    picker_run p;
    p.screen.backend.capture().key(key::esc);
    EXPECT_EQ(p.pick("*.TXT", 1), 0);
    EXPECT_EQ(row_text(p.shot(0), 6, 26, 17), "╔══ VÆLG NAVN ══╗");
    EXPECT_EQ(picker_row(p.shot(0), 0), entry("Nyt Fil Navn"));
    // The current row has the text colour in this list and the other entries the bar colour; the
    // click test below checks both.
    EXPECT_EQ(p.shot(0).at(k_first_row, k_col).attr, program().attr_text);
    for (int r = 1; r < 7; ++r)
        EXPECT_EQ(picker_row(p.shot(0), r), std::string(k_width, ' ')) << r;
    EXPECT_EQ(wn_open_count(), 0);
}

TEST(PickFile, NewNames) {
    using namespace key;
    struct case_t {
        const char* name;
        std::vector<std::string> files;
        std::function<void(headless_backend&)> keys;
        int code;
        std::string result;
    };
    // The new-name entry is on row 0, so the first Enter opens the dialog, whose field holds
    // *.TXT. Letters typed at once replace that pattern, and TUR comes back as TUR.TXT. After
    // Right they go in behind the star instead, and the outcome is no name. ABCDEFGHIJ keeps its
    // first eight letters.
    const case_t cases[] = {
        {"TUR gives TUR.TXT, a new file",
         {},
         [](auto& b) { b.key(enter).type("TUR").key(enter); },
         2,
         "TUR.TXT"},
        {"lower case typed is upper case returned",
         {},
         [](auto& b) { b.key(enter).type("tur").key(enter); },
         2,
         "TUR.TXT"},
        {"accepting the dialog without typing gives 0",
         {},
         [](auto& b) { b.key(enter).key(enter); },
         0,
         "*.TXT"},
        {"Esc in the dialog gives 0",
         {},
         [](auto& b) { b.key(enter).type("TUR").key(esc); },
         0,
         "*.TXT"},
        {"a name typed behind the pattern is no name",
         {},
         [](auto& b) { b.key(enter).key(right).type("AB").key(enter); },
         0,
         "*AB.TXT"},
        {"a long name is cut to eight characters",
         {},
         [](auto& b) { b.key(enter).type("ABCDEFGHIJ").key(enter); },
         2,
         "ABCDEFGH.TXT"},
        {"a name that exists in another case is that file",
         {"tur.txt"},
         [](auto& b) { b.key(enter).type("TUR").key(enter); },
         1,
         "TUR.TXT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        picker_run p;
        for (const auto& f : c.files)
            p.home.put(f, "x\n");
        c.keys(p.screen.backend);
        EXPECT_EQ(p.pick("*.TXT", 1), c.code);
        if (c.code != 0) {
            EXPECT_EQ(p.result, c.result);
        }
        EXPECT_EQ(wn_open_count(), 0);
    }
}

TEST(PickFile, TheNewNameDialog) {
    picker_run p;
    p.screen.backend.key(key::enter).capture().type("TUR").key(key::enter);
    EXPECT_EQ(p.pick("*.TXT", 1), 2);
    EXPECT_TRUE(screen_contains(p.shot(0), "Indtast fil navn"));
    EXPECT_EQ(row_text(p.shot(0), 12, 14, 11), "Fil navn..:");
    EXPECT_EQ(row_text(p.shot(0), 12, 27, 5), "*.TXT");
}

TEST(PickFile, ALowerCaseFileIsListedUpperCasedAndChosen) {
    picker_run p;
    p.home.put("tur.txt", "x\n");
    p.screen.backend.capture().key(key::down).key(key::enter);
    EXPECT_EQ(p.pick("*.TXT", 1), 1);
    EXPECT_EQ(picker_row(p.shot(0), 0), entry("Nyt Fil Navn"));
    EXPECT_EQ(picker_row(p.shot(0), 1), entry("TUR.TXT"));
    EXPECT_EQ(p.result, "TUR.TXT");
    // result is the name as shown. find_home_file gives the name on disk, which a case-sensitive
    // file system needs to open the file.
    EXPECT_EQ(find_home_file(p.result), "tur.txt");
}

TEST(PickFile, NoMatchingFileWithoutNewNamesGives3) {
    picker_run p;
    p.home.put("notes.doc", "x\n");
    // No key is scripted: with nothing to list the picker returns 3 without asking, and it empties
    // result, which held "unchanged".
    EXPECT_EQ(p.pick("*.TXT", 0), 3);
    EXPECT_EQ(p.result, "");
    EXPECT_EQ(wn_open_count(), 0);
}

// The zero-padded number makes sorted order the same as number order, so names(n)[k] is also the
// k-th file in the list.
std::vector<std::string> names(int n) {
    std::vector<std::string> out;
    for (int k = 0; k < n; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "F%03d.TXT", k);
        out.push_back(name);
    }
    return out;
}

TEST(PickFile, MovingThroughTheList) {
    using namespace key;
    struct case_t {
        const char* name;
        std::vector<uint16_t> keys;  // Enter follows
        int first_shown;             // file number on row 0 then
        std::string result;
    };
    // With ten files and seven rows the top row can show file 0 to file 3. Eight Downs reach file
    // 8 on the bottom row, which leaves 8 - 6 = 2 on top; End gives 9 - 6 = 3. Home goes to the
    // top of the rows shown, not of the list, so after End it lands on F003.
    const case_t cases[] = {
        {"Enter takes the first", {}, 0, "F000.TXT"},
        {"Down scrolls at the bottom", std::vector<uint16_t>(8, down), 2, "F008.TXT"},
        {"Up scrolls at the top",
         {down, down, down, down, down, down, down, down, up, up, up, up, up, up, up, up},
         0,
         "F000.TXT"},
        {"Up at the first entry stays", {up}, 0, "F000.TXT"},
        {"End goes to the last entry", {end}, 3, "F009.TXT"},
        {"Down at the last entry stays", {end, down}, 3, "F009.TXT"},
        {"Home goes to the first entry shown", {end, home}, 3, "F003.TXT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        picker_run p;
        for (const auto& f : names(10))
            p.home.put(f, "");
        p.screen.backend.keys(c.keys).capture().key(enter);
        EXPECT_EQ(p.pick("*.TXT", 0), 1);
        EXPECT_EQ(p.result, c.result);
        for (int r = 0; r < 7; ++r)
            EXPECT_EQ(picker_row(p.shot(0), r), entry(names(10)[c.first_shown + r])) << r;
    }
}

TEST(PickFile, AClickMakesARowCurrentAndASecondClickChoosesIt) {
    picker_run p;
    program().mouse_present = 1;
    for (const auto& f : names(5))
        p.home.put(f, "");
    // Row 0 is current when the picker opens, so the first click on row 2 only moves there. The
    // second click finds that row current already and chooses it.
    p.screen.backend.click(k_first_row + 2, k_col + 3).capture().click(k_first_row + 2, k_col + 3);
    EXPECT_EQ(p.pick("*.TXT", 0), 1);
    EXPECT_EQ(p.shot(0).at(k_first_row + 2, k_col).attr, program().attr_text);
    EXPECT_EQ(p.shot(0).at(k_first_row, k_col).attr, program().attr_bar);
    EXPECT_EQ(p.result, "F002.TXT");
}

TEST(PickFile, AtMost128EntriesWithTheNewNameEntry) {
    // The limit of 128 counts the new-name entry. Without it files 0 to 127 fit and 200 - 128 = 72
    // are left out; with it files 0 to 126 fit and 73 are left out. End goes to the last entry, so
    // the name returned tells where the list was cut.
    for (int allow_new : {0, 1}) {
        SCOPED_TRACE(allow_new);
        picker_run p;
        for (const auto& f : names(200))
            p.home.put(f, "");
        // A message first counts the files left out.
        p.screen.backend.capture().key(key::enter).key(key::end).key(key::enter);
        EXPECT_EQ(p.pick("*.TXT", allow_new), 1);
        EXPECT_EQ(p.result, names(200)[allow_new ? 126 : 127]);
        const std::string left_out = std::to_string(allow_new ? 73 : 72) + " filer er ikke med";
        EXPECT_TRUE(screen_contains(p.shot(0), left_out)) << screen_dump(p.shot(0));
    }
}

// Keys that arrive while the picker is open are all used, in order, however fast; keys that were
// waiting before it opened are not.
TEST(PickFile, KeysTypedWhileItIsOpenAreAllUsedAndThoseTypedBeforeItAreNot) {
    struct case_t {
        const char* name;
        // key() is handed over once the program waits for input; typed_ahead() comes together with
        // what precedes it in the script, or is waiting already when it stands first.
        std::function<void(headless_backend&)> script;
        int chosen;
    };
    const case_t cases[] = {
        {"ten Downs in one go",
         [](headless_backend& b) {
             // The first Down arrives once the picker waits, the nine others and the Enter in the
             // same burst: 1 + 9 = 10 gives F010. Emptying the keyboard buffer between two keys
             // would lose them.
             b.key(key::down);
             for (int k = 0; k < 9; ++k)
                 b.typed_ahead(key::down);
             b.typed_ahead(key::enter);
         },
         10},
        {"Downs typed before it opened",
         [](headless_backend& b) {
             // Both Downs are there before the picker opens and are thrown away, so Enter takes
             // F000.
             b.typed_ahead(key::down).typed_ahead(key::down).key(key::enter);
         },
         0},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        picker_run p;
        for (const auto& f : names(20))
            p.home.put(f, "");
        c.script(p.screen.backend);
        EXPECT_EQ(p.pick("*.TXT", 0), 1);
        EXPECT_EQ(p.result, names(20)[static_cast<size_t>(c.chosen)]);
    }
}

TEST(HomeFiles, ListingKeepsRegularFilesThatMatchLongNamesByTheirShortNames) {
    temporary_home home;
    for (const char* f : {"b.txt", "A.TXT", "c.TxT", "LONGNAME1.TXT", "two.dots.txt", "d.hlp",
                          "Æble.txt", "noext", "sp ace.txt"})
        home.put(f, "x\n");
    // The names of this directory and of the FIFO below both match *.TXT, so only their kind keeps
    // them out of the list.
    std::filesystem::create_directory(home.path / "dir.txt");
    ASSERT_EQ(mkfifo("fifo.txt", 0600), 0);
    // LONGNAME1 has nine characters, two.dots.txt a second dot and sp ace.txt a blank, so each
    // gets a short name ending in ~1. The list is sorted by the short names, with Æ behind the
    // plain letters.
    EXPECT_EQ(list_home_files("*.TXT"),
              (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT", "LONGNA~1.TXT", "SPACE~1.TXT",
                                        "TWODOT~1.TXT", "ÆBLE.TXT"_dk}));
    EXPECT_EQ(list_home_files("*.HLP"), std::vector<std::string>{"D.HLP"});
    // The name goes in as code page 865 and comes back as UTF-8, spelled as on disk.
    EXPECT_EQ(find_home_file("ÆBLE.TXT"_dk), "Æble.txt");
    EXPECT_EQ(find_home_file("A.TXT"), "A.TXT");
    EXPECT_EQ(find_home_file("missing.txt"), "");
    EXPECT_EQ(home_file_for_new("æble.txt"_dk), "ÆBLE.TXT");
}

// Long names, names with blanks and names with letters code page 865 lacks get short names that
// open the real file: numbered in the order of the names on disk, never the name of another
// file, the same from one listing to the next.
TEST(HomeFiles, ShortNamesOfLongNamesOpenTheRealFile) {
    temporary_home home;
    // Both Dykketur names come down to DYKKET; as ~1 is taken by a real file, they get ~2 and ~3.
    // An extension is cut to three characters, a leading dot starts no extension, and a stem with
    // nothing left becomes FIL.
    const struct {
        const char* on_disk;
        const char* short_name;  // UTF-8
    } files[] = {
        {"Dykketur 2024.txt", "DYKKET~2.TXT"},  // ~1 is the name of a file of its own
        {"Dykketur 2025.txt", "DYKKET~3.TXT"},
        {"DYKKET~1.TXT", "DYKKET~1.TXT"},
        {"dykkerløb på øen.txt", "DYKKER~1.TXT"},
        {"Łódź.txt", "óD~1.TXT"},  // Ł and ź are not in the code page, and ó has no capital
        {"日本.txt", "FIL~1.TXT"},
        {"vrag.beskrivelse", "VRAG~1.BES"},
        {".skjult", "SKJULT~1"},
    };
    for (const auto& f : files)
        home.put(f.on_disk, f.on_disk);
    const std::vector<std::string> listed = list_home_files("*.*");
    for (const auto& f : files) {
        SCOPED_TRACE(f.on_disk);
        const std::string name = utf8_to_cp865(f.short_name);
        EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end());
        EXPECT_EQ(find_home_file(name), f.on_disk);
    }
    EXPECT_EQ(listed.size(), std::size(files));
    EXPECT_EQ(list_home_files("*.*"), listed) << "the same short names every time";
    EXPECT_EQ(list_home_files("DYK*.TXT").size(), 4u);
}

TEST(HomeFiles, DosPatterns) {
    const struct {
        const char* name;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"FULLOBJK.DB", "????OBJK.DB", true},
        {"fullobjk.db", "????OBJK.DB", true},
        {"OBJK.DB", "????OBJK.DB", false},
        {"ABCOBJK.DB", "????OBJK.DB", false},
        {"TUR.TXT", "*.TXT", true},
        {"README", "*.TXT", false},
        {"A.TX", "*.TXT", false},
        {"A.TXTX", "*.TXT", false},
        {"A", "*.*", true},
        {"AB.C", "A?.C", true},
        {"A.C", "A?.C", true},
        {"ABC.C", "A?.C", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matches_dos_pattern(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
    EXPECT_TRUE(matches_dos_pattern("\x9B.TXT", "\x9D.TXT"));  // ø and Ø
}

}  // namespace

}  // namespace marlune
