#include "store/paths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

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

// The existing entry of dir whose name equals wanted without regard to letter
// case; wanted itself when it exists or when none matches.
std::string existing_spelling(const std::string& dir, const std::string& wanted) {
    struct stat st;
    if (::stat((dir + "/" + wanted).c_str(), &st) == 0) return wanted;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return wanted;
    std::string found = wanted;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (equal_ignoring_case(name, wanted)) {
            found = name;
            break;
        }
    }
    ::closedir(d);
    return found;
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

    std::filesystem::path dir_path(dir.empty() ? std::string(".") : dir);
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(dir_path, ec);
    if (ec) return false;
    std::string full_dir = absolute.lexically_normal().string();
    while (full_dir.size() > 1 && full_dir.back() == '/')
        full_dir.pop_back();

    std::string db = existing_spelling(full_dir, base + ".DB");
    std::string idx = existing_spelling(full_dir, base + ".IDX");
    std::string prefix = full_dir == "/" ? "/" : full_dir + "/";
    paths->db_path = prefix + db;
    paths->idx_path = prefix + idx;
    return paths->idx_path.size() < PATH_MAX;
}

bool same_file(const std::string& a, const std::string& b) {
    if (a == b) return true;
    struct stat sa, sb;
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
