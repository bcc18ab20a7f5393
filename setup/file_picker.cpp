#include "setup/file_picker.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "edit/field_editor.h"
#include "screen/bios.h"
#include "screen/cp865.h"
#include "screen/keys.h"
#include "screen/window.h"
#include "tables/text_case.h"
#include "ui/input.h"
#include "ui/program.h"
#include "ui/prompts.h"
#include "ui/texts.h"

namespace marlune {

namespace {

constexpr char k_new_name_entry[] = "Nyt Fil Navn";
constexpr int k_picker_rows = 7;
constexpr int k_picker_top = 6;
constexpr int k_picker_left = 26;
constexpr int k_picker_width = 15;
constexpr int k_base_length = 8;
constexpr int k_extension_length = 3;
constexpr int k_name_field = 14;
constexpr size_t k_result_limit = 16;
constexpr std::string_view k_reserved = "\"*+,/:;<=>?[\\]|";

std::string upper(std::string_view text) {
    std::string out(text);
    upcase_dk(out.data(), 0);
    return out;
}

// A directory entry's name in code page 865: UTF-8 converted, any other bytes as they are; none
// for a UTF-8 name holding a character the code page lacks.
std::optional<std::string> cp865_name(const char* on_disk) {
    std::string_view bytes(on_disk);
    if (!is_valid_utf8(bytes)) return std::string(bytes);
    std::string converted;
    if (utf8_text_to_cp865(bytes, &converted)) return converted;
    return std::nullopt;
}

bool is_regular_file(const char* name) {
    // stat follows symbolic links, so a link to a regular file counts as one.
    struct stat st {};
    return stat(name, &st) == 0 && S_ISREG(st.st_mode);
}

// Calls fn(name on disk, name in code page 865) for every entry of the home directory.
template <typename Fn>
void for_each_home_entry(Fn fn) {
    DIR* dir = opendir(".");
    // A directory that cannot be opened looks the same to the callers as one without files.
    if (!dir) return;
    while (dirent* e = readdir(dir)) {
        if (auto name = cp865_name(e->d_name)) fn(e->d_name, *name);
    }
    closedir(dir);
}

// One component (base or extension) of a name against the same component of a pattern, in the
// manner of DOS: both padded with blanks to width, '*' turning the rest of the pattern into '?'.
bool component_matches(std::string_view name, std::string_view pattern, size_t width) {
    if (name.size() > width) return false;
    bool any_rest = false;
    for (size_t k = 0; k < width; ++k) {
        char p = k < pattern.size() ? pattern[k] : ' ';
        if (p == '*') any_rest = true;
        if (any_rest || p == '?') continue;
        char n = k < name.size() ? name[k] : ' ';
        if (upcase_dk_char(n) != upcase_dk_char(p)) return false;
    }
    return true;
}

std::pair<std::string_view, std::string_view> split_name(std::string_view name) {
    // Splits at the last dot, so "A.B.TXT" gives "A.B" and "TXT"; fits_8_3 then rejects the dot
    // left in the base.
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

std::string_view extension_with_dot(std::string_view name) {
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

// The letters of a name part that an 8.3 name may hold, upper case, code page 865: blanks, dots,
// reserved and control characters and characters the code page lacks left out.
std::string short_part(std::string_view part, bool utf8, size_t most) {
    std::string out;
    size_t pos = 0;
    while (pos < part.size() && out.size() < most) {
        int byte =
            utf8 ? unicode_to_cp865(next_utf8(part, pos)) : static_cast<unsigned char>(part[pos++]);
        if (byte <= 0x20 || byte == 0x7F || byte == '.' || byte == '~' ||
            k_reserved.find(static_cast<char>(byte)) != std::string_view::npos)
            continue;
        out += static_cast<char>(byte);
    }
    upcase_dk(out.data(), 0);
    return out;
}

// A home-directory file whose name is no 8.3 name in code page 865, and the short name it is
// listed and found by.
struct long_name {
    std::string on_disk;
    std::string short_name;  // code page 865, upper case
};

// The short names of the regular files whose names are not 8.3 names in code page 865: the
// first letters of the name, "~" and a number, and the first three letters of the extension
// ("Dykketur 2024.txt" is DYKKET~1.TXT). The files are numbered in the order of their names on
// disk, and no short name is the name of another file, so a file keeps its short name as long as
// the directory holds the same names.
std::vector<long_name> long_home_names() {
    std::vector<std::string> taken, long_ones;
    for (DIR* dir = opendir("."); dir != nullptr;) {
        dirent* e = readdir(dir);
        if (e == nullptr) {
            closedir(dir);
            break;
        }
        if (!is_regular_file(e->d_name)) continue;
        std::optional<std::string> name = cp865_name(e->d_name);
        if (name && fits_8_3(*name))
            taken.push_back(upper(*name));
        else
            long_ones.push_back(e->d_name);
    }
    std::sort(long_ones.begin(), long_ones.end());
    std::vector<long_name> out;
    for (const std::string& on_disk : long_ones) {
        const bool utf8 = is_valid_utf8(on_disk);
        const size_t dot = on_disk.rfind('.');
        const bool has_extension = dot != std::string::npos && dot > 0;
        std::string base =
            short_part(std::string_view(on_disk).substr(0, has_extension ? dot : on_disk.size()),
                       utf8, k_base_length);
        std::string extension =
            has_extension
                ? short_part(std::string_view(on_disk).substr(dot + 1), utf8, k_extension_length)
                : "";
        if (base.empty()) base = "FIL";
        for (int n = 1;; ++n) {
            std::string tail = std::to_string(n);
            tail.insert(tail.begin(), '~');
            std::string candidate = base.substr(0, k_base_length - tail.size()) + tail;
            if (!extension.empty()) {
                candidate += '.';
                candidate += extension;
            }
            auto used = [&](const std::string& name) { return name == candidate; };
            if (std::none_of(taken.begin(), taken.end(), used)) {
                taken.push_back(candidate);
                out.push_back({on_disk, candidate});
                break;
            }
        }
    }
    return out;
}

// Danish letters do not count here, and neither do the wildcards of a pattern left unedited, so
// "*.TXT" is not a plain name.
bool is_plain_base(std::string_view name) {
    std::string_view base = split_name(name).first;
    return !base.empty() && std::all_of(base.begin(), base.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
}

// Closes a window on every way out.
struct window_guard {
    // Set to null once the window has been closed by hand, so that the destructor does not close
    // it again.
    window* w;
    ~window_guard() {
        if (w) wn_close(w);
    }
};

// The picker's list: entries one per row, the window showing up to k_picker_rows of them from
// `first`, the current entry on `row`.
struct picker_list {
    window* w;
    const std::vector<std::string>& entries;
    int first = 0;
    int row = 0;

    int size() const { return static_cast<int>(entries.size()); }
    int shown() const { return std::min(k_picker_rows, size() - first); }
    int current() const { return first + row; }

    void write_row(int r) const {
        char text[k_picker_width + 2];
        std::snprintf(text, sizeof text, "  %-13.13s", entries[first + r].c_str());
        int attr = r == row ? program().attr_text : program().attr_bar;
        wn_putsa(w, r, 0, text, attr);
    }
    void draw() const {
        wn_clr(w);
        for (int r = 0; r < shown(); ++r)
            write_row(r);
    }
    void go_to_row(int r) {
        int old = row;
        row = r;
        write_row(old);
        write_row(row);
    }
    void up() {
        if (row > 0) return go_to_row(row - 1);
        if (first == 0) return;
        --first;
        wn_insrow(w, 0);
        write_row(0);
        if (shown() > 1) write_row(1);
    }
    void down() {
        if (current() + 1 >= size()) return;
        if (row + 1 < k_picker_rows) return go_to_row(row + 1);
        ++first;
        wn_delrow(w, 0);
        write_row(row - 1);
        write_row(row);
    }
    void to_end() {
        first = std::max(size() - k_picker_rows, 0);
        row = size() - 1 - first;
        draw();
    }
};

// Runs the list until Enter or Esc; the chosen entry's index, or none on Esc.
std::optional<int> choose_entry(picker_list& list) {
    key_session keys;
    list.draw();
    for (;;) {
        uint16_t k = wait_choice(k_picker_top, k_picker_top + k_picker_rows, k_picker_left,
                                 list.row, k_picker_left + k_picker_width + 1);
        if (k == key::esc) return std::nullopt;
        if (k == key::enter) return list.current();
        if (k >= 1 && k <= k_picker_rows) {
            if (k - 1 < list.shown()) list.go_to_row(k - 1);
            continue;
        }
        switch (k) {
            case key::up:
                list.up();
                break;
            case key::down:
                list.down();
                break;
            case key::home:
                list.go_to_row(0);
                break;
            case key::end:
                list.to_end();
                break;
            default:
                break;
        }
    }
}

// The new-name entry's way: the dialog, then whether the name is that of an existing file (1)
// or a new one (2); 0 when the dialog ended with Esc or gave no plain name of letters and digits.
int take_new_name(std::string_view pattern, std::string& result) {
    result = pattern;
    new_file_name(result);
    if (editor().last_key == key::esc || !is_plain_base(result)) return 0;
    return find_home_file(result).empty() ? 2 : 1;
}

}  // namespace

bool fits_8_3(std::string_view name) {
    auto [base, extension] = split_name(name);
    if (base.empty() || base.size() > k_base_length || extension.size() > k_extension_length)
        return false;
    // "NAME." would otherwise pass, since its extension is empty just like that of "NAME".
    if (name.back() == '.') return false;
    auto is_name_char = [](char c) {
        // Without the unsigned conversion, letters above 0x7F could be negative and fail the
        // comparison with 0x20.
        auto u = static_cast<unsigned char>(c);
        return u > 0x20 && u != 0x7F && c != '.' && k_reserved.find(c) == std::string_view::npos;
    };
    return std::all_of(base.begin(), base.end(), is_name_char) &&
           std::all_of(extension.begin(), extension.end(), is_name_char);
}

bool matches_dos_pattern(std::string_view name, std::string_view pattern) {
    auto [name_base, name_ext] = split_name(name);
    auto [pattern_base, pattern_ext] = split_name(pattern);
    return component_matches(name_base, pattern_base, k_base_length) &&
           component_matches(name_ext, pattern_ext, k_extension_length);
}

std::vector<std::string> list_home_files(std::string_view pattern) {
    std::vector<std::string> names;
    for_each_home_entry([&](const char* on_disk, const std::string& name) {
        if (fits_8_3(name) && matches_dos_pattern(name, pattern) && is_regular_file(on_disk))
            names.push_back(upper(name));
    });
    for (const long_name& file : long_home_names())
        if (matches_dos_pattern(file.short_name, pattern)) names.push_back(file.short_name);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::string find_home_file(std::string_view name) {
    std::string wanted = upper(name);
    std::string exact, other_case;
    for_each_home_entry([&](const char* on_disk, const std::string& entry) {
        if (entry == name) exact = on_disk;
        // Of several spellings the least one, so that the choice does not follow directory order.
        else if (upper(entry) == wanted && (other_case.empty() || other_case > on_disk))
            other_case = on_disk;
    });
    if (!exact.empty()) return exact;
    if (!other_case.empty()) return other_case;
    for (const long_name& file : long_home_names())
        if (file.short_name == wanted) return file.on_disk;
    return "";
}

std::string home_file_for_new(std::string_view name) {
    return cp865_text_to_utf8(upper(name));
}

void new_file_name(std::string& text) {
    const std::string extension(extension_with_dot(text));
    const colour_attrs& a = program();
    window* w = wn_open(0, 11 + program().extra_rows / 2, 13, 30, 1, a.attr_alert, a.attr_alert, 1,
                        0, a.attr_shadow);
    window_guard guard{w};
    wn_set_follow(w, wn_follow::middle);
    wn_title(w, "Indtast fil navn");
    wn_puts(w, 0, 0, "Fil navn..:");
    char field[k_name_field + 1] = {};
    text.copy(field, k_name_field);
    edit_field(w, 0, 13, 0, k_name_field, a.attr_frame, a.attr_frame, k_fill_char, field,
               FIELD_FILENAME);
    std::string_view typed(field);
    std::string base(typed.substr(0, std::min(typed.find('.'), typed.size())));
    if (base.size() > k_base_length) base.resize(k_base_length);
    text = base + extension;
}

int pick_file(std::string_view pattern, std::string& result, int allow_new) {
    const colour_attrs& a = program();
    window* w = wn_open(0, k_picker_top, k_picker_left, k_picker_width, k_picker_rows, a.attr_bar,
                        a.attr_bar, 1, 0, a.attr_shadow);
    window_guard guard{w};
    wn_set_follow(w, wn_follow::stays);
    wn_titlea(w, " VÆLG NAVN "_dk, a.attr_alert);

    std::vector<std::string> entries = list_home_files(pattern);
    if (entries.empty() && !allow_new) {
        result.clear();
        return 3;
    }
    const size_t room = k_max_picker_entries - (allow_new ? 1 : 0);
    if (entries.size() > room) {
        show_message(std::to_string(entries.size() - room) + std::string(k_files_left_out),
                     k_press_key);
        entries.resize(room);
    }
    if (allow_new) entries.insert(entries.begin(), k_new_name_entry);

    picker_list list{w, entries};
    std::optional<int> chosen = choose_entry(list);
    wn_close(w);
    guard.w = nullptr;
    if (!chosen) return 0;

    int code = 1;
    if (allow_new && *chosen == 0) {
        code = take_new_name(pattern, result);
        if (code == 0) return 0;
    } else {
        result = entries[*chosen];
    }
    result = upper(result.substr(0, k_result_limit));
    return result == upper(pattern) ? 0 : code;
}

}  // namespace marlune
