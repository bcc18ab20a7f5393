// The text-file editor on the headless screen, on .TXT files of a temporary home.
#include "text/text_file_editor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "screen/keys.h"
#include "screen/window.h"
#include "tests/ui_support/home_dir.h"
#include "tests/ui_support/screen_fixture.h"
#include "text/line_text.h"
#include "text/text_file.h"
#include "ui/settings.h"

namespace marlune {

namespace {

using namespace key;

// The order of the members matters: the home exists before the screen starts and is removed after
// it is gone, and b refers into screen, so it must be declared after it.
struct editor_run {
    temporary_home home;
    screen_session screen;
    headless_backend& b = screen.backend;

    editor_run() { settings().user_name.set("Klubben"); }
    // Reads in binary mode so that CR LF is compared byte for byte. A file that cannot be opened
    // gives an empty string, so exists() is the check for a missing one.
    std::string bytes(const std::string& name) const {
        std::ifstream in(home.path / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(home.path / name); }
    // at() throws when the script made fewer captures than the test expects.
    const virtual_screen& shot(size_t i) const { return b.captures().at(i); }
    // The keys must be queued before this call. The editor has to close each window it opened,
    // also when it gives up on a file.
    void run() {
        edit_text_file();
        EXPECT_EQ(wn_open_count(), 0);
    }
};

// The stamp line a save made today writes.
std::string stamp() {
    return todays_stamp_line();
}

TEST(TextFileEditor, ANewNameSavedHoldsTheTypedLinesAndTheStampAndUnsavedLeavesNothing) {
    for (const char* answer : {"j", "n"}) {
        SCOPED_TRACE(answer);
        editor_run e;
        // Enter at once in the picker asks for a new name, and "tur" becomes TUR.TXT. The first
        // capture shows the editor's title, the second the question after F10. The %s in the typed
        // line must come out unchanged, which it would not if the text were used as a format
        // string.
        e.b.key(enter).type("tur").key(enter).capture().type("Hej %s").key(f10).capture();
        e.b.type(answer);
        e.run();
        EXPECT_TRUE(screen_contains(e.shot(0), " Editor: TUR.TXT ")) << screen_dump(e.shot(0));
        EXPECT_TRUE(screen_contains(e.shot(1), "Skal rettelser gemmes (J/N)"));
        if (*answer == 'n') {
            EXPECT_FALSE(e.exists("TUR.TXT"));
            continue;
        }
        EXPECT_EQ(e.bytes("TUR.TXT"), "Hej %s\r\n" + stamp());
    }
}

TEST(TextFileEditor, SavingAnUnchangedFileGivesCrLfSingleBlanksAndOneStamp) {
    editor_run e;
    e.home.put("NOTER.TXT", "Linje et\n\nx\nLinje 100%\n(c)Rettet den 01/01-2000.  Gammel\n");
    // Down moves from the entry for a new name to the first file. The text is saved without an
    // edit, so the differences come from the save alone: LF becomes CR LF, and the old stamp is
    // replaced by today's.
    e.b.key(down).key(enter).key(f10).type("j");
    e.run();
    EXPECT_EQ(e.bytes("NOTER.TXT"), "Linje et\r\n \r\n \r\nLinje 100%\r\n" + stamp());
}

TEST(TextFileEditor, AFileKeepsTheEncodingItWasReadIn) {
    struct encoding_case {
        const char* name;
        std::string before;
        std::string after_body;
    };
    // The same word in two encodings: Æ is C3 86 in UTF-8 and 92 in code page 865. The literals
    // are broken after the escapes because the b and d that follow would be read as hex digits.
    const encoding_case cases[] = {
        {"UTF-8",
         "\xC3\x86"
         "blegr\xC3\xB8"
         "d\n",
         "\xC3\x86"
         "blegr\xC3\xB8"
         "d\r\n"},
        {"code page 865",
         "\x92"
         "blegr\x9B"
         "d\n",
         "\x92"
         "blegr\x9B"
         "d\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor_run e;
        e.home.put("MAD.TXT", c.before);
        e.b.key(down).key(enter).capture().key(f10).type("j");
        e.run();
        // Both files must look the same on the screen. Only the bytes written back differ.
        EXPECT_TRUE(screen_contains(e.shot(0), "Æblegrød")) << screen_dump(e.shot(0));
        EXPECT_EQ(e.bytes("MAD.TXT"), c.after_body + stamp());
    }
}

TEST(TextFileEditor, NoOnAnExistingFileKeepsItsBytesEvenAfterEdits) {
    editor_run e;
    // The bare LFs and the tab would not survive a save, so equal bytes show that the file was not
    // written at all.
    const std::string before = "Første\n\tTab\n";
    e.home.put("A.TXT", before);
    e.b.key(down).key(enter).type("Nyt").key(enter).key(f10).type("n");
    e.run();
    EXPECT_EQ(e.bytes("A.TXT"), before);
}

TEST(TextFileEditor, FilesThatCannotBeReadOrWrittenBackGiveKanIkkeFinde) {
    struct refused {
        const char* name;
        void (*prepare)(editor_run&);
    };
    // The last two cases change the file through a call in the script, queued before Down and
    // Enter, so B.TXT is an ordinary file when the editor starts and something else when it is
    // opened. Opening a FIFO for reading normally waits for a writer, so an editor that did not
    // look first would hang here.
    const refused cases[] = {
        {"read-only",
         [](editor_run& e) {
             e.home.put("B.TXT", "tekst\n");
             chmod((e.home.path / "B.TXT").c_str(), 0444);
         }},
        {"becomes a FIFO",
         [](editor_run& e) {
             e.home.put("B.TXT", "tekst\n");
             e.b.call([p = e.home.path] {
                 std::filesystem::remove(p / "B.TXT");
                 mkfifo((p / "B.TXT").c_str(), 0644);
             });
         }},
        {"becomes a directory",
         [](editor_run& e) {
             e.home.put("B.TXT", "tekst\n");
             e.b.call([p = e.home.path] {
                 std::filesystem::remove(p / "B.TXT");
                 std::filesystem::create_directory(p / "B.TXT");
             });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor_run e;
        c.prepare(e);
        e.b.key(down).key(enter).capture().key(enter);
        e.run();
        ASSERT_EQ(e.b.captures().size(), 1u);
        EXPECT_TRUE(screen_contains(e.shot(0), "Kan ikke finde B.TXT")) << screen_dump(e.shot(0));
        // The refusal has to come before the editor window opens, so that no one types into a text
        // that cannot be saved.
        EXPECT_FALSE(screen_contains(e.shot(0), " Editor: "));
    }
}

TEST(TextFileEditor, AFailedWriteKeepsTheOldFileAndSaysSo) {
    editor_run e;
    e.home.put("C.TXT", "gammel\n");
    // The new file beside it cannot be made: a directory stands in its place.
    std::filesystem::create_directory(e.home.path / "C.TXT.NEW");
    // The capture comes after the answer j, when the save has failed. The last Enter answers the
    // message.
    e.b.key(down).key(enter).type("X").key(f10).type("j").capture().key(enter);
    e.run();
    EXPECT_TRUE(screen_contains(e.shot(0), "Kan ikke gemme C.TXT")) << screen_dump(e.shot(0));
    EXPECT_EQ(e.bytes("C.TXT"), "gammel\n");
}

// A text at the limit, and a large file of random bytes whose early
// end-of-file byte would leave a short text of it: both are too big.
TEST(TextFileEditor, ATextAtTheLimitOpensNoWindowAndLeavesTheFile) {
    std::mt19937 random(26);
    // 30 MB of noise from a fixed seed. The check below makes sure that this seed puts the
    // end-of-file byte among the first 2000 bytes, since the case would otherwise prove nothing.
    // npos fails the check as well.
    std::string noise(30u << 20, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    ASSERT_LT(noise.find('\x1a'), 2000u);
    // A text of exactly k_text_file_limit bytes is already refused, so the limit is the first size
    // that is too big.
    for (const std::string& big : {std::string(k_text_file_limit, 'x'), noise}) {
        SCOPED_TRACE(big.size());
        editor_run e;
        e.home.put("D.TXT", big);
        e.b.key(down).key(enter).capture().key(enter);
        e.run();
        EXPECT_TRUE(screen_contains(e.shot(0), "Tekst fil for stor"));
        EXPECT_FALSE(screen_contains(e.shot(0), " Editor: "));
        EXPECT_EQ(e.bytes("D.TXT"), big);
    }
}

}  // namespace

namespace {

// A 300-character paste: its lines go in whole, each line end as Enter, the long line across
// every shift of the view, and Esc or F10 in the pasted text do not end the run.
TEST(TextFileEditor, APasteGoesInAsTypedText) {
    // The 9-character word is repeated to 153 and cut back to 146, wider than the 78 columns of
    // the window but below the line limit of 160.
    std::string long_line;
    while (long_line.size() < 146)
        long_line += "dykketur ";
    long_line.resize(146);
    // Line ends of both kinds are used, and each must give one Enter. The last five bytes are what
    // a terminal sends for F10. Within a paste the Esc byte is dropped and "[21~" stays as text.
    // The whole is 146 + 1 + 146 + 2 + 4 + 5 = 304 bytes.
    const std::string pasted = long_line + "\n" + long_line + "\r\nslut\x1b[21~";
    ASSERT_GE(pasted.size(), 300u);
    editor_run e;
    e.b.key(enter).type("tur").key(enter).paste(pasted).key(f10).type("j");
    e.run();
    EXPECT_EQ(e.bytes("TUR.TXT"), long_line + "\r\n" + long_line + "\r\nslut[21~\r\n" + stamp());
}

}  // namespace

namespace {

// A file with a long name is chosen by its short name in the picker and edited and saved as
// itself; no file of the short name is made.
TEST(TextFileEditor, AFileWithALongNameIsChosenByItsShortNameAndSavedAsItself) {
    editor_run e;
    e.home.put("Dykketur 2024.txt", "Hej\n");
    // The first capture is taken in the picker with the file chosen, the second in the opened
    // editor. End moves behind "Hej", so the typed text is appended.
    e.b.key(down).capture().key(enter).capture().key(end).type(" igen").key(f10).type("j");
    e.run();
    EXPECT_TRUE(screen_contains(e.shot(0), "DYKKET~1.TXT")) << screen_dump(e.shot(0));
    EXPECT_TRUE(screen_contains(e.shot(1), "Hej")) << screen_dump(e.shot(1));
    EXPECT_EQ(e.bytes("Dykketur 2024.txt"), "Hej igen\r\n" + stamp());
    EXPECT_FALSE(e.exists("DYKKET~1.TXT"));
}

}  // namespace

}  // namespace marlune
