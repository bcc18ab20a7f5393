// End-to-end: the real binary in a private tmux server at 80 x 25, read back with capture-pane.
// Waits poll the screen with a generous bound; nothing depends on a fixed delay.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ui/settings.h"

namespace marlune {

namespace {

const std::string k_binary = MARLUNE_BINARY_DIR "/marlune";

std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a shell command; its standard output, and its exit status in *status.
std::string run(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int rc = pclose(p);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

std::string temp_dir(const char* stem) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + stem + "XXXXXX";
    return mkdtemp(pattern.data());
}

class tmux_session {
  public:
    // A home of its own with an all-zero USER.DAT (so no first start), or the given one (to start
    // again where another session ran).
    explicit tmux_session(const std::string& home = "")
        : dir_(temp_dir("mle2e")),
          home_(home.empty() ? dir_ + "/home" : home),
          socket_(dir_ + "/s") {
        if (!home.empty()) return;
        std::filesystem::create_directories(home_);
        std::ofstream(home_ + "/USER.DAT", std::ios::binary) << settings_to_file(settings_record{});
    }
    // A home that does not exist yet, as on a first start: the program makes it, runs the setup
    // and loads the sample data.
    struct first_start_home {};
    explicit tmux_session(first_start_home)
        : dir_(temp_dir("mle2e")), home_(dir_ + "/home"), socket_(dir_ + "/s") {}
    ~tmux_session() {
        tmux("kill-server 2>/dev/null");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    std::string tmux(const std::string& args) {
        return run("tmux -S " + quote(socket_) + " -f /dev/null " + args + " </dev/null");
    }

    // A shell first, replaced by the program once the pane is set to stay after it ends. env:
    // more NAME=VALUE words for the program's environment.
    void start(int width = 80, int height = 25, const std::string& env = "") {
        env_ = env;
        tmux("new-session -d -x " + std::to_string(width) + " -y " + std::to_string(height) +
             " -s m \\; set-option -wg remain-on-exit on \\; respawn-pane -k -t m " +
             quote(program_command()));
    }
    // The program once more in the pane, after it has ended.
    void restart() { tmux("respawn-pane -k -t m " + quote(program_command())); }
    // Another command in the pane, in the same UTF-8 terminal (a new session when none runs).
    void start_command(const std::string& command) {
        tmux(
            "new-session -d -x 80 -y 25 -s m \\; set-option -wg remain-on-exit on \\; "
            "respawn-pane -k -t m " +
            quote("exec env LANG=C.UTF-8 LC_ALL= " + command));
    }
    // The pane with its colours, as SGR sequences.
    std::string text_with_colours() { return tmux("capture-pane -e -p -t m"); }

    // The program started from an interactive shell that ignores SIGHUP, as a job of its own:
    // when the terminal goes, no hang-up signal reaches the program (the kernel signals only
    // the shell, which passes nothing on), so it sees only its input end. Its process id is
    // written to pid_file().
    void start_from_shell() {
        tmux("new-session -d -x 80 -y 25 -s m " +
             quote("env LANG=C.UTF-8 LC_ALL= PS1=ready: MARLUNE_HOME=" + quote(home_) +
                   " bash --norc --noprofile -i"));
        wait_text("ready:");
        std::string line = "trap '' HUP; sh -c " +
                           quote("echo $$ > " + quote(pid_file()) + "; exec " + quote(k_binary));
        tmux("send-keys -t m -l " + quote(line));
        keys("Enter");
    }
    std::string pid_file() const { return dir_ + "/pid"; }

    std::vector<std::string> screen() {
        std::vector<std::string> lines;
        std::istringstream in(tmux("capture-pane -p -t m"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    std::string text() {
        std::string all;
        for (auto& l : screen())
            all += l + "\n";
        return all;
    }
    std::string format(const std::string& f) {
        std::string out = tmux("display-message -p -t m " + quote(f));
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }
    void keys(const std::string& k) { tmux("send-keys -t m " + k); }
    // The terminal made that many columns and rows, as a user's window is resized.
    void resize(int cols, int rows) {
        tmux("resize-window -t m -x " + std::to_string(cols) + " -y " + std::to_string(rows));
    }

    // Polls until pred holds; false after the bound.
    bool wait_for(const std::function<bool()>& pred, int seconds = 30) {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return pred();
    }
    bool wait_text(const std::string& needle) {
        return wait_for([&] { return text().find(needle) != std::string::npos; });
    }
    // Waits until the cursor stands at (x, y): a field that drops the keys typed before it
    // starts is then waiting for its own.
    bool wait_cursor(int x, int y) {
        const std::string wanted = std::to_string(x) + "," + std::to_string(y);
        return wait_for([&] { return format("#{cursor_x},#{cursor_y}") == wanted; });
    }
    // Past the notice shown at start: waits for it, Enter, then waits for what the main screen
    // shows (by default its key bar, drawn last).
    testing::AssertionResult past_the_notice(const std::string& shown = "10Slut") {
        if (!wait_text("OM MARLUNE"))
            return testing::AssertionFailure() << "no notice:\n" << text();
        keys("Enter");
        if (!wait_text(shown))
            return testing::AssertionFailure() << "no " << shown << ":\n" << text();
        return testing::AssertionSuccess();
    }
    // The pane is dead and its process reaped: tmux then knows its status or its signal. The
    // pane reads as dead as soon as the terminal side closes; when the server has not yet
    // collected the process (seen with slow exits under the sanitizers), another SIGCHLD makes
    // it look again.
    bool wait_dead() {
        return wait_for([&] {
            if (format("#{pane_dead}") != "1") return false;
            if (format("#{pane_dead_status}#{pane_dead_signal}") != "") return true;
            std::string server = format("#{pid}");
            if (!server.empty()) kill(std::stoi(server), SIGCHLD);
            return false;
        });
    }
    const std::string& home() const { return home_; }
    const std::string& dir() const { return dir_; }
    // The program started from now on (the build tree's by default).
    void use_binary(const std::string& path) { binary_ = path; }

  private:
    std::string program_command() const {
        return "exec env LANG=C.UTF-8 LC_ALL= MARLUNE_HOME=" + quote(home_) + " " + env_ + " " +
               quote(binary_);
    }

    std::string dir_, home_, socket_;
    std::string env_;
    std::string binary_ = k_binary;
};

// F10 and J on the main screen: the program ends with status 0.
void leave_program(tmux_session& t) {
    t.keys("F10");
    ASSERT_TRUE(t.wait_text("Forlade program (J/N)")) << t.text();
    t.keys("J");
    ASSERT_TRUE(t.wait_dead()) << t.text();
    EXPECT_EQ(t.format("#{pane_dead_status}"), "0");
}

TEST(EndToEnd, StartsShowsTheFrameAndF10JEndsIt) {
    tmux_session t;
    t.start();
    ASSERT_TRUE(t.wait_text("OM MARLUNE")) << t.text();
    EXPECT_NE(t.text().find("* Marlune ver. 2.15 *"), std::string::npos);
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for([&] { return t.text().find("OM MARLUNE") == std::string::npos; }))
        << t.text();
    // The key bar is drawn last: the frame is whole once it shows.
    ASSERT_TRUE(t.wait_text("9Dykke  10Slut")) << t.text();
    std::vector<std::string> s = t.screen();
    ASSERT_GE(s.size(), 25u);
    EXPECT_NE(s[0].find("Marlune / Database: FULL "), std::string::npos) << s[0];
    EXPECT_NE(s[1].find("Version 2.15"), std::string::npos) << s[1];
    EXPECT_EQ(s[3].substr(0, s[3].find(" Havn ")), "╔════════════════");
    EXPECT_NE(s[3].find("┌──────────── Dykke steder ────────────┐"), std::string::npos) << s[3];
    EXPECT_NE(s[18].find(" Beskrivelse "), std::string::npos) << s[18];
    EXPECT_EQ(s[24],
              "1Hjælp  2Zoom   3Lokale 4Søg    5Tools  6Op sæt 7Print  8Beskri 9Dykke  10Slut");
    EXPECT_EQ(t.format("#{alternate_on}"), "1");

    t.keys("F9");
    ASSERT_TRUE(t.wait_text("8Havn   9Beskri")) << t.text();
    leave_program(t);
    // The terminal is back as it was: the program's screen is gone, the normal modes are on.
    EXPECT_EQ(t.format("#{alternate_on}"), "0");
    EXPECT_EQ(t.format("#{keypad_flag}"), "0");
    EXPECT_EQ(t.format("#{keypad_cursor_flag}"), "0");
    EXPECT_EQ(t.format("#{mouse_any_flag}"), "0");
    EXPECT_EQ(t.text().find("Marlune"), std::string::npos) << t.text();
    EXPECT_TRUE(std::filesystem::exists(t.home() + "/DYKHELP/MARLUNE.HLP"));
}

TEST(EndToEnd, AltXAndSigtermEndCleanly) {
    for (bool by_signal : {false, true}) {
        SCOPED_TRACE(by_signal ? "SIGTERM" : "Alt-X");
        tmux_session t;
        t.start();
        ASSERT_TRUE(t.past_the_notice());
        if (by_signal) {
            pid_t pid = std::stoi(t.format("#{pane_pid}"));
            ASSERT_EQ(kill(pid, SIGTERM), 0);
        } else {
            t.keys("M-x");
        }
        ASSERT_TRUE(t.wait_dead()) << t.text();
        EXPECT_EQ(t.format("#{pane_dead_status}"), "0") << t.format("#{pane_dead_signal}");
        EXPECT_EQ(t.format("#{alternate_on}"), "0");
    }
}

TEST(EndToEnd, ACrashSignalGivesTheTerminalBack) {
    tmux_session t;
    t.start();
    ASSERT_TRUE(t.wait_text("OM MARLUNE")) << t.text();
    EXPECT_EQ(t.format("#{alternate_on}"), "1");
    pid_t pid = std::stoi(t.format("#{pane_pid}"));
    ASSERT_EQ(kill(pid, SIGABRT), 0);
    ASSERT_TRUE(t.wait_dead()) << t.text();
    EXPECT_EQ(t.format("#{pane_dead_signal}"), std::to_string(SIGABRT));
    EXPECT_EQ(t.format("#{alternate_on}"), "0");
    EXPECT_EQ(t.format("#{keypad_flag}"), "0");
}

// The main screen is drawn whole: top bar, description pane, key bar, and no notice over it.
bool frame_shown(const std::string& text) {
    return text.find("Marlune / Database:") != std::string::npos &&
           text.find(" Beskrivelse ") != std::string::npos &&
           text.find("10Slut") != std::string::npos && text.find("Vinduet") == std::string::npos;
}

// The main screen laid out for a terminal of that many rows: the whole frame, the key bar on the
// last row.
bool laid_out_for(tmux_session& t, size_t rows) {
    const std::vector<std::string> s = t.screen();
    return s.size() == rows && s[rows - 1].rfind("1Hjælp", 0) == 0 && frame_shown(t.text());
}

TEST(EndToEnd, ASmallTerminalGetsAMessageUntilItIsResized) {
    tmux_session t;
    t.start();
    ASSERT_TRUE(t.past_the_notice());
    t.resize(60, 20);
    ASSERT_TRUE(t.wait_text("80 x 25")) << t.text();
    t.resize(80, 25);
    // Growing the pane brings back what tmux kept of the old screen: wait for the redraw.
    ASSERT_TRUE(t.wait_for([&] { return frame_shown(t.text()); })) << t.text();
    t.keys("M-x");
    ASSERT_TRUE(t.wait_dead());
    EXPECT_EQ(t.format("#{pane_dead_status}"), "0");
}

TEST(EndToEnd, WithoutATerminalItSaysSoAndTouchesNoFile) {
    std::string dir = temp_dir("mle2e");
    std::string home = dir + "/home";
    int status = -1;
    std::string err = run(
        "MARLUNE_HOME=" + quote(home) + " " + quote(k_binary) + " </dev/null 2>&1 >/dev/null | cat",
        nullptr);
    run("MARLUNE_HOME=" + quote(home) + " " + quote(k_binary) + " </dev/null >/dev/null 2>&1",
        &status);
    EXPECT_EQ(status, 2);
    EXPECT_NE(err.find("terminal"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(home));
    std::filesystem::remove_all(dir);
}

// A harbour and three sites loaded with marlunedb, the settings written beside them (adjust
// changes them before they are written).
void load_tables(const std::string& home,
                 const std::function<void(settings_record&)>& adjust = nullptr) {
    const std::string db = quote(MARLUNE_BINARY_DIR "/marlunedb") + " -C " + quote(home) + " ";
    std::filesystem::create_directories(home);
    settings_record user{};
    user.distance_in_metres = 1;
    user.harbour_radius.set("2000");
    user.site_radius.set("2000");
    user.harbour_codes.set("h1h2h3s1s2a1");
    user.site_codes.set("v1v2v3d1b1f1s1a1");
    user.harbour_lat = 8700;
    if (adjust) adjust(user);
    std::ofstream(home + "/USER.DAT", std::ios::binary) << settings_to_file(user);
    std::ofstream(home + "/havne.txt")
        << "Havnen\tHavnevej 1\tHavneby\t12345678\t08730.00\t00735.00\th3\t\t"
           "Mole mod nord\\r\\nDybde 4 m\\r\\n\n"
        << "Vesthavn\tVestvej 2\tVestby\t\t08000.00\t00735.00\th3\t\t\n";
    std::ofstream(home + "/steder.txt")
        << "Zulu\t08730.50\t00735.00\t12\t3\t\t\t\td1\t\tSandbund\\r\\n\n"
        << "Alfa\t08731.00\t00735.00\t20\t5\t\t\t\tb1\t\tVrag\\r\\n\n"
        << "Fjern\t08740.00\t00735.00\t30\t8\t\t\t\td1\t\t\n";
    int status = -1;
    const std::vector<std::string> commands = {
        "create FULLHAVN havne_navn addresse by tlf posi1 posi2 type afstd besk",
        "define FULLHAVN position posi1",
        "define FULLHAVN navn havne_navn",
        "import FULLHAVN " + quote(home + "/havne.txt"),
        "create FULLOBJK objekt_navn posi1 posi2 bottom top afstd heading dir type gps besk",
        "define FULLOBJK position posi1",
        "define FULLOBJK navn objekt_navn",
        "import FULLOBJK " + quote(home + "/steder.txt")};
    for (const std::string& command : commands) {
        std::string out = run(db + command + " 2>&1 </dev/null", &status);
        ASSERT_EQ(status, 0) << command << ": " << out;
    }
}

TEST(EndToEnd, EnterOnAHarbourShowsItsRecordDescriptionAndNearbySites) {
    tmux_session t;
    load_tables(t.home());
    t.start();
    ASSERT_TRUE(t.past_the_notice("║Havnen            Havnevej 1"));
    t.keys("Enter");
    ASSERT_TRUE(t.wait_text("Navn..: Havnen")) << t.text();
    ASSERT_TRUE(t.wait_text("Dybde 4 m")) << t.text();
    std::vector<std::string> s = t.screen();
    ASSERT_GE(s.size(), 25u);
    EXPECT_NE(s[4].find(" 55:30,50N  12:15,00E, Zulu"), std::string::npos) << t.text();
    EXPECT_NE(s[5].find(" 55:31,00N  12:15,00E, Alfa"), std::string::npos) << t.text();
    EXPECT_EQ(t.text().find("Fjern"), std::string::npos) << t.text();
    EXPECT_NE(s[19].find("Mole mod nord"), std::string::npos) << t.text();
    EXPECT_NE(s[24].find("2Unzoom"), std::string::npos) << s[24];

    t.keys("F2");
    ASSERT_TRUE(t.wait_text("2Zoom")) << t.text();
    ASSERT_TRUE(t.wait_for([&] { return t.text().find("Zulu") == std::string::npos; })) << t.text();
    EXPECT_NE(t.text().find("║Vesthavn"), std::string::npos) << t.text();
    EXPECT_EQ(t.text().find("Mole mod nord"), std::string::npos) << t.text();

    leave_program(t);
}

// A resize lays the main screen out again in place: the open record, its description, the zoom
// list and the list's highlight stay, the key bar moves to the last row.
TEST(EndToEnd, AResizeLaysTheScreenOutAgainAndKeepsTheState) {
    tmux_session t;
    load_tables(t.home());
    t.start();
    ASSERT_TRUE(t.past_the_notice("║Havnen            Havnevej 1"));
    t.keys("Enter");
    ASSERT_TRUE(t.wait_text("Dybde 4 m")) << t.text();
    t.keys("F9");
    t.keys("Down");
    struct size_case {
        int cols, rows;
    };
    for (const size_case& c : {size_case{80, 40}, size_case{80, 25}, size_case{100, 30}}) {
        SCOPED_TRACE(c.rows);
        t.resize(c.cols, c.rows);
        ASSERT_TRUE(t.wait_for([&] { return laid_out_for(t, static_cast<size_t>(c.rows)); }))
            << t.text();
        const std::vector<std::string> s = t.screen();
        EXPECT_NE(s[5].find("Navn..: Havnen"), std::string::npos) << t.text();
        EXPECT_NE(s[4].find(", Zulu"), std::string::npos) << t.text();
        EXPECT_NE(s[5].find(", Alfa"), std::string::npos) << t.text();
        EXPECT_NE(s[19].find("Mole mod nord"), std::string::npos) << t.text();
        EXPECT_NE(s[c.rows - 2].find("└"), std::string::npos) << t.text();
    }
    // The highlight stayed on the second site: F2 opens it.
    t.keys("F2");
    ASSERT_TRUE(t.wait_text("Navn..: Alfa")) << t.text();
    leave_program(t);
}

// A resize while a form edits a field lays the screen out under the form at once: the field keeps
// its text and goes on taking keys, the menu's key bar is on the last row; a terminal too small
// for the program shows the notice, and growing it back brings back the screen and the form.
TEST(EndToEnd, AResizeDuringAFormKeepsTheFieldAndLaysTheScreenOut) {
    tmux_session t;
    load_tables(t.home());
    t.start();
    ASSERT_TRUE(t.past_the_notice("║Havnen            Havnevej 1"));
    t.keys("Enter");
    ASSERT_TRUE(t.wait_text("Dybde 4 m")) << t.text();
    t.keys("F5");
    ASSERT_TRUE(t.wait_text("2Ret")) << t.text();
    t.keys("F5");
    t.keys("Q");
    ASSERT_TRUE(t.wait_text("Navn..: Q ")) << t.text();
    const auto form_laid_out_for = [&t](size_t rows, const std::string& name) {
        const std::vector<std::string> s = t.screen();
        return s.size() == rows && s[rows - 1].rfind("1Hjælp  2Ret", 0) == 0 &&
               s[5].find("Navn..: " + name + " ") != std::string::npos &&
               s[19].find("Mole mod nord") != std::string::npos &&
               s[rows - 2].find("└") != std::string::npos;
    };
    t.resize(100, 30);
    ASSERT_TRUE(t.wait_for([&] { return form_laid_out_for(30, "Q"); })) << t.text();
    t.resize(60, 20);
    ASSERT_TRUE(t.wait_text("80 x 25")) << t.text();
    t.resize(80, 25);
    ASSERT_TRUE(t.wait_for([&] { return form_laid_out_for(25, "Q"); })) << t.text();
    t.keys("R");
    ASSERT_TRUE(t.wait_for([&] { return form_laid_out_for(25, "QR"); })) << t.text();
    // Esc leaves the form without its changes, F10 the menu.
    t.keys("Escape");
    t.keys("F10");
    ASSERT_TRUE(t.wait_text("10Slut")) << t.text();
    leave_program(t);
}

// The names of the zoom tables' files left in the home directory.
std::vector<std::string> zoom_files(const std::string& home) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(home)) {
        std::string name = e.path().filename().string();
        if (name.find("TMP") != std::string::npos) names.push_back(name);
    }
    return names;
}

// A hang-up, termination, interrupt or quit signal while a harbour's zoom result is on screen ends
// the program through the exit keys' path: status 0, zoom tables removed, the tables left clean.
TEST(EndToEnd, QuitSignalsRemoveTheZoomTablesAndLeaveTheTablesClean) {
    for (int sig : {SIGHUP, SIGTERM, SIGINT, SIGQUIT}) {
        SCOPED_TRACE(strsignal(sig));
        tmux_session t;
        load_tables(t.home());
        t.start();
        ASSERT_TRUE(t.past_the_notice("║Havnen"));
        t.keys("Enter");
        ASSERT_TRUE(t.wait_text("Zulu")) << t.text();
        EXPECT_FALSE(zoom_files(t.home()).empty()) << "the zoom result is held in a table";

        pid_t pid = std::stoi(t.format("#{pane_pid}"));
        ASSERT_EQ(kill(pid, sig), 0);
        ASSERT_TRUE(t.wait_dead()) << t.text();
        EXPECT_EQ(t.format("#{pane_dead_status}"), "0") << t.format("#{pane_dead_signal}");
        EXPECT_EQ(t.format("#{alternate_on}"), "0");
        EXPECT_EQ(zoom_files(t.home()), std::vector<std::string>{});
        const std::string db =
            quote(MARLUNE_BINARY_DIR "/marlunedb") + " -C " + quote(t.home()) + " check ";
        for (const char* table : {"FULLHAVN", "FULLOBJK"}) {
            int status = -1;
            std::string out = run(db + table + " 2>&1 </dev/null", &status);
            EXPECT_EQ(status, 0) << table << ": " << out;
        }
    }
}

// Ctrl-C, Ctrl-Z and Ctrl-\ reach the program as keys in raw mode and do nothing: it keeps
// running with its screen, and F10 then J still ends it normally.
TEST(EndToEnd, CtrlCCtrlZAndCtrlBackslashHaveNoEffect) {
    tmux_session t;
    t.start();
    ASSERT_TRUE(t.past_the_notice());
    t.keys("C-c C-z C-\\\\");
    t.keys("F9");  // a key after them is still read: the focus moves
    ASSERT_TRUE(t.wait_text("8Havn   9Beskri")) << t.text();
    EXPECT_EQ(t.format("#{pane_dead}"), "0");
    t.keys("F10");
    ASSERT_TRUE(t.wait_text("Forlade program (J/N)")) << t.text();
    t.keys("J");
    ASSERT_TRUE(t.wait_dead()) << t.text();
    EXPECT_EQ(t.format("#{pane_dead_status}"), "0") << t.format("#{pane_dead_signal}");
}

// The names of a site pane's list lines (" 55:30,50N  12:15,00E, Zulu"), top to bottom.
std::vector<std::string> site_pane_names(const std::vector<std::string>& screen) {
    std::vector<std::string> names;
    for (size_t row = 4; row < 17 && row < screen.size(); ++row) {
        const std::string& line = screen[row];
        size_t comma = line.find(", ", line.find("E"));
        if (comma == std::string::npos) continue;
        std::string name = line.substr(comma + 2);
        name = name.substr(0, name.find("  "));
        names.push_back(name.substr(0, name.find("\u2502")));
    }
    return names;
}

// F4 in the harbour pane with a text and a radius lists the matching sites nearest first; the
// same question to marlunedb near gives the same names in the same order.
TEST(EndToEnd, ASearchFromTheHarbourPaneListsWhatNearListsInTheSameOrder) {
    tmux_session t;
    load_tables(t.home(), [](settings_record& user) {
        user.site_lat = 8730;  // 55:30,00N 12:15,00E
        user.site_lon = 735;
        user.site_types = {1, 1, 1, 1, 1, 0, 1, 1};  // every type but Fiskeplads (f1)
    });
    std::ofstream(t.home() + "/flere.txt")
        << "Nord\t08732.00\t00735.00\t\t\t\t\t\tb1\t\tGammelt vrag\n"
        << "Syd\t08729.40\t00735.00\t\t\t\t\t\tv1\t\tVRAG p\xc3\xa5 sand\n"
        << "Kutter\t08730.20\t00735.00\t\t\t\t\t\tf1\t\tVraget af en kutter\n";
    const std::string db = quote(MARLUNE_BINARY_DIR "/marlunedb") + " -C " + quote(t.home()) + " ";
    int status = -1;
    std::string out =
        run(db + "import FULLOBJK " + quote(t.home() + "/flere.txt") + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;

    t.start();
    ASSERT_TRUE(t.past_the_notice("4S\u00f8g"));
    // Each field drops the keys typed before it starts: a key is sent once its field waits
    // (the cursor stands in it). The list rows read every key.
    auto field_waits = [&](int x, int y) { return t.wait_cursor(x, y); };
    t.keys("F4");
    ASSERT_TRUE(t.wait_text("Afstd.:    1852 m.")) << t.text();
    ASSERT_TRUE(field_waits(10, 5)) << "latitude";
    t.keys("Enter");
    ASSERT_TRUE(field_waits(29, 5)) << "longitude";
    t.keys("Enter");
    ASSERT_TRUE(field_waits(10, 7)) << "text";
    t.keys("vrag Enter");
    ASSERT_TRUE(field_waits(29, 7)) << "distance";
    t.keys("5000 Enter");
    ASSERT_TRUE(field_waits(7, 9)) << "first type row";
    t.keys("Down Down Down Down Down Down Down Down");
    ASSERT_TRUE(t.wait_text(", Nord")) << t.text();
    std::vector<std::string> screen = t.screen();
    std::vector<std::string> listed = site_pane_names(screen);
    EXPECT_EQ(listed, (std::vector<std::string>{"Syd", "Alfa", "Nord"})) << t.text();
    EXPECT_NE(screen[3].find(" S\u00f8g efter Dykke sted "), std::string::npos) << screen[3];
    t.keys("F10");
    ASSERT_TRUE(t.wait_text("Forlade program (J/N)")) << t.text();
    t.keys("J");
    ASSERT_TRUE(t.wait_dead()) << t.text();

    out =
        run(db + "near sites 55:30,00N 12:15,00E 5000 --text vrag --types v1v2v3d1b1s1a1", &status);
    ASSERT_EQ(status, 0) << out;
    std::vector<std::string> near;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        near.push_back(line.substr(0, line.find('\t')));
    EXPECT_EQ(near, listed);
}

// Whether the process has ended: gone, or a zombie that nobody reaps (its parent, the shell,
// went with the terminal).
bool process_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    size_t paren = text.rfind(')');
    return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z';
}

// Whether a start could take the home's lock now.
bool home_lock_free(const std::string& home) {
    int fd = open((home + "/MARLUNE.LCK").c_str(), O_RDWR);
    if (fd < 0) return false;
    bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

pid_t read_pid(const std::string& file) {
    std::ifstream in(file);
    long pid = 0;
    in >> pid;
    return static_cast<pid_t>(pid);
}

// Every table of the home passes marlunedb's check.
void expect_tables_pass_check(const std::string& home) {
    const std::string db =
        quote(MARLUNE_BINARY_DIR "/marlunedb") + " -C " + quote(home) + " check ";
    for (const char* table : {"FULLHAVN", "FULLOBJK", "FULLINFO"}) {
        int status = -1;
        std::string out = run(db + table + " 2>&1 </dev/null", &status);
        EXPECT_EQ(status, 0) << table << ": " << out;
    }
}

// A new start on the home reaches the harbour list, and Alt-X ends it with status 0.
void start_again_and_end(const std::string& home) {
    tmux_session again(home);
    again.start();
    EXPECT_TRUE(again.past_the_notice("║Havnen"));
    again.keys("M-x");
    ASSERT_TRUE(again.wait_dead());
    EXPECT_EQ(again.format("#{pane_dead_status}"), "0");
}

struct lost_terminal_case {
    const char* name;
    bool too_small;   // the "too small" notice shows when the terminal goes
    const char* how;  // what goes: the whole tmux server or the pane
};

// A terminal that goes away without a hang-up signal reaching the program (ssh dropped under a
// shell that ignores SIGHUP, the tmux server killed) ends the program through its exit path, from
// the main screen and from the "too small" notice alike: the process ends, the lock is free, the
// tables are clean, and a new start works.
TEST(EndToEnd, AGoneTerminalEndsTheProgramAndANewStartWorks) {
    const lost_terminal_case cases[] = {
        {"notice, server killed", true, "kill-server"},
        {"notice, pane killed", true, "kill-pane -t m"},
        {"main screen, server killed", false, "kill-server"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string home;
        {
            tmux_session t;
            load_tables(t.home());
            home = t.home();
            t.start_from_shell();
            ASSERT_TRUE(t.past_the_notice("║Havnen"));
            t.keys("Enter");
            ASSERT_TRUE(t.wait_text("Zulu")) << t.text();
            if (c.too_small) {
                t.resize(60, 20);
                ASSERT_TRUE(t.wait_text("80 x 25")) << t.text();
            }
            pid_t pid = read_pid(t.pid_file());
            ASSERT_GT(pid, 0);
            EXPECT_FALSE(home_lock_free(home));
            t.tmux(c.how);
            EXPECT_TRUE(t.wait_for([&] { return process_ended(pid); })) << "still running";
            if (!process_ended(pid)) kill(pid, SIGKILL);
            EXPECT_TRUE(home_lock_free(home));
            EXPECT_EQ(zoom_files(home), std::vector<std::string>{});
            expect_tables_pass_check(home);
            // The home outlives this session's directory for the next start.
            std::string kept = temp_dir("mlhome");
            std::filesystem::rename(home, kept + "/home");
            home = kept + "/home";
        }
        start_again_and_end(home);
        std::filesystem::remove_all(std::filesystem::path(home).parent_path());
    }
}

// A program killed outright leaves its lock file behind, but not its lock: the next start on
// the same home goes on, and the tables it left are whole.
TEST(EndToEnd, AKilledProgramDoesNotBlockTheNextStart) {
    std::string kept = temp_dir("mlhome");
    std::string home = kept + "/home";
    {
        tmux_session t(home);
        load_tables(home);
        t.start();
        ASSERT_TRUE(t.past_the_notice("║Havnen"));
        t.keys("Enter");
        ASSERT_TRUE(t.wait_text("Zulu")) << t.text();
        ASSERT_EQ(kill(std::stoi(t.format("#{pane_pid}")), SIGKILL), 0);
        ASSERT_TRUE(t.wait_dead());
        EXPECT_TRUE(std::filesystem::exists(home + "/MARLUNE.LCK"));
        EXPECT_TRUE(home_lock_free(home));
    }
    start_again_and_end(home);
    expect_tables_pass_check(home);
    std::filesystem::remove_all(kept);
}

// Esc on the notice shown at start, before any screen of the program, ends it cleanly.
TEST(EndToEnd, EscOnTheNoticeAtStartEndsTheProgram) {
    tmux_session t;
    t.start(60, 20);
    ASSERT_TRUE(t.wait_text("80 x 25")) << t.text();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_dead()) << t.text();
    EXPECT_EQ(t.format("#{pane_dead_status}"), "0");
    EXPECT_EQ(t.format("#{alternate_on}"), "0");
}

// The automatic screen mode uses every row of a 30-row terminal; shrinking or growing the
// terminal lays the screen out again for its rows.
TEST(EndToEnd, EveryRowUpTo50IsUsedAndAResizeRedraws) {
    tmux_session t;
    t.start(80, 30);
    ASSERT_TRUE(t.wait_text("OM MARLUNE")) << t.text();
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for([&] { return frame_shown(t.text()); })) << t.text();
    std::vector<std::string> s = t.screen();
    ASSERT_GE(s.size(), 30u);
    EXPECT_EQ(s[29].substr(0, 7), "1Hjælp") << t.text();
    EXPECT_EQ(s[28].substr(0, 3), "└") << t.text();
    EXPECT_NE(s[18].find(" Beskrivelse "), std::string::npos) << t.text();

    t.resize(80, 27);
    ASSERT_TRUE(t.wait_for([&] { return laid_out_for(t, 27); })) << t.text();
    EXPECT_EQ(t.text().find("Vinduet"), std::string::npos) << t.text();
    t.resize(90, 34);
    ASSERT_TRUE(t.wait_for([&] { return laid_out_for(t, 34); })) << t.text();
    s = t.screen();
    EXPECT_EQ(s[32].substr(0, 3), "└") << t.text();
    EXPECT_NE(s[18].find(" Beskrivelse "), std::string::npos) << t.text();
    t.keys("M-x");
    ASSERT_TRUE(t.wait_dead());
    EXPECT_EQ(t.format("#{pane_dead_status}"), "0");
}

struct option_case {
    const char* arguments;
    int status;
    const char* out;  // part of standard output
    const char* err;  // part of standard error
};

// --help and --version answer without a terminal and touch no file; an unknown option is an
// error.
TEST(EndToEnd, HelpVersionAndUnknownOptionsNeedNoTerminal) {
    const option_case cases[] = {
        {"--help", 0, "usage: marlune", ""},    {"-h", 0, "usage: marlune", ""},
        {"--version", 0, "marlune 2.15\n", ""}, {"ab --version", 0, "marlune 2.15\n", ""},
        {"-x", 2, "", "unknown option -x"},     {"--bogus ab", 2, "", "unknown option --bogus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::string dir = temp_dir("mle2e");
        std::string home = dir + "/home";
        std::string command = "MARLUNE_HOME=" + quote(home) + " " + quote(k_binary) + " " +
                              c.arguments + " </dev/null 2>" + quote(dir + "/err");
        int status = -1;
        std::string out = run(command, &status);
        std::ifstream err_file(dir + "/err");
        std::string err((std::istreambuf_iterator<char>(err_file)), {});
        EXPECT_EQ(status, c.status) << err;
        EXPECT_NE(out.find(c.out), std::string::npos) << out;
        EXPECT_NE(err.find(c.err), std::string::npos) << err;
        if (c.status == 2) {
            EXPECT_NE(err.find("usage: marlune"), std::string::npos) << err;
        }
        EXPECT_FALSE(std::filesystem::exists(home));
        std::filesystem::remove_all(dir);
    }
}

// The terminal's cursor shows only in an edited field: not on the main screen, not in a
// question, and not after the go-to dialog has closed.
TEST(EndToEnd, TheCursorShowsOnlyInAnEditedField) {
    tmux_session t;
    load_tables(t.home(), [](settings_record& user) { user.order_by_position = 1; });
    t.start();
    ASSERT_TRUE(t.past_the_notice("Havnen"));
    EXPECT_EQ(t.format("#{cursor_flag}"), "0");
    t.keys("F10");
    ASSERT_TRUE(t.wait_text("Forlade program (J/N)")) << t.text();
    EXPECT_EQ(t.format("#{cursor_flag}"), "0");
    t.keys("N");
    ASSERT_TRUE(t.wait_for([&] { return t.text().find("(J/N)") == std::string::npos; }));
    EXPECT_EQ(t.format("#{cursor_flag}"), "0");
    t.keys("F9");
    ASSERT_TRUE(t.wait_text("8Havn")) << t.text();
    t.keys("F2");
    t.keys("5");
    ASSERT_TRUE(t.wait_text("GÅ TIL")) << t.text();
    EXPECT_TRUE(t.wait_for([&] { return t.format("#{cursor_flag} #{cursor_y}") == "1 12"; }))
        << t.format("#{cursor_flag} #{cursor_y}");
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for([&] { return t.text().find("GÅ TIL") == std::string::npos; }));
    EXPECT_TRUE(t.wait_for([&] { return t.format("#{cursor_flag}") == "0"; }));
    t.keys("M-x");
    ASSERT_TRUE(t.wait_dead());
}

TEST(EndToEnd, F7OnTheHarbourListPrintsItToAFile) {
    tmux_session t;
    load_tables(t.home());
    const std::string printout = t.home() + "/UDSKRIFT.PRN";
    t.start(80, 25, "MARLUNE_LPT1=" + quote("file:" + printout));
    ASSERT_TRUE(t.past_the_notice("║Havnen"));
    t.keys("F7");
    ASSERT_TRUE(t.wait_text(" Linieudprint alt ")) << t.text();
    t.keys("Enter");
    ASSERT_TRUE(t.wait_text("Skal der udprintes efter alfabet (J/N)")) << t.text();
    t.keys("J");
    auto printed = [&] {
        std::ifstream in(printout, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    ASSERT_TRUE(t.wait_for([&] { return printed().find("Side 1.\r\f") != std::string::npos; }))
        << printed();
    // The printing window closes and the list is there again.
    ASSERT_TRUE(t.wait_for([&] { return t.text().find("Printer Havn") == std::string::npos; }))
        << t.text();
    EXPECT_NE(t.text().find("║Havnen"), std::string::npos) << t.text();
    const std::string bytes = printed();
    EXPECT_NE(bytes.find("\r\nHavnen                       55:30,00N"), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("\r\nVesthavn  "), std::string::npos) << bytes;
    EXPECT_NE(bytes.find("Udskrevet "), std::string::npos);
    leave_program(t);
}

}  // namespace

namespace {

// Types text as it stands (no key names).
void type_text(tmux_session& t, const std::string& text) {
    t.keys("-l " + quote(text));
}

std::string cursor_cell(tmux_session& t) {
    return t.format("#{cursor_flag} #{cursor_x},#{cursor_y}");
}

// Enter (or another key that moves between fields) ends a form field; the caller waits until the
// cursor shows in another cell, so that the test follows the form field by field.
bool next_field(tmux_session& t, const char* key = "Enter") {
    const std::string before = cursor_cell(t);
    t.keys(key);
    return t.wait_for([&] {
        const std::string now = cursor_cell(t);
        return now != before && now.rfind("1 ", 0) == 0;
    });
}

// Enter in the type picker, again while the picker stays open.
bool take_type(tmux_session& t, const std::string& picker_entry) {
    for (int tries = 0; tries < 10; ++tries) {
        t.keys("Enter");
        if (t.wait_for([&] { return t.text().find(picker_entry) == std::string::npos; }, 2))
            return true;
    }
    return false;
}

std::string marlunedb(const std::string& home, const std::string& args, int* status) {
    return run(quote(MARLUNE_BINARY_DIR "/marlunedb") + " -C " + quote(home) + " " + args +
                   " 2>&1 </dev/null",
               status);
}

std::string line_with(const std::string& text, const std::string& needle) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(needle) != std::string::npos) return line;
    return "";
}

// From the information window of a fresh start to the site list as the master list, with the
// site named shown in it.
void show_site_list(tmux_session& t, const std::string& site) {
    ASSERT_TRUE(t.past_the_notice("║Havnen"));
    t.keys("F9");
    ASSERT_TRUE(t.wait_text("8Havn   9Beskri")) << t.text();
    t.keys("F2");  // the site list becomes the master list
    ASSERT_TRUE(t.wait_text(site)) << t.text();
}

// From the information window of a fresh start to the edit menu's form for a new site (the
// name field holds "Ukendt").
void open_a_new_site_form(tmux_session& t) {
    show_site_list(t, "Fjern");
    t.keys("F5");
    ASSERT_TRUE(t.wait_text("5Tilføj")) << t.text();
    t.keys("F5");
    ASSERT_TRUE(t.wait_text("Navn..: Ukendt")) << t.text();
}

}  // namespace

// A dive site added through F5: its name typed over "Ukendt", its numbers, type and position,
// two description lines; saved with F2 and J, found in the list and opened, changed, and in a
// second run deleted. marlunedb reads what was stored.
TEST(EndToEnd, ASiteIsAddedChangedAndDeletedThroughTheEditMenu) {
    tmux_session t;
    load_tables(t.home());
    t.start();
    ASSERT_NO_FATAL_FAILURE(open_a_new_site_form(t));
    ASSERT_TRUE(t.wait_for([&] { return cursor_cell(t).rfind("1 ", 0) == 0; })) << "name field";
    type_text(t, "Nyvrag");
    ASSERT_TRUE(next_field(t)) << "Nyvrag";
    type_text(t, "18");
    ASSERT_TRUE(next_field(t)) << "18";
    type_text(t, "6");
    ASSERT_TRUE(next_field(t)) << "6";
    type_text(t, "90");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_text("Usikker pos.")) << t.text();
    t.keys("Down");
    ASSERT_TRUE(take_type(t, "Usikker pos.")) << t.text();
    ASSERT_TRUE(t.wait_text("Naturdyk")) << t.text();
    ASSERT_TRUE(t.wait_text("Lati")) << t.text();
    ASSERT_TRUE(t.wait_for([&] { return cursor_cell(t).rfind("1 ", 0) == 0; })) << "latitude";
    type_text(t, "55:30,20");
    ASSERT_TRUE(next_field(t)) << "55:30,20";
    ASSERT_TRUE(t.wait_text("Long")) << t.text();
    type_text(t, "12:15,00");
    ASSERT_TRUE(next_field(t)) << "12:15,00";
    type_text(t, "GPS 1");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_text("BlokOn")) << t.text();  // the description's editing run
    type_text(t, "Linje en");
    t.keys("Enter");
    type_text(t, "Linje to");
    t.keys("F10");
    ASSERT_TRUE(t.wait_text("5Edit")) << t.text();
    t.keys("F2");
    ASSERT_TRUE(t.wait_text("Skal record gemmes (J/N)")) << t.text();
    t.keys("J");
    ASSERT_TRUE(t.wait_text("5Tilføj")) << t.text();
    t.keys("F10");
    ASSERT_TRUE(t.wait_text("10Slut")) << t.text();
    ASSERT_TRUE(t.wait_text("Nyvrag")) << t.text();

