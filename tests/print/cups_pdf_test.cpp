// Printouts through CUPS: a private cupsd on a Unix socket in a temporary directory, with a queue
// whose device is a file, reached through CUPS_SERVER; and PDF files made by cupsfilter.
#include <cups/cups.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "screen/keys.h"
#include "tests/print/report_fixture.h"

extern char** environ;

namespace {

// A file that is missing or still empty gives an empty string, so callers can poll a path before
// anything has been written to it.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Returns what the command wrote to standard output. Its exit status is dropped and a failed popen
// gives an empty string, so callers judge by the text; a command whose messages matter must add
// 2>&1 itself.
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

// A queue that prints PDF: text goes through CUPS's text filter, with the job's options.
std::string pdf_queue_ppd() {
    std::string ppd = k_pass_through_ppd;
    const std::string text_line = "*cupsFilter: \"text/plain 0 gziptoany\"\n";
    // The search text must stay identical to the filter line in k_pass_through_ppd: if find
    // missed, replace would get npos as its position and throw std::out_of_range.
    ppd.replace(ppd.find(text_line), text_line.size(), "*cupsFilter: \"application/pdf 0 -\"\n");
    return ppd;
}

// A cupsd of the test's own: its configuration, spool and logs in a temporary directory, the
// queue "marlune" printing text as it comes into queue.out and the queue "pdf" printing PDF into
// queue.pdf. Stopped and removed at the end.
class private_cups {
  public:
    private_cups() {
        const char* tmp = std::getenv("TMPDIR");
        // mkdtemp writes the final name over the XXXXXX in place, so it needs a writable buffer of
        // the test's own, not a literal.
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/marlune_cups_XXXXXX";
        dir_ = mkdtemp(pattern.data());
        // mkdtemp creates the directory with mode 0700; 0755 lets processes running as another
        // user reach the files inside.
        chmod(dir_.c_str(), 0755);
        for (const char* sub : {"spool", "cache", "state", "log", "tmp"})
            std::filesystem::create_directories(dir_ + "/" + sub);
        chmod((dir_ + "/tmp").c_str(), 01777);
        socket_ = dir_ + "/cups.sock";
        output_ = dir_ + "/queue.out";
        write(dir_ + "/cupsd.conf",
              "Listen " + socket_ +
                  "\nLogLevel warn\nDefaultAuthType None\nBrowsing No\nWebInterface No\n"
                  "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                  "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n"
                  "  </Limit>\n</Policy>\n");
        // The server's root, spool, cache, state and logs stay under dir_, apart from an installed
        // CUPS. FileDevice Yes is needed because both queues have file: devices, which cupsd
        // refuses by default.
        write(dir_ + "/cups-files.conf",
              "ServerRoot " + dir_ + "\nRequestRoot " + dir_ + "/spool\nCacheDir " + dir_ +
                  "/cache\nStateDir " + dir_ + "/state\nTempDir " + dir_ + "/tmp\nErrorLog " +
                  dir_ + "/log/error_log\nAccessLog " + dir_ + "/log/access_log\nPageLog " + dir_ +
                  "/log/page_log\nFileDevice Yes\nSandboxing Relaxed\n");
        write(dir_ + "/text.ppd", k_pass_through_ppd);
        write(dir_ + "/pdf.ppd", pdf_queue_ppd());
        for (const std::string& out : {output_, pdf_output()}) {
            write(out, "");
            // An explicit chmod, since the umask would take write permission away from a newly
            // created file; the job may be written by another user than the one running the test.
            chmod(out.c_str(), 0666);
        }
        start();
    }
    // Stops the server before removing its directory, so that it no longer writes there during the
    // removal. The pid test matters: kill with -1 would signal every process this user may signal.
    ~private_cups() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        unsetenv("CUPS_SERVER");
        // libcups remembers the server name. Passing null drops it, so the next lookup reads the
        // environment again, now without CUPS_SERVER; later tests in this process would otherwise
        // still look for the removed socket.
        cupsSetServer(nullptr);
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // False when cupsd could not be spawned or did not answer in time. The queues do not exist
    // then, so a test asserts this before it prints.
    bool running() const { return ready_; }
    const std::string& output() const { return output_; }
    std::string pdf_output() const { return dir_ + "/queue.pdf"; }
    // A command of the CUPS tools against this server.
    std::string admin(const std::string& command) const {
        // The variable is set in front of the command, so it holds for that one command. Standard
        // error is joined in, which puts the tool's error messages into the returned text.
        return run("CUPS_SERVER='" + socket_ + "' " + command + " 2>&1");
    }
    std::string error_log() const { return read_all(dir_ + "/log/error_log"); }

