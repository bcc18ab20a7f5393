/*
 * Checks how sites and harbours leave the tables: as text blocks, as single records copied to
 * another base, as exports within a radius and as merges of two bases. Tests that touch files run
 * in a temporary home with a scripted screen, where keys and captures are queued before the call
 * that will wait for them. Results are judged from the files: raw bytes for text, a store check
 * and a walk along an index for bases. Failures are forced by a file-size limit, a hook on file
 * calls or a damaged record, and the target must then hold what it held before.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "screen/cp865.h"
#include "screen/keys.h"
#include "store/check.h"
#include "store/file_io.h"
#include "store/store.h"
#include "tables/position_array.h"
#include "tables/position_cache.h"
#include "tables/tables.h"
#include "tables/ui_hooks.h"
#include "tests/damaged_record.h"
#include "tests/ui_support/home_dir.h"
#include "tests/ui_support/screen_fixture.h"
#include "tests/ui_support/site_base.h"
#include "transfer/site_bases.h"
#include "transfer/text_export.h"
#include "ui/prompts.h"
#include "ui/texts.h"

namespace marlune {

namespace {

// Read in binary, so that CR LF pairs and code page bytes compare as they lie on disk. A file that
// does not exist gives an empty string, the same as an empty file.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Fills a fixed field with code page 865 text. The copy adds no terminator: it stops at size - 1
// bytes and the zeroed last byte ends the text, so longer text is cut. Lengths count in the code
// page, where "Østby" takes 5 bytes and not the 6 of UTF-8.
void set(char* field, size_t size, const std::string& utf8) {
    std::memset(field, 0, size);
    utf8_to_cp865(utf8).copy(field, size - 1);
}

// Positions are in minutes, latitude counted from 90 S and longitude eastwards from 0. 55:30 N is
// 5400 + 55 * 60 + 30 = 8730, and 12:15 E is 12 * 60 + 15 = 735. Fields not set here stay zero, so
// their texts are empty.
site_buffer make_site(const std::string& name, double latitude, double longitude,
                      const std::string& type = "Naturdyk") {
    site_buffer s{};
    set(s.name, sizeof s.name, name);
    s.latitude = latitude;
    s.longitude = longitude;
    set(s.type, sizeof s.type, type);
    return s;
}

// Every record of a base in an index's order, each as its name.
std::vector<std::string> names_in(const std::string& base, const char* index_name) {
    // A base that does not open, or an index that is not found, gives an empty list. The calling
    // test then fails on its comparison of names or of their number.
    std::vector<std::string> out;
    store_handle* store = store_open(base);
    if (store == nullptr) return out;
    index_handle* index = index_find(store, index_name);
    for (store_status r = index ? cur_first(store, index) : store_status(store_outcome::after_last);
         r.on_record(); r = cur_next(store, index)) {
        // The record is read into the storage that site_values() looks at, which the next read
        // fills again, so the name is copied out at once. A record that cannot be read ends the
        // list early, and the short list shows up in the caller's comparison.
        if (!read_whole_record(code_site, store, index).on_record()) break;
        out.push_back(site_values()[sf_name]);
    }
    store_close(store);
    return out;
}

// Has the store check the whole base, then compares the counts. Only the first fault is printed,
// and the test for an empty list keeps faults[0] from being read when there is none. The checks do
// not stop the test, so a wrong count is reported beside a fault.
void expect_sound(const std::string& base, long records) {
    store_check_report report;
    EXPECT_EQ(store_check(base, &report), 1)
        << base << ": " << (report.faults.empty() ? "" : report.faults[0]);
    EXPECT_EQ(report.records, records) << base;
    EXPECT_EQ(report.indexes, 2) << base << ": navn and position";
}

void make_base(const std::string& base, const std::vector<site_buffer>& sites) {
    make_site_base(base, sites);
}

// The home is declared first, so it exists before the screen and outlasts it. Tests pass bare
// names such as NY.TXT to the program and look for the results under home.path.
struct TransferFiles : ::testing::Test {
    temporary_home home;
    screen_session screen;
};

// ---- Blocks ---------------------------------------------------------------------------------

TEST(TextBlocks, TheNordhavnBlockByteForByte) {
    // The description stays empty, so the end mark stands directly under "Beskrivelse:". The other
    // fields are filled to pin the label and line end of each.
    harbour_buffer h{};
    set(h.name, sizeof h.name, "Nordhavn");
    set(h.address, sizeof h.address, "Havnevej 1");
    set(h.town, sizeof h.town, "Østby");
    set(h.telephone, sizeof h.telephone, "11 22 33 44");
    set(h.type, sizeof h.type, "Havn/Alm.");
    h.latitude = 8730;  // 55:30,00N
    h.longitude = 735;  // 12:15,00E
    EXPECT_EQ(cp865_text_to_utf8(harbour_block(h, code_harbour)),
              "Export af Havn\r\n\r\n"
              "Navn.....: Nordhavn\r\n"
              "Addresse.: Havnevej 1\r\n"
              "Addresse.: Østby\r\n"
              "Telefon..: 11 22 33 44\r\n"
              "Bredde...:  55:30,00N\r\n"
              "Længde...:  12:15,00E\r\n"
              "Type.....: Havn/Alm.\r\n"
              "Beskrivelse:\r\n"
              "-------++-------\r\n");
    // The same buffer under another code changes the heading. The 18 bytes compared are the 14 of
    // "Export af Info" and two line ends of 2 bytes.
    EXPECT_EQ(harbour_block(h, code_info).substr(0, 18), "Export af Info\r\n\r\n");
}

TEST(TextBlocks, ASiteBlockAndADescriptionWithoutALineEnd) {
    // A longitude past 180 degrees is shown as west: 21600 - 21000 = 600 minutes, which is 10:00
    // W. The description ends without a line end and none is added, so the end mark follows "rev"
    // on the same line.
    site_buffer s = make_site("Vraget", 8760, 21000, "Naturdyk");  // 56:00,00N 10:00,00W
    set(s.bottom, sizeof s.bottom, "18");
    set(s.top, sizeof s.top, "9");
    set(s.bow, sizeof s.bow, "NV");
    set(s.gps, sizeof s.gps, "5600.000N");
    set(s.description, sizeof s.description, "Sten\r\nrev");
    EXPECT_EQ(cp865_text_to_utf8(site_block(s)),
              "Export af Dykker Steder\r\n\r\n"
              "Navn.....: Vraget\r\n"
              "Bund.....: 18\r\n"
              "Top......: 9\r\n"
              "Stævn....: NV\r\n"
              "Type.....: Naturdyk\r\n"
              "Bredde...:  56:00,00N\r\n"
              "Længde...:  10:00,00W\r\n"
              "GPS Pos..: 5600.000N\r\n\r\n"
              "Beskrivelse:\r\n"
              "Sten\r\nrev-------++-------\r\n");
}

// ---- The output file ------------------------------------------------------------------------

TEST_F(TransferFiles, ANewFileIsUtf8AndAnAppendKeepsTheFilesCodePage) {
    // The block is built in code page 865 and the output file decides the encoding on disk: the
    // same Ø must come out as UTF-8 in the new file and as the single byte 9D in the old one.
    harbour_buffer h{};
    set(h.name, sizeof h.name, "Øhavn");
    {
        text_output out;
        ASSERT_TRUE(out.open("NY.TXT", "NY.TXT", false));
        ASSERT_TRUE(out.write_block(harbour_block(h, code_harbour)));
        ASSERT_TRUE(out.close());
    }
    EXPECT_NE(read_file(home.path / "NY.TXT").find("Navn.....: Øhavn\r\n"), std::string::npos);

    // A lone 9B byte is not valid UTF-8, since it can only continue a character, so this text can
    // be told apart from a UTF-8 file.
    const std::string old_bytes = "Gammel \x9B\r\n";  // code page 865 ø
    home.put("GAMMEL.TXT", old_bytes);
    {
        text_output out;
        ASSERT_TRUE(out.open("GAMMEL.TXT", "GAMMEL.TXT", true));
        EXPECT_FALSE(out.in_utf8());
        ASSERT_TRUE(out.write_block(harbour_block(h, code_harbour)));
        ASSERT_TRUE(out.close());
    }
    const std::string bytes = read_file(home.path / "GAMMEL.TXT");
    EXPECT_EQ(bytes.substr(0, old_bytes.size()), old_bytes);
    EXPECT_NE(bytes.find("Navn.....: \x9Dhavn\r\n"), std::string::npos) << "code page 865 Ø";
}

// A write that fails (here: beyond the file-size limit) is reported, the file keeps the blocks
// written whole, and nothing more is written.
TEST_F(TransferFiles, AFailedWriteIsReportedAndTheFileKeepsItsWholeBlocks) {
    // The message waits for a key, so both the capture and the enter that dismisses it must be
    // queued before the write that fails. Queued later, they would come too late for the waiting
    // call.
    screen.backend.capture().key(key::enter);
    text_output out;
    ASSERT_TRUE(out.open("GRENSE.TXT", "GRENSE.TXT", false));
    ASSERT_TRUE(out.write_block(std::string(30, 'a')));
    struct rlimit old_limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    struct rlimit limit = old_limit;
    // 30 bytes are in the file and 100 more would make 130, so the limit of 60 falls in the middle
    // of the second block. Part of that block may reach the disk before the failure, and the last
    // check wants the file back at 30 bytes.
    limit.rlim_cur = 60;
    // The default action of SIGXFSZ ends the process. With the signal ignored, the write returns
    // an error that the output file can report.
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool written = out.write_block(std::string(100, 'b'));
    // Limit and handler belong to the whole process, so both are put back before the checks. Only
    // the soft limit was lowered, which is why it may be raised again.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(written);
    ASSERT_FALSE(screen.backend.captures().empty());
    EXPECT_TRUE(screen_contains(screen.backend.captures()[0], "Fejl ved skrivning til GRENSE.TXT"))
        << screen_dump(screen.backend.captures()[0]);
    EXPECT_FALSE(out.write_block("c")) << "the file is closed after the failure";
    out.abandon();  // a closed file is not touched again
    EXPECT_EQ(read_file(home.path / "GRENSE.TXT"), std::string(30, 'a'));
}

// A FIFO has a name in the directory like a file, but a plain open of it for writing waits until
// someone reads. The refusal therefore has to come without such a wait, or the test would hang.
TEST_F(TransferFiles, OnlyARegularFileIsWritten) {
    ASSERT_EQ(mkfifo((home.path / "ROER.TXT").c_str(), 0600), 0);
    screen.backend.capture().key(key::enter);
    text_output out;
    EXPECT_FALSE(out.open("ROER.TXT", "ROER.TXT", true));
    EXPECT_TRUE(screen_contains(screen.backend.captures().at(0), "Kan ikke åbne ROER.TXT"));
}

// ---- Target names ---------------------------------------------------------------------------

TEST(SiteBaseNames, ChosenNamesAreReducedToAPrefixAndObjk) {
    // The directory and the extension are dropped, with both slash and backslash as separators.
    // What is left is upper-cased, cut or padded with _ to four characters and followed by OBJK:
    // "cdefghij.txt" gives CDEF, "to.db" gives TO__. "ØST" counts as three characters in the code
    // page and so gets one _.
    const std::pair<const char*, const char*> cases[] = {
        {"A:\\DATA\\VRAGOBJK.DB", "VRAGOBJK"},   {"TO", "TO__OBJK"},  {"to.db", "TO__OBJK"},
        {"/home/x/ab/cdefghij.txt", "CDEFOBJK"}, {"ØST", "ØST_OBJK"},
    };
    for (const auto& [chosen, base] : cases)
        EXPECT_EQ(cp865_text_to_utf8(site_base_name(utf8_to_cp865(chosen))), base) << chosen;
}

TEST_F(TransferFiles, FullTargetsAreRefusedInAnyCaseAndThroughALink) {
    make_base("FULLOBJK", {});
    EXPECT_TRUE(is_full_base(site_base_name("fullobjk.db")));
    EXPECT_TRUE(is_full_base(site_base_name("Full")));
    EXPECT_FALSE(is_full_base("VRAGOBJK"));
    // The link's target is relative and is resolved from the link's own directory. At this point
    // only the record file is linked, so that alone must be enough to recognise the full base
    // under another name.
    std::filesystem::create_symlink("FULLOBJK.DB", home.path / "LINKOBJK.DB");
    EXPECT_TRUE(is_full_base("LINKOBJK"));
    screen.backend.capture().key(key::enter);
    // With the index linked too, the name leads to a complete base that could be opened, so the
    // refusal must come from what the link points to and not from a missing file.
    std::filesystem::create_symlink("FULLOBJK.IDX", home.path / "LINKOBJK.IDX");
    const std::string before = read_file(home.path / "FULLOBJK.DB");
    site_record() = make_site("Vrag", 8730, 735);
    EXPECT_EQ(append_site_record("LINKOBJK.DB"), -1);
    EXPECT_TRUE(
        screen_contains(screen.backend.captures().at(0), "Man kan ikke exportere til FULLOBJK.DB"));
    EXPECT_EQ(read_file(home.path / "FULLOBJK.DB"), before);
}

// ---- Single records -------------------------------------------------------------------------

TEST_F(TransferFiles, CopyingToANewBaseTwiceGivesTwoRecordsWithBothIndexes) {
    // append_site_record takes its input from the shared site_record(), which is therefore set
    // first. The first copy makes the base and the second, whose name reduces to the same
    // TO__OBJK, extends it. Equal records are not merged, so "Vrag" is there twice.
    site_record() = make_site("Vrag", 8730, 735);
    ASSERT_EQ(append_site_record("TO"), 0);
    expect_sound("TO__OBJK", 1);
    ASSERT_EQ(append_site_record("TO__OBJK.DB"), 0);
    expect_sound("TO__OBJK", 2);
    EXPECT_EQ(names_in("TO__OBJK", "navn"), (std::vector<std::string>{"Vrag", "Vrag"}));
    EXPECT_EQ(names_in("TO__OBJK", "position").size(), 2u);
}

// A record copied to a base leaves the base's position cache of its new state, for its next
// search.
TEST_F(TransferFiles, CopyingToABaseLeavesItsPositionCacheCurrent) {
    const std::string cache = (home.path / ".cache").string();
    // The cache directory is a setting of the process and not of a store, so it holds for the
    // copies below until the call at the end of the test changes it.
    use_position_cache(cache);
    for (int copies = 1; copies <= 2; ++copies) {
        site_record() = make_site("Vrag", 8730 + copies, 735);
        ASSERT_EQ(append_site_record("TO"), 0);
        store_handle* store = store_open("TO__OBJK");
        ASSERT_NE(store, nullptr);
        position_cache_stamp stamp;
        mapped_position_cache found;
        // The stamp is taken from the base as it is now, and the cache is looked up by that stamp.
        // The && keeps the lookup from running on a stamp that was not filled in. The count must
        // follow the copies, 1 and then 2.
        EXPECT_TRUE(stamp_position_cache(store, sf_latitude, sf_longitude, &stamp) &&
                    read_position_cache(cache, stamp, &found));
        EXPECT_EQ(found.entries().count, static_cast<size_t>(copies));
        store_close(store);
    }
    use_position_cache("");
}

TEST_F(TransferFiles, ACopyIntoATableThatIsNotASiteBaseIsRefused) {
    // A sound table with the name of a site base but only two fields: the refusal has to rest on
    // the fields and not on the name. The count is taken again at the end to show that the table
    // was not replaced.
    const char* fields[] = {"a", "b", nullptr};
    store_handle* other = store_create("ANDEOBJK", 0, fields);
    ASSERT_NE(other, nullptr);
    store_close(other);
    screen.backend.capture().key(key::enter);
    site_record() = make_site("Vrag", 8730, 735);
    EXPECT_EQ(append_site_record("ANDEOBJK.DB"), -1);
    EXPECT_TRUE(screen_contains(screen.backend.captures().at(0),
                                "ANDEOBJK.DB er ikke en base med dykke steder"));
    EXPECT_EQ(store_field_count(store_open("ANDEOBJK")), 2);
    store_shutdown();
}

// ---- Exports within a radius ----------------------------------------------------------------

struct OpenTables : TransferFiles {
    // The table layer's state is shared by the process, so it is reset before the tables are
    // opened in this test's home.
    void SetUp() override {
        table_layer() = table_layer_state{};
        open_tables();
    }
    // Hooks left by a test may draw on the fixture's screen, so they are cleared here, while the
    // screen still exists.
    void TearDown() override {
        close_tables();
        set_table_ui_hooks({});
    }
};

// An export around 55:30,00N 12:15,00E.
site_export_params export_around(const char* radius, const char* codes, const char* target) {
    site_export_params p;
    p.latitude = 8730;
    p.longitude = 735;
    p.radius = radius;
    p.codes = codes;
    p.target = target;
    return p;
}

TEST_F(OpenTables, AnExportCatchingNoSiteMakesAnEmptyBaseWithBothIndexes) {
    // 9000 - 8730 is 270 minutes of latitude, about 500 km, far outside the 1000 m. The type is
    // among the codes asked for, so the radius alone leaves the site out. Catching nothing is a
    // result of 0 and not a failure of -1.
    ASSERT_EQ(insert_site(make_site("Langt vaek", 9000, 735)), store_outcome::done);
    EXPECT_EQ(export_sites(export_around("1000", "v1v2v3d1b1f1s1a1", "TOM")), 0);
    expect_sound("TOM_OBJK", 0);
}

TEST_F(OpenTables, AnExportTakesTheSitesWithinTheRadiusOfTheTypesAndText) {
    // One minute of latitude is about 1852 m. "Inde andet" lies half a minute away, some 930 m and
    // within the 5000, so in the first export its type alone keeps it out. "Ude" is 70 minutes
    // away, about 130 km.
    site_buffer a = make_site("Inde", 8730, 735, "Naturdyk");
    set(a.description, sizeof a.description, "Flot REV her");
    site_buffer b = make_site("Inde andet", 8730.5, 735, "Fiskeplads");
    site_buffer c = make_site("Ude", 8800, 735, "Naturdyk");
    for (const site_buffer& s : {a, b, c})
        ASSERT_EQ(insert_site(s), store_outcome::done);
    site_export_params p = export_around("5000", "d1", "NATU");
    EXPECT_EQ(export_sites(p), 1);
    expect_sound("NATUOBJK", 1);
    EXPECT_EQ(names_in("NATUOBJK", "navn"), std::vector<std::string>{"Inde"});
    // Now both near sites are of a wanted type and only the text tells them apart. Each export
    // gets a target of its own, because one onto an existing base asks a question first.
    p.codes = "d1f1";
    p.text = "rev";
    p.target = "REV_";
    EXPECT_EQ(export_sites(p), 1) << "the text in any letter case";
    p.text.clear();
    // With both types allowed and no text, only the radius can leave out "Inde andet". The near
    // command differs here: its radius of 0 lists nothing, even at the centre.
    p.radius = "0";
    p.target = "NUL_";
    EXPECT_EQ(export_sites(p), 1) << "radius 0: only the site at the centre";
    EXPECT_EQ(names_in("NUL_OBJK", "navn"), std::vector<std::string>{"Inde"});
}

TEST_F(OpenTables, EscDuringAnExportKeepsTheSitesWrittenInAUsableBase) {
    for (const char* name : {"Et", "To", "Tre"})
        ASSERT_EQ(insert_site(make_site(name, 8730, 735)), store_outcome::done);
    int polls = 0;
    table_ui_hooks hooks;
    // Esc is reported at the second poll only. An export that overlooked that one answer would go
    // on and write all three sites instead of two.
    hooks.esc_waiting = [&polls] { return ++polls == 2; };
    set_table_ui_hooks(hooks);
    const int written = export_sites(export_around("1000", "d1", "ESC_"));
    // The hook refers to the local polls, so it is taken away before that variable goes.
    set_table_ui_hooks({});
    EXPECT_EQ(written, 2);
    expect_sound("ESC_OBJK", 2);
}

// ---- Merging --------------------------------------------------------------------------------

TEST_F(TransferFiles, MergingThreeAndTwoGivesFiveFoundByNameAndPosition) {
    // The latitudes of the two sources interleave, so the order by position (A1, B1, A2, B2, A3)
    // differs from the order by name. An index built on the wrong field would show.
    make_base("AAAAOBJK",
              {make_site("A1", 8700, 700), make_site("A2", 8710, 700), make_site("A3", 8720, 700)});
    make_base("BBBBOBJK", {make_site("B1", 8705, 700), make_site("B2", 8715, 700)});
    ASSERT_EQ(merge_bases("AAAAOBJK", "BBBBOBJK", "CCCCOBJK"), 5);
    expect_sound("CCCCOBJK", 5);
    EXPECT_EQ(names_in("CCCCOBJK", "navn"),
              (std::vector<std::string>{"A1", "A2", "A3", "B1", "B2"}));
    EXPECT_EQ(names_in("CCCCOBJK", "position"),
              (std::vector<std::string>{"A1", "B1", "A2", "B2", "A3"}));
    expect_sound("AAAAOBJK", 3);
    expect_sound("BBBBOBJK", 2);
}

TEST_F(TransferFiles, AMergeWhoseSourceCannotBeUsedSaysSoAndMakesNoTarget) {
    make_base("AAAAOBJK", {make_site("A1", 8700, 700)});
    // The length is passed because the text has a zero byte in second place. Without it the string
    // would end after one byte.
    home.put("SKADOBJK.DB", std::string("\x07\x00garbage that is no header", 26));
    store_handle* locked = nullptr;
    make_base("LAASOBJK", {make_site("L1", 8700, 700)});
    locked = store_open("LAASOBJK");  // the open site database is locked
    ASSERT_NE(locked, nullptr);
    const char* missing_second[] = {"SKADOBJK", "LAASOBJK", "MISSOBJK"};
    for (const char* second : missing_second) {
        SCOPED_TRACE(second);
        // The first source is sound in every round, so the failure comes from the second: damaged,
        // in use or absent. One capture is queued per round, which makes capture 1 the one for
        // LAASOBJK.
        screen.backend.capture().key(key::enter);
        EXPECT_EQ(merge_bases("AAAAOBJK", second, "CCCCOBJK"), -1);
        EXPECT_TRUE(screen.backend.captures().size() >= 1);
        EXPECT_FALSE(std::filesystem::exists(home.path / "CCCCOBJK.DB"));
        EXPECT_FALSE(std::filesystem::exists(home.path / "CCCCOBJK.IDX"));
    }
    EXPECT_TRUE(screen_contains(screen.backend.captures().at(1), "LAASOBJK.DB er i brug"))
        << screen_dump(screen.backend.captures().at(1));
    store_close(locked);
}

// ---- Overwriting a base ---------------------------------------------------------------------

// The bytes of a base's two files.
std::string files_of(const temporary_home& home, const std::string& base) {
    // A base with no files gives just "|", so comparing before and after also proves that no new
    // base appeared.
    return read_file(home.path / (base + ".DB")) + "|" + read_file(home.path / (base + ".IDX"));
}

// Where a transfer onto an existing base fails: a write while the new base is built, or one of
// the renames that put it in place. The old base stays byte for byte, nothing of the new one is
// left, and the failure is said.
struct overwrite_fault {
    const char* name;
    file_op op;
    int failing;  // the n-th call of op, counted from the start of the transfer
};
// Renames and links are both file_op::rename.
const overwrite_fault k_overwrite_faults[] = {
    {"a write of the new base", file_op::write, 3},
    {"the old index file moved aside", file_op::rename, 1},
    {"the old record file kept under a second name", file_op::rename, 2},
    {"the new record file put in place", file_op::rename, 3},
    {"the new index file put in place", file_op::rename, 4},
};

// Arms the fault: from now on the n-th call of its operation fails.
void arm(const overwrite_fault& f) {
    // The hook is kept after this function returns, so the counter lives on the heap and is shared
    // by the copies of the lambda, and the fault is captured by value.
    auto calls = std::make_shared<int>(0);
    file_set_fault_hook([f, calls](file_op op, file_id, size_t count) -> long {
        // Only calls of the chosen operation are counted. Returning -1 makes the call fail, and
        // returning count lets it through whole. The test is for equality, so just one call fails:
        // with rename 3, the renames that put the old base back still work.
        if (op == f.op && ++*calls == f.failing) return -1;
        return static_cast<long>(count);
    });
}

// ONEW is part of the name under which a new base is built before it takes its place, so a file
// with it means that something was left behind.
bool side_files_left(const temporary_home& home) {
    for (const auto& entry : std::filesystem::directory_iterator(home.path))
        if (entry.path().filename().string().find("ONEW") != std::string::npos) return true;
    return false;
}

TEST_F(OpenTables, AFailedExportOntoAnExistingBaseLeavesItAsItWas) {
    for (const char* name : {"Et", "To", "Tre"})
        ASSERT_EQ(insert_site(make_site(name, 8730, 735)), store_outcome::done);
    for (const overwrite_fault& f : k_overwrite_faults) {
        SCOPED_TRACE(f.name);
        // The old base is made anew in each round, before the fault is armed, so that its own
        // writes are not counted.
        make_base("GAMLOBJK", {make_site("Gammel", 8700, 700)});
        const std::string before = files_of(home, "GAMLOBJK");
        // The "j" answers the question about overwriting. The capture then takes the failure
        // message, and the enter dismisses it.
        screen.backend.type("j").capture().key(key::enter);
        arm(f);
        EXPECT_EQ(export_sites(export_around("1000", "d1", "GAML")), -1);
        // The hook is removed before anything else touches the files, as the erasing and the next
        // round's base would otherwise go through it.
        file_set_fault_hook(nullptr);
        ASSERT_FALSE(screen.backend.captures().empty());
        // The message names the target, never the name the new base was built under.
        EXPECT_TRUE(screen_contains(screen.backend.captures().back(), "GAMLOBJK.DB"))
            << screen_dump(screen.backend.captures().back());
        EXPECT_FALSE(screen_contains(screen.backend.captures().back(), "ONEW"));
        EXPECT_EQ(files_of(home, "GAMLOBJK"), before);
        EXPECT_FALSE(side_files_left(home));
        store_erase("GAMLOBJK");
    }
    // Without a fault the export takes the old base's place.
    make_base("GAMLOBJK", {make_site("Gammel", 8700, 700)});
    screen.backend.type("j");
    EXPECT_EQ(export_sites(export_around("1000", "d1", "GAML")), 3);
    expect_sound("GAMLOBJK", 3);
    EXPECT_FALSE(side_files_left(home));
}

// ---- A site that cannot be read ------------------------------------------------------------

// Three sites within 1000 m of the exports' centre (export_around), "Skadet" in the middle.
void add_three_sites() {
    // A tenth of a minute is about 185 m, so the sites lie at 0, 185 and 370 m. In order of
    // latitude the damaged one comes second, after a site has already been found. A failed ASSERT
    // leaves only this helper, not the test that called it.
    const std::pair<const char*, double> sites[] = {
        {"Foer", 8730}, {"Skadet", 8730.1}, {"Efter", 8730.2}};
    for (const auto& [name, latitude] : sites)
        ASSERT_EQ(insert_site(make_site(name, latitude, 735)), store_outcome::done);
}

// The table layer's messages on the screen, as the program shows them.
void show_table_messages() {
    // Each message waits for a key, so a test must queue one enter per message it expects. The
    // hook stays set until TearDown clears it.
    table_ui_hooks hooks;
    hooks.show_message = [](const char* text) { show_message(text, k_press_key); };
    set_table_ui_hooks(hooks);
}

// The middle site's length word made to run past the end of the record file: every walk
// through it fails there.
void damage_the_middle_site() {
    // The tables are closed while the file is changed and then opened on the damaged bytes.
    // Callers check HasFatalFailure afterwards, because a failure inside a helper does not stop
    // them.
    close_tables();
    damage_record("FULLOBJK.DB", "Skadet");
    open_tables();
}

// The screens captured from the n-th on.
std::vector<virtual_screen> captures_from(const screen_session& screen, size_t first) {
    // Captures pile up over a test, so callers note the count before a step and pass it here. The
    // min keeps the range valid when there are fewer, and the result is then empty.
    const auto& all = screen.backend.captures();
    return {all.begin() + static_cast<long>(std::min(first, all.size())), all.end()};
}

// A site within the radius that cannot be read fails the export as one that cannot be added
// does: the table's failure and the export's are told, and neither a new base nor an old one
// is touched. The sound table gives every site.
TEST_F(OpenTables, ADamagedSiteWithinTheRadiusFailsTheExportAndPutsNoBaseInPlace) {
    show_table_messages();
    add_three_sites();
    EXPECT_EQ(export_sites(export_around("1000", "d1", "HELE")), 3);
    expect_sound("HELEOBJK", 3);
    damage_the_middle_site();
    ASSERT_FALSE(HasFatalFailure());
    for (const bool old_base : {false, true}) {
        SCOPED_TRACE(old_base ? "onto an old base" : "a new base");
        if (old_base) make_base("GAMLOBJK", {make_site("Gammel", 8700, 700)});
        const std::string before = files_of(home, "GAMLOBJK");
        // Only an existing base brings up the question. In the other round a queued "j" would be
        // taken by the first message instead.
        if (old_base) screen.backend.type("j");
        const size_t first = screen.backend.captures().size();
        screen.backend.capture().key(key::enter).capture().key(key::enter);
        EXPECT_EQ(export_sites(export_around("1000", "d1", "GAML")), -1);
        const std::vector<virtual_screen> shown = captures_from(screen, first);
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_TRUE(screen_contains(shown[0], "FULLOBJK er beskadiget")) << screen_dump(shown[0]);
        EXPECT_TRUE(screen_contains(shown[1], "Export til GAMLOBJK.DB mislykkedes: intet gemt"))
            << screen_dump(shown[1]);
        EXPECT_EQ(files_of(home, "GAMLOBJK"), before);
        EXPECT_FALSE(side_files_left(home));
    }
}

// The text export by radius: every block from a sound table; when a site within the radius
// cannot be read, the table's failure is told and the file holds what it held before the export
// (a new file nothing, an extended one its old text), with no block of the harbours after it.
TEST_F(OpenTables, ADamagedSiteWithinTheRadiusFailsTheTextExportAndWritesNoBlock) {
    show_table_messages();
    add_three_sites();
    harbour_buffer harbour{};
    set(harbour.name, sizeof harbour.name, "Havnen");
    harbour.latitude = 8730;
    harbour.longitude = 735;
    set(harbour.type, sizeof harbour.type, "Havn/Alm.");
    // The harbour lies at the centre and has a wanted type, so it would be written if the export
    // went on after the failed sites. Its absence in the damaged rounds shows that the export
    // stopped.
    ASSERT_EQ(insert_harbour(harbour), store_outcome::done);
    text_export_params params;
    params.latitude = 8730;
    params.longitude = 735;
    params.radius = "1000";
    chosen_codes codes;
    codes.site = "d1";
    codes.harbour = "h3";
    // The first enter picks the line for a new file name, then the name is typed and confirmed.
    // The result of 4 is three sites and one harbour.
    screen.backend.key(key::enter).type("HELE").key(key::enter);
    EXPECT_EQ(export_text(params, codes), 4);
    const std::string whole = read_file(home.path / "HELE.TXT");
    for (const char* name : {"Foer", "Skadet", "Efter", "Havnen"})
        EXPECT_NE(whole.find(std::string("Navn.....: ") + name), std::string::npos) << name;

    damage_the_middle_site();
    ASSERT_FALSE(HasFatalFailure());
    const std::pair<const char*, const char*> files[] = {{"NY", nullptr}, {"GL", "Gammel\r\n"}};
    for (const auto& [name, old_text] : files) {
        SCOPED_TRACE(name);
        const std::string file = std::string(name) + ".TXT";
        if (old_text != nullptr) {
            home.put(file, old_text);
            // The picker lists "Nyt Fil Navn", GL.TXT, HELE.TXT ...: not overwritten, extended.
            screen.backend.key(key::down).key(key::enter).type("n").type("j");
        } else {
            screen.backend.key(key::enter).type(name).key(key::enter);
        }
        const size_t first = screen.backend.captures().size();
        // One message is expected here, where the export to a base gives two. The failed text
        // export also returns 0 and not -1.
        screen.backend.capture().key(key::enter);
        EXPECT_EQ(export_text(params, codes), 0);
        const std::vector<virtual_screen> shown = captures_from(screen, first);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(screen_contains(shown[0], "FULLOBJK er beskadiget")) << screen_dump(shown[0]);
        EXPECT_EQ(read_file(home.path / file), old_text != nullptr ? old_text : "");
    }
}

TEST_F(TransferFiles, AFailedMergeOntoAnExistingBaseLeavesItAsItWas) {
    make_base("AAAAOBJK", {make_site("A1", 8700, 700), make_site("A2", 8710, 700)});
    make_base("BBBBOBJK", {make_site("B1", 8705, 700)});
    for (const overwrite_fault& f : k_overwrite_faults) {
        SCOPED_TRACE(f.name);
        make_base("CCCCOBJK", {make_site("Gammel", 8700, 700)});
        const std::string before = files_of(home, "CCCCOBJK");
        // No "j" is queued, since merging onto an existing base asks no question. The faults are
        // the same as for the export: both build a new base aside and rename it into place.
        screen.backend.capture().key(key::enter);
        arm(f);
        EXPECT_EQ(merge_bases("AAAAOBJK", "BBBBOBJK", "CCCCOBJK"), -1);
        file_set_fault_hook(nullptr);
        ASSERT_FALSE(screen.backend.captures().empty());
        EXPECT_TRUE(screen_contains(screen.backend.captures().back(), "CCCCOBJK.DB"))
            << screen_dump(screen.backend.captures().back());
        EXPECT_FALSE(screen_contains(screen.backend.captures().back(), "ONEW"));
        EXPECT_EQ(files_of(home, "CCCCOBJK"), before);
        EXPECT_FALSE(side_files_left(home));
        expect_sound("AAAAOBJK", 2);
        store_erase("CCCCOBJK");
    }
    // With no fault armed, the two sites of the first source and the one of the second replace the
    // old base, so the count is 3 and "Gammel" is not among them.
    make_base("CCCCOBJK", {make_site("Gammel", 8700, 700)});
    EXPECT_EQ(merge_bases("AAAAOBJK", "BBBBOBJK", "CCCCOBJK"), 3);
    expect_sound("CCCCOBJK", 3);
    EXPECT_FALSE(side_files_left(home));
}

}  // namespace

}  // namespace marlune
