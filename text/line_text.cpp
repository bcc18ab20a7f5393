/*
 * Turns a stored text, a NUL-terminated string, into separately allocated line blocks for viewing
 * and editing, and back again. text_to_lines allocates and fills the lines; lines_to_text joins
 * them, replaces the old change stamp with a new one and fits the result into the caller's buffer.
 * Between the two, lines can be inserted or removed and a view saved and restored. Entries 0 to
 * last are the text, and entry 0 keeps its block even when the text is empty. Block allocation and
 * the memory probe share one limit kept in the session.
 */
#include "text/line_text.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include "ui/fatal_exit.h"
#include "ui/prompts.h"
#include "ui/session.h"
#include "ui/settings.h"
#include "ui/texts.h"

namespace marlune {

namespace {

constexpr size_t k_probe_bytes = 4800;
constexpr char k_line_end[] = "\r\n";

bool is_empty_line(const char* line) {
    return line[0] == '\0';
}

// Blocks still to be had under a fault test's limit; -1 when there is no limit. A part of the
// session, so a limit ends with the run that set it.
struct line_heap {
    int blocks_left = -1;
};
int& blocks_left() {
    return session().part<line_heap>().blocks_left;
}

}  // namespace

// Each block uses up one unit of the limit: after set_line_heap_limit(2) two calls succeed and the
// third returns null. At -1 nothing is counted.
std::unique_ptr<line_block> new_line_block() {
    if (blocks_left() == 0) return nullptr;
    if (blocks_left() > 0) --blocks_left();
    return std::unique_ptr<line_block>(new (std::nothrow) line_block{});
}

void set_line_heap_limit(int blocks) {
    blocks_left() = blocks < 0 ? -1 : blocks;
}

std::unique_ptr<line_text> new_line_text() {
    std::unique_ptr<line_text> text(new (std::nothrow) line_text{});
    if (!text) return nullptr;
    text->lines[0] = new_line_block();
    if (!text->lines[0]) return nullptr;
    return text;
}

text_read read_stored_text(const char* stored, line_text& text) {
    for (int k = 1; k < k_max_lines; ++k)
        text.lines[k].reset();
    text.lines[0]->fill('\0');
    text.top_line = text.row = text.col = text.shift = text.editing = 0;

    // Unsigned, because letters above 0x7F could be negative as plain char and would then pass for
    // control characters below 0x20.
    auto p = reinterpret_cast<const unsigned char*>(stored ? stored : "");
    text_read result = text_read::whole;
    int count = 0;
    while (*p != '\0') {
        // The probe comes before the allocation, so a used-up block limit ends as too_big;
        // cut_short is left for a block that cannot be had although the probe succeeded.
        if (count == k_max_lines || !memory_probe()) {
            result = text_read::too_big;
            break;
        }
        if (count > 0) {
            text.lines[count] = new_line_block();
            if (!text.lines[count]) {
                result = text_read::cut_short;
                break;
            }
        }
        // No NUL is written after the characters: the line ends properly because its block starts
        // out zero-filled.
        char* out = text.line(count);
        int length = 0;
        // A stored line longer than a line block holds is cut; the rest of it is skipped.
        for (; *p >= 0x20; ++p) {
            if (length < k_text_line_width) out[length++] = static_cast<char>(*p);
        }
        // A whole run of control characters counts as one line end, so "a\r\n\r\nb" gives two
        // lines, not three. That is why stored_text_of writes an inner empty line as a blank.
        while (*p != '\0' && *p < 0x20)
            ++p;
        ++count;
    }
    text.last = count - 1;
    return result;
}

// Day 5, month 3, year 1994 gives "05/03-1994", then a full stop, two spaces, the name and the
// line end. A null name counts as empty.
std::string change_stamp_line(int day, int month, int year, const char* user_name) {
    char date[40];
    // The precision gives the leading zeros (the 0 flag would be ignored beside it).
    std::snprintf(date, sizeof date, "%.2d/%.2d-%.4d", day, month, year);
    std::string line = k_change_stamp;
    line += date;
    line += ". ";
    line += " ";
    line += user_name ? user_name : "";
    line += k_line_end;
    return line;
}

// Trailing empty lines go, and so does each line with the stamp text anywhere in it, so saving
// again does not pile up stamps. The lines "A", "", "B", "" become "A", " ", "B" and the new
// stamp.
std::string stored_text_of(const line_text& text, const std::string& stamp_line) {
    int end = text.last;
    while (end > 0 && is_empty_line(text.line(end)))
        --end;
    std::string out;
    for (int k = 0; k <= end; ++k) {
        const char* line = text.line(k);
        if (std::strstr(line, k_change_stamp)) continue;
        if (is_empty_line(line)) {
            // One empty line alone is an empty text; elsewhere a blank keeps the line alive.
            if (end == 0) continue;
            out += ' ';
        } else {
            out += line;
        }
        out += k_line_end;
    }
    out += stamp_line;
    return out;
}

// Capacity counts the closing NUL and must be at least 1. A false result still leaves a
// terminated, shortened text in dest.
bool write_stored_text(char* dest, size_t capacity, const line_text& text,
                       const std::string& stamp_line) {
    std::string stored = stored_text_of(text, stamp_line);
    bool whole = true;
    if (stored.size() + 1 > capacity) {
        whole = false;
        // The stamp is the tail of stored; the search stops at body so that the stamp's own line
        // end is not taken for a line of text.
        size_t body = stored.size() - stamp_line.size();
        // With a capacity of 100 and a stamp of 40 characters, 59 are left for text. If the stamp
        // alone does not fit, there is no room for text and the stamp itself is cut below.
        size_t room = stamp_line.size() + 1 <= capacity ? capacity - 1 - stamp_line.size() : 0;
        // Keep the whole lines that fit in front of the stamp.
        size_t keep = 0;
        for (size_t end = stored.find(k_line_end); end != std::string::npos && end + 2 <= body;
             end = stored.find(k_line_end, end + 2)) {
            if (end + 2 > room) break;
            keep = end + 2;
        }
        stored = stored.substr(0, keep) + stamp_line;
        if (stored.size() + 1 > capacity) stored.resize(capacity - 1);
    }
    std::memcpy(dest, stored.c_str(), stored.size() + 1);
    return whole;
}

std::unique_ptr<line_text> text_to_lines(const char* stored) {
    std::unique_ptr<line_text> text = new_line_text();
    // The text is dereferenced next, so this call must not return.
    if (!text) fatal_exit(1);
    if (read_stored_text(stored, *text) == text_read::too_big) show_text_too_big();
    return text;
}

stamp_date local_today() {
    std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    // tm counts months from 0 and years from 1900: March 1994 arrives as 2 and 94.
    return {today.tm_mday, today.tm_mon + 1, today.tm_year + 1900};
}

std::string todays_stamp_line() {
    const stamp_date d = local_today();
    return change_stamp_line(d.day, d.month, d.year, settings().user_name.c_str());
}

bool lines_to_text(char* dest, size_t capacity, const line_text& text, stamp_date date) {
    std::string stamp =
        change_stamp_line(date.day, date.month, date.year, settings().user_name.c_str());
    if (write_stored_text(dest, capacity, text, stamp)) return true;
    show_text_too_big();
    return false;
}

bool lines_to_text(char* dest, size_t capacity, const line_text& text) {
    return lines_to_text(dest, capacity, text, local_today());
}

void show_text_too_big() {
    show_message("Tekst fil for stor", k_press_key);
}

void free_line_text(std::unique_ptr<line_text>& text) {
    text.reset();
}

// Tests for memory without using up a unit of the limit, since the probe is given back at once.
bool memory_probe() {
    if (blocks_left() == 0) return false;
    void* probe = std::malloc(k_probe_bytes);
    if (!probe) return false;
    std::free(probe);
    return true;
}

text_view view_of(const line_text& text) {
    return {text.top_line, text.row, text.col, text.shift};
}

// For a text that may have become shorter since view_of. With last at 5, top 3 and row 8 become
// top 3 and row 2, while top 9 becomes top 5 and row 0. Column and shift are restored unchecked.
void restore_view(line_text& text, const text_view& view) {
    text.top_line = view.top_line;
    text.row = view.row;
    text.col = view.col;
    text.shift = view.shift;
    const int last = std::max(text.last, 0);
    if (text.top_line + text.row <= last) return;
    text.top_line = std::min(text.top_line, last);
    text.row = last - text.top_line;
}

// Takes ownership of the block; at equal to last + 1 appends.
void insert_line(line_text& text, int at, std::unique_ptr<line_block> block) {
    assert(text.last >= 0 && text.count() < k_max_lines && block);
    assert(at >= 0 && at <= text.last + 1);
    auto first = text.lines.begin() + at;
    auto end = text.lines.begin() + text.last + 1;
    // Moves from the back, because the ranges overlap and a forward move would overwrite lines not
    // yet moved.
    std::move_backward(first, end, end + 1);
    *first = std::move(block);
    ++text.last;
}

void remove_lines(line_text& text, int from, int n) {
    assert(text.last >= 0 && from >= 0 && n >= 1 && from + n <= text.count());
    if (n == text.count()) {
        text.lines[0]->fill('\0');
        for (int k = 1; k <= text.last; ++k)
            text.lines[k].reset();
        text.last = 0;
        return;
    }
    auto first = text.lines.begin() + from;
    auto end = text.lines.begin() + text.last + 1;
    std::for_each(first, first + n, [](auto& line) { line.reset(); });
    std::move(first + n, end, first);
    text.last -= n;
}

}  // namespace marlune