  private:
    static void write(const std::string& path, const std::string& text) {
        // The temporary stream is closed at the end of the statement, so the text has left the
        // stream's buffer before cupsd is started to read it.
        std::ofstream(path, std::ios::binary) << text;
    }
    // Spawns cupsd, waits until it accepts a connection and then adds the two queues. The
    // configuration and PPD files must have been written before this is called.
    void start() {
        std::string c = dir_ + "/cupsd.conf", s = dir_ + "/cups-files.conf";
        // /usr/sbin is often not in an ordinary user's PATH, so the full path is tried first; the
        // bare name leaves the search to posix_spawnp.
        std::string cupsd =
            std::filesystem::exists("/usr/sbin/cupsd") ? "/usr/sbin/cupsd" : "cupsd";
        // -f keeps cupsd in the foreground, so pid_ remains the server's own process, which the
        // destructor signals and waits for. The strings behind these pointers must live until the
        // spawn call returns.
        char* argv[] = {cupsd.data(), const_cast<char*>("-f"), const_cast<char*>("-c"),
                        c.data(),     const_cast<char*>("-s"), s.data(),
                        nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        std::string log = dir_ + "/log/cupsd.out";
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT, 0644);
        // File actions run in the order they were added: descriptor 1 must already be the log when
        // 2 is made a copy of it.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        int rc = posix_spawnp(&pid_, cupsd.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            // After a failed spawn the content of pid_ is unspecified, so it is put back to the
            // value that the destructor leaves alone.
            pid_ = -1;
            return;
        }
        // Set in this process too, because the printing code under test runs here and finds the
        // server through the same variable.
        setenv("CUPS_SERVER", socket_.c_str(), 1);
        cupsSetServer(nullptr);
        // At most 200 tries with 50 ms after each failure, about 10 seconds when connections are
        // refused at once. A connection that opens is proof enough and is closed again.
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
        // After -p, the option -E enables the queue and lets it accept jobs; placed before -p it
        // would ask for encryption instead.
        admin("lpadmin -p marlune -v file://" + output_ + " -P " + dir_ + "/text.ppd -E");
        admin("lpadmin -p pdf -v file://" + pdf_output() + " -P " + dir_ + "/pdf.ppd -E");
    }

