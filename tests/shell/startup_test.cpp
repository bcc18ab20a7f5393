#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "harness.h"
#include "screen/bios.h"
#include "screen/video.h"
#include "screen/window.h"
#include "store/store.h"
#include "tables/tables.h"
#include "tables/ui_hooks.h"
#include "ui/fatal_exit.h"
#include "ui/program.h"
#include "ui/settings.h"
#include "ui/views/main_state.h"

namespace marlune {

namespace {

// The start screen: the information window first, the frame after a key.
TEST(StartUp, MainScreenCellByCell) {
    program_run p;
    // Shot 0 holds the information window and shot 1 the main screen, which is the one checked
    // here.
    p.backend.capture().key(key::enter).capture();
    ASSERT_EQ(p.run(), 0);
    ASSERT_EQ(p.backend.captures().size(), 2u);
    const virtual_screen& s = p.shot(1);
    ASSERT_EQ(s.rows, 25);

    // Top bar: double border in attr_frame, title in attr_alert, banner and clock in attr_bar.
    EXPECT_EQ(screen_row(s, 0, 0, 1), "╔");
    EXPECT_EQ(s.at(0, 0).attr, 0x3F);
    // text() gives one byte for each cell, so the position found is the screen column. screen_row
    // gives UTF-8, where a border character takes three bytes and would shift the result.
    EXPECT_EQ(s.text(0, 0, 80).find(" Marlune / Database: FULL "), 24u) << screen_row(s, 0);
    EXPECT_EQ(s.at(0, 24).attr, 0x4F);
    EXPECT_EQ(s.text(1, 2, 64), banner_line());
    EXPECT_EQ(banner_line().size(), 64u);
    // "Version 2.15" has 12 characters and ends the banner, so it starts at 64 - 12 = 52.
    EXPECT_EQ(banner_line().substr(52), "Version 2.15");
    EXPECT_EQ(s.at(1, 2).attr, 0x30);
    // The clock's separator may be a dot or a blank at the moment of the capture, so both pass.
    // The digits are not compared, as they depend on the time of day.
    EXPECT_EQ(s.text(1, 75, 1).find_first_of(". "), 0u);
    EXPECT_EQ(s.at(1, 73).attr, 0x30);

    // Key bar: numbers in attr_keynum, labels in attr_bar.
    EXPECT_EQ(screen_row(s, 24),
              "1Hjælp  2Zoom   3Lokale 4Søg    5Tools  6Op sæt 7Print  8Beskri 9Dykke  10Slut  ");
    // Each key has 8 columns: key n starts at 8 * (n - 1), then come six columns of label and a
    // gap that keeps the number's attribute. Key 9 starts at 64, with the gap of key 8 at 63. Key
    // 10 has two digits, 72 and 73, so its label fills 74 to 79 and no gap follows.
    for (int c : {0, 7, 8, 15, 16, 63, 64, 71, 72, 73})
        EXPECT_EQ(s.at(24, c).attr, 0x07) << c;
    for (int c : {1, 6, 9, 57, 65, 74, 79})
        EXPECT_EQ(s.at(24, c).attr, 0x30) << c;

    // Panes: the harbour pane has the focus look, the others the dim single border.
    EXPECT_EQ(screen_row(s, 3, 0, 40), "╔════════════════ Havn ════════════════╗");
    EXPECT_EQ(screen_row(s, 3, 40, 40), "┌──────────── Dykke steder ────────────┐");
    EXPECT_EQ(screen_row(s, 18),
              "┌──────────────────────────────── Beskrivelse "
              "─────────────────────────────────┐");
    EXPECT_EQ(screen_row(s, 23, 0, 1), "└");
    EXPECT_EQ(s.at(3, 0).attr, 0x1F);
    EXPECT_EQ(s.at(3, 18).attr, 0x1F);  // " Havn "
    EXPECT_EQ(s.at(3, 40).attr, 0x13);
    EXPECT_EQ(s.at(3, 54).attr, 0x13);  // " Dykke steder "
    EXPECT_EQ(s.at(18, 0).attr, 0x13);
    EXPECT_EQ(s.at(5, 5).attr, 0x1F);  // pane text
    // The border has this colour only while the program runs; the shutdown test expects 0 after
    // the end.
    EXPECT_EQ(s.border_colour, 1);
}

// The expected top row follows from the screen rows as (rows - 17) / 2, rounded down: 25 and 26
// rows both give 4, 43 gives 13 and 50 gives 16.
struct info_case {
    int terminal_rows;
    int screen_rows;
    int window_top;
};

TEST(StartUp, InformationWindowIsPlacedForEachScreenSize) {
    // The automatic screen mode takes every row of the terminal up to 50.
    const info_case cases[] = {{25, 25, 4},  {26, 26, 4},  {30, 30, 6}, {42, 42, 12},
                               {43, 43, 13}, {50, 50, 16}, {60, 50, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "terminal rows " << c.terminal_rows);
        headless_backend::options o;
        o.rows = c.terminal_rows;
        program_run p(o);
        p.backend.capture().key(key::enter).capture();
        ASSERT_EQ(p.run(), 0);
        const virtual_screen& s = p.shot(0);
        EXPECT_EQ(s.rows, c.screen_rows);
        int t = c.window_top;
        EXPECT_EQ(screen_row(s, t, 6, 1), "╔");
        // The window is 68 columns wide from column 6 and the title has 12 characters, so it
        // starts at (68 - 12) / 2 = 28 within the window.
        EXPECT_EQ(s.text(t, 6, 68).find(" OM MARLUNE "), 28u) << screen_row(s, t);
        EXPECT_EQ(s.at(t, 34 + 6).attr, 0x4F);
        EXPECT_EQ(s.at(t, 6).attr, 0x3F);
        EXPECT_EQ(screen_row(s, t + 1, 8, 21), "* Marlune ver. 2.15 *");
        EXPECT_EQ(s.at(t + 1, 8).attr, 0x3F);
        EXPECT_EQ(screen_row(s, t + 17, 6, 1), "╚");
        EXPECT_EQ(s.at(t + 18, 10).attr, 0x07);  // shadow
        // The frame after it: key bar on the last row, description pane taking the extra rows.
        const virtual_screen& m = p.shot(1);
        EXPECT_EQ(screen_row(m, c.screen_rows - 1, 0, 6), "1Hjælp");
        // The description pane's last row moves with the screen: row 23 of 25, row 48 of 50.
        EXPECT_EQ(screen_row(m, c.screen_rows - 2, 0, 1), "└");
        // The harbour pane ends on row 17 at each size, so the extra rows do not move the upper
        // panes.
        EXPECT_EQ(screen_row(m, 17, 0, 1), "╚");
    }
}

TEST(StartUp, InformationWindowIsClosedByAClickOnItOnly) {
    program_run p;
    // Row 2 lies above the window, whose top is row 4 on 25 rows, so the first click must leave it
    // open. Row 10, column 30 is inside it.
    p.backend.click(2, 40).capture().click(10, 30).capture();
    ASSERT_EQ(p.run(), 0);
    EXPECT_NE(screen_row(p.shot(0), 4).find("OM MARLUNE"), std::string::npos);
    EXPECT_EQ(screen_row(p.shot(1), 4).find("OM MARLUNE"), std::string::npos)
        << screen_row(p.shot(1), 4) << p.backend.captures().size();
}

// Replaces the fixture's USER.DAT, so it has to be called before run(). The temporary stream is
// closed at the end of the statement, which puts the whole file on disk by then.
void write_settings(const std::string& home, const settings_record& r) {
    std::ofstream(home + "/USER.DAT", std::ios::binary) << settings_to_file(r);
}

// Sets the settings' screen-mode flag (-1: none) for the run, which answers the notice with
// Enter and captures the first screen after it.
void start_in_mode(program_run& p, int flag) {
    settings_record r;
    if (flag >= 0) r.screen_mode[flag] = 1;
    write_settings(p.home, r);
    p.backend.key(key::enter).capture();
}

struct video_case {
    int flag;  // screen_mode flag set, -1 none
    int terminal_rows;
    bool terminal_colour;
    int rows;
    int text_attr;
};

TEST(StartUp, VideoChoiceFromTheSettings) {
    const video_case cases[] = {
        {-1, 25, true, 25, 0x1F}, {-1, 25, false, 25, 0x07}, {0, 50, true, 50, 0x1F},
        {1, 43, true, 43, 0x07},  {2, 50, true, 50, 0x07},   {3, 50, true, 25, 0x1F},
        {4, 50, false, 50, 0x1F}, {-1, 33, true, 33, 0x1F},  {0, 20, true, 25, 0x1F},
        {1, 60, true, 50, 0x07},  {2, 45, true, 43, 0x07},   {4, 30, true, 25, 0x1F},
        {3, 33, true, 25, 0x1F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode flag " << c.flag << " rows " << c.terminal_rows);
        headless_backend::options o;
        o.rows = c.terminal_rows;
        o.colour = c.terminal_colour;
        program_run p(o);
        start_in_mode(p, c.flag);
        ASSERT_EQ(p.run(), 0);
        EXPECT_EQ(p.shot(0).rows, c.rows);
        EXPECT_EQ(p.shot(0).at(5, 5).attr, c.text_attr);
        EXPECT_EQ(program().extra_rows, c.rows - 25);
    }
}

// NO_COLOR set and not empty gives the monochrome attributes, as the Mono modes do, with the
// lines of the mode chosen; set but empty, it is as if it were not set.
TEST(StartUp, NoColorGivesTheMonochromeAttributes) {
    struct no_colour_case {
        const char* value;  // null: not set
        int flag;           // screen_mode flag set, -1 none
        int rows;
        int text_attr;
    };
    const no_colour_case cases[] = {
        {"1", -1, 50, 0x07}, {"1", 3, 25, 0x07}, {"yes", 4, 50, 0x07},
        {"", -1, 50, 0x1F},  {"", 3, 25, 0x1F},  {nullptr, 4, 50, 0x1F},
    };
    const char* before = std::getenv("NO_COLOR");
    const std::string kept = before ? before : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "NO_COLOR " << (c.value ? c.value : "(unset)") << " mode flag " << c.flag);
        if (c.value)
            setenv("NO_COLOR", c.value, 1);
        else
            unsetenv("NO_COLOR");
        headless_backend::options o;
        o.rows = 50;
        o.colour = true;
        program_run p(o);
        start_in_mode(p, c.flag);
        ASSERT_EQ(p.run(), 0);
        EXPECT_EQ(p.shot(0).rows, c.rows);
        EXPECT_EQ(p.shot(0).at(5, 5).attr, c.text_attr);
        EXPECT_EQ(program().attr_bar,
                  c.text_attr == 0x07 ? k_mono_attrs.attr_bar : k_colour_attrs.attr_bar);
    }
    if (before)
        setenv("NO_COLOR", kept.c_str(), 1);
    else
        unsetenv("NO_COLOR");
}

struct prefix_case {
    const char* argument;  // UTF-8 as typed
    const char* prefix;    // UTF-8
};

TEST(StartUp, SitePrefixFromTheArgument) {
    const prefix_case cases[] = {
        {"ab", "AB__"}, {"kystdata", "KYST"}, {"øst", "ØST_"},   {"æøå", "ÆØÅ_"},
        {"x", "X___"},  {"../e", "___E"},     {"a/b\\", "A_B_"}, {"", "____"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cp865_to_utf8(form_site_prefix(c.argument)), c.prefix) << c.argument;
    EXPECT_EQ(form_site_prefix(nullptr), "FULL");

    program_run p;
    p.backend.key(key::enter).capture();
    ASSERT_EQ(p.run({"ab", "ignored"}), 0);
    EXPECT_EQ(table_layer().base[1].name, "AB__OBJK");
    EXPECT_EQ(table_layer().backup_stem, "AB__BAK");
    EXPECT_EQ(table_layer().base[0].name, "FULLHAVN");
    EXPECT_TRUE(std::filesystem::exists(p.home + "/AB__OBJK.DB"));
    EXPECT_NE(screen_row(p.shot(0), 0).find(" Marlune / Database: AB__ "), std::string::npos);
}

// An argument starting with "-" is an option, not a site database: an unknown one ends the run
// with status 2 before anything is shown; after "--" it is the site database's name.
TEST(StartUp, OptionsAreNotSitePrefixes) {
    {
        program_run p;
        p.backend.key(key::enter).capture();
        testing::internal::CaptureStderr();
        EXPECT_EQ(p.run({"-x"}), 2);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("unknown option -x"),
                  std::string::npos);
        EXPECT_TRUE(p.backend.captures().empty());
        EXPECT_FALSE(std::filesystem::exists(p.home + "/FULLHAVN.DB"));
    }
    program_run p;
    p.backend.key(key::enter).capture();
    ASSERT_EQ(p.run({"--", "-ab"}), 0);
    EXPECT_EQ(table_layer().base[1].name, "-AB_OBJK");
}

TEST(StartUp, TitleDateComesFromFullobjkDbWhateverItsCase) {
    program_run p;
    // The run below uses KYST as its site database, so this one-byte file serves only for its date
    // and is not the site table in use.
    std::ofstream(p.home + "/fullobjk.DB") << "x";
    std::string file = p.home + "/fullobjk.DB";
    struct timespec times[2] = {};
    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so 101 and 2 mean March 2001, shown as "3/01".
    // Noon in the middle of the month is far from a change of month, so an hour of summer time
    // cannot alter the title.
    t.tm_year = 101;  // 2001
    t.tm_mon = 2;
    t.tm_mday = 15;
    t.tm_hour = 12;
    times[0].tv_sec = times[1].tv_sec = mktime(&t);
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    p.backend.key(key::enter).capture();
    ASSERT_EQ(p.run({"kystdata"}), 0);
    EXPECT_NE(screen_row(p.shot(0), 0).find(" Marlune / Database: KYST 3/01 "), std::string::npos)
        << screen_row(p.shot(0), 0);
}

TEST(StartUp, ZoomTableNamesFollowTheTempDirProbe) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(getpid() % 10000));
    for (bool writable : {true, false}) {
        program_run p;
        std::string dir = p.home + (writable ? "/tmpdir" : "/missing");
        if (writable) std::filesystem::create_directory(dir);
        settings_record r;
        r.temp_dir.set(dir + "\\");
        write_settings(p.home, r);
        p.backend.key(key::enter);
        ASSERT_EQ(p.run(), 0);
        std::string where = writable ? dir + "/" : "";
        EXPECT_EQ(table_layer().zoom_names[0], where + "HTMP" + digits);
        EXPECT_EQ(table_layer().zoom_names[1], where + "OTMP" + digits);
        EXPECT_EQ(table_layer().zoom_names[2], where + "ITMP" + digits);
        EXPECT_FALSE(std::filesystem::exists(dir + "/HTMP.TST"));
    }
}

