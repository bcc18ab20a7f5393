// Reading the text files that the program takes in (.TXT imports, special.txt, help pages, the
// text-file editor): the one reader every such user calls.
//
// A file may come from a DOS editor (code page 865) or from a Linux editor (UTF-8). The bytes
// decide, once per file: a file that is valid UTF-8 and holds a byte above 0x7F is UTF-8 and is
// converted to code page 865 (a character the code page lacks is transliterated, '?' only where
// nothing fits: screen/transliteration.h; a leading byte-order mark is dropped); any other file
// is taken as code-page-865 bytes. Both then follow the DOS
// text-mode rules: CR LF is one line end (it becomes LF), a 0x1A byte ends the file. Other bytes,
// control bytes and NUL included, are passed on as they are; what a text may hold is the caller's
// business.
//
// Files from other divers are untrusted: only a regular file is read (a FIFO, a device or a
// directory named like a text file is refused without blocking), and at most max_bytes of it, so
// a huge file costs no more than that. The encoding is then judged on what was read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace marlune {

enum class text_file_status {
    ok,
    cannot_open,  // missing, or not readable
    not_a_file,   // a directory, FIFO, device or other non-regular file
    read_failed,  // reading stopped with an error
};

struct text_file_content {
    std::string text;        // code page 865, lines ending in LF
    bool from_utf8 = false;  // the file was read as UTF-8 (a writer keeps the encoding)
    bool cut = false;        // the file holds more than max_bytes; text is what they gave
    bool longer = false;     // the file holds more than max_bytes, an end-of-file byte or not
};

// Reads the file at path (a path on disk, as found by the caller). REQUIRES: max_bytes >= 1.
text_file_status read_text_file(const std::string& path, size_t max_bytes, text_file_content& out);

// The decoding above applied to bytes already read. cut says the bytes are the start of a longer
// file: a UTF-8 sequence cut off at their end does not count against UTF-8.
text_file_content decode_text_file(std::string_view raw, bool cut);

// A help page or a text file as the help viewer and the text-file editor take it in: the file's
// lines (as read_text_file gives them) in pieces of at most k_text_piece characters, the line
// feed counted, as a DOS line read takes them. A piece of at most 2 characters becomes " \r\n",
// so that an empty line (and a line of one character) survives the text model as a blank line.
// The pieces are counted and appended to stored; reading stops once the count reaches
// k_text_file_limit, which makes the file too big; so does a file of more bytes than such a text
// can take (4 per character), whatever it holds.
constexpr size_t k_text_piece = 159;
constexpr size_t k_text_file_limit = 25856;

enum class text_pieces_status {
    ok,
    cannot_open,  // missing, unreadable, or not a regular file: "Kan ikke finde " + name
    too_big,      // "Tekst fil for stor"
};
text_pieces_status read_text_pieces(const std::string& path, std::string& stored, bool& from_utf8);
// The same for the decoded text of a file (code page 865, lines ending in LF).
text_pieces_status text_pieces(std::string_view text, std::string& stored);

}  // namespace marlune
