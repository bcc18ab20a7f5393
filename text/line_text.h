// The text model of descriptions, help pages and text files.
//
// Stored form: one NUL-terminated code-page-865 string whose lines end in CR LF. When a stored
// text is read in, every run of control characters (0x01 to 0x1F) separates two lines, so an
// empty line between two others vanishes; the program therefore stores an empty line as a single
// blank. Every text written back ends with one change stamp line:
//   "(c)Rettet den DD/MM-YYYY.  NAME" CR LF
// and any earlier stamp line is dropped on the way.
//
// In memory a text is a line_text: a header owning a table of k_max_lines line blocks. Each block
// is 161 zero-filled bytes: up to 160 characters and a NUL. Lines 0 to max(last, 0) always have a
// block; the table entries behind them are null. A text read from an empty string has last = -1
// and still owns the one empty block of line 0.
//
// View state (used by the viewer steps of text_window and by the editing run):
//   top_line  line shown in the window's first row (>= 0)
//   row, col  cursor row inside the window, cursor column from the first shown column
//   shift     first shown column (horizontal scroll)
//   editing   0: each text_window call is one viewer step; 1: a call runs an editing run
//   stored_limit  see below
//
// Nothing here throws; a heap that cannot supply a block is reported as a result.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>

namespace marlune {

constexpr int k_max_lines = 1000;
constexpr int k_text_line_width = 160;
// The text every change stamp line begins with; a stored line holding it anywhere is an old stamp.
inline constexpr char k_change_stamp[] = "(c)Rettet den ";

using line_block = std::array<char, k_text_line_width + 1>;

struct line_text {
    std::array<std::unique_ptr<line_block>, k_max_lines> lines;
    int top_line = 0;
    int last = -1;
    int row = 0;
    int col = 0;
    int shift = 0;
    int editing = 0;
    // The bytes the stored form (stored_text_of with the stamp, without its NUL) may take, as the
    // field it is written into holds them; 0: no limit. The editor's imports and pastes stop
    // where the text would pass it.
    size_t stored_limit = 0;

    // REQUIRES: 0 <= k <= max(last, 0).
    char* line(int k) { return lines[k]->data(); }
    const char* line(int k) const { return lines[k]->data(); }
    // Number of lines held (0 for a text read from an empty string).
    int count() const { return last + 1; }
};

// A new zero-filled line block, or null when the heap cannot supply one.
std::unique_ptr<line_block> new_line_block();

// A new text with one empty block at line 0, last = -1 and every view field 0; null when the
// header, its table or the first block cannot be had.
std::unique_ptr<line_text> new_line_text();

// How reading a stored text ended.
enum class text_read {
    whole,     // every line was read
    too_big,   // memory_probe failed, or k_max_lines lines were read and more text follows:
               // the caller shows "Tekst fil for stor"
    cut_short  // a line block could not be had: reading stopped without a message
};

// Fills a text made by new_line_text from a stored text (null counts as empty): each line takes
// the characters from 0x20 up (a stored line longer than 160 characters is cut at 160), then the
// run of control characters behind it is skipped. When reading stops early the text keeps the
// lines read so far. last becomes the number of lines - 1; the view fields become 0.
text_read read_stored_text(const char* stored, line_text& text);

// The stamp line for a date and user name: the stamp text, "%.2d/%.2d-%.4d" of day, month and
// year, ". ", " ", the name, CR LF.
std::string change_stamp_line(int day, int month, int year, const char* user_name);
// The stamp line of today with the settings' user name.
std::string todays_stamp_line();

// The stored form of a text followed by stamp_line: trailing empty lines (down to line 1) are
// left out, every line holding k_change_stamp is dropped, an empty line is written as " " (a lone
// empty line 0 as nothing), each written line is followed by CR LF.
std::string stored_text_of(const line_text& text, const std::string& stamp_line);

// Writes the stored form with stamp_line into dest, which holds capacity bytes including the NUL.
// The stamp always fits first: whole lines that would not fit in front of it are left out (the
// stored field has a fixed size). Returns false when lines had to be left out or capacity cannot
// even hold the stamp (dest then holds as much of the stamp as fits).
// REQUIRES: dest holds capacity bytes, capacity >= 1.
bool write_stored_text(char* dest, size_t capacity, const line_text& text,
                       const std::string& stamp_line);

// A new text read from a stored text (null counts as empty; "\r\n" gives one empty line). When
// the text does not fit, "Tekst fil for stor" is shown and the text keeps the lines read. When
// not even the header, its table and the first block can be had, the program ends with "Out off
// memory".
std::unique_ptr<line_text> text_to_lines(const char* stored);

// A calendar day as the change stamp writes it: day 1-31, month 1-12, year with its century.
struct stamp_date {
    int day;
    int month;
    int year;
};

// Today's date in local time.
stamp_date local_today();

// Writes the stored form of a text into dest (capacity bytes including the NUL, such as a record's
// description field) with the change stamp of date and the settings' user name. When whole lines
// had to be left out to fit, "Tekst fil for stor" is shown and the result is false.
bool lines_to_text(char* dest, size_t capacity, const line_text& text, stamp_date date);
// The same stamped with local_today().
bool lines_to_text(char* dest, size_t capacity, const line_text& text);

// The message of every text that would pass its limits: "Tekst fil for stor" under " Tryk tast ".
void show_text_too_big();

// Releases every line, the table and the header; the handle becomes null.
void free_line_text(std::unique_ptr<line_text>& text);

// True when 4800 bytes can still be had from the heap (they are taken and given back at once).
// Asked before every step that adds a line.
bool memory_probe();

// The view fields of a text, kept aside while another window scrolls or edits the same lines.
struct text_view {
    int top_line = 0, row = 0, col = 0, shift = 0;
};
text_view view_of(const line_text& text);
// Puts a kept view back. When lines went meanwhile, the view is moved up so that its cursor line
// (top_line + row) is still a line of the text.
void restore_view(line_text& text, const text_view& view);

// Changes of the line table for the editors; both keep the invariant above.
// REQUIRES (both): text.last >= 0 (an editor first counts the lone empty line 0 as a line).
//
// Puts block in as line `at` (0 <= at <= last + 1): the lines from `at` on move one index down
// and last grows by one. REQUIRES: block is not null, text.count() < k_max_lines.
void insert_line(line_text& text, int at, std::unique_ptr<line_block> block);
// Frees lines from .. from + n - 1 (0 <= from, n >= 1, from + n <= count()); the lines behind
// close the gap and last shrinks by n. When no line would be left, line 0 stays as one empty line
// (last 0), so removing never needs a new block.
void remove_lines(line_text& text, int from, int n);

// For fault tests: after `blocks` more line blocks have been handed out, new_line_block gives
// null and memory_probe fails, as on a heap that has run short. -1 lifts the limit.
void set_line_heap_limit(int blocks);

}  // namespace marlune