    std::string dir_, socket_, output_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

// Waits (a generous bound) until the file holds n form feeds.
std::string wait_for_pages(const std::string& path, int n) {
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text = read_all(path);
        if (std::count(text.begin(), text.end(), '\f') >= n) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return text;
}

TEST_F(report_test, AListReachesTheQueueAsUtf8TextWithItsPageBreaks) {
    private_cups cups;
    ASSERT_TRUE(cups.running()) << cups.error_log();
    add_harbours(69);
    add_harbour(utf8_to_cp865("Ærø Havn").c_str(), 8730, 735);
    // Replaces the file: target that the fixture's SetUp stored; its TearDown removes the
    // variable.
    setenv("MARLUNE_LPT1", "cups:marlune", 1);
    settings.lines_per_page.set("72");
    // Both codes hold control bytes, 27 being 0x1b and 15 being 0x0f, so the last two checks would
    // find them if they were sent to the queue.
    settings.code_condensed_on.set("27 15");
    settings.code_reset.set("27 64");
    // The capture and the last enter are spare: they are reached if a box still waits for a key
    // after the "J", and the empty captures below show that none did.
    screen.backend.key(key::enter).type("J").capture().key(key::enter);
    print_report(print_harbours, {});
    EXPECT_TRUE(screen.backend.captures().empty()) << screen_dump(screen.backend.captures()[0]);
    const std::string text = wait_for_pages(cups.output(), 2);
    // An assertion, not an expectation, because got[0] and got[1] below need two pages to exist.
    ASSERT_EQ(std::count(text.begin(), text.end(), '\f'), 2) << cups.error_log();
    const std::vector<std::string> got = pages(text);
    EXPECT_EQ(count_of(got[0], "Havn "), 67);
    // 70 harbours were added and 67 fit on page 1; the 3 left are two numbered ones and "Ærø
    // Havn", whose name also contains the searched text.
    EXPECT_EQ(count_of(got[1], "Havn "), 3);
    EXPECT_NE(got[1].find("\r\nÆrø Havn "), std::string::npos);
    EXPECT_NE(got[0].find("Længde"), std::string::npos);
    EXPECT_NE(got[1].find("Side 2.\r\f"), std::string::npos);
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
    EXPECT_EQ(text.find('\x0f'), std::string::npos);
}

TEST_F(report_test, AQueueThatRejectsJobsIsAFailedPrinter) {
    private_cups cups;
    ASSERT_TRUE(cups.running()) << cups.error_log();
    // The server still answers, so the failure comes from the queue refusing the job and not from
    // a missing connection.
    cups.admin("cupsreject marlune");
    add_harbours(2);
    setenv("MARLUNE_LPT1", "cups:marlune", 1);
    // Two boxes are expected, each captured before its enter: first the printer failure, then a
    // message that names the queue.
    screen.backend.key(key::enter).capture().key(key::enter).capture().key(key::enter);
    print_report(print_harbours, {});
    const auto& shots = screen.backend.captures();
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_TRUE(screen_contains(shots[0], " Printer Slukket/Fejl ")) << screen_dump(shots[0]);
    EXPECT_TRUE(screen_contains(shots[1], "marlune")) << screen_dump(shots[1]);
    EXPECT_EQ(read_all(cups.output()), "");
}

TEST_F(report_test, AServerThatCannotBeReachedIsOffLine) {
    // No socket is ever created at this path, so connecting fails whatever CUPS server the machine
    // runs.
    setenv("CUPS_SERVER", (dir / "no-server.sock").c_str(), 1);
    cupsSetServer(nullptr);
    setenv("MARLUNE_LPT1", "cups", 1);
    add_harbours(2);
    screen.backend.key(key::enter).capture().key(key::enter).key(key::enter);
    print_report(print_harbours, {});
    // Restored before the assertion, which can leave the test early and would otherwise pass the
    // dead server on to the next one.
    unsetenv("CUPS_SERVER");
    cupsSetServer(nullptr);
    ASSERT_GE(screen.backend.captures().size(), 1u);
    EXPECT_TRUE(screen_contains(screen.backend.captures()[0], " Printer er OFF LINE "));
}

// The lines with text on page 1 of a PDF as laid out, and the widest of them.
struct laid_out {
    int lines = 0;
    size_t widest = 0;
};
// Reads the layout through pdftotext. If the tool fails there is no text, and the result is 0
// lines with width 0. The path is put in single quotes and so must not contain one.
laid_out first_page(const std::string& pdf) {
    laid_out out;
    std::istringstream lines(run("pdftotext -layout -f 1 -l 1 '" + pdf + "' -"));
    for (std::string line; std::getline(lines, line);) {
        // pdftotext ends a page with a form feed, which would otherwise count as a line of its
        // own. Leading blanks stay, so the width includes any indentation.
        while (!line.empty() && (line.back() == ' ' || line.back() == '\f'))
            line.pop_back();
        if (line.empty()) continue;
        ++out.lines;
        // size() counts bytes, so a letter such as "æ" in UTF-8 adds two to the width.
        out.widest = std::max(out.widest, line.size());
    }
    return out;
}

TEST_F(report_test, AListOnAQueueThatPrintsPdfKeepsItsPagesAndLines) {
    private_cups cups;
    ASSERT_TRUE(cups.running()) << cups.error_log();
    add_harbours(70);
    setenv("MARLUNE_LPT1", "cups:pdf", 1);
    settings.lines_per_page.set("72");
    screen.backend.key(key::enter).type("J");
    print_report(print_harbours, {});
    std::string info;
    // Polls until pdfinfo can read the file: it starts out empty and is filled by the server after
    // print_report has returned. Errors from the tries before that are thrown away.
    for (int i = 0; i < 300 && info.find("Pages:") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        info = run("pdfinfo '" + cups.pdf_output() + "' 2>/dev/null");
    }
    EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info << cups.error_log();
    laid_out page = first_page(cups.pdf_output());
    // The text passes through CUPS's own text filter here, so 70 lines also shows that the filter
    // neither wrapped a line nor moved one to another page.
    EXPECT_EQ(page.lines, 2 + 67 + 1);
    EXPECT_GE(page.widest, 130u);
}

TEST_F(report_test, APdfHasOnePageForEveryFooterAndNoWrappedLines) {
    add_harbours(70);
    const std::string pdf_dir = (dir / "pdf").string();
    std::filesystem::create_directories(pdf_dir);
    setenv("MARLUNE_LPT1", ("pdf:" + pdf_dir).c_str(), 1);
    settings.lines_per_page.set("72");
    screen.backend.key(key::enter).type("J").capture().key(key::enter);
    print_report(print_harbours, {});
    std::string pdf;
    // The directory was created for this test, so the entry found is the printout, whatever name
    // the program chose.
    for (const auto& entry : std::filesystem::directory_iterator(pdf_dir))
        pdf = entry.path().string();
    // The suffix check below subtracts 4 from the size and needs a name to work on.
    ASSERT_FALSE(pdf.empty());
    EXPECT_EQ(pdf.substr(pdf.size() - 4), ".pdf");
    ASSERT_EQ(screen.backend.captures().size(), 1u);
    EXPECT_TRUE(screen_contains(screen.backend.captures()[0], "Udskrift gemt i "));
    EXPECT_TRUE(screen_contains(screen.backend.captures()[0],
                                "/pdf/" + std::filesystem::path(pdf).filename().string()))
        << screen_dump(screen.backend.captures()[0]);

    const std::string info = run("pdfinfo '" + pdf + "'");
    EXPECT_NE(info.find("Pages:           2\n"), std::string::npos) << info;
    EXPECT_NE(info.find("595 x 842 pts (A4)"), std::string::npos) << info;

    // Page 1 as laid out: the two header lines, 67 records and the footer, each one line; a
    // wrapped line would make more, a cut one would be shorter than the widest list line.
    laid_out page = first_page(pdf);
    EXPECT_EQ(page.lines, 2 + 67 + 1);
    EXPECT_GE(page.widest, 130u);
}

}  // namespace
