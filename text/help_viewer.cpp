#include "text/help_viewer.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "screen/files.h"
#include "screen/keys.h"
#include "screen/window.h"
#include "setup/file_picker.h"
#include "text/line_text.h"
#include "text/text_file.h"
#include "text/text_window.h"
#include "ui/input.h"
#include "ui/key_bar.h"
#include "ui/program.h"
#include "ui/prompts.h"
#include "ui/texts.h"

namespace marlune {

namespace {

constexpr char k_help_dir[] = "DYKHELP";
constexpr char k_help_pattern[] = "*.HLP";
constexpr char k_cannot_find[] = "Kan ikke finde ";
// The results of wait_choice that close the viewer: a click on a text row gives its number.
constexpr uint16_t k_last_row_code = 21;

// Changes into a directory and back to where it was on every way out.
class directory_visit {
  public:
    explicit directory_visit(const std::string& dir) : back_(open(".", O_RDONLY | O_CLOEXEC)) {
        // Without a descriptor to return by, the directory is not changed at all. An empty name
        // counts as not entered.
        entered_ = back_ >= 0 && !dir.empty() && chdir(dir.c_str()) == 0;
    }
    directory_visit(const directory_visit&) = delete;
    directory_visit& operator=(const directory_visit&) = delete;
    ~directory_visit() {
        if (entered_ && fchdir(back_) != 0) {
            // The home was removed under us; nothing sensible remains to go back to.
        }
        // Separate from the test above, because the descriptor is also open when chdir failed.
        if (back_ >= 0) close(back_);
    }
    bool entered() const { return entered_; }

  private:
    int back_;
    bool entered_ = false;
};

bool is_viewer_step(uint16_t k) {
    return k == key::home || k == key::up || k == key::pgup || k == key::left || k == key::right ||
           k == key::end || k == key::down || k == key::pgdn;
}

// The page read in, or null after the message that says why not.
std::unique_ptr<line_text> read_help_page(const std::string& name) {
    std::string stored;
    bool from_utf8 = false;
    status_box();
    std::string path = find_home_file(name);
    // An empty path means the file was not found and gets the same message as one that cannot be
    // opened.
    text_pieces_status read =
        path.empty() ? text_pieces_status::cannot_open : read_text_pieces(path, stored, from_utf8);
    if (read != text_pieces_status::ok) {
        status_box();
        if (read == text_pieces_status::too_big)
            show_text_too_big();
        else
            show_message(k_cannot_find + name, k_press_key);
        return nullptr;
    }
    // text_to_lines does not return null, so a null result of this function means that the read
    // failed.
    std::unique_ptr<line_text> text = text_to_lines(stored.c_str());
    status_box();
    return text;
}

void view_help_page(line_text& text) {
    const colour_attrs& a = program();
    window_scope w(wn_open(0, 4, 5, 69, 17 + program().extra_rows, a.attr_bar, a.attr_frame, 1, 0,
                           a.attr_shadow));
    // The viewer takes the rows beyond 25: it grows and shrinks with the screen, from the line
    // at its top.
    wn_set_follow(w, wn_follow::grows);
    wn_set_redraw(w, [&] { text_window(w, text, a.attr_bar, k_draw_text); });
    static const key_bar_label labels[] = {{10, key_label::quit}};
    window_scope bar(open_key_bar(labels));
    text_window(w, text, a.attr_bar, k_draw_text);
    for (;;) {
        uint16_t k = wait_choice(4, 4 + wn_height(w), 5, 1, 74, w);
        if (k <= k_last_row_code || k == key::f10 || k == key::esc) return;
        if (is_viewer_step(k)) text_window(w, text, a.attr_bar, k);
    }
}

}  // namespace

void show_help() {
    // No help pages at all, with or without their directory, is said.
    const std::string none = std::string(k_cannot_find) + k_help_dir + "\\" + k_help_pattern;
    directory_visit visit(find_file_nocase("", k_help_dir));
    if (!visit.entered()) return show_message(none, k_press_key);
    std::string name;
    int picked = pick_file(k_help_pattern, name, 0);
    if (picked == 3) show_message(none, k_press_key);
    if (picked != 1 && picked != 2) return;
    std::unique_ptr<line_text> text = read_help_page(name);
    if (text) view_help_page(*text);
}

void show_help_page(const std::string& name) {
    directory_visit visit(find_file_nocase("", k_help_dir));
    if (!visit.entered()) return;
    std::unique_ptr<line_text> text = read_help_page(name);
    if (text) view_help_page(*text);
}

}  // namespace marlune