    // Found in the list (Alfa, Fjern, Nyvrag, Zulu) and opened.
    t.keys("Down");
    t.keys("Down");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_text("Navn..: Nyvrag")) << t.text();
    ASSERT_TRUE(t.wait_text("Linje to")) << t.text();
    EXPECT_NE(t.text().find("Type: Naturdyk"), std::string::npos) << t.text();

    // Changed: the bottom, then Up twice completes the form.
    t.keys("F5");
    ASSERT_TRUE(t.wait_text("2Ret")) << t.text();
    t.keys("F5");
    ASSERT_TRUE(t.wait_for([&] { return cursor_cell(t).rfind("1 ", 0) == 0; })) << "name field";
    ASSERT_TRUE(next_field(t)) << "bottom field";
    type_text(t, "25");
    ASSERT_TRUE(next_field(t, "Up")) << "back to the name";
    t.keys("Up");
    ASSERT_TRUE(t.wait_text("BlokOn")) << t.text();
    t.keys("F10");
    ASSERT_TRUE(t.wait_text("2Ret")) << t.text();
    t.keys("F2");
    ASSERT_TRUE(t.wait_text("Skal record rettes (J/N)")) << t.text();
    t.keys("J");
    ASSERT_TRUE(t.wait_for([&] { return t.text().find("(J/N)") == std::string::npos; }))
        << t.text();
    t.keys("F10");
    ASSERT_TRUE(t.wait_text("10Slut")) << t.text();
    ASSERT_TRUE(t.wait_text("Bund..:    25")) << t.text();
    leave_program(t);

