// Platform file helpers that the DOS program got from its case-blind file system.
#pragma once

#include <string>

// The path of the file name in dir when it exists, looked up without regard to letter case (an
// exact match wins); empty when there is none. dir "" means the current directory.
std::string find_file_nocase(const std::string& dir, const std::string& name);
