// The text-file editor of the edit menu (its F8; the edit menu reaches it through
// ui_edit_text_file of ui/shell_services.h).
//
// edit_text_file lets the user choose a .TXT file of the home directory or name a new one
// (pick_file("*.TXT", name, 1)), reads it as the help viewer reads a page (read_text_pieces) and
// runs the description editor's editing run on it (text_window with editing 1) in a window at
// row 3, column 0, 78 wide and 19 + extra_rows high, titled " Editor: NAME ", until F10. Then it
// asks "Skal rettelser gemmes" (whether or not anything changed):
//   yes  the file is rewritten with the text's stored form (stored_text_of: CR LF line ends, empty
//        lines as single blanks, earlier stamp lines dropped, today's stamp line at the end),
//        written directly, so no fixed buffer limits it; a file read as UTF-8 is written back in
//        UTF-8, one read as code page 865 in code page 865, a new file in UTF-8. The new content
//        replaces the old file only once it is wholly written (replace_file), so a failed write
//        keeps the old file and says "Kan ikke gemme " + name.
//   no   an existing file keeps its bytes; a new name leaves no file behind.
// A file that cannot be read or written (missing, read-only, a directory or a FIFO) gives
// "Kan ikke finde " + name; a text of k_text_file_limit characters or more "Tekst fil for stor",
// and the file is left as it was. The current directory does not change.
#pragma once

namespace marlune {

void edit_text_file();

}  // namespace marlune
