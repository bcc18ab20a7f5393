#include "shell/home.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "common/regular_file.h"
#include "screen/files.h"
#include "shell/data_dir.h"

namespace marlune {

namespace fs = std::filesystem;

namespace {

// A directory that is missing or cannot be opened gives an empty loop, so it counts as having no
// pages.
bool has_help_pages(const fs::path& dir) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        std::string ext = e.path().extension().string();
        if (ext.size() == 4 && (ext == ".HLP" || ext == ".hlp")) return true;
    }
    return false;
}

void install_help_pages() {
    std::string existing = find_file_nocase("", "DYKHELP");
    if (!existing.empty() && has_help_pages(existing)) return;
    // A symbolic link could lead the copies out of the home: it is read, never written through.
    std::error_code link_ec;
    if (!existing.empty() && fs::is_symlink(fs::symlink_status(existing, link_ec))) return;
    fs::path target = existing.empty() ? fs::path("DYKHELP") : fs::path(existing);
    const fs::path source = data_dir() / "DYKHELP";
    if (!has_help_pages(source)) return;
    std::error_code ec;
    fs::create_directories(target, ec);
    for (const auto& e : fs::directory_iterator(source, ec)) {
        if (!e.is_regular_file()) continue;
        fs::copy_file(e.path(), target / e.path().filename(), fs::copy_options::skip_existing, ec);
    }
}

}  // namespace

// A directory that holds neither settings nor a table (one the user made for the program): it is
// new to the program as a directory it makes itself is.
bool holds_no_program_files(const fs::path& dir) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        std::string name = entry.path().filename().string();
        for (char& c : name)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const bool table = name.size() > 3 && name.compare(name.size() - 3, 3, ".DB") == 0;
        if (name == "USER.DAT" || table) return false;
    }
    return !ec;
}

bool home_session::open(const std::string& dir, std::string& why) {
    std::error_code ec;
    created_ = fs::create_directories(dir, ec);
    if (chdir(dir.c_str()) != 0) {
        why = "marlune: cannot use the directory " + dir;
        return false;
    }
    if (!created_) created_ = holds_no_program_files(".");
    lock_fd_ = open_regular_file("MARLUNE.LCK", O_RDWR | O_CREAT);
    if (lock_fd_ < 0) {
        why = "marlune: the directory " + dir +
              " cannot be written (MARLUNE.LCK: " + open_failure_reason(errno) + ")";
        return false;
    }
    if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        why = "marlune: another Marlune is already running on " + dir;
        return false;
    }
    // The settings are read before the screen shows anything: what is not a
    // file in their place is refused here, where it can be said.
    std::string settings = find_file_nocase("", "USER.DAT");
    struct stat st {};
    if (!settings.empty() && ::stat(settings.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        why = "marlune: " + dir + "/" + settings + ": not a regular file";
        return false;
    }
    install_help_pages();
    return true;
}

home_session::~home_session() {
    // Closing the descriptor releases the flock.
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

}  // namespace marlune
