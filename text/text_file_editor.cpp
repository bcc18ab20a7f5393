#include "text/text_file_editor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "common/regular_file.h"
#include "screen/cp865.h"
#include "screen/files.h"
#include "screen/window.h"
#include "setup/file_picker.h"
#include "text/line_text.h"
#include "text/text_file.h"
#include "text/text_window.h"
#include "ui/program.h"
#include "ui/prompts.h"
#include "ui/texts.h"

namespace marlune {

namespace {

constexpr char k_text_pattern[] = "*.TXT";
constexpr char k_cannot_find[] = "Kan ikke finde ";

enum pick_result : int { picked_existing = 1, picked_new = 2 };

struct text_file {
    std::string name;  // as pick_file gives it: code page 865, upper case
    std::string path;  // on disk
    bool is_new = false;
    bool from_utf8 = true;  // new files are UTF-8
};

// Makes the empty file of a new name; false when it cannot be made.
bool create_empty(const std::string& path) {
    int fd = open_regular_file(path, O_RDWR | O_CREAT | O_EXCL);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// A file that cannot be written back is refused as the PC refused opening it for update: no write
// permission, or no write bit at all (the read-only attribute, which holds for root too).
bool writable(const std::string& path) {
    struct stat st {};
    return !path.empty() && access(path.c_str(), W_OK) == 0 && stat(path.c_str(), &st) == 0 &&
           (st.st_mode & 0222) != 0;
}

// The stored text of the file, or false after the message that says why not.
bool read_file(text_file& file, std::string& stored) {
    if (file.is_new) {
        if (create_empty(file.path)) return true;
        show_message(k_cannot_find + file.name, k_press_key);
        return false;
    }
    status_box();
    text_pieces_status read = writable(file.path)
                                  ? read_text_pieces(file.path, stored, file.from_utf8)
                                  : text_pieces_status::cannot_open;
    if (read == text_pieces_status::ok) return true;
    status_box();
    if (read == text_pieces_status::too_big)
        show_text_too_big();
    else
        show_message(k_cannot_find + file.name, k_press_key);
    return false;
}

bool save_file(const text_file& file, const line_text& text) {
    std::string stored = stored_text_of(text, todays_stamp_line());
    return replace_file(file.path, file.from_utf8 ? cp865_text_to_utf8(stored) : stored);
}

}  // namespace

void edit_text_file() {
    text_file file;
    int picked = pick_file(k_text_pattern, file.name, 1);
    if (picked != picked_existing && picked != picked_new) return;
    file.is_new = picked == picked_new;
    file.path = file.is_new ? home_file_for_new(file.name) : find_home_file(file.name);
    std::string stored;
    if (!read_file(file, stored)) return;
    std::unique_ptr<line_text> text = text_to_lines(stored.c_str());
    if (!file.is_new) status_box();

    const colour_attrs& a = program();
    window_scope w(
        wn_open(0, 3, 0, 78, 19 + program().extra_rows, a.attr_text, a.attr_text, 0, 0, 0));
    const auto draw_title = [&] { wn_titlea(w, " Editor: " + file.name + " ", a.attr_text); };
    draw_title();
    // The editing run holds a change of the size until it ends; the question after it finds the
    // window grown or shrunk with the screen, the text shown from the line at its top.
    wn_set_follow(w, wn_follow::grows);
    wn_set_redraw(w, [&] {
        draw_title();
        text_window(w, *text, a.attr_text, k_draw_text);
    });
    text->editing = 1;
    text_window(w, *text, a.attr_text, 0);
    text->editing = 0;
    if (ask_yes_no("Skal rettelser gemmes", k_warning)) {
        if (!save_file(file, *text)) show_message("Kan ikke gemme " + file.name, k_press_key);
    } else if (file.is_new) {
        std::remove(file.path.c_str());
    }
    free_line_text(text);
}

}  // namespace marlune
