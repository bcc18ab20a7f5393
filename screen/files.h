// Platform file helpers that the DOS program got from its case-blind file system.
#pragma once

#include <string>

// The path of the file name in dir when it exists, looked up without regard to letter case (an
// exact match wins); empty when there is none. dir "" means the current directory.
std::string find_file_nocase(const std::string& dir, const std::string& name);

// The program's home directory, which stands in for the directory of the program file, for
// marlune and marlunedb alike: $MARLUNE_HOME when set and not empty, else $XDG_DATA_HOME/marlune,
// else $HOME/.local/share/marlune (./.local/share/marlune without a HOME).
std::string home_from_environment();
