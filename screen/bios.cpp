/*
 * Queues the keys and mouse changes a backend delivers and hands them out to readers that block or
 * poll. A waiting reader loops through input_pump, which draws the screen, lets the backend push
 * its input and runs the tick handlers when the tick count has changed. The state sits in the
 * platform object and is reset by screen_attach, so a quit handler set before attaching is lost.
 * Keys carry the number of the paste they came from, which lets a whole paste be dropped later,
 * even while it is still arriving.
 */
#include "screen/bios.h"

#include <algorithm>
#include <csignal>
#include <deque>
#include <vector>

#include "screen/keys.h"
#include "screen/platform.h"
#include "screen/video.h"

namespace marlune {

namespace {

input_state& input() {
    return the_platform().input;
}
tick_list& tick_subscriptions() {
    return the_platform().ticks;
}
volatile std::sig_atomic_t& quit_flag() {
    return the_platform().signals.quit;
}

void run_tick_handlers() {
    // A copy: a handler may end a subscription while the list runs.
    const std::vector<tick_subscriber> now = tick_subscriptions().subscribers;
    // Ending a subscription from inside this run takes effect at the next tick: if the first
    // handler ends the second one, the second is still called once more from the copy.
    for (const tick_subscriber& s : now)
        s.handler();
}

}  // namespace

void screen_attach(screen_backend* backend) {
    input() = input_state{};
    tick_subscriptions().subscribers.clear();
    input().backend = backend;
    quit_flag() = 0;
    // Starting from the backend's present count keeps the first input_pump from taking the
    // difference to zero for a passed tick.
    if (backend) input().last_tick = backend->ticks();
}

screen_backend* screen_backend_in_use() {
    return input().backend;
}

// Keys of the third paste are queued with the number 3, typed keys with 0. Once that paste is
// marked skipped its later keys are refused here, until the end word sets paste_open back to 0.
void key_push(uint16_t word) {
    if (word == key::paste_begin) {
        input().paste_open = ++input().pastes;
        return;
    }
    if (word == key::paste_end) {
        input().paste_open = 0;
        return;
    }
    if (input().paste_open != 0 && input().paste_open == input().paste_skipped) return;
    input().keys.push_back({word, input().paste_open});
}

namespace {

// Pasted keys at the front that the reader does not take, or of a paste being skipped, go.
void drop_unwanted_paste() {
    auto& keys = input().keys;
    // Works on the front alone: a typed key stops the loop, and pasted keys behind it stay queued
    // until they reach the front.
    while (!keys.empty() && keys.front().paste != 0 &&
           (!input().taking_paste || keys.front().paste == input().paste_skipped))
        keys.pop_front();
}

}  // namespace

void mouse_push(bool pressed, int row, int col) {
    if (pressed) {
        input().button_down = true;
        input().release_pending = false;
        input().row = row;
        input().col = col;
    } else if (input().button_down) {
        // The button stays down until a reader has seen it, so a click that begins and ends within
        // one pump is not missed. A release with no press before it is ignored.
        input().release_pending = true;
    }
}

void screen_resized() {
    input().resized = true;
}

namespace {

bool resize_for_reader() {
    return input().taking_resize && input().resized;
}

}  // namespace

void input_lost() {
    input().lost = true;
    request_quit();
}

void screen_flush() {
    if (input().backend && !input().lost) input().backend->present(video());
}

void input_pump(int timeout_ms) {
    if (quit_flag() && input().on_quit) input().on_quit();
    if (!input().backend || input().lost) return;
    screen_flush();
    input().backend->wait_input(timeout_ms);
    uint32_t now = input().backend->ticks();
    // A wait that spans several ticks, say from 100 to 103, runs the handlers once, not three
    // times. Testing for a difference rather than an increase also covers the count starting over
    // at midnight.
    if (now != input().last_tick) {
        input().last_tick = now;
        run_tick_handlers();
    }
    // Checked again because a signal may have come during the wait; the quit then need not wait
    // for the next call.
    if (quit_flag() && input().on_quit) input().on_quit();
}

uint16_t key_read() {
    for (;;) {
        drop_unwanted_paste();
        if (resize_for_reader()) {
            input().resized = false;
            return key::resize;
        }
        // Queued keys come before the quit check, so keys that arrived ahead of a quit request are
        // still delivered before the Esc.
        if (!input().keys.empty()) {
            queued_key front = input().keys.front();
            input().keys.pop_front();
            input().last_paste = front.paste;
            input().last_word = front.word;
            return front.word;
        }
        if (quit_flag() || !input().backend) {
            if (input().on_quit) input().on_quit();
            return key::esc;
        }
        input_pump(k_tick_ms);
    }
}

bool key_waiting() {
    drop_unwanted_paste();
    if (input().keys.empty()) input_pump(0);
    // The pump may have brought in pasted keys that this reader does not take; left in the queue
    // they would count as a waiting key.
    drop_unwanted_paste();
    // The Esc that key_read gives after a quit request is always waiting, so that loops which
    // poll the keyboard and the mouse by turns end too.
    return !input().keys.empty() || quit_flag() || resize_for_reader();
}

void key_discard() {
    // Keys the terminal already holds are waiting keys too: read them in before dropping.
    if (input().backend && !input().lost) input().backend->wait_input(0);
    key_drop_read_in();
}

void key_drop_read_in() {
    input().keys.clear();
    // The rest of an open paste has yet to arrive, so its number is marked and key_push refuses
    // what follows.
    if (input().paste_open != 0) input().paste_skipped = input().paste_open;
}

void key_session_begin() {
    if (input().sessions++ == 0) key_discard();
}

void key_session_end() {
    // A count below zero would make the next outermost session miss the zero test and keep stale
    // keys.
    if (input().sessions > 0) --input().sessions;
}

// The former setting is kept and put back, so a reader closed inside another one leaves the outer
// one still taking pastes.
key_paste_reader::key_paste_reader() : was_taking_(input().taking_paste) {
    input().taking_paste = true;
}

key_paste_reader::~key_paste_reader() {
    input().taking_paste = was_taking_;
}

key_resize_reader::key_resize_reader() : was_taking_(input().taking_resize) {
    input().taking_resize = true;
}

key_resize_reader::~key_resize_reader() {
    input().taking_resize = was_taking_;
}

bool key_was_pasted() {
    return input().last_paste != 0;
}

// With "a" read last and Enter, "b", Enter, "c" queued from the same paste, "b" and "c" each
// follow an Enter and the result is 2. An Enter with nothing after it begins no line.
int key_skip_paste() {
    const int paste = input().last_paste;
    if (paste == 0) return 0;
    input().paste_skipped = paste;
    int lines_begun = 0;
    bool after_a_line_end = input().last_word == key::enter;
    auto& keys = input().keys;
    while (!keys.empty() && keys.front().paste == paste) {
        if (after_a_line_end) ++lines_begun;
        after_a_line_end = keys.front().word == key::enter;
        keys.pop_front();
    }
    return lines_begun;
}

int mouse_reset() {
    bool present = input().backend && input().backend->mouse_available();
    input().button_down = input().release_pending = false;
    input().releases = 0;
    input().pointer_shown = 0;
    return present ? 1 : 0;
}

void mouse_show() {
    ++input().pointer_shown;
}
void mouse_hide() {
    --input().pointer_shown;
}

bool mouse_state(int& row, int& col) {
    input_pump(0);
    // Copied before the pending release is applied, so this call reports down and the next one up.
    bool down = input().button_down;
    row = input().row;
    col = input().col;
    if (input().release_pending) {
        input().release_pending = false;
        input().button_down = false;
        ++input().releases;
    }
    return down;
}

void mouse_wait_release() {
    for (;;) {
        if (input().release_pending) {
            input().release_pending = false;
            input().button_down = false;
        }
        if (!input().button_down) {
            input().releases = 0;  // read, and so reset, as the driver's counter
            return;
        }
        if (quit_flag() || !input().backend) return;
        input_pump(k_tick_ms);
    }
}

void ring_bell() {
    if (input().backend) input().backend->bell();
}

uint32_t tick_count() {
    return input().backend ? input().backend->ticks() : 0;
}
uint64_t msec_clock() {
    return input().backend ? input().backend->msec() : 0;
}

void sleep_msec(int ms) {
    if (input().backend) input().backend->sleep_ms(ms);
}

tick_token tick_subscribe(tick_handler handler) {
    if (!handler) return {};
    // Numbers go on counting across screen_attach, so a token from before it does not match a
    // newer subscription.
    int id = ++tick_subscriptions().last_id;
    tick_subscriptions().subscribers.push_back({id, handler});
    return tick_token{id};
}

void tick_unsubscribe(tick_token& token) {
    auto& list = tick_subscriptions().subscribers;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const tick_subscriber& s) { return s.id == token.id; }),
               list.end());
    token = {};
}

void request_quit() {
    quit_flag() = 1;
}
bool quit_requested() {
    return quit_flag() != 0;
}
void set_quit_handler(quit_handler handler) {
    input().on_quit = handler;
}

}  // namespace marlune