    int status = -1;
    std::string listed = marlunedb(t.home(), "list FULLOBJK", &status);
    ASSERT_EQ(status, 0) << listed;
    EXPECT_NE(line_with(listed, "Nyvrag")
                  .find("\tNyvrag\t08730.20\t00735.00\t25\t6\t\t\t90\td1\tGPS 1\t"
                        "Linje en\\r\\nLinje to\\r\\n(c)Rettet den "),
              std::string::npos)
        << listed;

    // A second run deletes it; the record after it is shown.
    t.restart();
    show_site_list(t, "Nyvrag");
    t.keys("Down");
    t.keys("Down");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_text("Navn..: Nyvrag")) << t.text();
    t.keys("F5");
    ASSERT_TRUE(t.wait_text("3Slet")) << t.text();
    t.keys("F3");
    ASSERT_TRUE(t.wait_text("Skal record slettes (J/N)")) << t.text();
    t.keys("J");
    ASSERT_TRUE(t.wait_text("Navn..: Zulu")) << t.text();
    t.keys("F10");
    ASSERT_TRUE(t.wait_text("10Slut")) << t.text();
    t.keys("F10");
    ASSERT_TRUE(t.wait_text("Forlade program (J/N)")) << t.text();
    t.keys("J");
    ASSERT_TRUE(t.wait_dead()) << t.text();

    listed = marlunedb(t.home(), "list FULLOBJK", &status);
    ASSERT_EQ(status, 0) << listed;
    EXPECT_EQ(listed.find("Nyvrag"), std::string::npos) << listed;
    EXPECT_NE(listed.find("Zulu"), std::string::npos) << listed;
    std::string checked = marlunedb(t.home(), "check FULLOBJK", &status);
    EXPECT_EQ(status, 0) << checked;
}

