// Printouts as PDF, in files and through CUPS (a private cupsd on a Unix socket in a temporary
// directory, with queues whose devices are files, reached through CUPS_SERVER). The text that
// pdftotext reads back from a PDF is held against the lines that the file: target prints.
#include <cups/cups.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "screen/keys.h"
#include "tests/print/report_fixture.h"

// posix_spawnp takes the environment as an argument, so cupsd is started with that of the test
// process.
extern char** environ;

namespace marlune {

namespace {

// A file that cannot be opened gives an empty string, just as an empty file does, so a comparison
// with "" holds for both.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The command goes through the shell and is read to the end of its output. Its exit status is
// dropped, so callers judge by the text and add 2>&1 where the error messages are to be part of
// it.
std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    pclose(p);
    return out;
}

// Text in a queue that prints it unchanged: text/plain goes to the device as it came.
constexpr char k_pass_through_ppd[] =
    "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
    "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"TEXT.PPD\"\n"
    "*Manufacturer: \"Test\"\n*Product: \"(Text)\"\n*ModelName: \"Text\"\n"
    "*ShortNickName: \"Text\"\n*NickName: \"Text\"\n*PSVersion: \"(3010.000) 0\"\n"
    "*LanguageLevel: \"3\"\n*ColorDevice: False\n*DefaultColorSpace: Gray\n"
    "*FileSystem: False\n*Throughput: \"1\"\n*cupsFilter: \"text/plain 0 gziptoany\"\n"
    "*OpenUI *PageSize: PickOne\n*DefaultPageSize: A4\n"
    "*PageSize A4: \"<</PageSize[595 842]>>setpagedevice\"\n*CloseUI: *PageSize\n"
    "*DefaultImageableArea: A4\n*ImageableArea A4: \"18 18 577 824\"\n"
    "*DefaultPaperDimension: A4\n*PaperDimension A4: \"595 842\"\n";

// A queue that prints PDF as it comes.
std::string pdf_queue_ppd() {
    // Everything but the filter line is shared with the text queue. text_line has to match the
    // line in k_pass_through_ppd character for character: otherwise find gives npos and replace
    // throws std::out_of_range.
    std::string ppd = k_pass_through_ppd;
    const std::string text_line = "*cupsFilter: \"text/plain 0 gziptoany\"\n";
    ppd.replace(ppd.find(text_line), text_line.size(),
                "*cupsFilter: \"application/pdf 0 gziptoany\"\n");
    return ppd;
}

// A cupsd of the test's own: its configuration, spool and logs in a temporary directory, the
// queue "marlune" printing text as it comes into queue.out and the queue "pdf" printing PDF into
// queue.pdf. Stopped and removed at the end.
class private_cups {
  public:
    // The order matters: the directories come before the files written into them, and the
    // configuration and PPD files have to be there when start() launches cupsd and calls lpadmin.
    private_cups() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/marlune_cups_XXXXXX";
        // mkdtemp replaces the X's in the buffer itself, which is why the pattern is a writable
        // string and not a literal.
        dir_ = mkdtemp(pattern.data());
        // mkdtemp makes the directory with mode 0700. With 0755, processes that run under another
        // user can reach the files below it too.
        chmod(dir_.c_str(), 0755);
        for (const char* sub : {"spool", "cache", "state", "log", "tmp"})
            std::filesystem::create_directories(dir_ + "/" + sub);
        chmod((dir_ + "/tmp").c_str(), 01777);
        // The path has to fit into the address of a Unix socket, 108 bytes on Linux, which limits
        // how long TMPDIR may be.
        socket_ = dir_ + "/cups.sock";
        output_ = dir_ + "/queue.out";
        // The socket is the one address listened on, so no TCP port can clash with a cupsd of the
        // machine. No authentication and Allow all let lpadmin and cupsreject work without a
        // password.
        write(dir_ + "/cupsd.conf",
              "Listen " + socket_ +
                  "\nLogLevel warn\nDefaultAuthType None\nBrowsing No\nWebInterface No\n"
                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                  "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n"
                  "  </Limit>\n</Policy>\n");
        write(dir_ + "/cups-files.conf",
              "ServerRoot " + dir_ + "\nRequestRoot " + dir_ + "/spool\nCacheDir " + dir_ +
                  "/cache\nStateDir " + dir_ + "/state\nTempDir " + dir_ + "/tmp\nErrorLog " +
                  dir_ + "/log/error_log\nAccessLog " + dir_ + "/log/access_log\nPageLog " + dir_ +
                  "/log/page_log\nFileDevice Yes\nSandboxing Relaxed\n");
        write(dir_ + "/text.ppd", k_pass_through_ppd);
        write(dir_ + "/pdf.ppd", pdf_queue_ppd());
        // The outputs exist, empty, before the first job, so a test can tell that nothing was
        // printed. The chmod is needed because the umask narrows the mode of a newly created file,
        // while the job may write as another user.
        for (const std::string& out : {output_, pdf_output()}) {
            write(out, "");
            chmod(out.c_str(), 0666);
        }
        start();
    }
    ~private_cups() {
        // pid_ stays -1 when nothing was started, and kill(-1, ...) would signal every process
        // this user may signal. Waiting for the end of cupsd leaves no zombie and keeps it from
        // writing into the directory while that is being removed.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        // The variable goes first, then libcups is told to forget the server it has remembered, so
        // that the next test finds the server from its own environment.
        unsetenv("CUPS_SERVER");
        cupsSetServer(nullptr);
        std::error_code ec;
        // The overload with an error_code does not throw on a file system error; an exception
        // leaving a destructor would end the test program.
        std::filesystem::remove_all(dir_, ec);
    }
    // True once a connection has succeeded. It does not tell whether lpadmin made the queues, as
    // start() ignores what those commands answer.
    bool running() const { return ready_; }
    const std::string& output() const { return output_; }
    std::string pdf_output() const { return dir_ + "/queue.pdf"; }
    // A command of the CUPS tools against this server.
    std::string admin(const std::string& command) const {
        return run("CUPS_SERVER='" + socket_ + "' " + command + " 2>&1");
    }
    std::string error_log() const { return read_all(dir_ + "/log/error_log"); }

