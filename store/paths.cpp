#include "store/paths.h"

#include <dirent.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "store/engine.h"

namespace marlune {

namespace {

constexpr size_t k_max_base = 8;
constexpr size_t k_max_extension = 3;

char upper_ascii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool equal_ignoring_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (upper_ascii(a[i]) != upper_ascii(b[i])) return false;
    }
    return true;
}

bool bad_name_char(char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || c == '*' || c == '?';
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The name in UTF-8, through the system's own table of code page 865. false
// when the conversion cannot be had: a name of ASCII alone needs none.
bool cp865_to_utf8(const std::string& name, std::string* utf8) {
    bool ascii = true;
    for (char c : name)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        *utf8 = name;
        return true;
    }
    store_detail::store_engine& e = store_detail::engine();
    if (!e.converter_tried) {
        e.converter = ::iconv_open("UTF-8", "IBM865");
        e.converter_tried = true;
    }
    iconv_t converter = e.converter;
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    ::iconv(converter, nullptr, nullptr, nullptr, nullptr);
    std::string in = name;
    std::vector<char> out(name.size() * 4);  // at most 3 bytes a character
    char* from = in.data();
    size_t from_left = in.size();
    char* to = out.data();
    size_t to_left = out.size();
    if (::iconv(converter, &from, &from_left, &to, &to_left) == static_cast<size_t>(-1) ||
        from_left != 0) {
        return false;
    }
    utf8->assign(out.data(), out.size() - to_left);
    return true;
}

// A file wanted under its UTF-8 name, or under the raw code-page-865 bytes of
// an older copy, and the entry of the directory to use for it.
struct wanted_file {
    std::string utf8;
    std::string raw;
    std::string found;
};

// Sets each file's entry: the UTF-8 name when it exists, then the raw one,
// then one that equals either without regard to letter case; the UTF-8 name
// when none is there. The directory is listed once for all that need it.
void find_spellings(const std::string& dir, std::initializer_list<wanted_file*> files) {
    bool listing_needed = false;
    for (wanted_file* f : files) {
        f->found.clear();
        if (exists(dir + "/" + f->utf8)) {
            f->found = f->utf8;
        } else if (f->raw != f->utf8 && exists(dir + "/" + f->raw)) {
            f->found = f->raw;
        } else {
            listing_needed = true;
        }
    }
    DIR* d = listing_needed ? ::opendir(dir.c_str()) : nullptr;
    while (dirent* e = d ? ::readdir(d) : nullptr) {
        const std::string name = e->d_name;
        for (wanted_file* f : files)
            if (f->found.empty() &&
                (equal_ignoring_case(name, f->utf8) || equal_ignoring_case(name, f->raw)))
                f->found = name;
    }
    if (d) ::closedir(d);
    for (wanted_file* f : files)
        if (f->found.empty()) f->found = f->utf8;
}

}  // namespace

bool make_table_paths(const std::string& name, table_paths* paths) {
    std::string text = name;
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    if (text.size() >= 2 && text[1] == ':' &&
        ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'))) {
        text.erase(0, 2);
    }
    for (char c : text) {
        if (bad_name_char(c)) return false;
    }
    size_t slash = text.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
    std::string file = slash == std::string::npos ? text : text.substr(slash + 1);
    size_t dot = file.rfind('.');
    std::string base = dot == std::string::npos ? file : file.substr(0, dot);
    if (dot != std::string::npos && file.size() - dot - 1 > k_max_extension) return false;
    if (base.empty() || base.size() > k_max_base || base.find('.') != std::string::npos) {
        return false;
    }
    for (char& c : base)
        c = upper_ascii(c);
    std::string utf8_dir;
    std::string utf8_base;
    if (!cp865_to_utf8(dir, &utf8_dir) || !cp865_to_utf8(base, &utf8_base)) return false;
    // A directory named in raw code-page-865 bytes by an older copy is kept
    // when no directory of the UTF-8 name is there.
    if (utf8_dir != dir && !exists(utf8_dir) && exists(dir)) utf8_dir = dir;

    std::filesystem::path dir_path(utf8_dir.empty() ? std::string(".") : utf8_dir);
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(dir_path, ec);
    if (ec) return false;
    std::string full_dir = absolute.lexically_normal().string();
    while (full_dir.size() > 1 && full_dir.back() == '/')
        full_dir.pop_back();

    wanted_file db{utf8_base + ".DB", base + ".DB", {}};
    wanted_file idx{utf8_base + ".IDX", base + ".IDX", {}};
    find_spellings(full_dir, {&db, &idx});
    std::string prefix = full_dir == "/" ? "/" : full_dir + "/";
    paths->db_path = prefix + db.found;
    paths->idx_path = prefix + idx.found;
    return paths->idx_path.size() < PATH_MAX;
}

bool same_file(const std::string& a, const std::string& b) {
    if (a == b) return true;
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string directory_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace marlune
