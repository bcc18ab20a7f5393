#include "ui/input.h"

#include "screen/bios.h"
#include "screen/keys.h"
#include "screen/video.h"
#include "screen/window.h"
#include "ui/program.h"
#include "ui/session.h"

namespace marlune {

namespace {

constexpr uint32_t k_ticks_per_minute = 1093;

struct clock_state {
    bool running = false;
    int row = 1, col = 73, attr = 0x30;
    uint32_t last_update = 0;
    int hours = -1, minutes = -1;
    char separator = 0;
    tick_token subscription;
};
// The clock on the top bar and the map of the screen's clickable places: this run's, parts of
// the session.
clock_state& top_clock() {
    return session().part<clock_state>();
}
struct click_map_state {
    screen_click_map map = nullptr;
};
screen_click_map& click_map() {
    return session().part<click_map_state>().map;
}
// The layout a resize under a dialog is handed to, and how many callers hold resizes back
// until they end: this run's, a part of the session.
struct resize_state {
    resize_layout layout = nullptr;
    int holds = 0;
};
resize_state& resizes() {
    return session().part<resize_state>();
}

// Key bar: F1..F9 strictly between 8k - 8 and 8k - 1, F10 right of column 73.
std::optional<uint16_t> key_bar_click(int col) {
    if (col > 73) return key::f10;
    for (int k = 1; k <= 9; ++k)
        if (col > 8 * k - 8 && col < 8 * k - 1) return key::fn(k);
    return std::nullopt;
}

std::optional<screen_click> click_on_screen(int r, int c) {
    if (r == 24 + program().extra_rows) {
        if (auto k = key_bar_click(c)) return screen_click{*k, false};
        return std::nullopt;
    }
    if (click_map()) return click_map()(r, c);
    return std::nullopt;
}

// Waiting for the release keeps one press from being read again by the next call.
void end_click() {
    mouse_wait_release();
    mouse_hide();
}

void write_two_digits(int col, int value) {
    video_put(top_clock().row, col, static_cast<uint8_t>('0' + value / 10 % 10), top_clock().attr);
    video_put(top_clock().row, col + 1, static_cast<uint8_t>('0' + value % 10), top_clock().attr);
}

void write_time(uint32_t ticks) {
    int hours = static_cast<int>(ticks / k_ticks_per_hour);
    int minutes = static_cast<int>(ticks % k_ticks_per_hour / k_ticks_per_minute);
    if (minutes != top_clock().minutes) write_two_digits(top_clock().col + 3, minutes);
    if (hours != top_clock().hours) write_two_digits(top_clock().col, hours);
    top_clock().hours = hours;
    top_clock().minutes = minutes;
}

void clock_tick() {
    uint32_t now = tick_count();
    // Unsigned on purpose: after midnight the count starts again and the next tick updates.
    if (now - 18u < top_clock().last_update) return;
    top_clock().last_update = now;
    top_clock().separator = top_clock().separator == '.' ? ' ' : '.';
    video_put(top_clock().row, top_clock().col + 2, static_cast<uint8_t>(top_clock().separator),
              top_clock().attr);
    write_time(now);
}

uint16_t read_key_or_click() {
    if (!program().mouse_present) return key_read();
    for (;;) {
        mouse_show();
        int r, c;
        if (mouse_state(r, c)) {
            if (auto hit = click_on_screen(r, c)) {
                if (hit->border_scroll) {
                    mouse_hide();
                    pause_msec(80);
                } else {
                    end_click();
                }
                return hit->key;
            }
        }
        if (key_waiting()) {
            uint16_t k = key_read();
            end_click();
            return k;
        }
        mouse_hide();
        input_pump(k_tick_ms);
    }
}

uint16_t read_choice(int top, int bottom, int left, int n, int right) {
    if (!program().mouse_present) return key_read();
    for (;;) {
        mouse_show();
        std::optional<uint16_t> result;
        bool border = false;
        int r, c;
        if (mouse_state(r, c)) {
            bool between = left < c && c < right;
            if (top < r && r <= bottom && between) {
                int line = r - top;
                result = line == n + 1 ? key::enter : static_cast<uint16_t>(line);
            } else if (r == top && between) {
                result = key::up;
                border = true;
            } else if (r == bottom + 1 && between) {
                result = key::down;
                border = true;
            }
        }
        if (!result && key_waiting()) result = key_read();
        if (result) {
            if (!border || n > 50) mouse_wait_release();
            mouse_hide();
            pause_msec(80);
            return *result;
        }
        mouse_hide();
        input_pump(k_tick_ms);
    }
}

}  // namespace

void set_resize_layout(resize_layout layout) {
    resizes().layout = layout;
}

bool resizes_taken() {
    return resizes().layout != nullptr && resizes().holds == 0;
}

bool lay_out_resize() {
    if (resizes().layout && resizes().layout()) return true;
    // Not now: the change stays for a later reading.
    screen_resized();
    return false;
}

resize_hold::resize_hold() {
    ++resizes().holds;
}

resize_hold::~resize_hold() {
    --resizes().holds;
}

uint16_t read_dialog_key() {
    return read_laid_out([] { return key_read(); });
}

uint16_t wait_key() {
    return read_laid_out(read_key_or_click);
}

uint16_t wait_choice(int top, int bottom, int left, int n, int right, const window* anchor) {
    if (!anchor) anchor = wn_top();
    // Where the window stood at the call: the region moves by as much as it has moved since.
    const int top_at_call = wn_row(anchor);
    const int bottom_at_call = top_at_call + wn_height(anchor);
    return read_laid_out([=] {
        const int moved_top = wn_row(anchor) - top_at_call;
        const int moved_bottom = wn_row(anchor) + wn_height(anchor) - bottom_at_call;
        return read_choice(top + moved_top, bottom + moved_bottom, left, n, right);
    });
}

void pause_msec(int n) {
    // The PC's millisecond clock advanced in steps of one tick: the wait ends at the n / 54-th
    // tick boundary from now, so pause_msec(80) waits up to one tick.
    constexpr uint64_t tick = k_tick_ms;
    uint64_t now = msec_clock();
    uint64_t until = (now / tick + static_cast<uint64_t>(n / 54)) * tick;
    if (until > now) sleep_msec(static_cast<int>(until - now));
}

void clock_start(int row, int col, int attr) {
    if (top_clock().running) clock_stop();
    top_clock() = clock_state{};
    top_clock().row = row;
    top_clock().col = col;
    top_clock().attr = attr;
    top_clock().last_update = tick_count();
    write_time(top_clock().last_update);
    top_clock().subscription = tick_subscribe(clock_tick);
    top_clock().running = true;
}

void clock_stop() {
    if (!top_clock().running) return;
    tick_unsubscribe(top_clock().subscription);
    top_clock().running = false;
}

void set_screen_click_map(screen_click_map map) {
    click_map() = map;
}

bool poll_escape() {
    if (!key_waiting()) return false;
    return key_read() == key::esc;
}

}  // namespace marlune