  private:
    static void write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // Starts cupsd, points this process at its socket, waits until it answers and then makes the
    // two queues. On failure it returns with ready_ still false, which the tests check through
    // running().
    void start() {
        std::string c = dir_ + "/cupsd.conf", s = dir_ + "/cups-files.conf";
        // /usr/sbin is often missing from the PATH of ordinary users, so the full path is tried
        // first; the bare name is left to the PATH search of posix_spawnp.
        std::string cupsd =
            std::filesystem::exists("/usr/sbin/cupsd") ? "/usr/sbin/cupsd" : "cupsd";
        // -f keeps cupsd in the foreground, so pid_ is the daemon itself and not a parent that
        // exits at once; the destructor's kill and waitpid depend on that. The array points into
        // the local strings, which live until the spawn is done.
        char* argv[] = {cupsd.data(), const_cast<char*>("-f"), const_cast<char*>("-c"),
                        c.data(),     const_cast<char*>("-s"), s.data(),
                        nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        std::string log = dir_ + "/log/cupsd.out";
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT, 0644);
        // The actions run in the child in the order they were added, so stdout is already the log
        // file when stderr is made a copy of it.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        int rc = posix_spawnp(&pid_, cupsd.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        // posix_spawnp returns the error number, and pid_ has no defined value after a failure; -1
        // tells the destructor that there is no process to stop.
        if (rc != 0) {
            pid_ = -1;
            return;
        }
        setenv("CUPS_SERVER", socket_.c_str(), 1);
        cupsSetServer(nullptr);
        // cupsd makes its socket some time after the spawn. 200 tries with 50 ms between them wait
        // about 10 seconds, longer if connections use up their own limit of 1000 ms.
        for (int i = 0; i < 200 && !ready_; ++i) {
            if (http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC,
                                            HTTP_ENCRYPTION_NEVER, 1, 1000, nullptr)) {
                httpClose(http);
                ready_ = true;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        if (!ready_) return;
        // After -p, -E enables the queue and lets it accept jobs; before -p it would ask for an
        // encrypted connection instead.
        admin("lpadmin -p marlune -v file://" + output_ + " -P " + dir_ + "/text.ppd -E");
        admin("lpadmin -p pdf -v file://" + pdf_output() + " -P " + dir_ + "/pdf.ppd -E");
    }

    std::string dir_, socket_, output_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

TEST_F(report_test, AQueueThatRejectsJobsIsAFailedPrinter) {
    private_cups cups;
    ASSERT_TRUE(cups.running()) << cups.error_log();
    // The server still answers and the queue still exists, but it takes no jobs. The expected
    // title is therefore the one for a failed printer and not the off-line one.
    cups.admin("cupsreject marlune");
    add_harbours(2);
    setenv("MARLUNE_LPT1", "cups:marlune", 1);
    // The keys are queued before the report runs, since print_report returns only when it is
    // through. Each capture comes before the Enter that closes its box: the first shows the
    // status, the second the text naming the queue.
    screen.backend.key(key::enter).capture().key(key::enter).capture().key(key::enter);
    print_report(print_harbours, {});
    const auto& shots = screen.backend.captures();
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_TRUE(screen_contains(shots[0], " Printer Slukket/Fejl ")) << screen_dump(shots[0]);
    EXPECT_TRUE(screen_contains(shots[1], "marlune")) << screen_dump(shots[1]);
    EXPECT_EQ(read_all(cups.output()), "");
}

TEST_F(report_test, AServerThatCannotBeReachedIsOffLine) {
    // Nothing makes a socket by this name, so connecting fails. The target "cups" names no queue
    // either.
    setenv("CUPS_SERVER", (dir / "no-server.sock").c_str(), 1);
    cupsSetServer(nullptr);
    setenv("MARLUNE_LPT1", "cups", 1);
    add_harbours(2);
    screen.backend.key(key::enter).capture().key(key::enter).key(key::enter);
    print_report(print_harbours, {});
    // Put back before the first ASSERT, which leaves the test at once when it fails and would hand
    // the dead server on to later tests.
    unsetenv("CUPS_SERVER");
    cupsSetServer(nullptr);
    ASSERT_GE(screen.backend.captures().size(), 1u);
    EXPECT_TRUE(screen_contains(screen.backend.captures()[0], " Printer er OFF LINE "));
}

// The lines with print on them, page by page, trailing blanks cut: what a reader of the page
// sees. A text's pages end at form feeds; a last page without print is no page.
using page_lines = std::vector<std::vector<std::string>>;
// Characters gather in line until a line end or form feed. "A  \r\n\r\nB\f" gives one page with
// "A" and "B": the blank line is skipped, and the page opened by the form feed stays empty and is
// dropped. Empty input gives no pages, while an empty page before the last one stays.
page_lines printed_lines(const std::string& utf8) {
    page_lines pages(1);
    std::string line;
    auto end_line = [&] {
        // Carriage returns go wherever they stand, so the CR LF of a printout and the bare LF of
        // pdftotext compare equal.
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        if (!line.empty()) pages.back().push_back(line);
        line.clear();
    };
    for (char c : utf8) {
        if (c == '\n' || c == '\f') {
            end_line();
            if (c == '\f') pages.emplace_back();
        } else {
            line += c;
        }
    }
    // The text may end without a line end; what is left in line still counts.
    end_line();
    if (pages.back().empty()) pages.pop_back();
    return pages;
}

// The same of a PDF, as pdftotext lays its text out.
page_lines pdf_lines(const std::string& pdf) {
    // If pdftotext fails, its message becomes the text, so it shows up in the failed comparison.
    return printed_lines(run("pdftotext -layout '" + pdf + "' - 2>&1"));
}

// Takes the numbers between the label and " pts": "Page size:      612 x 792 pts (letter)" gives
// "612 x 792". Without the label the whole output comes back, so a failed check shows what pdfinfo
// said.
std::string pdf_page_size(const std::string& pdf) {
    const std::string info = run("pdfinfo '" + pdf + "' 2>&1");
    size_t at = info.find("Page size:");
    if (at == std::string::npos) return info;
    // 10 is the length of "Page size:".
    at = info.find_first_not_of(' ', at + 10);
    return info.substr(at, info.find(" pts", at) - at);
}

// A queue gets the PDF itself: what the queue that prints PDF prints holds the printer's lines.
TEST_F(report_test, AListOnAQueueThatPrintsPdfHoldsTheLinesOfThePrinter) {
    private_cups cups;
    ASSERT_TRUE(cups.running()) << cups.error_log();
    add_harbours(69);
    // The 70th record has letters outside ASCII, which must survive the way from code page 865
    // through the PDF and back to UTF-8.
    add_harbour(utf8_to_cp865("Ærø Havn").c_str(), 8730, 735);
    settings().lines_per_page.set("72");
    screen.backend.key(key::enter).type("J");
    print_report(print_harbours, {});
    // The reference comes from the file: target, so it is read before MARLUNE_LPT1 is turned to
    // the queue.
    const page_lines on_paper = printed_lines(cp865_text_to_utf8(printed()));
    ASSERT_EQ(on_paper.size(), 2u);

    setenv("MARLUNE_LPT1", "cups:pdf", 1);
    settings().code_condensed_on.set("27 15");  // control codes stay out of the PDF
    // No box is expected after the "J". Should an error box come up, the capture pictures it and
    // the Enter answers it, and the check on captures() below reports it.
    screen.backend.key(key::enter).type("J").capture().key(key::enter);
    print_report(print_harbours, {});
    EXPECT_TRUE(screen.backend.captures().empty()) << screen_dump(screen.backend.captures()[0]);
    std::string info;
    // CUPS prints in the background after print_report has returned. The output starts as an empty
    // file that pdfinfo cannot read, so it is asked again for up to 300 times 50 ms, 15 seconds,
    // until it reports a page count.
    for (int i = 0; i < 300 && info.find("Pages:") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        info = run("pdfinfo '" + cups.pdf_output() + "' 2>/dev/null");
    }
    // The blanks are the column layout of pdfinfo, and the line end keeps a count such as 20 from
    // matching.
    EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info << cups.error_log();
    EXPECT_EQ(pdf_lines(cups.pdf_output()), on_paper);
}

// Prints a report on the file: target and then into a PDF file, whose path a message then shows
// until a key is pressed. keys queues what the report asks for.
class pdf_report_test : public report_test {
  protected:
    struct printed_twice {
        std::string text;  // the file's bytes as UTF-8
        std::string pdf;   // the path of the PDF
    };
    // keys runs once before each printing, because the first one uses up the queued keys.
    // MARLUNE_LPT1 has to name the file: target on entry and is set back to it at the end, so that
    // the next call starts the same way.
    printed_twice print_twice(const std::function<void()>& keys,
                              const std::function<void()>& print_it) {
        printed_twice out;
        // Removed first, so that the text read back is from this printing alone and not from an
        // earlier case.
        std::remove(out_path.c_str());
        keys();
        print_it();
        out.text = cp865_text_to_utf8(printed());
        out.pdf = (dir / "udskrift.pdf").string();
        std::remove(out.pdf.c_str());
        setenv("MARLUNE_LPT1", ("pdf:" + out.pdf).c_str(), 1);
        keys();
        screen.backend.capture().key(key::enter);
        print_it();
        setenv("MARLUNE_LPT1", ("file:" + out_path).c_str(), 1);
        const auto& shots = screen.backend.captures();
        // back() is the latest picture, also when earlier cases of the same test have left theirs;
        // it may not be called on an empty list, hence the check before it.
        EXPECT_TRUE(!shots.empty() && screen_contains(shots.back(), "Udskrift gemt i "));
        return out;
    }
};

TEST_F(pdf_report_test, APdfHoldsTheLinesThePrinterPrintsPageByPage) {
    settings().lines_per_page.set("72");
    add_harbours(69);
    add_harbour(utf8_to_cp865("Ærø Havn").c_str(), 8730, 735, "Havn/Alm.",
                utf8_to_cp865("Søndergade 1, ½ km mod øst").c_str());
    std::string description;
    // 100 lines are more than the 72 of a page, so the description runs on to a second one. The
    // runs of blanks, accented letters and line-drawing characters check that columns and code
    // page 865 survive in the PDF.
    for (int i = 1; i <= 100; ++i)
        description +=
            utf8_to_cp865("Linje " + std::to_string(i) + ":  æøå ÆØÅ ü   é ─│┌") + "\r\n";
    auto text = text_to_lines(description.c_str());
    print_situation zoomed;
    zoomed.harbour_zoom = true;  // "Kun zoomed" is highlighted first
    // A plain pointer: text keeps the ownership and has to outlive the printing below.
    zoomed.harbour_text = text.get();
    struct report_case {
        const char* name;
        std::function<void()> keys;
        std::function<void()> print_it;
        size_t pages;
    };
    // The lambdas hold references to locals of this test, so they may run only while it does.
    const std::vector<report_case> cases = {
        {"the harbour list, wide lines on two pages",
         [&] { screen.backend.key(key::enter).type("J"); },
         [&] { print_report(print_harbours, {}); }, 2},
        {"a record and its description over pages", [&] { screen.backend.key(key::enter); },
         [&] {
             // Done inside the lambda because print_twice calls it twice: both printings then
             // start from the same record.
             table_op(op_first, 3, code_harbour, nullptr, table_options{});
             table_op(op_read_current, 3, code_harbour, nullptr, table_options{});
             print_report(print_harbours, zoomed);
         },
         2},
        {"the editor's text", [] {},
         [&] {
             window* w = wn_open(0, 4, 4, 70, 16, 0x30, 0x3F, 1, 0, 0x07);
             print_text(w, *text);
             wn_close(w);
         },
         2},
    };
    for (const report_case& c : cases) {
        SCOPED_TRACE(c.name);
        const printed_twice got = print_twice(c.keys, c.print_it);
        const page_lines on_paper = printed_lines(got.text);
        // Checked before the comparison, so that two printouts that are both empty cannot pass as
        // equal.
        ASSERT_EQ(on_paper.size(), c.pages);
        EXPECT_EQ(pdf_lines(got.pdf), on_paper);
        // A4 in points of 1/72 inch: 210 mm / 25.4 * 72 = 595.276 and 297 mm / 25.4 * 72 = 841.89.
        EXPECT_EQ(pdf_page_size(got.pdf), "595.276 x 841.89");
    }
}

TEST_F(report_test, APdfHasOnePageForEveryFooterAndNoWrappedLines) {
    add_harbours(70);
    const std::string pdf_dir = (dir / "pdf").string();
    std::filesystem::create_directories(pdf_dir);
    // The target is a directory here, so the file name is not given by the test and has to be
    // looked up afterwards.
    setenv("MARLUNE_LPT1", ("pdf:" + pdf_dir).c_str(), 1);
    settings().lines_per_page.set("72");
    screen.backend.key(key::enter).type("J").capture().key(key::enter);
    print_report(print_harbours, {});
    std::string pdf;
    // The directory was made for this test, so the one printing leaves its PDF as the entry to
    // find; no entry leaves pdf empty.
    for (const auto& entry : std::filesystem::directory_iterator(pdf_dir))
        pdf = entry.path().string();
    ASSERT_FALSE(pdf.empty());
    EXPECT_EQ(pdf.substr(pdf.size() - 4), ".pdf");
    ASSERT_EQ(screen.backend.captures().size(), 1u);
    EXPECT_TRUE(screen_contains(screen.backend.captures()[0], "Udskrift gemt i "));
    EXPECT_TRUE(screen_contains(screen.backend.captures()[0],
                                "/pdf/" + std::filesystem::path(pdf).filename().string()))
        << screen_dump(screen.backend.captures()[0]);
    // Page 1: the two header lines, 67 records and the footer, each one line of the PDF.
    const page_lines pages = pdf_lines(pdf);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].size(), 2u + 67 + 1);
    // 70 records less the 67 of page 1 leave 3. A wrapped line would raise one of these counts.
    EXPECT_EQ(pages[1].size(), 2u + 3 + 1);
    EXPECT_EQ(pages[1].back().substr(0, 10), "Udskrevet ");
}

