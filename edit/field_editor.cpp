/*
 * Runs the key loop behind a single-line field. edit_field copies the caller's text into a padded
 * work buffer, then draws it, reads a key and passes that to act_on_key, or to act_in_block while
 * block_mode is set, until the answer is something other than go_on. The handlers work on the
 * buffer, the cursor and the shared editor_state; the caller's text is written once, after an
 * accept. Callers then read last_key and last_col from editor_state to decide where to go next.
 */
#include "edit/field_editor.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "screen/bios.h"
#include "screen/keys.h"
#include "screen/video.h"
#include "screen/window.h"
#include "ui/input.h"
#include "ui/session.h"
#include "ui/shell_services.h"

namespace marlune {

editor_state& editor() {
    return session().part<editor_state>();
}

namespace {

// The character byte of Ctrl-Y alone, so callers compare against one value whatever the high byte
// of the key was.
constexpr uint16_t k_ctrl_y_reported = 0x0019;

// Counts 0 as a control character too, which keeps extended keys without a character from being
// typed.
bool is_control(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}
bool is_ascii_alnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void set_cursor_shape() {
    if (editor().insert_mode)
        video_cursor_shape(6, 7);
    else
        video_cursor_shape(3, 7);
}

// One edit: the work copy with its cursor and the facts of the call.
struct field_edit {
    window* w;
    int row, col, length, mode;
    int edit_attr;
    char fill;
    int width;  // interior width of the window
    // Room for the longest field and its terminator; view() goes by length, not by the terminator.
    char work[k_max_field + 2];
    int cursor = 0;
    // While set, the first key that reaches character handling empties the field, so typing
    // replaces the old text.
    bool type_over = false;