namespace {

// An installed program (cmake --install into a staging directory, away from the build tree)
// finds the sample data and help pages of its own install at its first start.
TEST(EndToEnd, AnInstalledProgramStartsAFreshHomeWithItsOwnSampleDataAndHelp) {
    tmux_session t{tmux_session::first_start_home{}};
    const std::string stage = t.dir() + "/stage";
    int status = -1;
    const std::string installed = run("DESTDIR=" + quote(stage) + " cmake --install " +
                                          quote(MARLUNE_BINARY_DIR) + " --prefix /opt/m 2>&1",
                                      &status);
    ASSERT_EQ(status, 0) << installed;
    t.use_binary(stage + "/opt/m/bin/marlune");
    t.start();
    ASSERT_TRUE(t.wait_text("V\u00e6lg database")) << t.text();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_text("Skal \u00c6ndringer gemmes (J/N)")) << t.text();
    t.keys("j");
    ASSERT_TRUE(t.past_the_notice("\u2551Aabenraa Havn"));
    t.keys("F1");
    ASSERT_TRUE(t.wait_text("V\u00c6LG NAVN")) << t.text();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for([&] { return t.text().find("V\u00c6LG NAVN") == std::string::npos; }));
    leave_program(t);
}

TEST(EndToEnd, AFreshHomeStartsWithTheSetupShowsTheSampleDataHelpAndNauticalMiles) {
    tmux_session t{tmux_session::first_start_home{}};
    t.start();
    ASSERT_TRUE(t.wait_text("V\u00e6lg database")) << t.text();
    EXPECT_EQ(t.text().find("Marlune / Database"), std::string::npos) << t.text();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_text("Skal \u00c6ndringer gemmes (J/N)")) << t.text();
    t.keys("j");
    ASSERT_TRUE(t.wait_text("OM MARLUNE")) << t.text();
    EXPECT_TRUE(std::filesystem::exists(t.home() + "/USER.DAT"));
    t.keys("Enter");
    ASSERT_TRUE(t.wait_text("\u2551Aabenraa Havn")) << t.text();

    t.keys("Enter");
    ASSERT_TRUE(t.wait_text("Navn..: Aabenraa Havn")) << t.text();
    ASSERT_TRUE(t.wait_text(", Stenrev ved Aab")) << t.text();
    EXPECT_NE(t.text().find(", Sandbanke ved A"), std::string::npos) << t.text();
    EXPECT_NE(t.text().find("Eksempeldata"), std::string::npos) << t.text();
    EXPECT_NE(t.screen()[15].find("m."), std::string::npos) << t.screen()[15];
    t.keys("F2");
    ASSERT_TRUE(t.wait_for([&] { return t.text().find("Stenrev") == std::string::npos; }));

    t.keys("F1");
    ASSERT_TRUE(t.wait_text("V\u00c6LG NAVN")) << t.text();
    t.keys("Enter");
    ASSERT_TRUE(t.wait_text("BESKRIVELSES-EDITOREN")) << t.text();
    t.keys("F10");
    ASSERT_TRUE(t.wait_for([&] { return t.text().find("BESKRIVELSES") == std::string::npos; }));

    // F6: "Opsætning Diverse", through its fields to the unit, which becomes nautical miles.
    auto field_waits = [&](int x, int y) { return t.wait_cursor(x, y); };
    t.keys("F6");
    ASSERT_TRUE(t.wait_text("V\u00e6lg database")) << t.text();
    t.keys("Down Down Down Enter");
    ASSERT_TRUE(t.wait_text("DIVERSE OPS\u00c6TNING")) << t.text();
    ASSERT_TRUE(field_waits(30, 7)) << "user name";
    t.keys("Enter");
    ASSERT_TRUE(field_waits(30, 9)) << "temp dir";
    t.keys("Enter");
    for (int row = 13; row <= 16; ++row) {  // Auto, chosen at the first start, is passed over
        ASSERT_TRUE(field_waits(38, row)) << "screen mode " << row;
        t.keys("Down");
    }
    ASSERT_TRUE(field_waits(55, 12)) << "unit";
    t.keys("Enter");
    ASSERT_TRUE(t.wait_text("S\u00f8mil")) << t.text();
    t.keys("Escape");
    ASSERT_TRUE(t.wait_text("Rettelser virker f\u00f8rst efter n\u00e6ste opstart")) << t.text();
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for([&] { return t.text().find("Rettelser") == std::string::npos; }));
    t.keys("Escape");
    ASSERT_TRUE(t.wait_text("Skal \u00c6ndringer gemmes (J/N)")) << t.text();
    t.keys("j");
    ASSERT_TRUE(t.wait_for([&] { return t.text().find("Skal") == std::string::npos; }));
    t.keys("Enter");
    ASSERT_TRUE(t.wait_text("Navn..: Aabenraa Havn")) << t.text();
    ASSERT_TRUE(t.wait_text(", Stenrev ved Aab")) << t.text();
    EXPECT_NE(t.screen()[15].find("nm"), std::string::npos) << t.text();

    leave_program(t);
}

}  // namespace