// A locale whose paper is Letter, made for the test: the machine need not have one.
std::string letter_locale_dir(const std::filesystem::path& dir) {
    // run gives no exit status, so the existence of the compiled locale decides; an empty string
    // means that it could not be made.
    const std::string out = (dir / "locales").string();
    std::filesystem::create_directories(out);
    run("localedef -i en_US -f UTF-8 '" + out + "/en_US.UTF-8' 2>&1");
    return std::filesystem::exists(out + "/en_US.UTF-8") ? out : std::string();
}

TEST_F(report_test, ThePaperIsA4UnlessTheSettingOrTheLocaleSaysLetter) {
    const std::string locales = letter_locale_dir(dir);
    ASSERT_FALSE(locales.empty()) << "localedef could not make en_US.UTF-8 (package locales)";
    struct paper_case {
        const char* setting;   // MARLUNE_PAPER, or null
        const char* lc_paper;  // LC_PAPER, or null
        const char* size;
    };
    // The setting wins over the locale, as "a4" with en_US.UTF-8 shows, and its case does not
    // matter. A locale that does not exist leaves A4. Letter is 8.5 by 11 inches: 8.5 * 72 = 612
    // and 11 * 72 = 792.
    const paper_case cases[] = {
        {nullptr, nullptr, "595.276 x 841.89"},    {"letter", nullptr, "612 x 792"},
        {"Letter", "C.UTF-8", "612 x 792"},        {nullptr, "en_US.UTF-8", "612 x 792"},
        {"a4", "en_US.UTF-8", "595.276 x 841.89"}, {nullptr, "no_such_locale", "595.276 x 841.89"},
    };
    // LOCPATH makes glibc look for locales in the test's directory. LC_ALL has to go because it
    // would override LC_PAPER.
    setenv("LOCPATH", locales.c_str(), 1);
    unsetenv("LC_ALL");
    for (const paper_case& c : cases) {
        SCOPED_TRACE(std::string(c.setting ? c.setting : "-") + " " +
                     (c.lc_paper ? c.lc_paper : "-"));
        if (c.setting)
            setenv("MARLUNE_PAPER", c.setting, 1);
        else
            unsetenv("MARLUNE_PAPER");
        if (c.lc_paper)
            setenv("LC_PAPER", c.lc_paper, 1);
        else
            unsetenv("LC_PAPER");
        const std::string pdf = (dir / "side.pdf").string();
        auto target = make_printer_target("pdf:" + pdf);
        ASSERT_EQ(target->status(), k_port_ready) << target->failure();
        for (char ch : std::string("Navn\r\n\f"))
            target->put(static_cast<uint8_t>(ch), false);
        // The PDF is examined only after end has reported success.
        ASSERT_EQ(target->end(true), k_port_ready) << target->failure();
        EXPECT_EQ(pdf_page_size(pdf), c.size);
    }
    unsetenv("MARLUNE_PAPER");
    unsetenv("LC_PAPER");
    unsetenv("LOCPATH");
}

