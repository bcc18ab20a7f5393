// Path making for tables: from a table name to the record-file and
// index-file paths, and the test whether two names denote the same file.
//
// The directory part of the name is kept as given (Linux paths are case
// sensitive) and made absolute against the current directory; '/' and '\'
// both separate; a leading drive letter ("C:") is ignored. The base name (1 to
// 8 characters) and an extension given in the name (at most 3 characters,
// always replaced) are upper-cased (a to z only). When the directory holds a
// file whose name differs from the upper-case one only in letter case, that
// file's own name is used, so tables copied from a DOS disk in lower case are
// found. Control characters, '*' and '?' make no path.
#pragma once

#include <string>

struct table_paths {
    std::string db_path;   // record file (.DB)
    std::string idx_path;  // index file (.IDX)
};

// true and the two paths set, or false when the name makes no valid path.
bool make_table_paths(const std::string& name, table_paths* paths);

// true when both paths name one existing file (same device and inode), or
// when the texts are equal.
bool same_file(const std::string& a, const std::string& b);
