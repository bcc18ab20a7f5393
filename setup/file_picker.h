// The file picker that every file choice of the program goes through (help pages, text files,
// the description import, the setup's database switch, transfers), its dialog for a new file
// name, and the home-directory look-ups behind them.
//
// Files live in the home directory, the program's current directory. Their names are 8.3 DOS
// names; on disk they may be in any letter case (copied from a DOS disk, made by a Linux tool)
// and are UTF-8 (a name that is not valid UTF-8 is taken as code-page-865 bytes). Inside the
// program a file name is code page 865 in upper case: a name that exists in another letter case
// is the same file, and find_home_file gives its name on disk.
//
// A file whose name is no 8.3 name in code page 865 ("Dykketur 2024.txt", a name with letters
// the code page lacks) goes by a short name as long-name file systems give one: the first
// letters, "~" and a number, the first three letters of the extension (DYKKET~1.TXT). It is
// listed by that name and find_home_file finds the file by it.
//
// pick_file(pattern, result, allow_new): the " VÆLG NAVN " window (row 6, column 26, 15 x 7)
// lists the regular files of the home directory whose names (or short names) match the DOS
// pattern ("*.TXT", "*.HLP", "????OBJK.DB"; letter case does not matter), upper-cased and sorted,
// at most k_max_picker_entries entries (a message first counts the files left out); with
// allow_new 1 the entry "Nyt Fil Navn" comes first. Up and
// Down move (scrolling at the edges), Home goes to the first entry shown, End to the last entry,
// a click on a row makes it current and a click on the current row or Enter chooses, Esc
// cancels. Returns
//   0  cancelled (Esc, or the new-name dialog left with Esc, empty, or without a plain name);
//   1  an existing file, its name in result;
//   2  a new file name, in result (allow_new 1 only);
//   3  no file matches and allow_new is 0 (result empty).
// result is upper case, code page 865. The caller opens an existing file through
// find_home_file(result) and makes a new one as home_file_for_new(result).
//
// new_file_name(text): the "Indtast fil navn" dialog behind "Nyt Fil Navn". On entry text holds
// the pattern; the user types a name of letters and digits (FIELD_FILENAME; the first letter
// typed replaces the pattern); on return text is the typed base name (at most 8 characters, as
// the DOS file system kept) followed by the pattern's extension. editor.last_key tells Esc.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace marlune {

constexpr int k_max_picker_entries = 128;  // the "Nyt Fil Navn" entry included

int pick_file(std::string_view pattern, std::string& result, int allow_new);
void new_file_name(std::string& text);

// The names (code page 865, upper case, sorted, each once) of the regular files in the home
// directory that match the pattern regardless of letter case, by their short names those that
// have one; all of them.
std::vector<std::string> list_home_files(std::string_view pattern);

// Whether a name (code page 865) is an 8.3 DOS name: a base of 1 to 8 and an extension of 0 to 3
// characters, one dot between them at most, no blanks, control or reserved characters.
bool fits_8_3(std::string_view name);
// DOS wildcard matching of a name against a pattern, per base and extension: '?' stands for any
// one character or for nothing at the component's end, '*' for the rest of the component; other
// characters compare regardless of letter case (Danish letters included).
bool matches_dos_pattern(std::string_view name, std::string_view pattern);

// The name on disk of the home-directory entry that is the file `name` (code page 865): an exact
// match first, else one that differs in letter case only, else the file of that short name;
// empty when there is none.
std::string find_home_file(std::string_view name);
// The name on disk for a new file called `name`: upper case, UTF-8.
std::string home_file_for_new(std::string_view name);

}  // namespace marlune