// A dive site shown in its pane copied with the edit menu's F7 into a new site database typed
// in the file picker; marlunedb then lists and checks that base.
TEST(EndToEnd, ASiteIsExportedWithF7ToANewBaseThatMarlunedbOpens) {
    tmux_session t;
    load_tables(t.home());
    t.start();
    show_site_list(t, "Fjern");  // Alfa, Fjern, Zulu
    t.keys("Enter");
    ASSERT_TRUE(t.wait_text("Navn..: Alfa")) << t.text();
    t.keys("F5");
    ASSERT_TRUE(t.wait_text("2Ret")) << t.text();
    t.keys("F7");
    ASSERT_TRUE(t.wait_text("EXPORT FRA DATABASER")) << t.text();
    t.keys("Home");
    t.keys("Down");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_text("Nyt Fil Navn")) << t.text();
    t.keys("Enter");
    ASSERT_TRUE(t.wait_text("Indtast fil navn")) << t.text();
    type_text(t, "dyk");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_text("1 dykke sted gemt i DYK_OBJK")) << t.text();
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for([&] {
        return t.text().find("EXPORT FRA DATABASER") == std::string::npos &&
               t.text().find("Indtast fil navn") == std::string::npos;
    })) << t.text();
    ASSERT_TRUE(t.wait_text("2Ret")) << t.text();
    t.keys("F10");
    ASSERT_TRUE(t.wait_text("10Slut")) << t.text();
    leave_program(t);

    int status = -1;
    const std::string listed = marlunedb(t.home(), "list DYK_OBJK navn", &status);
    ASSERT_EQ(status, 0) << listed;
    std::istringstream in(listed);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u) << listed;
    EXPECT_NE(lines[0].find("\tAlfa\t08731.00\t00735.00\t20\t5\t\t\t\tb1\t\tVrag\\r\\n"),
              std::string::npos)
        << lines[0];
    const std::string checked = marlunedb(t.home(), "check DYK_OBJK", &status);
    EXPECT_EQ(status, 0) << checked;
    EXPECT_NE(marlunedb(t.home(), "list FULLOBJK", &status).find("Alfa"), std::string::npos);
}

