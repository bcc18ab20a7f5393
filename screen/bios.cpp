#include "screen/bios.h"

#include <algorithm>
#include <csignal>
#include <deque>
#include <vector>

#include "screen/keys.h"
#include "screen/video.h"

namespace {

struct queued_key {
    uint16_t word;
    int paste;  // the number of the paste it came in; 0 typed
};

struct input_state {
    screen_backend* backend = nullptr;
    std::deque<queued_key> keys;
    int sessions = 0;
    int paste_open = 0;     // the paste whose text is arriving now
    int pastes = 0;         // pastes numbered so far
    int paste_skipped = 0;  // the paste whose keys are dropped
    bool taking_paste = false;
    bool resized = false;  // a size change that no resize reader has taken yet
    bool taking_resize = false;
    int last_paste = 0;      // paste of the key read last
    uint16_t last_word = 0;  // the key read last
    bool button_down = false;
    bool release_pending = false;  // a release that came before the press was read
    int releases = 0;
    int row = 0, col = 0;
    int pointer_shown = 0;
    uint32_t last_tick = 0;
    quit_handler on_quit = nullptr;
    bool lost = false;  // the terminal has gone: nothing more to read or show
};
input_state g_input;
volatile std::sig_atomic_t g_quit = 0;

struct tick_subscriber {
    int id;
    tick_handler handler;
};
// Attaching a backend ends every subscription (ids are never reused, so an old token stays
// harmless).
struct tick_list {
    std::vector<tick_subscriber> subscribers;
    int last_id = 0;
};
tick_list g_ticks;

void run_tick_handlers() {
    // A copy: a handler may end a subscription while the list runs.
    const std::vector<tick_subscriber> now = g_ticks.subscribers;
    for (const tick_subscriber& s : now)
        s.handler();
}

}  // namespace

void screen_attach(screen_backend* backend) {
    g_input = input_state{};
    g_ticks.subscribers.clear();
    g_input.backend = backend;
    g_quit = 0;
    if (backend) g_input.last_tick = backend->ticks();
}

screen_backend* screen_backend_in_use() {
    return g_input.backend;
}

void key_push(uint16_t word) {
    if (word == key::paste_begin) {
        g_input.paste_open = ++g_input.pastes;
        return;
    }
    if (word == key::paste_end) {
        g_input.paste_open = 0;
        return;
    }
    if (g_input.paste_open != 0 && g_input.paste_open == g_input.paste_skipped) return;
    g_input.keys.push_back({word, g_input.paste_open});
}

namespace {

// Pasted keys at the front that the reader does not take, or of a paste being skipped, go.
void drop_unwanted_paste() {
    auto& keys = g_input.keys;
    while (!keys.empty() && keys.front().paste != 0 &&
           (!g_input.taking_paste || keys.front().paste == g_input.paste_skipped))
        keys.pop_front();
}

}  // namespace

void mouse_push(bool pressed, int row, int col) {
    if (pressed) {
        g_input.button_down = true;
        g_input.release_pending = false;
        g_input.row = row;
        g_input.col = col;
    } else if (g_input.button_down) {
        g_input.release_pending = true;
    }
}

void screen_resized() {
    g_input.resized = true;
}

namespace {

bool resize_for_reader() {
    return g_input.taking_resize && g_input.resized;
}

}  // namespace

void input_lost() {
    g_input.lost = true;
    request_quit();
}

void screen_flush() {
    if (g_input.backend && !g_input.lost) g_input.backend->present(video());
}

void input_pump(int timeout_ms) {
    if (g_quit && g_input.on_quit) g_input.on_quit();
    if (!g_input.backend || g_input.lost) return;
    screen_flush();
    g_input.backend->wait_input(timeout_ms);
    uint32_t now = g_input.backend->ticks();
    if (now != g_input.last_tick) {
        g_input.last_tick = now;
        run_tick_handlers();
    }
    if (g_quit && g_input.on_quit) g_input.on_quit();
}

uint16_t key_read() {
    for (;;) {
        drop_unwanted_paste();
        if (resize_for_reader()) {
            g_input.resized = false;
            return key::resize;
        }
        if (!g_input.keys.empty()) {
            queued_key front = g_input.keys.front();
            g_input.keys.pop_front();
            g_input.last_paste = front.paste;
            g_input.last_word = front.word;
            return front.word;
        }
        if (g_quit || !g_input.backend) {
            if (g_input.on_quit) g_input.on_quit();
            return key::esc;
        }
        input_pump(k_tick_ms);
    }
}

