// The help viewer on the headless screen, with help pages in a temporary home's DYKHELP.
#include "text/help_viewer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "screen/keys.h"
#include "screen/window.h"
#include "tests/ui_support/home_dir.h"
#include "tests/ui_support/screen_fixture.h"
#include "text/text_file.h"

namespace marlune {

namespace {

using namespace key;

// The help window's first text row and column on the screen (outer corner at row 4, column 5).
constexpr int k_text_row = 5;
constexpr int k_text_col = 6;

struct help_run {
    temporary_home home;
    screen_session screen;
    headless_backend& b = screen.backend;

    help_run() { std::filesystem::create_directory(home.path / "DYKHELP"); }
    void page(const std::string& name, const std::string& bytes) const {
        home.put("DYKHELP/" + name, bytes);
    }
    const virtual_screen& shot(size_t i) const { return b.captures().at(i); }
    std::string text_row(size_t shot_index, int r, int len = 20) const {
        return row_text(shot(shot_index), k_text_row + r, k_text_col, len);
    }
    // Runs the viewer; the current directory must be the same afterwards.
    void show() {
        auto before = std::filesystem::current_path();
        show_help();
        EXPECT_EQ(std::filesystem::current_path(), before);
        EXPECT_EQ(wn_open_count(), 0);
    }
};

TEST(HelpViewer, ShowsTheChosenPageWithBlankAndOneCharacterLinesAsBlankLines) {
    help_run h;
    h.page("TASTER.HLP", "F\xC3\xB8rste linje\r\n\r\nx\nSidste\n");
    h.page("ANDEN.HLP", "Anden side\n");
    h.b.key(down).key(enter).capture().key(f10);
    h.show();
    EXPECT_EQ(h.text_row(0, 0, 12), "Første linje");
    EXPECT_EQ(h.text_row(0, 1), std::string(20, ' '));
    EXPECT_EQ(h.text_row(0, 2), std::string(20, ' '));
    EXPECT_EQ(h.text_row(0, 3, 6), "Sidste");
    EXPECT_EQ(row_text(h.shot(0), 24, 71, 9), " 10Slut  ");
    EXPECT_EQ(h.shot(0).at(k_text_row, k_text_col).attr, program().attr_bar);
}

TEST(HelpViewer, APageReachingTheLimitIsRefused) {
    // 261 lines of 99 characters with their line feeds, then one more piece.
    const std::string body = [] {
        std::string s;
        for (int i = 0; i < 261; ++i)
            s += std::string(98, 'x') + "\n";
        return s;
    }();
    ASSERT_EQ(body.size(), k_text_file_limit - 17);
    for (int last : {16, 17}) {
        SCOPED_TRACE(last);
        help_run h;
        h.page("STOR.HLP", body + std::string(last - 1, 'y') + "\n");
        h.b.key(enter).capture().key(esc);
        h.show();
        const bool shown = body.size() + last < k_text_file_limit;
        EXPECT_EQ(screen_contains(h.shot(0), "Tekst fil for stor"), !shown);
        EXPECT_EQ(h.text_row(0, 0, 3), shown ? "xxx" : "   ");
    }
}

TEST(HelpViewer, ClicksScrollCloseOrAreIgnoredAsTheRowSays) {
    help_run h;
    program().mouse_present = 1;
    std::string text;
    for (int i = 1; i <= 30; ++i)
        text += "Linje " + std::to_string(100 + i).substr(1) + "\n";
    h.page("LANG.HLP", text);
    h.b.key(enter);
    h.b.click(k_text_row + 17, 30).capture();  // below the last text row: down
    h.b.click(k_text_row - 1, 30).capture();   // the top border: up
    h.b.click(k_text_row + 1, 30).capture();   // the second text row: Enter, ignored
    h.b.key(pgdn).capture();
    h.b.click(k_text_row + 5, 30).capture();  // any other text row closes
    h.show();
    ASSERT_EQ(h.b.captures().size(), 4u) << "the last capture comes after the viewer closed";
    EXPECT_EQ(h.text_row(0, 0, 8), "Linje 02");
    EXPECT_EQ(h.text_row(1, 0, 8), "Linje 01");
    EXPECT_EQ(h.text_row(2, 0, 8), "Linje 01");
    EXPECT_EQ(h.text_row(3, 0, 8), "Linje 14");  // the last line on the last row
}

void no_page(help_run&) {}

TEST(HelpViewer, MissingFolderPagesOrUnreadablePagesSaySoAndNeverHang) {
    struct failure {
        const char* name;
        void (*prepare)(help_run&);
        const char* message;  // null: nothing is shown at all
    };
    // F1 without any help page says so, with or without the folder.
    void (*const no_folder)(help_run&) = [](help_run& h) {
        std::filesystem::remove_all(h.home.path / "DYKHELP");
    };
    const failure cases[] = {
        {"no DYKHELP folder", no_folder, "Kan ikke finde DYKHELP\\*.HLP"},
        {"no page", no_page, "Kan ikke finde DYKHELP\\*.HLP"},
        {"the page becomes a FIFO",
         [](help_run& h) {
             h.page("A.HLP", "tekst\n");
             h.b.call([p = h.home.path] {
                 std::filesystem::remove(p / "DYKHELP/A.HLP");
                 mkfifo((p / "DYKHELP/A.HLP").c_str(), 0644);
             });
         },
         "Kan ikke finde A.HLP"},
        {"the page becomes a directory",
         [](help_run& h) {
             h.page("A.HLP", "tekst\n");
             h.b.call([p = h.home.path] {
                 std::filesystem::remove(p / "DYKHELP/A.HLP");
                 std::filesystem::create_directory(p / "DYKHELP/A.HLP");
             });
         },
         "Kan ikke finde A.HLP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        help_run h;
        c.prepare(h);
        // Enter chooses the page in the list, when there is one to choose.
        if (c.prepare != no_page && c.prepare != no_folder) h.b.key(enter);
        h.b.capture().key(enter);
        h.show();
        if (!c.message) {
            EXPECT_TRUE(h.b.captures().empty());
            continue;
        }
        ASSERT_EQ(h.b.captures().size(), 1u);
        EXPECT_TRUE(screen_contains(h.shot(0), c.message)) << screen_dump(h.shot(0));
    }
}

TEST(HelpViewer, ANamedPageIsShownWithoutTheListOrSaysWhyNot) {
    struct case_t {
        const char* name;
        const char* on_disk;  // null: no DYKHELP folder
        const char* shown;    // the first text row, or the message; null: nothing at all
    };
    const case_t cases[] = {
        {"the page", "KOMIGANG.HLP", "Kom i gang"},
        {"the page in another case", "komigang.hlp", "Kom i gang"},
        {"another page only", "ANDEN.HLP", "Kan ikke finde KOMIGANG.HLP"},
        {"no DYKHELP folder", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        help_run h;
        if (c.on_disk)
            h.page(c.on_disk, "Kom i gang\n");
        else
            std::filesystem::remove_all(h.home.path / "DYKHELP");
        h.b.capture().key(esc);
        auto before = std::filesystem::current_path();
        show_help_page("KOMIGANG.HLP");
        EXPECT_EQ(std::filesystem::current_path(), before);
        EXPECT_EQ(wn_open_count(), 0);
        if (!c.shown) {
            EXPECT_TRUE(h.b.captures().empty());
            continue;
        }
        ASSERT_EQ(h.b.captures().size(), 1u);
        if (std::string(c.shown).rfind("Kan ikke", 0) == 0)
            EXPECT_TRUE(screen_contains(h.shot(0), c.shown)) << screen_dump(h.shot(0));
        else
            EXPECT_EQ(h.text_row(0, 0, 10), c.shown) << screen_dump(h.shot(0));
    }
}

TEST(HelpViewer, EscInTheListReturnsWithTheDirectoryUnchanged) {
    help_run h;
    h.page("A.HLP", "tekst\n");
    h.b.capture().key(esc);
    h.show();
    EXPECT_TRUE(screen_contains(h.shot(0), "A.HLP"));
}

}  // namespace

}  // namespace marlune
