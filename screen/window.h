// The text-window toolkit (wn_*), working only on the virtual screen of video.h.
//
// A window is a handle. wn_open takes the outer top-left corner (row, col) and the interior size
// (width, height); a bordered window occupies two more rows and columns, a page argument of 1000
// or more means no border (the interior then starts at row, col). Positions given to output calls
// are interior row and column from 0; output is cut at the interior's right edge and never wraps.
//
// Windows nest strictly: each saves the cells beneath it (border and shadow included) and the
// hardware cursor when it opens, and puts both back when it closes. REQUIRES: windows are closed
// in the reverse order of opening. The shadow darkens the two columns right of the window and the
// row below it (the characters stay, their attribute becomes the shadow attribute).
//
// Texts are code-page-865 bytes. Attributes are passed as int, as the callers hold them.
#pragma once

#include <functional>
#include <string_view>

namespace marlune {

struct window;

// Double border: top-left, top-right, horizontal, vertical, bottom-left, bottom-right.
inline constexpr char k_double_border[] = "\xC9\xBB\xCD\xBA\xC8\xBC";
inline constexpr char k_single_border[] = "\xDA\xBF\xC4\xB3\xC0\xD9";

// Returns null when the window cannot be made. shadow: 0 none, 1 shadow. The ninth argument is
// kept for the callers' sake and unused.
window* wn_open(int page, int row, int col, int width, int height, int attr, int border_attr,
                int shadow, int unused, int shadow_attr);
// Closes the newest window and puts back what lay beneath it; true when it did. A window that
// is not the newest one is left open (false): closing it out of turn would put back cells that
// the windows above it have saved, and the screen would be wrong once they close.
bool wn_close(window* w);

// Keeps a window open for a scope: closes it on every way out, a return or the fatal exit's
// unwinding alike. Scopes nest as windows do, so the newest one closes first.
class window_scope {
  public:
    explicit window_scope(window* w) : w_(w) {}
    window_scope(const window_scope&) = delete;
    window_scope& operator=(const window_scope&) = delete;
    ~window_scope() { close(); }
    window* get() const { return w_; }
    operator window*() const { return w_; }
    // Closes it now (once).
    void close() {
        if (w_) wn_close(w_);
        w_ = nullptr;
    }

  private:
    window* w_;
};

void wn_title(window* w, std::string_view text);
void wn_titlea(window* w, std::string_view text, int attr);
void wn_puts(window* w, int row, int col, std::string_view text);
void wn_putsa(window* w, int row, int col, std::string_view text, int attr);
void wn_putc(window* w, int row, int col, char ch);
void wn_putca(window* w, int row, int col, char ch, int attr);
// A character outside code page 865 (the virtual screen's glyph) in one cell; readers of the
// screen's bytes see fallback there.
void wn_putga(window* w, int row, int col, char16_t glyph, char fallback, int attr);
// Formatted text at the window cursor, which advances; a line feed goes to the next row.
void wn_printf(window* w, const char* format, ...) __attribute__((format(printf, 2, 3)));
void wn_locate(window* w, int row, int col);
void wn_fixcsr(window* w);
void wn_clr(window* w);
void wn_insrow(window* w, int row);
void wn_delrow(window* w, int row);
void wn_color(window* w, int attr, int border_attr);
// Redraws the border with six characters in the order of k_double_border.
void wn_dborder(window* w, const char* six);

// Screen size; only before the first window is opened (later calls are refused with -1).
int wn_screen_size(int rows, int cols);

// How a window follows a change of the screen's rows (wn_screen_rows). A window opens unknown.
enum class wn_follow {
    unknown,  // its place depends on what its owner alone knows: the rows cannot change under it
    stays,    // keeps its place and size
    bottom,   // keeps its distance from the bottom row
    middle,   // its top moves by the change of (rows - base_rows) / 2: a dialog in the middle
    grows,    // keeps its top, its height takes the change; its owner draws it anew
};
void wn_set_follow(window* w, wn_follow follow);
// What draws a window that grows anew at its height after the change (its title, its interior):
// called in place of wn_screen_rows's redraw, for the owner who alone knows what it shows.
void wn_set_redraw(window* w, std::function<void()> redraw);
// Whether every open window from the given one on (counted from the oldest, 0) says how it
// follows.
bool wn_can_follow(int from);
// The screen takes a new number of rows with its windows open. Every window is lifted off,
// newest first, keeping what it shows; the screen is made anew, blank; then each is put on again,
// oldest first, where its follow puts it, saving what lies beneath it then and showing what it
// showed, its shadow darkening what lies beneath now. A window that grows shows its border and a
// blank interior, and its own redraw (wn_set_redraw) or else redraw is called for it before the
// windows above it are put on. The cursor moves with the newest window it stands in (a hidden one
// stays hidden). REQUIRES: wn_can_follow(0), and every window fits the new rows. Handles stay
// valid.
void wn_screen_rows(int rows, int base_rows, void (*redraw)(window* w));
void wn_video_init(int mode);
// Output path choice of the PC; no effect on a terminal, the value is kept.
void wn_snow_check(int flag);
int wn_snow_check_value();
// Number of windows open, and the newest of them (null when none).
int wn_open_count();
window* wn_top();
// Interior size of a window (0 for null).
int wn_width(const window* w);
int wn_height(const window* w);
// The screen row of a window's top border (of its first row without one; 0 for null).
int wn_row(const window* w);

}  // namespace marlune
