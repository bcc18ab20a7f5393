// Where the files shipped with the program lie: the help pages (DYKHELP/) and the sample data
// (sample/), in one data directory. It is the first of:
//   $MARLUNE_DATA_DIR, when set and not empty (nothing else is tried then);
//   the build tree's own copy (share/marlune of the build tree, staged at build time), when the
//   program runs from the build tree it was built in;
//   share/marlune beside the program's bin/ folder, when it exists: an installed tree wherever
//   its prefix was put (a DESTDIR staging, a package unpacked into another root);
//   the data directory fixed at configure time (the install prefix's share/marlune), also when
//   it does not exist, so that a message can name it.
#pragma once

#include <filesystem>

namespace marlune {

std::filesystem::path data_dir();

}  // namespace marlune
