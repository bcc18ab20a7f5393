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
//
// Names are code page 865, as every text of the program; names on disk are
// UTF-8. The name's directory part and file name are turned into UTF-8 (the
// limits count code-page characters), so a table named with Ø is ØST_OBJK.DB
// in UTF-8. An existing file or directory named in the raw code-page bytes of
// an older copy is found and used when none of the UTF-8 name is there.
#pragma once

#include <string>

namespace marlune {

struct table_paths {
    std::string db_path;   // record file (.DB)
    std::string idx_path;  // index file (.IDX)
};

// true and the two paths set, or false when the name makes no valid path.
bool make_table_paths(const std::string& name, table_paths* paths);

// true when both paths name one existing file (same device and inode), or
// when the texts are equal.
bool same_file(const std::string& a, const std::string& b);

// The directory of a path as file_sync_directory takes it: "." when the path
// has none, "/" for the root.
std::string directory_of(const std::string& path);

}  // namespace marlune