// F6 on the sites near a harbour shows the map in the terminal (braille dots, the tags, the
// legend with its arrow); Esc brings the list back; Enter on a mark opens that site.
TEST(EndToEnd, F6ShowsTheMapOfTheZoomListAndEscAndEnterLeaveIt) {
    tmux_session t;
    load_tables(t.home());
    t.start();
    ASSERT_TRUE(t.past_the_notice("║Havnen"));
    t.keys("Enter");
    ASSERT_TRUE(t.wait_text("Zulu")) << t.text();
    t.keys("F9");
    ASSERT_TRUE(t.wait_text("6Kort")) << t.text();
    t.keys("F6");
    ASSERT_TRUE(t.wait_text("N ↑  1 tegn = ")) << t.text();
    const std::string map = t.text();
    EXPECT_NE(map.find(" Kort "), std::string::npos) << map;
    EXPECT_NE(map.find("1 Zulu  "), std::string::npos) << map;
    EXPECT_NE(map.find("10Retur"), std::string::npos) << map;
    // The circle in braille dots (U+2800 .. U+28FF, UTF-8 E2 A0..A3).
    EXPECT_NE(map.find("\xE2\xA0"), std::string::npos) << map;
    t.keys("Escape");
    ASSERT_TRUE(t.wait_for([&] { return t.text().find(" Kort ") == std::string::npos; }))
        << t.text();
    EXPECT_NE(t.text().find(" 55:30,50N  12:15,00E, Zulu"), std::string::npos) << t.text();
    t.keys("F6");
    ASSERT_TRUE(t.wait_text("1 Zulu  ")) << t.text();
    t.keys("Right");
    ASSERT_TRUE(t.wait_text("2 Alfa  ")) << t.text();
    t.keys("Enter");
    ASSERT_TRUE(t.wait_text("Navn..: Alfa")) << t.text();
    leave_program(t);
}