    std::string_view view() const { return std::string_view(work, length); }
    void draw() { wn_putsa(w, row, col, view(), edit_attr); }
    // Just behind the last character that is not the fill character.
    int end_of_text() const {
        // With length 5 and _ as fill, abc__ gives 3; a field of nothing but fill gives 0.
        int end = length;
        while (end > 0 && work[end - 1] == fill)
            --end;
        return end;
    }
    void clear() { std::fill(work, work + length, fill); }
    // Requires at < length. With length 5 and _ as fill, deleting at 1 turns abc__ into ac___.
    void delete_at(int at) {
        std::memmove(work + at, work + at + 1, length - at - 1);
        work[length - 1] = fill;
    }
    // The character in the last position falls off, so the caller first checks that it is fill.
    // Inserting x at 1 turns abc__ into axbc_.
    void insert_at(int at, char c) {
        std::memmove(work + at + 1, work + at, length - at - 1);
        work[at] = c;
    }
    // A letter of 0 means this coordinate is not being entered, and the key does nothing. The
    // reference leads into editor_state, where position_entry picks up the new letter after the
    // edit.
    void toggle_hemisphere(char& letter, char a, char b) {
        if (!letter) return;
        letter = letter == b ? a : b;
        wn_putc(w, row, col - 2, letter);
    }
};

enum class outcome { go_on, accept, cancel };

// The keys that act alike in every mode, block mode included: Esc cancels, Enter, the vertical
// movement keys and F10 accept, F1 shows help. Nothing for the other keys.
std::optional<outcome> act_on_common_key(uint16_t key) {
    switch (key) {
        case key::esc:
            return outcome::cancel;
        case key::enter:
        case key::up:
        case key::down:
        case key::pgup:
        case key::pgdn:
        case key::f10:
            return outcome::accept;
        case key::f1:
            ui_show_help();
            return outcome::go_on;
        default:
            return std::nullopt;
    }
}

// The keys the editor knows by their code, with block_mode 0.
outcome act_on_key(field_edit& e, uint16_t key, uint16_t& reported) {
    if (auto common = act_on_common_key(key)) return *common;
    const bool line = e.mode == FIELD_LINE;
    switch (key) {
        case key::f5:
        case key::f6:
        case key::f7:
        case key::f8:
        case key::f9:
            // Returning in the other modes as well keeps these keys away from the type-over step
            // below, which would empty the field.
            return line ? outcome::accept : outcome::go_on;
        case key::f3:
            if (line) return outcome::accept;
            if (e.mode == FIELD_POSITION) e.toggle_hemisphere(editor().hemisphere_ns, 'N', 'S');
            return outcome::go_on;
        case key::f4:
            if (line) return outcome::accept;
            if (e.mode == FIELD_POSITION) e.toggle_hemisphere(editor().hemisphere_ew, 'E', 'W');
            return outcome::go_on;
        case key::tab:
            if (line) e.cursor = k_margin_col;
            return outcome::go_on;
        case key::right:
            // In a description line the window edge ends the edit, so the caller can act on the
            // key; other fields just stop at their end.
            if (line && e.cursor >= e.width - 1) return outcome::accept;
            if (e.cursor < e.length) ++e.cursor;
            return outcome::go_on;
        case key::left:
            if (line && e.cursor == 0) return outcome::accept;
            if (e.cursor > 0) --e.cursor;
            return outcome::go_on;
        case key::home:
            if (line) return outcome::accept;
            e.cursor = 0;
            return outcome::go_on;
        case key::end: {
            int end = e.end_of_text();
            // A description line gives End back when the cursor is already at or behind the end of
            // the text, or when that end lies outside the window: with width 76, an end of 80
            // does.
            if (line && (end <= e.cursor || end >= e.width)) return outcome::accept;
            e.cursor = end;
            return outcome::go_on;
        }
        case key::ins:
            editor().insert_mode = !editor().insert_mode;
            set_cursor_shape();
            return outcome::go_on;
        case key::del:
            // Nothing is left to delete at or behind the end of the text, so a description line
            // passes Del to the caller.
            if (line && e.end_of_text() <= e.cursor) return outcome::accept;
            if (e.cursor < e.length) e.delete_at(e.cursor);
            return outcome::go_on;
        default:
            break;
    }

    // Character handling: extended keys without a character arrive as 0.
    const auto c = static_cast<unsigned char>(key & 0xFF);
    // The movement keys and Del return above, so pressing one of them first keeps the old text for
    // editing.
    if (e.type_over) {
        e.clear();
        e.draw();
    }
    if (e.cursor > e.length) return outcome::go_on;
    if (editor().insert_mode) {
        if (c == 0x08) {
            // At column 0 there is nothing to delete on this line, so the caller gets Left and can
            // move on.
            if (line && e.cursor == 0) {
                reported = key::left;
                return outcome::accept;
            }
            if (e.cursor > 0) e.delete_at(--e.cursor);
            return outcome::go_on;
        }
        if (c == 0x19) {
            if (line) {
                reported = k_ctrl_y_reported;
                return outcome::accept;
            }
            e.clear();
            e.cursor = 0;
            return outcome::go_on;
        }
        // Inserting pushes the rest right, so a text that reaches the last position refuses more:
        // with length 5, abcd_ takes one more character and abcde none.
        bool room = e.work[e.length - 1] == e.fill && e.cursor < e.length;
        if (!room || is_control(c) || c >= 0xB0 ||
            (e.mode == FIELD_FILENAME && !is_ascii_alnum(c))) {
            ring_bell();
            return outcome::go_on;
        }
        e.insert_at(e.cursor++, static_cast<char>(c));
        if (e.cursor == k_margin_col) ring_bell();
    } else {
        if (c == 0x08) {
            // Overwrite mode blanks the character and leaves the rest in place; insert mode pulls
            // the rest left.
            if (e.cursor > 0) e.work[--e.cursor] = e.fill;
            return outcome::go_on;
        }
        if (c == 0x19) {
            e.clear();
            e.cursor = 0;
            return outcome::go_on;
        }
        if (e.cursor >= e.length || is_control(c) || c >= 0xB0) return outcome::go_on;
        if (e.mode == FIELD_FILENAME && !is_ascii_alnum(c)) {
            ring_bell();
            return outcome::go_on;
        }
        e.work[e.cursor++] = static_cast<char>(c);
    }
    // Reached after a typed character in both modes. With width 76, typing in column 75 moves the
    // cursor to 76, just past the window, and the line goes back to the caller.
    if (line && e.cursor == e.width) {
        reported = key::right;
        return outcome::accept;
    }
    return outcome::go_on;
}

// While the description editor marks a block nothing is typed: every key either ends the edit
// (so the editor sees it) or is ignored.
outcome act_in_block(field_edit& e, uint16_t key) {
    if (auto common = act_on_common_key(key)) return *common;
    return e.mode == FIELD_LINE ? outcome::accept : outcome::go_on;
}

// The accepted text: in FIELD_LINE the blanks up to the cursor stay, elsewhere every trailing
// fill character goes.
int trimmed_length(const field_edit& e) {
    // For the text ab with the cursor at 5, FIELD_LINE keeps 5 characters and the other modes 2.
    int end = e.end_of_text();
    if (e.mode == FIELD_LINE) end = std::max(end, std::min(e.cursor, e.length));
    return end;
}

// The padding is written first: it wipes what a longer text left behind, and in the other order it
// would wipe the text.
void final_display(const field_edit& e, int done_attr, const char* text) {
    std::string_view shown(text, std::min<size_t>(std::strlen(text), e.length));
    std::string pad(e.length, e.fill);
    if (done_attr) {
        wn_putsa(e.w, e.row, e.col, pad, done_attr);
        wn_putsa(e.w, e.row, e.col, shown, done_attr);
    } else {
        wn_puts(e.w, e.row, e.col, pad);
        wn_puts(e.w, e.row, e.col, shown);
    }
}

// The next key; pasted text is taken here as typed (and nowhere else, so that help opened from
// the field does not take it as commands).
uint16_t read_field_key(int mode) {
    key_paste_reader paste;
    return mode == FIELD_LINE ? wait_key() : read_dialog_key();
}

}  // namespace

void edit_field(window* w, int row, int col, int start, int length, int edit_attr, int done_attr,
                char fill, char* text, int mode) {
    if (!w || !text) return;
    key_session session;
    field_edit e{};
    e.w = w;
    e.row = row;
    e.col = col;
    // Keeps the copy and its terminator inside work.
    e.length = std::clamp(length, 1, k_max_field);
    e.mode = mode;
    e.edit_attr = edit_attr;
    e.fill = fill;
    e.width = wn_width(w);
    e.type_over = mode != FIELD_LINE && editor().insert_mode == 1;
    set_cursor_shape();
    std::fill(e.work, e.work + k_max_field, fill);
    // Stops at the terminator, so a short text keeps the fill characters behind it.
    for (int k = 0; k < e.length && text[k] != '\0'; ++k)
        e.work[k] = text[k];
    e.work[e.length] = '\0';
    e.cursor = std::max(start, 0);

    uint16_t key = 0;
    uint16_t reported = 0;
    outcome result = outcome::go_on;
    while (result == outcome::go_on) {
        // Drawn anew each round, so the handlers need only change the work buffer.
        e.draw();
        // Typing the last character leaves the cursor at length, just past the field; it is pulled
        // back onto the last position.
        if (e.cursor >= e.length) --e.cursor;
        wn_locate(w, row, col + e.cursor);
        wn_fixcsr(w);
        key = read_field_key(mode);
        reported = key;
        if (key_was_pasted() &&
            (editor().block_mode || (mode != FIELD_LINE && key == key::enter))) {
            // Pasted text is only typed: a field takes the first line, and nothing is typed
            // while lines are marked.
            key_skip_paste();
            // The result is still go_on, so the loop reads on and a key from the user ends the
            // field.
            continue;
        }
        result = editor().block_mode ? act_in_block(e, key) : act_on_key(e, key, reported);
        // Type-over lasts for one key. Switching the hemisphere does not count, so F3 followed by
        // digits still replaces the old magnitude.
        if (!(mode == FIELD_POSITION && (key == key::f3 || key == key::f4))) e.type_over = false;
    }

    if (result == outcome::accept) {
        int keep = trimmed_length(e);
        std::memcpy(text, e.work, keep);
        text[keep] = '\0';
        editor().last_key = reported;
        // Forms stop their walk at Esc, so F10 leaves the whole form while the text of this field
        // is kept.
        if (mode != FIELD_LINE && key == key::f10) editor().last_key = key::esc;
    } else {
        editor().last_key = key::esc;
    }
    editor().last_col = e.cursor;
    final_display(e, done_attr, text);
    video_hide_cursor();
}

}  // namespace marlune
