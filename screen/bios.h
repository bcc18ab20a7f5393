// The PC services the program calls besides video: keyboard (INT 16h), mouse driver (INT 33h),
// timer tick (INT 1Ch and the tick count), the bell, and the platform behind them.
//
// A screen_backend provides them: the terminal backend (terminal.h) in the real program, the
// headless backend (headless.h) in tests. The backend only delivers input (key_push, mouse_push),
// tells the time and renders the virtual screen; the queue, the mouse driver's state and the
// timer dispatch live here (in the platform object, platform.h), so both backends behave alike.
//
// Single-threaded. The tick handler runs whenever the program waits for or polls the keyboard
// or the mouse and at least one tick has passed (input_pump). Signals only set a quit flag
// (request_quit is async-signal-safe); the next input call then runs the quit handler, which the
// program installs to leave through its normal exit path. With no quit handler, reading a key
// after a quit request gives Esc, and such an Esc is always waiting (key_waiting).
//
// A terminal that goes away (hung up, closed, input at its end) is reported by the backend with
// input_lost: that requests a quit, and from then on the backend is neither asked for input nor
// given the screen, so every wait returns at once and the program leaves through its exit path
// instead of waiting on input that cannot come.
#pragma once

#include <cstdint>

namespace marlune {

struct virtual_screen;

class screen_backend {
  public:
    virtual ~screen_backend() = default;
    // Waits up to timeout_ms (0: only looks) for input and hands it over with key_push and
    // mouse_push.
    virtual void wait_input(int timeout_ms) = 0;
    // Timer ticks since midnight, 18.2 a second (65543 an hour).
    virtual uint32_t ticks() = 0;
    // A millisecond clock that never goes back.
    virtual uint64_t msec() = 0;
    virtual void sleep_ms(int ms) = 0;
    // Shows the virtual screen (only what changed since the last call).
    virtual void present(const virtual_screen& screen) = 0;
    virtual bool mouse_available() = 0;
    // Text rows the user can see (the terminal's height).
    virtual int rows_available() = 0;
    virtual bool colour_available() = 0;
    // Sounds the bell (or whatever the terminal does instead).
    virtual void bell() = 0;
};

// Attaches the backend that all calls below use; null detaches. The input state is reset and
// every tick subscription ends.
void screen_attach(screen_backend* backend);
screen_backend* screen_backend_in_use();

// Backend side: a decoded key word; a change of the left button at a cell.
void key_push(uint16_t word);
void mouse_push(bool pressed, int row, int col);
void input_lost();
// The terminal's size has changed and it is big enough to show the program (80 x 25 or more).
void screen_resized();

// Keyboard.
uint16_t key_read();  // blocks until a key
bool key_waiting();   // looks without waiting
void key_discard();   // drops every waiting key, those the backend holds unread included
// Drops the keys already read in from the backend (those the program saw while it was busy),
// leaving what the backend holds unread.
void key_drop_read_in();

// Key sessions: a form, dialog or editor holds one while it is open. The outermost session drops
// the keys that were waiting when it opened (they were meant for what came before); keys that
// arrive while it is open are kept and read in order by all that runs inside it, its fields,
// lines, pickers and view shifts included. A field opened alone is its own session.
void key_session_begin();
void key_session_end();
struct key_session {
    key_session() { key_session_begin(); }
    ~key_session() { key_session_end(); }
    key_session(const key_session&) = delete;
    key_session& operator=(const key_session&) = delete;
};

// Pasted text (the paste words of keys.h) is queued as keys marked pasted. Only a reader that
// takes text asks for them (key_take_paste); for every other reader they are dropped, so a
// paste never acts as a command. A paste that was waiting when a discard came is dropped whole,
// the part still to arrive included.
struct key_paste_reader {
    key_paste_reader();
    ~key_paste_reader();
    key_paste_reader(const key_paste_reader&) = delete;
    key_paste_reader& operator=(const key_paste_reader&) = delete;

  private:
    bool was_taking_;
};
// A reader that lays its screen out again when the terminal's size changes: while one is open,
// key_read gives key::resize (and key_waiting says a key waits) once after each change, before
// the keys that wait. Other readers never see it: the change is kept for the next such reader.
struct key_resize_reader {
    key_resize_reader();
    ~key_resize_reader();
    key_resize_reader(const key_resize_reader&) = delete;
    key_resize_reader& operator=(const key_resize_reader&) = delete;

  private:
    bool was_taking_;
};

// Whether the key key_read gave last came from a paste.
bool key_was_pasted();
// Drops the rest of the paste the last key came from, the part still to arrive included;
// returns how many of the paste's lines begin in what was dropped from what had arrived: a
// line begins at each key that follows an Enter word, the last key read counting as the one
// before the first dropped.
int key_skip_paste();

// Mouse driver. The pointer is the terminal's own, so show and hide only keep count.
int mouse_reset();  // non-zero when a mouse can be used
void mouse_show();
void mouse_hide();
// The left button's state (true: down) and the cell of the last press. A press and release that
// arrived together still read as down once.
bool mouse_state(int& row, int& col);
// Waits until the button is up and no release is left uncounted.
void mouse_wait_release();

// Rings the bell of the screen in use; nothing is drawn.
void ring_bell();

// Time.
uint32_t tick_count();
uint64_t msec_clock();
void sleep_msec(int ms);
// The timer tick: 18.2 ticks a second, 65543 an hour, one tick about 55 ms.
inline constexpr int k_tick_ms = 55;
inline constexpr uint32_t k_ticks_per_hour = 65543;

// Timer handlers are subscribers: each tick runs every subscribed handler once, in the order they
// subscribed (the clock, subscribed at start-up, before the status sign). A subscription is ended
// by its token alone, so one handler can stop while another goes on.
using tick_handler = void (*)();
struct tick_token {
    int id = 0;  // 0: no subscription
    explicit operator bool() const { return id != 0; }
};
tick_token tick_subscribe(tick_handler handler);
// Ends that subscription and clears the token; a cleared or unknown token does nothing.
void tick_unsubscribe(tick_token& token);

// Polls the backend once (waiting up to timeout_ms), runs the tick handler when a tick passed,
// renders the screen and runs the quit handler when a quit was requested.
void input_pump(int timeout_ms);
// Renders the virtual screen now.
void screen_flush();

void request_quit();
bool quit_requested();
using quit_handler = void (*)();
void set_quit_handler(quit_handler handler);

}  // namespace marlune
