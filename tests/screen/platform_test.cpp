// The platform object: the state every platform service keeps is the one object's, and a
// platform that goes leaves no signal handler behind that could reach it.
#include <gtest/gtest.h>

#include <csignal>
#include <vector>

#include "screen/bios.h"
#include "screen/headless.h"
#include "screen/platform.h"
#include "screen/printer_port.h"
#include "screen/video.h"
#include "screen/window.h"

namespace marlune {

namespace {

void marked(int) {}

std::vector<int> handled_signals() {
    std::vector<int> all(std::begin(k_quit_signals), std::end(k_quit_signals));
    all.insert(all.end(), std::begin(k_crash_signals), std::end(k_crash_signals));
    return all;
}

// Every signal the terminal takes gets the handler marked, and gets its old one back at the end.
class signals_marked {
  public:
    signals_marked() {
        for (int sig : handled_signals()) {
            struct sigaction mark {};
            mark.sa_handler = marked;
            sigemptyset(&mark.sa_mask);
            struct sigaction old {};
            sigaction(sig, &mark, &old);
            old_.push_back({sig, old});
        }
    }
    ~signals_marked() {
        for (auto& [sig, old] : old_)
            sigaction(sig, &old, nullptr);
    }
    static std::vector<int> still_marked() {
        std::vector<int> marked_now;
        for (int sig : handled_signals()) {
            struct sigaction now {};
            sigaction(sig, nullptr, &now);
            if (now.sa_handler == marked) marked_now.push_back(sig);
        }
        return marked_now;
    }

  private:
    std::vector<std::pair<int, struct sigaction>> old_;
};

TEST(Platform, OneGoingPutsBackTheSignalsItsTerminalTookAndNoOthers) {
    signals_marked marks;
    { platform never_took_the_terminal; }
    EXPECT_EQ(signals_marked::still_marked(), handled_signals());
    {
        platform took_the_terminal;
        took_the_terminal.signals.handlers_installed = 1;
    }
    EXPECT_EQ(signals_marked::still_marked(), std::vector<int>{});
}

// The services of the different headers keep their state in the process's platform: what the
// headless harness hands over (the backend, a port's target) and what the program draws there.
struct fake_target : printer_target {
    uint8_t status() override { return k_port_ready; }
    uint8_t put(uint8_t, bool) override { return k_port_ready; }
    uint8_t end(bool) override { return k_port_ready; }
};

TEST(Platform, TheServicesKeepTheirStateInTheProcessPlatform) {
    platform& p = the_platform();
    headless_backend backend;
    screen_attach(&backend);
    EXPECT_EQ(p.input.backend, &backend);
    key_push('a');
    EXPECT_EQ(p.input.keys.size(), 1u);
    request_quit();
    EXPECT_NE(p.signals.quit, 0);

    ASSERT_EQ(wn_screen_size(25, 80), 0);
    window* w = wn_open(0, 1, 1, 4, 2, 0x07, 0x07, 0, 0, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(p.windows.open.size(), 1u);
    wn_puts(w, 0, 0, "ab");
    EXPECT_EQ(p.screen.text(2, 2, 2), "ab");
    EXPECT_EQ(&video(), &p.screen);
    wn_close(w);
    EXPECT_TRUE(p.windows.open.empty());

    fake_target target;
    set_printer_target(1, &target);
    EXPECT_EQ(p.printers[1].forced, &target);
    set_printer_target(1, nullptr);

    screen_attach(nullptr);
    EXPECT_EQ(p.input.backend, nullptr);
    EXPECT_TRUE(p.input.keys.empty());
    EXPECT_EQ(p.signals.quit, 0);
}

}  // namespace

}  // namespace marlune
