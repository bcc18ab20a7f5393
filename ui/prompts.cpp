/*
 * Opens the pop-ups in the middle rows and turns the status sign from a tick handler. The status
 * box lives in the session between the call that opens it and the call that closes it, while a
 * question or a message opens its window, waits and closes it within one call. The state field is
 * the switch between them: status_tick draws nothing while it is 0, which lets show_message keep
 * the sign off its own window.
 */
#include "ui/prompts.h"

#include "screen/bios.h"
#include "screen/keys.h"
#include "screen/video.h"
#include "screen/window.h"
#include "ui/input.h"
#include "ui/program.h"
#include "ui/session.h"
#include "ui/texts.h"

namespace marlune {

namespace {

constexpr size_t k_question_max = 69;
constexpr size_t k_message_max = 77;

struct status_state {
    // 0: no box open; 1 to 4: the step of the turning sign.
    int state = 0;
    int sign_col = 0;
    int cursor_row = 0, cursor_col = 0;
    tick_token subscription;
    window* box = nullptr;
};
// The status box of this run: a part of the session.
status_state& status_box_state() {
    return session().part<status_state>();
}

int middle_row() {
    return program().extra_rows / 2 + 11;
}

window* open_prompt(int col, int width, std::string_view title) {
    const colour_attrs& a = program();
    window* w =
        wn_open(0, middle_row(), col, width, 1, a.attr_alert, a.attr_alert, 1, 0, a.attr_shadow);
    wn_titlea(w, title, a.attr_alert);
    return w;
}

void status_tick() {
    if (status_box_state().state == 0) return;
    static const std::string k_signs = "/─\\│"_dk;
    // The row is the box's as it stands now: a change of the size may have moved it.
    video_put(wn_row(status_box_state().box) + 1, status_box_state().sign_col,
              static_cast<uint8_t>(k_signs[status_box_state().state - 1]),
              static_cast<uint8_t>(program().attr_alert));
    // Runs 1, 2, 3, 4 and back to 1, never 0, so a tick cannot switch the sign off.
    status_box_state().state = status_box_state().state % 4 + 1;
    video().cursor_row = status_box_state().cursor_row;
    video().cursor_col = status_box_state().cursor_col;
}

}  // namespace

void status_box() {
    // The box decides and not the state, which is also 0 while a message is shown over an open
    // box.
    if (status_box_state().box) {
        status_box_state().state = 0;
        // The handler goes before the window, since status_tick asks for the row of the box.
        tick_unsubscribe(status_box_state().subscription);
        wn_close(status_box_state().box);
        status_box_state() = status_state{};
        return;
    }
    // The box starts at column 32; the border, the blank and the nine characters before the sign
    // put it at 32 + 1 + 1 + 9 = 43.
    status_box_state().sign_col = 43;
    status_box_state().cursor_row = video().cursor_row;
    status_box_state().cursor_col = video().cursor_col;
    status_box_state().box = open_prompt(32, 12, " STATUS ");
    wn_set_follow(status_box_state().box, wn_follow::middle);
    wn_puts(status_box_state().box, 0, 1, "Arbejder │"_dk);
    status_box_state().subscription = tick_subscribe(status_tick);
    // Set last, when the box and the cursor position that status_tick uses are in place.
    status_box_state().state = 1;
}

bool status_box_open() {
    return status_box_state().box != nullptr;
}

void prompts_reset() {
    tick_unsubscribe(status_box_state().subscription);
    status_box_state() = status_state{};
}

int ask_yes_no(std::string_view text, std::string_view title) {
    text = text.substr(0, k_question_max);
    const int length = static_cast<int>(text.size());
    const int col = (71 - length) / 2;
    window_scope w(open_prompt(col, length + 8, title));
    wn_set_follow(w, wn_follow::middle);
    wn_puts(w, 0, 1, text);
    wn_puts(w, 0, length + 1, " (J/N)");
    int answer = 0;
    if (!program().mouse_present) {
        // The mask keeps the character and clears the bit that sets small letters apart: j (0x6A)
        // becomes J (0x4A). Here any key ends the question, and a result of 0 counts as no.
        answer = read_dialog_key() & 0xFF & ~0x20;
    } else {
        // A click answers J on the J of the question, else N; a key without a character is no
        // answer.
        const int j_col = col + length + 4;
        const auto click_or_key = [j_col]() -> uint16_t {
            for (;;) {
                int r, c;
                // The row is worked out at each click, so it follows a change of extra_rows during
                // the wait.
                if (mouse_state(r, c)) return r == middle_row() + 1 && c == j_col ? 'J' : 'N';
                if (key_waiting()) return key_read();
                input_pump(k_tick_ms);
            }
        };
        mouse_show();
        while (answer == 0)
            answer = read_laid_out(click_or_key) & 0xFF & ~0x20;
        mouse_wait_release();
        mouse_hide();
    }
    w.close();
    return answer == 'J' ? 1 : 0;
}

void show_message(std::string_view text, std::string_view title) {
    text = text.substr(0, k_message_max);
    const int length = static_cast<int>(text.size());
    const int col = (79 - length) / 2;
    int saved_state = status_box_state().state;
    status_box_state().state = 0;
    {
        window_scope w(open_prompt(col, length + 2, title));
        wn_set_follow(w, wn_follow::middle);
        wn_puts(w, 0, 1, text);
        key_discard();
        // With n at 99, above the 50 that read_choice tests, a click on the top or bottom border
        // also waits for the button's release.
        wait_choice(middle_row(), middle_row() + 1, col, 99, col + length + 3);
    }
    key_discard();
    // The sign goes on from the step it had, once the message window is closed; without a box this
    // stays 0.
    status_box_state().state = saved_state;
}

}  // namespace marlune
