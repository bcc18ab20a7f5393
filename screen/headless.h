// The headless backend: runs the program without a terminal, for tests.
//
// A test writes a script of input events (key words, presses and releases of the left button
// at a cell, time passing, snapshots of the screen) and attaches the backend. The events happen
// in script order, as a user would make them:
//   - a key or a button event arrives when the program waits for input (a blocking wait): the
//     user answers what the screen shows. A poll (a look without waiting) does not see it;
//   - an event marked ahead (typed_ahead, release_ahead) has already happened: the next look at
//     the input, a poll or a wait, takes it, together with the marked events right behind it.
//     Marked events right behind any event that a look takes arrive with it, in the same read;
//   - time passing happens at the next look at the input, a poll or a wait (one advance each);
//   - a snapshot or a call happens when the program next waits, so a snapshot shows the screen
//     as the user sees it while the program waits for input.
// Time is a fake clock that only the script moves (and pause-like sleeps). When the script has
// run out and the program waits for input, the screen is kept as final_screen and a quit is
// requested, so the program leaves through its normal exit path. A hang-up (the terminal going
// away) ends the script instead: the screen is kept as final_screen and the input is reported
// lost (bios.h), after which the program should not look at the input again.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "screen/bios.h"
#include "screen/video.h"

namespace marlune {

class headless_backend : public screen_backend {
  public:
    struct options {
        int rows = 25;  // the terminal's height
        bool mouse = true;
        bool colour = true;
        // Fake time of day at the start, in milliseconds since midnight.
        uint64_t start_ms = 12 * 3600 * 1000;
    };
    headless_backend() : headless_backend(options{}) {}
    explicit headless_backend(const options& opts);

    // Script.
    headless_backend& key(uint16_t word);
    headless_backend& keys(const std::vector<uint16_t>& words);
    // Each UTF-8 character typed as its key word.
    headless_backend& type(std::string_view utf8);
    // Keys typed before the program looks: a poll sees them (and a discard drops them).
    headless_backend& typed_ahead(uint16_t word);
    headless_backend& typed_ahead(std::string_view utf8);
    // A bracketed paste of UTF-8 text, as a terminal sends it (markers included, decoded by the
    // terminal's key decoder): the whole paste arrives in one read at the next wait.
    headless_backend& paste(std::string_view utf8);
    headless_backend& press(int row, int col);
    headless_backend& release();
    // A release that has happened by the next look at the input, a poll included: the user lets
    // go while the program is busy (as when it repeats a held border).
    headless_backend& release_ahead();
    // A quick click: the release comes in the same read as the press.
    headless_backend& click(int row, int col) { return press(row, col).release_ahead(); }
    headless_backend& advance_ms(uint64_t ms);
    headless_backend& advance_ticks(int ticks);
    // Keeps a copy of the screen as it is when the program next waits for input.
    headless_backend& capture();
    // Runs fn when the program next waits for input.
    headless_backend& call(std::function<void()> fn);
    // The terminal gets that many rows when the program next waits for input (it is told with
    // screen_resized).
    headless_backend& resize(int rows);
    // The terminal goes away when the program next waits for input; later events never happen.
    headless_backend& hang_up();

    const std::vector<virtual_screen>& captures() const { return captures_; }
    const virtual_screen& final_screen() const { return final_; }
    bool script_done() const { return next_ >= events_.size(); }
    int presents() const { return presents_; }
    // Times the bell has rung.
    int bells() const { return bells_; }
    // Looks at the input (waits and polls) after the hang-up.
    int looks_after_hang_up() const { return looks_after_hang_up_; }

    void wait_input(int timeout_ms) override;
    uint32_t ticks() override;
    uint64_t msec() override { return elapsed_ms_; }
    void sleep_ms(int ms) override;
    void present(const virtual_screen&) override { ++presents_; }
    bool mouse_available() override { return opts_.mouse; }
    int rows_available() override { return opts_.rows; }
    bool colour_available() override { return opts_.colour; }
    void bell() override { ++bells_; }

  private:
    struct event {
        enum kind_t { key, press, release, advance, capture, call, resize, hang_up };
        explicit event(kind_t k) : kind(k) {}
        kind_t kind;
        bool ahead = false;  // already happened: a poll takes it
        uint16_t word = 0;
        int row = 0, col = 0;
        uint64_t ms = 0;
        std::function<void()> fn;
    };
    headless_backend& add(event e);
    headless_backend& add_key(uint16_t word, bool ahead);
    headless_backend& add_typed(std::string_view utf8, bool ahead);
    // Makes the event happen.
    void happen(event& e);
    bool next_is_ahead() const { return next_ < events_.size() && events_[next_].ahead; }

    options opts_;
    std::vector<event> events_;
    size_t next_ = 0;
    uint64_t elapsed_ms_ = 0;
    std::vector<virtual_screen> captures_;
    virtual_screen final_;
    int presents_ = 0;
    int bells_ = 0;
    bool hung_up_ = false;
    int looks_after_hang_up_ = 0;
};

}  // namespace marlune
