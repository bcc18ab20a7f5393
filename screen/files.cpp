#include "screen/files.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>

namespace {

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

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
    if (const char* h = std::getenv("MARLUNE_HOME"); h && *h) return h;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/marlune";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/marlune";
}