TEST_F(report_test, WithoutItsFontAPdfCannotBeMadeAndThePrinterSaysWhy) {
    // Font configurations without the font: one that knows no fonts, one that knows another
    // font only (which fontconfig would offer in its place).
    const std::string pdf = (dir / "udskrift.pdf").string();
    const std::string fonts = (dir / "fonts").string();
    std::filesystem::create_directories(fonts);
    const char* other_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    // Without this font the symbolic link would lead nowhere, and the second configuration would
    // be the same as the first.
    ASSERT_TRUE(std::filesystem::exists(other_font));
    std::filesystem::create_symlink(other_font, fonts + "/DejaVuSans.ttf");
    const std::string cache = "<cachedir>" + dir.string() + "/fc-cache</cachedir>";
    const std::pair<const char*, std::string> configurations[] = {
        {"no fonts", cache},
        {"another font only", cache + "<dir>" + fonts + "</dir>"},
    };
    for (const auto& [name, body] : configurations) {
        const std::string conf = (dir / "fonts.conf").string();
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before fontconfig is pointed at it.
        std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig>" << body << "</fontconfig>\n";
        setenv("FONTCONFIG_FILE", conf.c_str(), 1);
        // Both kinds of target need the PDF. For "cups:" the path is no real queue, yet the
        // missing font has to be the reported reason.
        for (const std::string kind : {"pdf:", "cups:"}) {
            SCOPED_TRACE(std::string(name) + ", " + kind);
            auto target = make_printer_target(kind + pdf);
            EXPECT_EQ(target->status(), k_port_unusable);
            EXPECT_NE(target->failure().find("fonts-dejavu-core"), std::string::npos)
                << target->failure();
        }
    }
    add_harbours(2);
    // FONTCONFIG_FILE still names the last configuration, so the report runs with the wrong font
    // as the one on offer.
    setenv("MARLUNE_LPT1", ("pdf:" + pdf).c_str(), 1);
    screen.backend.key(key::enter).capture().key(key::enter).capture().key(key::enter);
    print_report(print_harbours, {});
    unsetenv("FONTCONFIG_FILE");
    ASSERT_GE(screen.backend.captures().size(), 2u);
    EXPECT_TRUE(screen_contains(screen.backend.captures()[0], " Printer Slukket/Fejl "))
        << screen_dump(screen.backend.captures()[0]);
    EXPECT_TRUE(screen_contains(screen.backend.captures()[1], "DejaVu Sans Mono"))
        << screen_dump(screen.backend.captures()[1]);
    // The failure must not leave a file behind, not even an empty one.
    EXPECT_FALSE(std::filesystem::exists(pdf));
}

}  // namespace

}  // namespace marlune
