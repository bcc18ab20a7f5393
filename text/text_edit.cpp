// The editing run of text_window: the key bar, the edit of the cursor line, and what each key
// that ends that edit does to the text and the view.
//
// Invariants kept between steps: 0 <= last < k_max_lines; 0 <= row < height;
// top_line + row <= last; shift is a multiple of k_shift_step with shift <= k_max_shift; every
// line block is its text followed by NULs only; the clipboard holds at most k_max_block lines.

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "edit/field_editor.h"
#include "screen/bios.h"
#include "screen/keys.h"
#include "screen/window.h"
#include "setup/file_picker.h"
#include "text/line_text.h"
#include "text/text_file.h"
#include "text/text_view.h"
#include "text/text_window.h"
#include "ui/input.h"
#include "ui/key_bar.h"
#include "ui/program.h"
#include "ui/prompts.h"
#include "ui/session.h"
#include "ui/texts.h"

namespace marlune {

namespace {

constexpr int k_shift_step = 15;
// The last multiple of the step that still leaves a column of the line to edit.
constexpr int k_max_shift = (k_text_line_width - 1) / k_shift_step * k_shift_step;
constexpr int k_max_block = 25;
// The standard line reader of the import reads at most this many characters at a time.
constexpr int k_import_piece = k_text_line_width - 1;
// Enough of a file to fill a whole text with pieces of four-byte UTF-8 characters and CR LF.
constexpr size_t k_import_bytes = k_max_lines * (k_import_piece * 4 + 2);
constexpr uint16_t k_ctrl_y_reported = 0x0019;
constexpr char k_special_file[] = "special.txt";
constexpr char k_import_pattern[] = "*.TXT";
constexpr char k_cannot_find[] = "Kan ikke finde ";
constexpr char k_ask_print[] = "Udprintes fra editor";

// The printer installed: wiring of the session, kept from run to run.
struct installed_printer {
    text_printer print = nullptr;
};
text_printer& the_printer() {
    return session().wiring<installed_printer>().print;
}

// A new line block when the heap can still spare one; null (after the message) when not.
std::unique_ptr<line_block> take_line_block() {
    std::unique_ptr<line_block> block = memory_probe() ? new_line_block() : nullptr;
    if (!block) show_text_too_big();
    return block;
}

struct edit_run {
    edit_run(window* win, line_text& text, int attr)
        : w(win), t(text), colour(attr), height(wn_height(win)), width(wn_width(win)) {}

    window* w;
    line_text& t;
    int colour;
    int height;
    int width;
    window* bar = nullptr;
    std::vector<std::unique_ptr<line_block>> clipboard;
    std::string stamp = todays_stamp_line();  // what a save puts behind the text
    int anchor = 0;                           // where marking began
    int moving_end = 0;                       // the block's other end, the cursor line
    bool redraw = false;