// marlunedb map colours its picture on a terminal, and not under NO_COLOR.
TEST(EndToEnd, MarlunedbMapIsInColourOnATerminalUnlessNoColorIsSet) {
    for (bool no_colour : {false, true}) {
        SCOPED_TRACE(no_colour ? "NO_COLOR" : "colour");
        tmux_session t;
        load_tables(t.home());
        t.start_command(std::string(no_colour ? "NO_COLOR=1 " : "") +
                        quote(MARLUNE_BINARY_DIR "/marlunedb") + " -C " + quote(t.home()) +
                        " map sites 55:30,00N 12:15,00E 2000 --height 10");
        ASSERT_TRUE(t.wait_dead()) << t.text();
        EXPECT_EQ(t.format("#{pane_dead_status}"), "0");
        const std::string out = t.text_with_colours();
        EXPECT_NE(out.find("N ↑  1 tegn = "), std::string::npos) << out;
        EXPECT_NE(out.find("Zulu"), std::string::npos) << out;
        EXPECT_EQ(out.find("\x1b[") != std::string::npos, !no_colour) << out;
    }
}

namespace {

// Keys sent in one tmux command, so that they reach the program together: each item is a key
// name, or literal text when it starts with '='.
void send_burst(tmux_session& t, const std::vector<std::string>& items) {
    std::string command;
    for (const std::string& item : items) {
        if (!command.empty()) command += " \\; ";
        command += "send-keys -t m ";
        command += item[0] == '=' ? "-l " + quote(item.substr(1)) : item;
    }
    t.tmux(command);
}

// Text pasted as a terminal pastes it: tmux sends it bracketed, as the program asked.
void paste_text(tmux_session& t, const std::string& text) {
    t.tmux("set-buffer -b paste " + quote(text) + " \\; paste-buffer -p -d -b paste -t m");
}

std::string description_of(const std::string& listed, const std::string& name) {
    const std::string line = line_with(listed, "\t" + name + "\t");
    const size_t tab = line.rfind('\t');
    return tab == std::string::npos ? "" : line.substr(tab + 1);
}

}  // namespace

