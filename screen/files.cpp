/*
 * Finds files whatever the case of their names, works out the data directory, and replaces a
 * file's contents in one step.
 */
#include "screen/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <cstdlib>

#include "common/regular_file.h"

namespace marlune {

namespace {

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

// An exact match wins; otherwise the first entry in directory order does, which is not sorted. No
// match or an unreadable directory gives an empty string.
std::string find_file_nocase(const std::string& dir, const std::string& name) {
    struct stat st {};
    if (stat(join(dir, name).c_str(), &st) == 0) return join(dir, name);
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return {};
    std::string found;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0) {
            found = join(dir, e->d_name);
            break;
        }
    }
    closedir(d);
    return found;
}

std::string home_from_environment() {
    // A variable that is set but empty counts as unset, here and below.
    if (const char* h = std::getenv("MARLUNE_HOME"); h && *h) return h;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/marlune";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/marlune";
}

// The bytes go to a file beside the target that is then renamed over it, so a failed write leaves
// the old contents in place.
bool replace_file(const std::string& path, std::string_view bytes) {
    mode_t mode = 0644;
    if (struct stat st{}; stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    const std::string temp = path + ".NEW";
    int fd = open_regular_file(temp, O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0) return false;
    // The umask may have narrowed the mode given at opening, and a leftover .NEW file keeps its
    // own.
    bool ok = fchmod(fd, mode) == 0;
    for (size_t done = 0; ok && done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    // close stands first so that the descriptor is released after a failure too.
    ok = close(fd) == 0 && ok;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) std::remove(temp.c_str());
    return ok;
}

}  // namespace marlune