bool key_waiting() {
    drop_unwanted_paste();
    if (g_input.keys.empty()) input_pump(0);
    drop_unwanted_paste();
    // The Esc that key_read gives after a quit request is always waiting, so that loops which
    // poll the keyboard and the mouse by turns end too.
    return !g_input.keys.empty() || g_quit || resize_for_reader();
}

void key_discard() {
    // Keys the terminal already holds are waiting keys too: read them in before dropping.
    if (g_input.backend && !g_input.lost) g_input.backend->wait_input(0);
    key_drop_read_in();
}

void key_drop_read_in() {
    g_input.keys.clear();
    if (g_input.paste_open != 0) g_input.paste_skipped = g_input.paste_open;
}

void key_session_begin() {
    if (g_input.sessions++ == 0) key_discard();
}

void key_session_end() {
    if (g_input.sessions > 0) --g_input.sessions;
}

key_paste_reader::key_paste_reader() : was_taking_(g_input.taking_paste) {
    g_input.taking_paste = true;
}

key_paste_reader::~key_paste_reader() {
    g_input.taking_paste = was_taking_;
}

key_resize_reader::key_resize_reader() : was_taking_(g_input.taking_resize) {
    g_input.taking_resize = true;
}

key_resize_reader::~key_resize_reader() {
    g_input.taking_resize = was_taking_;
}

bool key_was_pasted() {
    return g_input.last_paste != 0;
}

int key_skip_paste() {
    const int paste = g_input.last_paste;
    if (paste == 0) return 0;
    g_input.paste_skipped = paste;
    int lines_begun = 0;
    bool after_a_line_end = g_input.last_word == key::enter;
    auto& keys = g_input.keys;
    while (!keys.empty() && keys.front().paste == paste) {
        if (after_a_line_end) ++lines_begun;
        after_a_line_end = keys.front().word == key::enter;
        keys.pop_front();
    }
    return lines_begun;
}

int mouse_reset() {
    bool present = g_input.backend && g_input.backend->mouse_available();
    g_input.button_down = g_input.release_pending = false;
    g_input.releases = 0;
    g_input.pointer_shown = 0;
    return present ? 1 : 0;
}

void mouse_show() {
    ++g_input.pointer_shown;
}
void mouse_hide() {
    --g_input.pointer_shown;
}

bool mouse_state(int& row, int& col) {
    input_pump(0);
    bool down = g_input.button_down;
    row = g_input.row;
    col = g_input.col;
    if (g_input.release_pending) {
        g_input.release_pending = false;
        g_input.button_down = false;
        ++g_input.releases;
    }
    return down;
}

void mouse_wait_release() {
    for (;;) {
        if (g_input.release_pending) {
            g_input.release_pending = false;
            g_input.button_down = false;
        }
        if (!g_input.button_down) {
            g_input.releases = 0;  // read, and so reset, as the driver's counter
            return;
        }
        if (g_quit || !g_input.backend) return;
        input_pump(k_tick_ms);
    }
}

void ring_bell() {
    if (g_input.backend) g_input.backend->bell();
}

uint32_t tick_count() {
    return g_input.backend ? g_input.backend->ticks() : 0;
}
uint64_t msec_clock() {
    return g_input.backend ? g_input.backend->msec() : 0;
}

void sleep_msec(int ms) {
    if (g_input.backend) g_input.backend->sleep_ms(ms);
}

tick_token tick_subscribe(tick_handler handler) {
    if (!handler) return {};
    int id = ++g_ticks.last_id;
    g_ticks.subscribers.push_back({id, handler});
    return tick_token{id};
}

void tick_unsubscribe(tick_token& token) {
    auto& list = g_ticks.subscribers;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const tick_subscriber& s) { return s.id == token.id; }),
               list.end());
    token = {};
}

void request_quit() {
    g_quit = 1;
}
bool quit_requested() {
    return g_quit != 0;
}
void set_quit_handler(quit_handler handler) {
    g_input.on_quit = handler;
}