    int cursor_line() const { return t.top_line + t.row; }
    char* line() { return t.line(cursor_line()); }
    int line_length(int k) const { return static_cast<int>(std::strlen(t.line(k))); }
    bool marking() const { return editor().block_mode != 0; }
    bool in_block(int k) const {
        return marking() && k >= std::min(anchor, moving_end) && k <= std::max(anchor, moving_end);
    }
    int attr_of(int k) const { return in_block(k) ? program().attr_mark : colour; }
    // The window row of a line in its colour; nothing for a line outside the window.
    void write_line(int k) const {
        int r = k - t.top_line;
        if (r >= 0 && r < height) write_text_row(w, t, r, attr_of(k));
    }
    // Row r blanked in the window's own attribute and its line written again, as a redraw
    // leaves it.
    void rewrite_row(int r) const {
        wn_puts(w, r, 0, std::string(width, ' '));
        write_line(t.top_line + r);
    }
    void show_marking(bool on) const {
        show_key_bar(
            bar, on ? key_bar_state::text_editor_marking : key_bar_state::text_editor_not_marking);
    }
};

// The bytes a new line of this length adds to the stored form at most (an empty line is stored
// as a blank); with CR LF.
size_t stored_bytes_of_line(size_t length) {
    return std::max<size_t>(length, 1) + 2;
}

// Whether the stored form, with `more` bytes added, stays within the text's limit.
bool within_limit(const edit_run& r, size_t more) {
    return r.t.stored_limit == 0 || stored_text_of(r.t, r.stamp).size() + more <= r.t.stored_limit;
}

void say_lines_not_taken(int lines) {
    show_message(std::to_string(lines) + std::string(k_lines_not_taken), k_press_key);
}

// A view that the caller brought, made to fit the invariants.
void settle_view(edit_run& r) {
    line_text& t = r.t;
    t.last = std::max(t.last, 0);
    t.shift = std::clamp(t.shift / k_shift_step * k_shift_step, 0, k_max_shift);
    t.top_line = std::clamp(t.top_line, 0, t.last);
    t.row = std::clamp(t.row, 0, std::min(r.height - 1, t.last - t.top_line));
    t.col = std::clamp(t.col, 0, k_text_line_width - t.shift - 1);
}

void open_edit_bar(edit_run& r) {
    r.bar = open_key_bar(key_bar_state::text_editor);
}

// edit_field writes the accepted text over the line from shift on and leaves what stood behind
// its NUL. The block must stay text then NULs, and text typed behind the end of a line shorter
// than shift must not hide behind a NUL: the gap becomes blanks.
void tidy_line(char* line, int shift) {
    size_t length = strnlen(line, k_text_line_width);
    if (length < static_cast<size_t>(shift) && line[shift] != '\0') {
        std::memset(line + length, ' ', shift - length);
        length = strnlen(line, k_text_line_width);
    }
    std::memset(line + length, '\0', k_text_line_width + 1 - length);
}

void edit_cursor_line(edit_run& r) {
    line_text& t = r.t;
    int attr = r.marking() ? program().attr_mark : r.colour;
    char* line = r.line();
    edit_field(r.w, t.row, 0, t.col, k_text_line_width - t.shift, attr, attr, k_fill_char,
               line + t.shift, FIELD_LINE);
    t.col = editor().last_col;
    tidy_line(line, t.shift);
}

void split_line(edit_run& r) {
    line_text& t = r.t;
    if (t.count() >= k_max_lines) return show_text_too_big();
    std::unique_ptr<line_block> block = take_line_block();
    if (!block) return;
    char* line = r.line();
    size_t at = std::min(t.shift + t.col, k_text_line_width);
    size_t length = std::strlen(line);
    if (at < length) {
        std::memcpy(block->data(), line + at, length - at);
        std::memset(line + at, '\0', length - at);
    }
    int k = r.cursor_line();
    insert_line(t, k + 1, std::move(block));
    std::string shown(line + t.shift);
    shown.resize(k_text_line_width - t.shift, k_fill_char);
    wn_putsa(r.w, t.row, 0, shown, r.colour);
    if (t.row < r.height - 1) {
        wn_insrow(r.w, ++t.row);
    } else {
        wn_delrow(r.w, 0);
        ++t.top_line;
    }
    r.write_line(k + 1);
    t.col = 0;
    if (t.shift != 0) {
        t.shift = 0;
        r.redraw = true;
    }
}

void remove_cursor_line(edit_run& r) {
    line_text& t = r.t;
    int k = r.cursor_line();
    if (t.last < 1 || k == t.last) {
        std::memset(r.line(), '\0', k_text_line_width + 1);
    } else {
        remove_lines(t, k, 1);
        wn_delrow(r.w, t.row);
        r.write_line(t.top_line + r.height - 1);
    }
    t.col = 0;
}

void join_next_line(edit_run& r) {
    line_text& t = r.t;
    int k = r.cursor_line();
    if (k == t.last || t.last < 1) return;
    char* line = r.line();
    size_t length = std::strlen(line);
    size_t cursor = std::min(t.shift + t.col, k_text_line_width);
    if (length < cursor) {
        std::memset(line + length, ' ', cursor - length);
        length = cursor;
    }
    const char* next = t.line(k + 1);
    size_t take = std::min(std::strlen(next), k_text_line_width - length);
    std::memcpy(line + length, next, take);
    remove_lines(t, k + 1, 1);
    if (t.row + 1 < r.height) {
        wn_delrow(r.w, t.row + 1);
        r.write_line(t.top_line + r.height - 1);
    }
}

void go_home(edit_run& r) {
    line_text& t = r.t;
    if (t.col == 0 && t.shift == 0) {
        if (t.row > 0)
            t.row = 0;
        else
            t.top_line = 0;
    }
    t.col = 0;
    t.shift = 0;
    r.redraw = true;
}

// The shift that brings the end of a line of this length into a window of this width.
int shift_to_end(int length, int width) {
    return std::min(k_shift_step * ((length - width) / k_shift_step + 1), k_max_shift);
}

// End: to the end of a line that reaches past the window's edge, else down to the last line of
// the window (or of the text). The new cursor line's end is brought into view there too, so the
// cursor never stands outside the window or left of it.
void go_end(edit_run& r) {
    line_text& t = r.t;
    int length = r.line_length(r.cursor_line());
    if (length - t.shift >= r.width) {
        t.shift = shift_to_end(length, r.width);
    } else {
        if (t.row == r.height - 1)
            t.top_line = std::max(t.last - r.height + 1, 0);
        else if (t.top_line + r.height <= t.last)  // a line below the window
            t.row = r.height - 1;
        else
            t.row = std::max(t.last - t.top_line, 0);
        length = r.line_length(r.cursor_line());
        if (length < r.width)
            t.shift = 0;
        else if (length < t.shift || length - t.shift >= r.width)
            t.shift = shift_to_end(length, r.width);
    }
    t.col = std::max(length - t.shift, 0);
    r.redraw = true;
}

// While marking, a move away from the anchor that would make the block longer than
// k_max_block lines does nothing.
bool block_allows(const edit_run& r, int target) {
    if (!r.marking()) return true;
    int now = std::abs(r.moving_end - r.anchor);
    return std::abs(target - r.anchor) <= now || now < k_max_block - 1;
}

// The moving end follows the cursor; a line that leaves the block takes the caller's colour.
void block_follows(edit_run& r, int before) {
    if (!r.marking()) return;
    int now = r.cursor_line();
    bool shrinks = std::abs(now - r.anchor) < std::abs(before - r.anchor);
    r.moving_end = now;
    if (shrinks) r.rewrite_row(before - r.t.top_line);
}

void go_up(edit_run& r) {
    line_text& t = r.t;
    int before = r.cursor_line();
    if (!block_allows(r, before - 1)) return;
    if (t.row > 0) {
        --t.row;
    } else if (t.top_line > 0) {
        wn_insrow(r.w, 0);
        --t.top_line;
        r.write_line(t.top_line);
    }
    block_follows(r, before);
}

void go_down(edit_run& r) {
    line_text& t = r.t;
    int before = r.cursor_line();
    if (!block_allows(r, before + 1)) return;
    if (before < t.last) {
        if (t.row < r.height - 1) {
            ++t.row;
        } else if (t.top_line + r.height <= t.last) {
            wn_delrow(r.w, 0);
            ++t.top_line;
            r.write_line(t.top_line + r.height - 1);
        }
    }
    block_follows(r, before);
}

void page_up(edit_run& r) {
    line_text& t = r.t;
    if (t.top_line > 0) {
        t.top_line = t.top_line < r.height - 1 ? 0 : t.top_line - (r.height - 1);
        r.redraw = true;
    } else {
        t.row = 0;
    }
}

void page_down(edit_run& r) {
    line_text& t = r.t;
    if (t.last == t.top_line + r.height + 1) {
        t.row = r.height - 1;
        return;
    }
    t.top_line += r.height - 1;
    if (t.top_line + r.height >= t.last) t.top_line = std::max(t.last - r.height + 1, 0);
    r.redraw = true;
}

void shift_left(edit_run& r) {
    line_text& t = r.t;
    if (t.shift <= 0) return;
    t.shift -= k_shift_step;
    t.col += k_shift_step;
    r.redraw = true;
}

void shift_right(edit_run& r) {
    line_text& t = r.t;
    if (t.shift >= k_text_line_width + k_shift_step - r.width || t.shift >= k_max_shift) return;
    t.col = std::max(t.col - k_shift_step, 0);
    t.shift += k_shift_step;
    r.redraw = true;
}

void toggle_marking(edit_run& r) {
    if (r.marking()) {
        r.show_marking(false);
        editor().block_mode = 0;
        r.redraw = true;
        return;
    }
    r.show_marking(true);
    r.anchor = r.moving_end = r.cursor_line();
    editor().block_mode = 1;
}

// F4 and F5: the block into the clipboard; F5 then takes it out of the text.
void copy_block(edit_run& r, bool cut) {
    line_text& t = r.t;
    r.show_marking(false);
    editor().block_mode = 0;
    r.redraw = true;
    const int low = std::min(r.anchor, r.moving_end);
    const int high = std::max(r.anchor, r.moving_end);
    r.clipboard.clear();
    for (int k = low; k <= high; ++k) {
        std::unique_ptr<line_block> copy = take_line_block();
        if (!copy) break;
        *copy = *t.lines[k];
        r.clipboard.push_back(std::move(copy));
    }
    if (!cut) return;
    const int size = high - low + 1;
    if (size >= t.count()) {
        remove_lines(t, 0, t.count());  // line 0 stays as one empty line
        t.top_line = t.row = 0;
    } else {
        remove_lines(t, low, size);
        t.top_line = std::max(low - t.row - 1, 0);
        if (t.top_line == 0) t.row = std::max(low - 1, 0);
    }
    t.col = 0;
}

// Puts the clipboard's lines in above the cursor line; on a short heap only those copied so far.
void paste(edit_run& r) {
    line_text& t = r.t;
    const int n = static_cast<int>(r.clipboard.size());
    if (n < 1 || t.last + n >= k_max_lines) return;
    const int at = r.cursor_line();
    for (int i = 0; i < n; ++i) {
        if (!within_limit(r, stored_bytes_of_line(std::strlen(r.clipboard[i]->data())))) {
            say_lines_not_taken(n - i);
            break;
        }
        std::unique_ptr<line_block> copy = take_line_block();
        if (!copy) break;
        *copy = *r.clipboard[i];
        insert_line(t, at + i, std::move(copy));
    }
    r.redraw = true;
}

void print(edit_run& r) {
    if (!ask_yes_no(k_ask_print, k_warning) || !the_printer()) return;
    const colour_attrs& a = program();
    window* w = wn_open(0, 4, 4, 70, 16, a.attr_alert, a.attr_alert, 1, 0, a.attr_shadow);
    if (!w) return;
    the_printer()(w, r.t);
    wn_close(w);
}

// A piece of a file's line as a text line takes it: control and line-drawing characters (which
// the line editor does not type, and which would split the line when it is stored) become
// blanks.
void put_imported_piece(char* line, std::string_view piece) {
    for (size_t k = 0; k < piece.size(); ++k) {
        auto c = static_cast<unsigned char>(piece[k]);
        line[k] = c < 0x20 || c >= 0xB0 ? ' ' : piece[k];
    }
}

// The pieces of at most k_import_piece characters that the lines of content from pos make.
struct import_pieces {
    std::string_view content;
    size_t pos = 0;
    bool done() const { return pos >= content.size(); }
    std::string_view next() {
        size_t end = std::min(content.find('\n', pos), content.size());
        std::string_view piece = content.substr(pos, std::min<size_t>(end - pos, k_import_piece));
        pos += piece.size();
        if (pos == end) ++pos;  // the line end
        return piece;
    }
    int count_left() const {
        import_pieces rest = *this;
        int n = 0;
        for (; !rest.done(); rest.next())
            ++n;
        return n;
    }
};

// The file's lines, in pieces of at most k_import_piece characters, above the cursor line. The
// import stops before the piece that would take the text past its line count or stored limit,
// and says how many pieces were left out; every line the text held stays.
void import_text(edit_run& r, std::string_view content) {
    line_text& t = r.t;
    import_pieces pieces{content};
    size_t size = stored_text_of(t, r.stamp).size();
    while (!pieces.done()) {
        const import_pieces before = pieces;
        std::string_view piece = pieces.next();
        size += stored_bytes_of_line(piece.size());
        if (t.count() >= k_max_lines || (t.stored_limit != 0 && size > t.stored_limit))
            return say_lines_not_taken(before.count_left());
        std::unique_ptr<line_block> block = take_line_block();
        if (!block) return;
        put_imported_piece(block->data(), piece);
        insert_line(t, r.cursor_line(), std::move(block));
        // The cursor stays on its line, one row further down (the window is drawn afterwards).
        if (t.row < r.height - 1)
            ++t.row;
        else
            ++t.top_line;
    }
}

void import_file(edit_run& r, const std::string& name) {
    std::string path = find_home_file(name);
    text_file_content file;
    if (path.empty() || read_text_file(path, k_import_bytes, file) != text_file_status::ok) {
        show_message(k_cannot_find + name, k_press_key);
        return;
    }
    import_text(r, file.text);
    r.t.col = 0;
    r.t.shift = 0;
    r.redraw = true;
}

void import_picked_file(edit_run& r) {
    std::string name;
    if (pick_file(k_import_pattern, name, 0) == 1) import_file(r, name);
}

[[maybe_unused]] bool view_is_valid(const edit_run& r) {
    const line_text& t = r.t;
    return t.last >= 0 && t.last < k_max_lines && t.row >= 0 && t.row < r.height &&
           t.top_line >= 0 && t.top_line + t.row <= t.last && t.shift % k_shift_step == 0 &&
           t.shift >= 0 && t.shift <= k_max_shift && r.clipboard.size() <= k_max_block;
}

void copy_only(edit_run& r) {
    copy_block(r, false);
}
void cut(edit_run& r) {
    copy_block(r, true);
}
void import_special_file(edit_run& r) {
    import_file(r, k_special_file);
}

// Which keys act, and when: while a block is marked only Up, Down, F3, F4, F5 (and F10) do.
enum class acts { always, when_marking, when_not_marking };
struct key_action {
    uint16_t key;
    void (*act)(edit_run&);
    acts when;
};
constexpr key_action k_key_actions[] = {
    {key::enter, split_line, acts::when_not_marking},
    {k_ctrl_y_reported, remove_cursor_line, acts::when_not_marking},
    {key::del, join_next_line, acts::when_not_marking},
    {key::home, go_home, acts::when_not_marking},
    {key::end, go_end, acts::when_not_marking},
    {key::up, go_up, acts::always},
    {key::down, go_down, acts::always},
    {key::pgup, page_up, acts::when_not_marking},
    {key::pgdn, page_down, acts::when_not_marking},
    {key::left, shift_left, acts::when_not_marking},
    {key::right, shift_right, acts::when_not_marking},
    {key::f3, toggle_marking, acts::always},
    {key::f4, copy_only, acts::when_marking},
    {key::f5, cut, acts::when_marking},
    {key::f6, paste, acts::when_not_marking},
    {key::f7, print, acts::when_not_marking},
    {key::f8, import_picked_file, acts::when_not_marking},
    {key::f9, import_special_file, acts::when_not_marking},
};

void act_on_key(edit_run& r, uint16_t k) {
    for (const key_action& a : k_key_actions) {
        if (a.key != k) continue;
        bool now = a.when == acts::always || (a.when == acts::when_marking) == r.marking();
        if (now) a.act(r);
        return;
    }
}

// Closes the key bar and ends marking on every way out of the run.
struct run_guard {
    edit_run& r;
    ~run_guard() {
        editor().block_mode = 0;
        if (r.bar && wn_top() == r.bar) wn_close(r.bar);
    }
};

}  // namespace

void set_text_printer(text_printer printer) {
    the_printer() = printer;
}

void run_text_edit(window* w, line_text& text, int colour) {
    key_session keys;
    // The run keeps the height of its window: a change of the terminal's size waits for its end.
    resize_hold hold;
    edit_run r(w, text, colour);
    run_guard guard{r};
    editor().block_mode = 0;
    settle_view(r);
    open_edit_bar(r);
    draw_text(w, text, colour);
    for (;;) {
        const int line_before = r.cursor_line();
        const line_block text_before = *text.lines[line_before];
        edit_cursor_line(r);
        const uint16_t k = editor().last_key;
        if (k == key::f10 || quit_requested()) break;
        if (key_was_pasted() && !within_limit(r, k == key::enter ? stored_bytes_of_line(0) : 0)) {
            // A paste stops where the text would pass its limit: the line is as it was before
            // this part of the paste, and the rest of the paste goes.
            *text.lines[line_before] = text_before;
            text.col = std::min(text.col, std::max(r.line_length(line_before) - text.shift, 0));
            // The line the paste stopped in is not taken, nor any that begins after it.
            say_lines_not_taken(key_skip_paste() + 1);
            draw_text(w, text, colour);
            continue;
        }
        act_on_key(r, k);
        assert(view_is_valid(r));
        if (r.redraw) {
            draw_text(w, text, colour);
            r.redraw = false;
        }
    }
}

}  // namespace marlune
