/*
 * Checks how a printer status becomes a message box and an answer, how text becomes control codes,
 * how a refused byte is sent again, and what targets such as file:, pipe: and device: report. The
 * sending tests put a fake device behind port 0 and take it out again before it goes out of scope.
 * Answers are queued on the screen before the call that asks for them, since that call returns
 * only once it has its answer. Environment variables that the target tests set are cleared at
 * their end.
 */
#include "print/printer.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "screen/keys.h"
#include "screen/printer_port.h"
#include "tests/ui_support/screen_fixture.h"

namespace marlune {

namespace {

// A printer that takes every byte, except that it refuses the byte at fail_at for its first
// `refusals` sends (answering refused_status), then takes it.
class fake_device : public printer_target {
  public:
    // An index into the bytes taken so far. The default npos is never reached, so an untouched
    // fake refuses nothing.
    size_t fail_at = std::string::npos;
    int refusals = 0;
    uint8_t refused_status = 0x28;
    std::string taken;
    int sends_of_failing_byte = 0;

    uint8_t status() override { return k_port_ready; }
    uint8_t put(uint8_t byte, bool) override {
        // A refused byte is not added to taken, so its index stays the same and each repeat of it
        // ends up here again.
        if (taken.size() == fail_at) {
            ++sends_of_failing_byte;
            if (refusals > 0) {
                --refusals;
                return refused_status;
            }
        }
        taken += static_cast<char>(byte);
        return k_port_ready;
    }
    uint8_t end(bool) override { return k_port_ready; }
};

// The port holds a plain pointer to device. The destructor's body runs before the members are
// destroyed, so the port has let go of the device by then.
struct port_on_fake {
    fake_device device;
    port_on_fake() { set_printer_target(0, &device); }
    ~port_on_fake() { set_printer_target(0, nullptr); }
};

TEST(JudgeStatus, EachStatusGivesItsAnswerAndTitle) {
    struct judge_case {
        uint8_t status;
        std::string answer;  // the key typed to the box
        bool result;
        std::string title;  // "" : no box
    };
    // In these cases 0x10 means ready, with or without 0x80. Without 0x10, 0x80 decides before the
    // paper and error bits: 0xA8 contains 0x28 but gets the title of a failed printer.
    const judge_case cases[] = {
        {0x90, "", true, ""},
        {0x10, "", true, ""},
        {0x28, "J", true, " Ingen Papir "},
        {0x28, "j", true, " Ingen Papir "},
        {0x28, "N", false, " Ingen Papir "},
        {0x20, " ", false, " I/O fejl "},
        {0x08, " ", false, " Printer er OFF LINE "},
        {0x00, " ", false, " Printer er OFF LINE "},
        {0x80, " ", false, " Printer Slukket/Fejl "},
        {0xA8, " ", false, " Printer Slukket/Fejl "},
        {0x88, " ", false, " Printer Slukket/Fejl "},
    };
    for (const judge_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "status 0x" << std::hex << int(c.status));
        screen_session screen;
        // The picture is taken before the key, while the box is still up. Each case has a screen
        // of its own, so its captures start from none.
        if (!c.answer.empty()) screen.backend.capture().type(c.answer);
        EXPECT_EQ(judge_status(c.status), c.result);
        const auto& shots = screen.backend.captures();
        if (c.title.empty()) {
            EXPECT_TRUE(shots.empty());
            continue;
        }
        ASSERT_EQ(shots.size(), 1u);
        EXPECT_TRUE(screen_contains(shots[0], c.title)) << screen_dump(shots[0]);
        // Out of paper is the one status that asks a question; the others just announce that
        // printing stops.
        const std::string text =
            c.status == 0x28 ? "Isæt papir og forsæt? (J/N)" : "Printer fejl. Stopper udprint";
        EXPECT_TRUE(screen_contains(shots[0], text)) << screen_dump(shots[0]);
    }
}

TEST(PrinterCodes, DecimalTextBecomesBytes) {
    struct code_case {
        const char* text;
        std::string bytes;
    };
    // A number ends at a character that is not a digit or after five digits, and its low byte
    // counts: 321 is 0x141 and gives 0x41, "A"; 256 is 0x100 and gives 0, which is left out; 12345
    // is 0x3039 and gives 0x39, "9".
    const code_case cases[] = {
        {"27 69",
         "\x1b"
         "E"},
        {"27,64", "\x1b@"},
        {"27,,64", "\x1b@"},
        {" 27 ; 64 ", "\x1b@"},
        {"", ""},
        {"Esc E", ""},
        {"15", "\x0f"},
        {"321", "A"},  // the low byte of 321
        {"0", ""},     // a zero byte cannot be sent
        {"27 256", "\x1b"},
        {"123456", "9\x06"},  // five digits at most: 12345 is 0x39, then 6
    };
    for (const code_case& c : cases) {
        // The old content shows that the result replaces the string and is not appended to it.
        std::string out = "stale";
        printer_codes(c.text, out);
        EXPECT_EQ(out, c.bytes) << '"' << c.text << '"';
    }
}

TEST(PrinterSend, OutOfPaperAnsweredYesGoesOnWithTheByteThatFailed) {
    screen_session screen;
    port_on_fake port;
    port.device.fail_at = 5;
    // Six refusals use up exactly one round of sends, so the question comes once and the next send
    // succeeds. The byte at index 5 is the "0" of "Havn 01", and it must be neither lost nor
    // doubled.
    port.device.refusals = 6;
    screen.backend.capture().type("J");
    EXPECT_TRUE(printer_send(0, "Havn 01\r\nHavn 02\r\n"));
    EXPECT_EQ(port.device.taken, "Havn 01\r\nHavn 02\r\n");
    // Six sends were refused before the question; the seventh, after it, was taken.
    EXPECT_EQ(port.device.sends_of_failing_byte, 7);
    ASSERT_EQ(screen.backend.captures().size(), 1u);
    EXPECT_TRUE(screen_contains(screen.backend.captures()[0], " Ingen Papir "));
}

TEST(PrinterSend, OutOfPaperAnsweredNoStopsAtTheByteThatFailed) {
    screen_session screen;
    port_on_fake port;
    port.device.fail_at = 5;
    // More refusals than will be tried, so it is the "N" that ends the sending, after one round of
    // six.
    port.device.refusals = 100;
    screen.backend.type("N");
    EXPECT_FALSE(printer_send(0, "Havn 01\r\n"));
    EXPECT_EQ(port.device.taken, "Havn ");
    EXPECT_EQ(port.device.sends_of_failing_byte, 6);
}

TEST(PrinterSend, ABusyPrinterThatTakesTheByteWithinSixSendsAsksNothing) {
    screen_session screen;
    port_on_fake port;
    port.device.fail_at = 0;
    // One refusal short of a full round: the sixth send is taken, so the status 0x00, which would
    // bring up the off-line box, is never judged.
    port.device.refusals = 5;
    port.device.refused_status = 0x00;
    EXPECT_TRUE(printer_send(0, "AB"));
    EXPECT_EQ(port.device.taken, "AB");
    EXPECT_TRUE(screen.backend.captures().empty());
}

TEST(PrinterReady, ASwitchedOffPrinterPrintsNothing) {
    screen_session screen;
    struct off_printer : fake_device {
        uint8_t status() override { return 0x80; }
    } off;
    set_printer_target(0, &off);
    screen.backend.capture().key(key::enter);
    EXPECT_FALSE(printer_ready(0));
    // off is a local variable, so the port lets go of it before an ASSERT can leave the test.
    set_printer_target(0, nullptr);
    ASSERT_EQ(screen.backend.captures().size(), 1u);
    EXPECT_TRUE(screen_contains(screen.backend.captures()[0], " Printer Slukket/Fejl "));
    EXPECT_TRUE(off.taken.empty());
}

TEST(PrinterPort, TargetsOfThePortsAndTheirDefaults) {
    unsetenv("MARLUNE_LPT2");
    unsetenv("MARLUNE_LPT3");
    EXPECT_EQ(printer_target_text(1), "file:LPT2.PRN");
    EXPECT_EQ(printer_target_text(2), "file:LPT3.PRN");
    setenv("MARLUNE_LPT2", "pipe:cat >/dev/null", 1);
    EXPECT_EQ(printer_target_text(1), "pipe:cat >/dev/null");
    unsetenv("MARLUNE_LPT2");
    // Without a target of its own LPT1 is the CUPS default, and with no server a PDF at home.
    unsetenv("MARLUNE_LPT1");
    setenv("CUPS_SERVER", "/nonexistent/marlune/cups.sock", 1);
    cupsSetServer(nullptr);
    // rfind with position 0 tests for a prefix: the text has to start with "pdf:/", an absolute
    // path.
    EXPECT_EQ(printer_target_text(0).rfind("pdf:/", 0), 0u) << printer_target_text(0);
    unsetenv("CUPS_SERVER");
    cupsSetServer(nullptr);
}

TEST(PrinterPort, AStatusForEveryKindOfTarget) {
    struct target_case {
        std::string text;
        uint8_t status;
    };
    const target_case cases[] = {
        {"file:/dev/null", k_port_ready},
        {"file:/nonexistent/dir/out.prn", k_port_failed},
        {"device:/nonexistent/lp0", k_port_unusable},
        {"device:/dev/null", k_port_ready},
        {"pipe:cat >/dev/null", k_port_ready},
        {"printer:LPT1", k_port_unusable},
        {"file:", k_port_unusable},
        {"pdf:/nonexistent/dir/out.pdf", k_port_failed},
        {"cups:marlune", k_port_unreachable},  // CUPS_SERVER names no server
    };
    // Set before the targets are made, so that "cups:marlune" meets a socket that does not exist
    // and not a server of the machine.
    setenv("CUPS_SERVER", "/nonexistent/marlune/cups.sock", 1);
    cupsSetServer(nullptr);
    for (const target_case& c : cases) {
        auto target = make_printer_target(c.text);
        EXPECT_EQ(target->status(), c.status) << c.text;
        if (c.status != k_port_ready) {
            EXPECT_FALSE(target->failure().empty()) << c.text;
        }
    }
    // The reason the system gave is said in Danish.
    auto missing_dir = make_printer_target("file:/nonexistent/dir/out.prn");
    missing_dir->status();
    EXPECT_NE(missing_dir->failure().find("findes ikke"), std::string::npos)
        << missing_dir->failure();
    // The English message of the system must not show through in the failure text of these
    // targets.
    for (const target_case& c : cases) {
        auto target = make_printer_target(c.text);
        target->status();
        EXPECT_EQ(target->failure().find("No such"), std::string::npos) << target->failure();
    }
    unsetenv("CUPS_SERVER");
    cupsSetServer(nullptr);
}

TEST(PrinterPort, PipeAndFileFailuresAreFailedStatuses) {
    // A command that stops reading: the write that finds the pipe closed fails (no SIGPIPE).
    auto early_exit = make_printer_target("pipe:exit 0");
    uint8_t status = k_port_ready;
    const std::string line = std::string(60, 'x') + "\r\n";
    // 2000 lines of 62 bytes are 124000 bytes, more than the 65536 a Linux pipe holds by default.
    // The writing therefore cannot end before the closed pipe is noticed, however late the command
    // exits.
    for (int k = 0; k < 2000 * 62 && (status & k_status_selected); ++k)
        status = early_exit->put(static_cast<uint8_t>(line[k % line.size()]), false);
    EXPECT_EQ(status, k_port_failed);
    early_exit->end(false);

    // A command that fails: its message is the failure.
    auto failing = make_printer_target("pipe:echo 'lpr: no such queue' >&2; exit 3");
    for (char ch : std::string("Havn\r\n"))
        failing->put(static_cast<uint8_t>(ch), false);
    // The exit status 3 is known only when the command has ended, so end reports the failure. What
    // the command wrote to stderr becomes the reason, without its line end.
    EXPECT_EQ(failing->end(true), k_port_failed);
    EXPECT_EQ(failing->failure(), "lpr: no such queue");

    // A full disk.
    auto full = make_printer_target("file:/dev/full");
    EXPECT_EQ(full->status(), k_port_ready);
    // /dev/full opens normally but fails each write with "no space left". The "a" is still
    // accepted because it is held back; the line end makes the target write, and the error appears
    // there.
    EXPECT_EQ(full->put('a', false), k_port_ready);
    EXPECT_EQ(full->put('\n', false), k_port_failed);
    EXPECT_NE(full->failure().find("/dev/full"), std::string::npos);
    full->end(false);
}

TEST(PrinterPort, ADeviceGetsTheRawBytesControlCodesIncluded) {
    char pattern[] = "/tmp/marlune_lp_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string fifo = std::string(pattern) + "/lp0";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reading end has to be open first: with O_NONBLOCK it opens without waiting for a writer,
    // and the device then finds a reader and does not block.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    auto device = make_printer_target("device:" + fifo);
    EXPECT_EQ(device->status(), k_port_ready);
    const std::string sent = "\x1b@Havn \x91\x9b\x86\r\n\f";
    // The second argument is true for the first two bytes, ESC and @, which are a control code.
    // The bytes above 0x7F are code page 865 and must arrive unconverted.
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(device->put(static_cast<uint8_t>(sent[i]), i < 2), k_port_ready);
    EXPECT_EQ(device->end(true), k_port_ready);
    char got[64];
    // One read is enough: the 13 bytes are already in the FIFO once end has returned. An error
    // gives -1, which becomes an empty string and fails the comparison.
    ssize_t n = read(reader, got, sizeof got);
    close(reader);
    EXPECT_EQ(std::string(got, n > 0 ? static_cast<size_t>(n) : 0), sent);
    std::filesystem::remove_all(pattern);
}

}  // namespace

}  // namespace marlune
