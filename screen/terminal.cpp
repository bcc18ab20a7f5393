#include "screen/terminal.h"

#include <ncursesw/curses.h>
#include <poll.h>
#include <unistd.h>

#include <langinfo.h>
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "screen/cp865.h"
#include "screen/keys.h"
#include "screen/platform.h"
#include "screen/video.h"

namespace marlune {

namespace {

constexpr int k_min_rows = 25;
constexpr int k_min_cols = 80;
// Serves both as curses' own escape delay and as the wait in wait_input when the decoder holds an
// unfinished escape.
constexpr int k_escape_ms = 25;
constexpr int k_notice_wait_ms = 200;

// Whether curses holds the terminal; read by the crash and exit handlers.
volatile std::sig_atomic_t& terminal_taken() {
    return the_platform().signals.terminal_taken;
}

// Bracketed paste on and off (the terminal then marks pasted text, keys.h).
constexpr char k_paste_mode_on[] = "\033[?2004h";
constexpr char k_paste_mode_off[] = "\033[?2004l";

// Also called from signal handlers: only write(2) beside curses' own calls.
void write_to_terminal(const char* text, size_t length) {
    while (length > 0) {
        ssize_t n = write(STDOUT_FILENO, text, length);
        if (n <= 0) return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

void give_back_terminal() {
    if (!terminal_taken()) return;
    terminal_taken() = 0;
    curs_set(1);
    endwin();
    write_to_terminal(k_paste_mode_off, sizeof k_paste_mode_off - 1);
}

void on_quit_signal(int) {
    request_quit();
}

// Restores the terminal first, since the raise under the default action ends the process.
void on_crash_signal(int sig) {
    give_back_terminal();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void install_signals() {
    struct sigaction quit {};
    quit.sa_handler = on_quit_signal;
    sigemptyset(&quit.sa_mask);
    for (int sig : k_quit_signals)
        sigaction(sig, &quit, nullptr);
    struct sigaction crash {};
    crash.sa_handler = on_crash_signal;
    sigemptyset(&crash.sa_mask);
    crash.sa_flags = SA_RESETHAND;
    for (int sig : k_crash_signals)
        sigaction(sig, &crash, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    the_platform().signals.handlers_installed = 1;
}

// The user's character set is all the program takes from the locale: curses needs it for the
// terminal's characters. The other categories stay "C": numbers keep the point that the tables'
// "%08.2lf" fields need, and a start does not read a dozen locale files it has no use for.
void ensure_utf8_locale() {
    if (std::setlocale(LC_CTYPE, "") && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
    std::setlocale(LC_CTYPE, "C.UTF-8");
}

// Whether the terminal on standard input has gone: hung up, its other side closed, or the
// descriptor no longer valid. Called after a read gave nothing, which is also what a read of a
// gone terminal gives (EOF or EIO, at once and again on every call).
bool terminal_gone(int read_errno) {
    if (read_errno == EIO) return true;
    // A zero timeout makes this a check of the present state, not a wait. An interrupted poll
    // proves nothing about the terminal, so EINTR counts as still there.
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (poll(&in, 1, 0) < 0) return errno != EINTR && errno != EAGAIN;
    return (in.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Sequences that some terminal descriptions lack.
void define_extra_keys() {
    const std::pair<const char*, int> extra[] = {
        {"\033[H", KEY_HOME},
        {"\033[F", KEY_END},
        {"\033OH", KEY_HOME},
        {"\033OF", KEY_END},
        {"\033[1~", KEY_HOME},
        {"\033[4~", KEY_END},
        {"\033[7~", KEY_HOME},
        {"\033[8~", KEY_END},
        {"\033OP", KEY_F(1)},
        {"\033OQ", KEY_F(2)},
        {"\033OR", KEY_F(3)},
        {"\033OS", KEY_F(4)},
        {"\033[11~", KEY_F(1)},
        {"\033[12~", KEY_F(2)},
        {"\033[13~", KEY_F(3)},
        {"\033[14~", KEY_F(4)},
        {"\033OM", KEY_ENTER},
        {"\033[200~", k_curses_paste_begin},
        {"\033[201~", k_curses_paste_end},
    };
    for (auto [seq, code] : extra)
        if (key_defined(seq) == 0) define_key(seq, code);
}

class terminal_backend : public screen_backend {
  public:
    terminal_backend() {
        if (!newterm(nullptr, stdout, stdin)) return;
        terminal_taken() = 1;
        ok_ = true;
        raw();
        noecho();
        nonl();
        keypad(stdscr, TRUE);
        set_escdelay(k_escape_ms);
        define_extra_keys();
        if (has_colors() && !no_colour_asked()) {
            start_color();
            // Pair 0 in the terminal's own colours: the program draws every cell in a pair of
            // its own, and with pair 0 the default, curses clears the screen with the terminal's
            // clear instead of a screenful of blanks (for terminals without back-colour erase).
            use_default_colors();
            colours_ = COLORS;
            pairs_ = COLOR_PAIRS;
            init_pairs();
        }
        if (!std::getenv("MARLUNE_NOMOUSE")) {
            mousemask(BUTTON1_PRESSED | BUTTON1_RELEASED, nullptr);
            mouseinterval(0);
            mouse_ = has_mouse();
        }
        std::fflush(stdout);
        write_to_terminal(k_paste_mode_on, sizeof k_paste_mode_on - 1);
        // Too small a terminal is shown a notice at the first wait for input, when the quit
        // that Esc there asks for can take the program's way out.
        too_small_ = !big_enough();
    }
    ~terminal_backend() override { give_back_terminal(); }
    bool ok() const { return ok_; }

    void wait_input(int timeout_ms) override {
        if (too_small_) {
            wait_for_size();
            if (too_small_) return;  // a quit was asked for, or the terminal has gone
            redraw_all();
            screen_resized();
        }
        std::vector<uint16_t> words;
        wint_t ch;
        int got = read_input(timeout_ms, &ch);
        while (got != ERR) {
            if (got == KEY_CODE_YES && ch == KEY_MOUSE) {
                read_mouse();
            } else if (got == KEY_CODE_YES && ch == KEY_RESIZE) {
                // Too small, the notice comes with the next wait; what was typed before the
                // resize is still read now.
                too_small_ = !big_enough();
                if (!too_small_) {
                    redraw_all();
                    screen_resized();
                }
            } else if (got == KEY_CODE_YES) {
                decoder_.feed_code(static_cast<int>(ch), words);
            } else {
                decoder_.feed_char(static_cast<char32_t>(ch), words);
            }
            got = read_input(decoder_.escape_pending() ? k_escape_ms : 0, &ch);
        }
        decoder_.escape_timeout(words);
        for (uint16_t w : words)
            key_push(w);
    }

    uint32_t ticks() override {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::tm local{};
        time_t secs = now.tv_sec;
        localtime_r(&secs, &local);
        uint64_t ms = (local.tm_hour * 3600ull + local.tm_min * 60 + local.tm_sec) * 1000 +
                      static_cast<uint64_t>(now.tv_nsec / 1000000);
        // Local time since midnight at 65543 ticks an hour: 01:00 gives 65543 and 12:00 gives
        // 786516. The product needs 64 bits, and the count starts again from 0 at midnight.
        return static_cast<uint32_t>(ms * 65543 / 3600000);
    }

    uint64_t msec() override {
        timespec now{};
        // The monotonic clock does not jump when the system time is set, so differences between
        // two calls stay usable.
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<uint64_t>(now.tv_sec) * 1000 +
               static_cast<uint64_t>(now.tv_nsec) / 1000000;
    }

    void sleep_ms(int ms) override {
        if (ms > 0) napms(ms);
    }

    void present(const virtual_screen& screen) override {
        if (too_small_) return;
        if (static_cast<int>(sent_.size()) != screen.rows * screen.cols) {
            sent_.assign(static_cast<size_t>(screen.rows) * screen.cols, {});
            sent_valid_.assign(sent_.size(), false);
        }
        // Cells beyond the terminal's edge are not marked as sent, so they are still due when it
        // grows.
        for (int r = 0; r < screen.rows && r < LINES; ++r)
            for (int c = 0; c < screen.cols && c < COLS; ++c) {
                size_t i = static_cast<size_t>(r) * screen.cols + c;
                if (sent_valid_[i] && sent_[i] == screen.cells[i]) continue;
                draw_cell(r, c, screen.cells[i]);
                sent_[i] = screen.cells[i];
                sent_valid_[i] = true;
            }
        if (screen.cursor_visible()) {
            curs_set(screen.cursor_start <= 2 ? 2 : 1);
            // Drawing moves the curses cursor, so it is put in place after the last cell.
            wmove(stdscr, screen.cursor_row, screen.cursor_col);
        } else {
            curs_set(0);
        }
        wrefresh(stdscr);
    }

    bool mouse_available() override { return mouse_; }
    int rows_available() override { return LINES; }
    bool colour_available() override { return colours_ >= 8; }
    void bell() override { beep(); }

  private:
    void init_pairs() {
        // The highest wide pair is 1 + 7 * 16 + 15 = 128, and with pair 0 that makes 129. The
        // numbering here must match attr_look.
        bool wide = colours_ >= 16 && pairs_ >= 129;
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < (wide ? 16 : 8); ++fg) {
                int pair = wide ? 1 + bg * 16 + fg : bg * 8 + fg;
                // Pair 0 belongs to the terminal's default colours and cannot be set by init_pair.
                if (pair == 0 || pair >= pairs_) continue;
                // Bright colours lie 8 above their plain ones: PC colour 9 becomes 4 + 8 = 12.
                int f = pc_to_ansi_colour(fg & 7) + (fg & 8 ? 8 : 0);
                init_pair(static_cast<short>(pair), static_cast<short>(f),
                          static_cast<short>(pc_to_ansi_colour(bg)));
            }
    }

    void draw_cell(int row, int col, screen_cell cell) {
        terminal_look look = attr_look(cell.attr, colours_, pairs_);
        attr_t a = A_NORMAL;
        if (look.bold) a |= A_BOLD;
        if (look.reverse) a |= A_REVERSE;
        wchar_t text[2] = {
            static_cast<wchar_t>(cell.glyph ? cell.glyph : cp865_to_unicode(cell.ch)), 0};
        cchar_t cc;
        setcchar(&cc, text, a, static_cast<short>(look.pair), nullptr);
        mvwadd_wch(stdscr, row, col, &cc);
    }

    // Forgetting what was sent makes present draw every cell again, and clearok makes the next
    // refresh repaint the whole terminal, whatever curses believes is on it.
    void redraw_all() {
        sent_valid_.assign(sent_valid_.size(), false);
        clearok(stdscr, TRUE);
        present(video());
    }

    void read_mouse() {
        MEVENT ev;
        // One KEY_MOUSE may stand for several queued events, so the queue is read until empty.
        while (getmouse(&ev) == OK) {
            if (ev.bstate & BUTTON1_PRESSED) mouse_push(true, ev.y, ev.x);
            if (ev.bstate & BUTTON1_RELEASED) mouse_push(false, ev.y, ev.x);
        }
    }

    // One read of the terminal, waiting up to timeout_ms; ERR when nothing came. A terminal that
    // has gone is reported (input_lost) and gives ERR.
    int read_input(int timeout_ms, wint_t* ch) {
        wtimeout(stdscr, timeout_ms);
        // Cleared so that an EIO left by an earlier call is not taken for this read's, and saved
        // below before wtimeout can change it.
        errno = 0;
        int got = wget_wch(stdscr, ch);
        int read_errno = errno;
        wtimeout(stdscr, 0);
        if (got == ERR && terminal_gone(read_errno)) input_lost();
        return got;
    }

    // The program needs 80 x 25; on more rows it lays its screen out again (screen_resized).
    static int rows_needed() { return k_min_rows; }
    static bool big_enough() { return LINES >= rows_needed() && COLS >= k_min_cols; }

    // Shows the notice until the terminal is big enough, a quit is asked for (Esc, a signal) or
    // the terminal goes.
    void wait_for_size() {
        too_small_ = !big_enough();
        while (too_small_ && !quit_requested()) {
            werase(stdscr);
            std::string msg = "Vinduet er for lille: Marlune skal bruge mindst 80 x " +
                              std::to_string(rows_needed()) + " tegn (nu " + std::to_string(COLS) +
                              " x " + std::to_string(LINES) +
                              "). Gør vinduet større, eller tryk Esc for at slutte.";
            mvwaddstr(stdscr, 0, 0, msg.c_str());
            curs_set(0);
            wrefresh(stdscr);
            wint_t ch;
            // The short wait brings the loop back to look for a quit request and a new size even
            // when no key comes. Keys other than Esc are dropped.
            int got = read_input(k_notice_wait_ms, &ch);
            if (got == OK && ch == 0x1B) request_quit();
            too_small_ = !big_enough();
        }
        if (!too_small_) werase(stdscr);
        // The notice overwrote the window, so no cell counts as sent any more.
        sent_valid_.assign(sent_valid_.size(), false);
    }

    bool ok_ = false;
    key_decoder decoder_;
    int colours_ = 0;
    int pairs_ = 0;
    bool mouse_ = false;
    bool too_small_ = false;
    std::vector<screen_cell> sent_;
    // Kept apart from sent_ because no cell value could mean "unknown".
    std::vector<bool> sent_valid_;
};

}  // namespace

// Exchanges the red and blue bits: 1 becomes 4 and 6 becomes 3. The mask drops the brightness bit.
int pc_to_ansi_colour(int pc) {
    static constexpr int k_ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return k_ansi[pc & 7];
}

// For example 0x1F, bright white on blue, gives pair 1 + 16 + 15 = 32 with 16 colours, and pair 8
// + 7 = 15 with bold when there are 8.
terminal_look attr_look(uint8_t attr, int colours, int pairs) {
    int fg = attr & 0x0F;
    int bg = (attr >> 4) & 0x07;
    if (colours >= 16 && pairs >= 129) return {1 + bg * 16 + fg, false, false};
    if (colours >= 8 && pairs >= 64) {
        if (bg == 0 && (fg & 7) == 0) return {0, (fg & 8) != 0, false};
        return {bg * 8 + (fg & 7), (fg & 8) != 0, false};
    }
    return {0, (fg & 8) != 0, bg != 0};
}

bool no_colour_asked() {
    const char* value = std::getenv("NO_COLOR");
    return value != nullptr && value[0] != '\0';
}

std::unique_ptr<screen_backend> open_terminal(std::string& why) {
    // Tested before anything is changed, so a refusal here leaves signals and locale as they were.
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        why = "marlune: needs a terminal on standard input and output";
        return nullptr;
    }
    install_signals();
    ensure_utf8_locale();
    std::atexit(give_back_terminal);
    auto backend = std::make_unique<terminal_backend>();
    if (!backend->ok()) {
        why = "marlune: cannot use this terminal (TERM=" +
              std::string(std::getenv("TERM") ? std::getenv("TERM") : "") + ")";
        return nullptr;
    }
    return backend;
}

}  // namespace marlune
