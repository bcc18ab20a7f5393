// Platform file helpers that the DOS program got from its case-blind file system.
#pragma once

#include <string>
#include <string_view>

namespace marlune {

// The path of the file name in dir when it exists, looked up without regard to letter case (an
// exact match wins); empty when there is none. dir "" means the current directory.
std::string find_file_nocase(const std::string& dir, const std::string& name);

// The program's home directory, which stands in for the directory of the program file, for
// marlune and marlunedb alike: $MARLUNE_HOME when set and not empty, else $XDG_DATA_HOME/marlune,
// else $HOME/.local/share/marlune (./.local/share/marlune without a HOME).
std::string home_from_environment();

// Writes bytes as the whole new content of the file at path without ever leaving a half-written
// file: they go into a new file beside it (path + ".NEW"), which is synced and then renamed over
// the old one; an existing file's permission bits are kept. false, with the old file (or none) as
// it was and the new one removed, when any step fails (disk full, read-only directory).
bool replace_file(const std::string& path, std::string_view bytes);

}  // namespace marlune