TEST(StartUp, ADamagedUserDatStillStarts) {
    for (char fill : {'\xFF', '\x0A', '\x1A', 'x'}) {
        SCOPED_TRACE(static_cast<int>(fill));
        program_run p;
        std::ofstream(p.home + "/USER.DAT", std::ios::binary) << std::string(3000, fill);
        p.backend.key(key::enter).capture();
        ASSERT_EQ(p.run(), 0);
        ASSERT_EQ(p.backend.captures().size(), 1u);
        EXPECT_EQ(screen_row(p.shot(0), 24, 0, 6), "1Hjælp");
        EXPECT_EQ(table_layer().zoom_names[0].substr(0, 4), "HTMP");  // the probe failed
    }
}

TEST(StartUp, HelpPagesAreCopiedIntoANewHome) {
    program_run p;
    p.backend.key(key::enter);
    ASSERT_EQ(p.run(), 0);
    EXPECT_TRUE(std::filesystem::exists(p.home + "/DYKHELP/MARLUNE.HLP"));
    EXPECT_TRUE(std::filesystem::exists(p.home + "/DYKHELP/TASTER.HLP"));
}

TEST(StartUp, ASecondProgramOnTheSameHomeIsRefused) {
    program_run p;
    // An flock lock belongs to the opened file, not to the process, so the program's own open of
    // the lock file conflicts with this one. That lets the test play the other program without
    // starting a second process. The descriptor must stay open until run() has returned.
    int fd = open((p.home + "/MARLUNE.LCK").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    p.backend.key(key::enter).capture();
    EXPECT_EQ(p.run(), 2);
    EXPECT_TRUE(p.backend.captures().empty());
    close(fd);
}

// A DYKHELP that is a symbolic link out of the home is not written through.
TEST(StartUp, HelpPagesAreNotCopiedThroughASymbolicLink) {
    program_run p;
    std::string outside = p.home + "_outside";
    std::filesystem::create_directory(outside);
    std::filesystem::create_directory_symlink(outside, p.home + "/DYKHELP");
    p.backend.key(key::enter);
    // The link is no reason to refuse the start. EXPECT rather than ASSERT lets the test go on to
    // the removal at its end, since the outside directory lies beside the home and not in it.
    EXPECT_EQ(p.run(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    std::filesystem::remove_all(outside);
}

// A home that cannot be written is told as such, not as a second program.
TEST(StartUp, AHomeThatCannotBeWrittenIsRefusedWithItsOwnReason) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    program_run p;
    // Read and execute rights still let the program enter and list the home, but it cannot create
    // a file there.
    std::filesystem::permissions(
        p.home, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    testing::internal::CaptureStderr();
    EXPECT_EQ(p.run(), 2);
    std::string said = testing::internal::GetCapturedStderr();
    // The rights are given back before the checks, so the home can be cleaned up whatever they
    // find.
    std::filesystem::permissions(p.home, std::filesystem::perms::owner_all);
    EXPECT_NE(said.find("cannot be written"), std::string::npos) << said;
    EXPECT_EQ(said.find("already running"), std::string::npos) << said;
}

// A FIFO, a directory or a device in the settings' place would leave the
// program waiting on a blank screen: the start refuses it on stderr, naming
// the file, before the screen is taken.
TEST(StartUp, SettingsThatAreNotAFileAreRefusedNamingThem) {
    struct thing {
        const char* what;
        std::function<void(const std::filesystem::path&)> make;
    };
    const thing things[] = {
        {"a FIFO", [](const std::filesystem::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
        {"a directory",
         [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
        {"a device",
         [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/zero", p); }},
    };
    for (const thing& t : things) {
        SCOPED_TRACE(t.what);
        program_run p;
        std::filesystem::remove_all(std::filesystem::path(p.home) / "USER.DAT");
        t.make(std::filesystem::path(p.home) / "USER.DAT");
        testing::internal::CaptureStderr();
        EXPECT_EQ(p.run(), 2);
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("USER.DAT: not a regular file"), std::string::npos) << said;
    }
}

// Zoom tables of a killed program are removed at start; those of a living
// process, or held open by a program, stay.
TEST(StartUp, StaleZoomTablesOfDeadProcessesAreRemoved) {
    // Holds the digits used in table names, not the process numbers, because a living process
    // protects a table by those digits.
    std::set<std::string> living;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") == std::string::npos) {
            living.insert(zoom_digits(std::atol(name.c_str())));
        }
    }
    std::string dead;
    // Looks downwards for digits that no running process has, so that tables with this number
    // count as left over.
    for (int n = 9999; n > 0 && dead.empty(); --n) {
        if (living.count(zoom_digits(n)) == 0) dead = zoom_digits(n);
    }
    std::string alive = zoom_digits(1);  // the first process lives as long as the system
    std::string held_digits;
    // A second unused number: with no process behind these digits, only the lock on the file can
    // keep it from being removed.
    for (int n = 9998; n > 0 && held_digits.empty(); --n) {
        if (living.count(zoom_digits(n)) == 0 && zoom_digits(n) != dead)
            held_digits = zoom_digits(n);
    }
    program_run p;
    auto touch = [&](const std::string& file) { std::ofstream(p.home + "/" + file) << "x"; };
    for (const char* ext : {".DB", ".IDX", ".JNL"})
        touch("OTMP" + dead + ext);
    // Lower-case names are recognised as zoom tables too.
    touch("htmp" + dead + ".db");
    touch("ITMP" + alive + ".DB");
    touch("HTMP" + held_digits + ".DB");
    // "X123" is not a four-digit number, so the file is not taken for a zoom table.
    touch("OTMPX123.DB");
    int held = open((p.home + "/HTMP" + held_digits + ".DB").c_str(), O_RDWR);
    // Locked through a descriptor of the test's own, the file looks to the program as if another
    // one had it open. It is closed only after the run.
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    p.backend.key(key::enter);
    ASSERT_EQ(p.run(), 0);
    close(held);
    for (const char* ext : {".DB", ".IDX", ".JNL"})
        EXPECT_FALSE(std::filesystem::exists(p.home + "/OTMP" + dead + ext)) << ext;
    EXPECT_FALSE(std::filesystem::exists(p.home + "/htmp" + dead + ".db"));
    EXPECT_TRUE(std::filesystem::exists(p.home + "/ITMP" + alive + ".DB"));
    EXPECT_TRUE(std::filesystem::exists(p.home + "/HTMP" + held_digits + ".DB"));
    EXPECT_TRUE(std::filesystem::exists(p.home + "/OTMPX123.DB"));
}

// Whether the program still holds the table's record file (the store locks it while open).
bool table_closed(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR);
    // A missing file counts as not closed, so a caller for whom the table may never have been made
    // must check that it exists first.
    if (fd < 0) return false;
    // The lock is tried without waiting: success means that nobody holds the file. Closing the
    // descriptor gives the lock back, so the question itself leaves nothing locked.
    bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

struct exit_case {
    const char* name;
    void (*action)();
    int status;
    const char* message;  // shown before the end, or null
};

TEST(Shutdown, ExitStatusAndMessageForEveryWayOut) {
    const exit_case cases[] = {
        {"normal end", [] { fatal_exit(0); }, 0, nullptr},
        {"out of memory", [] { fatal_exit(1); }, 1, "Out off memory"},
        {"database", [] { fatal_exit(3); }, 3, "Can not find database"},
        {"signal", [] { request_quit(); }, 0, nullptr},
        {"from the table layer", [] { ui_fatal_exit(fatal_no_database); }, 3,
         "Can not find database"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        program_run p;
        std::string havn = p.home + "/FULLHAVN.DB";
        // The tables are open once the information window is gone.
        p.backend.key(key::enter).call([&] {
            // Runs in the middle of the program, which shows that the table really was held;
            // without this, the check after the run would also pass for a table that was never
            // opened.
            EXPECT_TRUE(std::filesystem::exists(havn));
            EXPECT_FALSE(table_closed(havn));
        });
        p.backend.call(c.action);
        // With a message, the first capture shows it and Esc ends the program before the second.
        // Without one, the program ends before either capture is reached.
        p.backend.capture().key(key::esc).capture();
        EXPECT_EQ(p.run(), c.status);
        EXPECT_TRUE(table_closed(havn));
        if (c.message) {
            ASSERT_GE(p.backend.captures().size(), 1u);
            const virtual_screen& s = p.shot(0);
            int len = static_cast<int>(std::string(c.message).size());
            // For "Can not find database", 21 characters, the column is (79 - 21) / 2 + 2 = 31;
            // for "Out off memory", 14 characters, it is 65 / 2 + 2 = 34, rounded down.
            EXPECT_EQ(screen_row(s, 12, (79 - len) / 2 + 2, len), c.message);
            EXPECT_NE(screen_row(s, 11).find(" Tryk tast "), std::string::npos);
            EXPECT_EQ(p.backend.captures().size(), 1u);  // the key ended the program
        } else {
            EXPECT_TRUE(p.backend.captures().empty());
        }
        // Every window is closed and the cursor is the normal underline again.
        EXPECT_EQ(wn_open_count(), 0);
        EXPECT_EQ(video().cursor_start, 6);
        EXPECT_EQ(video().border_colour, 0);
    }
}

// The script in before brings the program to the state in question; the hang-up is added after it
// by the test. The status is 0 except where a fatal exit had already set its own.
struct hang_up_case {
    const char* name;
    std::function<void(headless_backend&)> before;  // the script up to the state
    int status;
};

// The terminal goes away while the program waits in some state: it ends through its exit path
// with the status it had, tables closed, windows closed, and it looks at the input no more.
TEST(Shutdown, AGoneTerminalEndsTheProgramFromEveryState) {
    const hang_up_case cases[] = {
        {"information window", [](headless_backend&) {}, 0},
        {"main screen", [](headless_backend& b) { b.key(key::enter); }, 0},
        {"site pane",
         [](headless_backend& b) {
             b.keys({key::enter, key::f9});
         },
         0},
        {"exit question",
         [](headless_backend& b) {
             b.keys({key::enter, key::f10});
         },
         0},
        {"message of a fatal exit",
         [](headless_backend& b) { b.key(key::enter).call([] { fatal_exit(3); }); }, 3},
        {"while the mouse button is held",
         [](headless_backend& b) { b.key(key::enter).press(24, 3); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        program_run p;
        c.before(p.backend);
        // The two keys after the hang-up are there to be left unread: script_done() would be true
        // if the program had gone on reading.
        p.backend.hang_up().key(key::enter).key(key::esc);
        EXPECT_EQ(p.run(), c.status);
        EXPECT_EQ(p.backend.looks_after_hang_up(), 0);
        std::string havn = p.home + "/FULLHAVN.DB";
        // In the first case the terminal goes away before the tables are opened, so the file may
        // not exist, and table_closed would answer false for it.
        EXPECT_TRUE(!std::filesystem::exists(havn) || table_closed(havn));
        EXPECT_FALSE(p.backend.script_done());  // nothing after the hang-up was read
        EXPECT_EQ(wn_open_count(), 0);
    }
}

}  // namespace

namespace {

// A home directory the user made, empty or holding files of other programs but neither settings
// nor tables, starts as a new home: the first-start line above the setup menu says what it is
// and how to go on, and the sample data is loaded.
TEST(StartUp, AHomeWithoutSettingsAndTablesStartsAsANewHomeWithTheSampleData) {
    for (const char* other_file : {"", "noter.txt"}) {
        SCOPED_TRACE(other_file);
        program_run p;
        std::filesystem::remove(p.home + "/USER.DAT");
        if (*other_file) std::ofstream(p.home + "/" + other_file) << "x\n";
        // The setup menu: Esc goes to its last item, Enter ends it, J keeps the settings; then
        // the information window.
        p.backend.capture().key(key::esc).key(key::enter).type("j").key(key::enter).capture();
        ASSERT_EQ(p.run(), 0);
        ASSERT_EQ(p.backend.captures().size(), 2u);
        const virtual_screen& setup = p.shot(0);
        EXPECT_NE(screen_row(setup, 12).find("Første start: ret opsætningen."), std::string::npos)
            << screen_row(setup, 12);
        EXPECT_NE(screen_row(setup, 15).find("Vælg database"), std::string::npos)
            << screen_row(setup, 15);
        // The sample harbours are in the harbour table.
        store_handle* harbours = store_open(p.home + "/FULLHAVN");
        ASSERT_NE(harbours, nullptr);
        index_handle* by_name = index_find(harbours, "navn");
        EXPECT_EQ(cur_first(harbours, by_name), store_outcome::done);
        store_close(harbours);
        EXPECT_TRUE(std::filesystem::exists(p.home + "/USER.DAT"));
    }
}

}  // namespace

}  // namespace marlune
