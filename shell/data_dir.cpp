#include "shell/data_dir.h"

#include <cstdlib>
#include <system_error>

namespace marlune {

// MARLUNE_BUILD_DIR, MARLUNE_STAGED_DATA_DIR, MARLUNE_DATA_DIR_FROM_BIN (the relative path from
// the installed bin/ to the data directory) and MARLUNE_INSTALLED_DATA_DIR are fixed when the
// build is configured (CMakeLists.txt).

namespace fs = std::filesystem;

namespace {

bool is_existing_directory(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

bool runs_from_build_tree(const fs::path& bin) {
    std::error_code ec;
    return !bin.empty() && fs::equivalent(bin, MARLUNE_BUILD_DIR, ec);
}

}  // namespace

fs::path data_dir() {
    if (const char* value = std::getenv("MARLUNE_DATA_DIR"); value && *value) return value;
    std::error_code ec;
    const fs::path bin = fs::read_symlink("/proc/self/exe", ec).parent_path();
    if (runs_from_build_tree(bin) && is_existing_directory(MARLUNE_STAGED_DATA_DIR))
        return MARLUNE_STAGED_DATA_DIR;
    if (!bin.empty()) {
        fs::path beside = (bin / MARLUNE_DATA_DIR_FROM_BIN).lexically_normal();
        if (is_existing_directory(beside)) return beside;
    }
    return MARLUNE_INSTALLED_DATA_DIR;
}

}  // namespace marlune
