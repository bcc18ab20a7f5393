/*
 * Plays a script of events to the program in place of a terminal. The builder methods append to
 * events_ and return the backend so that calls chain; wait_input then works through the list by
 * the index next_ and passes each event to happen. There it turns into a key_push or mouse_push, a
 * step of the fake clock, a copy of the screen or a call. next_ never goes back, so an event
 * happens at most once. Time of day and msec both rest on elapsed_ms_, which grows by advance
 * events and sleep_ms.
 */
#include "screen/headless.h"

#include "screen/cp865.h"
#include "screen/keys.h"

#include <string>
#include <vector>

namespace marlune {

namespace {
constexpr uint64_t k_day_ms = 24ull * 3600 * 1000;
}

headless_backend::headless_backend(const options& opts) : opts_(opts) {}

headless_backend& headless_backend::add(event e) {
    events_.push_back(std::move(e));
    return *this;
}

headless_backend& headless_backend::add_key(uint16_t word, bool ahead) {
    event e{event::key};
    e.word = word;
    e.ahead = ahead;
    return add(std::move(e));
}

headless_backend& headless_backend::key(uint16_t word) {
    return add_key(word, false);
}

headless_backend& headless_backend::typed_ahead(uint16_t word) {
    return add_key(word, true);
}

headless_backend& headless_backend::keys(const std::vector<uint16_t>& words) {
    for (uint16_t w : words)
        key(w);
    return *this;
}

// A character without a key word, such as Ctrl-C, adds no event, so the script can hold fewer
// events than the text has characters.
headless_backend& headless_backend::add_typed(std::string_view utf8, bool ahead) {
    size_t pos = 0;
    while (pos < utf8.size())
        if (auto word = key_from_char(next_utf8(utf8, pos))) add_key(*word, ahead);
    return *this;
}

headless_backend& headless_backend::type(std::string_view utf8) {
    return add_typed(utf8, false);
}

headless_backend& headless_backend::typed_ahead(std::string_view utf8) {
    return add_typed(utf8, true);
}

headless_backend& headless_backend::paste(std::string_view utf8) {
    std::string sent = "\033[200~";
    sent += utf8;
    sent += "\033[201~";
    key_decoder decoder;
    std::vector<uint16_t> words;
    size_t pos = 0;
    while (pos < sent.size())
        decoder.feed_char(next_utf8(sent, pos), words);
    decoder.escape_timeout(words);
    // The first word is not marked ahead, so a poll leaves the paste alone; the rest are marked,
    // so the wait that takes the first takes them all.
    for (size_t i = 0; i < words.size(); ++i)
        add_key(words[i], i > 0);
    return *this;
}

headless_backend& headless_backend::press(int row, int col) {
    event e{event::press};
    e.row = row;
    e.col = col;
    return add(std::move(e));
}

headless_backend& headless_backend::release() {
    return add(event{event::release});
}

headless_backend& headless_backend::release_ahead() {
    event e{event::release};
    e.ahead = true;
    return add(std::move(e));
}

headless_backend& headless_backend::advance_ms(uint64_t ms) {
    event e{event::advance};
    e.ms = ms;
    return add(std::move(e));
}

headless_backend& headless_backend::advance_ticks(int ticks) {
    // One tick is 3600000 / k_ticks_per_hour ms; round up so that n events give at least n ticks.
    return advance_ms((static_cast<uint64_t>(ticks) * 3600000 + k_ticks_per_hour - 1) /
                      k_ticks_per_hour);
}

headless_backend& headless_backend::capture() {
    return add(event{event::capture});
}

headless_backend& headless_backend::call(std::function<void()> fn) {
    event e{event::call};
    e.fn = std::move(fn);
    return add(std::move(e));
}

headless_backend& headless_backend::resize(int rows) {
    event e{event::resize};
    e.row = rows;
    return add(e);
}

headless_backend& headless_backend::hang_up() {
    return add(event{event::hang_up});
}

void headless_backend::wait_input(int timeout_ms) {
    if (hung_up_) {
        ++looks_after_hang_up_;
        return;
    }
    const bool waits = timeout_ms > 0;
    if (next_ >= events_.size()) {
        // The quit_requested test keeps final_ as it was at the first wait past the end: waits
        // made while the program is leaving do not overwrite it.
        if (waits && !quit_requested()) {
            final_ = video();
            request_quit();
        }
        return;
    }
    if (!next_is_ahead()) {
        // A poll sees only what has already happened: time passing, not the user's next answer.
        if (!waits && events_[next_].kind != event::advance) return;
        // next_ moves on before the event happens, so a called function that itself looks at the
        // input goes on with the following event.
        happen(events_[next_++]);
    }
    while (!hung_up_ && next_is_ahead())
        happen(events_[next_++]);
}

void headless_backend::happen(event& e) {
    switch (e.kind) {
        case event::key:
            key_push(e.word);
            break;
        case event::press:
            mouse_push(true, e.row, e.col);
            break;
        case event::release:
            mouse_push(false, 0, 0);
            break;
        case event::advance:
            elapsed_ms_ += e.ms;
            break;
        case event::capture:
            captures_.push_back(video());
            break;
        case event::call:
            e.fn();
            break;
        case event::resize:
            // The new height is stored first, so that rows_available already gives it when
            // screen_resized is called.
            opts_.rows = e.row;
            screen_resized();
            break;
        case event::hang_up:
            final_ = video();
            hung_up_ = true;
            input_lost();
            break;
    }
}

uint32_t headless_backend::ticks() {
    // The clock wraps at midnight: from the default start at 43200000 ms, another 43200000 ms give
    // remainder 0 and so tick 0.
    uint64_t ms = (opts_.start_ms + elapsed_ms_) % k_day_ms;
    return static_cast<uint32_t>(ms * k_ticks_per_hour / 3600000);
}

void headless_backend::sleep_ms(int ms) {
    // A negative ms cast to unsigned would wrap around and set the clock back.
    if (ms > 0) elapsed_ms_ += static_cast<uint64_t>(ms);
}

}  // namespace marlune