// A whole site typed in one go once its form is open, then 300 characters pasted into its
// description: every field and every pasted character is stored.
TEST(EndToEnd, AFormTypedInOneBurstAndAPasteIntoTheDescriptionKeepEveryKey) {
    tmux_session t;
    load_tables(t.home());
    t.start();
    ASSERT_NO_FATAL_FAILURE(open_a_new_site_form(t));
    send_burst(
        t, {"=Nyvrag", "Enter", "=18", "Enter", "=6", "Enter", "=90", "Enter", "Down", "Enter",
            "=55:30,20", "Enter", "=12:15,00", "Enter", "=GPS 1", "Enter", "=Linje en", "Enter"});
    ASSERT_TRUE(t.wait_text("BlokOn")) << t.text();
    ASSERT_TRUE(t.wait_text("Linje en")) << t.text();
    std::string first, second;
    for (int k = 0; first.size() < 150; ++k)
        first += "ord" + std::to_string(k) + " ";
    first.resize(150);
    second = std::string(149, 'x');
    paste_text(t, first + "\n" + second + "\n");
    ASSERT_TRUE(t.wait_text(second.substr(0, 60))) << t.text();
    t.keys("F10");
    ASSERT_TRUE(t.wait_text("5Edit")) << t.text();
    t.keys("F2");
    ASSERT_TRUE(t.wait_text("Skal record gemmes (J/N)")) << t.text();
    t.keys("J");
    ASSERT_TRUE(t.wait_text("5Tilføj")) << t.text();
    t.keys("F10");
    ASSERT_TRUE(t.wait_text("10Slut")) << t.text();
    leave_program(t);

    int status = -1;
    const std::string listed = marlunedb(t.home(), "list FULLOBJK", &status);
    ASSERT_EQ(status, 0) << listed;
    EXPECT_NE(line_with(listed, "Nyvrag")
                  .find("\tNyvrag\t08730.20\t00735.00\t18\t6\t\t\t90\td1\tGPS 1\t"
                        "Linje en\\r\\n" +
                        first + "\\r\\n" + second + "\\r\\n(c)Rettet den "),
              std::string::npos)
        << listed;
}

// special.txt of 990 lines and 120 kB imported into a description with F9: the import stops at
// what the record can hold and says how many lines were left out, and the record saves whole.
TEST(EndToEnd, AnImportPastTheDescriptionsLimitStopsThereAndTheRecordSaves) {
    tmux_session t;
    load_tables(t.home());
    std::string file;
    for (int k = 0; k < 990; ++k)
        file += std::string(118, static_cast<char>('a' + k % 26)) + "\r\n";
    std::ofstream(t.home() + "/special.txt", std::ios::binary) << file;
    t.start();
    show_site_list(t, "Fjern");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_text("Navn..: Alfa")) << t.text();
    t.keys("F5");
    ASSERT_TRUE(t.wait_text("2Ret")) << t.text();
    t.keys("F5");
    ASSERT_TRUE(t.wait_for([&] { return cursor_cell(t).rfind("1 ", 0) == 0; })) << "name field";
    t.keys("Up");
    ASSERT_TRUE(t.wait_text("BlokOn")) << t.text();
    t.keys("F9");
    ASSERT_TRUE(t.wait_text("linier kom ikke med")) << t.text();
    const std::string message = line_with(t.text(), "linier kom ikke med");
    t.keys("Enter");
    ASSERT_TRUE(t.wait_for([&] { return t.text().find("linier kom") == std::string::npos; }))
        << t.text();
    t.keys("F10");
    ASSERT_TRUE(t.wait_text("2Ret")) << t.text();
    t.keys("F2");
    ASSERT_TRUE(t.wait_text("Skal record rettes (J/N)")) << t.text();
    t.keys("J");
    ASSERT_TRUE(t.wait_for([&] { return t.text().find("(J/N)") == std::string::npos; }))
        << t.text();
    EXPECT_EQ(t.text().find("databasefejl"), std::string::npos) << t.text();
    t.keys("F10");
    ASSERT_TRUE(t.wait_text("10Slut")) << t.text();
    leave_program(t);

    int status = -1;
    const std::string listed = marlunedb(t.home(), "list FULLOBJK", &status);
    ASSERT_EQ(status, 0) << listed;
    const std::string description = description_of(listed, "Alfa");
    // The imported lines above the record's own line, which stays.
    EXPECT_EQ(description.find(std::string(118, 'a') + "\\r\\n"), 0u) << description.size();
    EXPECT_NE(description.find("\\r\\nVrag\\r\\n(c)Rettet den "), std::string::npos);
    size_t lines_in = 0;
    for (size_t at = description.find("\\r\\n"); at != std::string::npos;
         at = description.find("\\r\\n", at + 1))
        ++lines_in;
    // Every line imported and every line left out is counted: 990 in all.
    const int left_out = std::atoi(message.substr(message.find_first_of("0123456789")).c_str());
    EXPECT_EQ(static_cast<int>(lines_in) - 2 + left_out, 990) << message;
    EXPECT_EQ(marlunedb(t.home(), "check FULLOBJK", &status).find("ok"), 0u);
}

// With the program on its main screen, marlunedb's reading commands give the tables' contents
// and a write is refused as busy, leaving the table as it was.
TEST(EndToEnd, MarlunedbReadsBesideTheRunningProgramAndItsWritesAreRefused) {
    tmux_session t;
    load_tables(t.home());
    int status = -1;
    const std::string listed = marlunedb(t.home(), "list FULLOBJK", &status);
    ASSERT_EQ(status, 0) << listed;
    t.start();
    ASSERT_TRUE(t.wait_text("OM MARLUNE")) << t.text();
    t.keys("Enter");
    ASSERT_TRUE(t.wait_text("║Havnen")) << t.text();
    struct reading_case {
        const char* command;
        const char* shows;
    };
    const reading_case reads[] = {
        {"list FULLOBJK", "Zulu"},
        {"check FULLOBJK", "ok"},
        {"check FULLHAVN", "ok"},
        {"near sites 55.5 12.25 2000", "Alfa"},
        {"export sites --format csv", "Zulu"},
    };
    for (const reading_case& c : reads) {
        SCOPED_TRACE(c.command);
        const std::string out = marlunedb(t.home(), c.command, &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find(c.shows), std::string::npos) << out;
    }
    const std::string refused =
        marlunedb(t.home(), "add FULLOBJK Ny 08730.00 00735.00 1 1 '' '' '' d1 '' ''", &status);
    EXPECT_EQ(status, 3) << refused;
    EXPECT_NE(refused.find("FULLOBJK is open in Marlune; close it or use the program"),
              std::string::npos)
        << refused;
    EXPECT_EQ(marlunedb(t.home(), "list FULLOBJK", &status), listed);
    leave_program(t);
    EXPECT_EQ(marlunedb(t.home(), "list FULLOBJK", &status), listed);
}

}  // namespace marlune
