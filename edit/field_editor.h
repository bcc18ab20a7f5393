// The field line editor: the one routine through which the user types into a single-line field
// (record forms, the search dialog, position and distance entry, file names, setup values and
// every line of the description editor).
//
// edit_field edits text in place in a field of length characters at (row, col) of a window. While
// editing, a work copy of exactly length characters is kept padded with the fill character;
// deletions pull the rest left, insertions push it right and are allowed only while the last
// position holds the fill character. On accept the trimmed text is copied over text; on cancel
// (Esc) text is left alone. Either way the field is drawn once more in done_attr (0: the
// window's own attribute) and the hardware cursor is parked off the screen.
//
// What survives between calls lives in `editor`: insert_mode (toggled by Ins), last_key (the key
// that ended the edit, with the substitutions below), last_col (the cursor position then),
// block_mode (set by the description editor while it marks lines) and the hemisphere letters that
// position entry sets before the call and reads afterwards (0 when not entering that coordinate).
//
// Keys: a field is a key session of its own (screen/bios.h) unless it runs inside a form, dialog
// or editor that holds one; so only the keys waiting before the outermost of them opened are
// dropped, and keys typed in one go fill fields and lines in order. Pasted text is typed as it
// comes: in FIELD_LINE a pasted line end is Enter; in the other modes the field takes the first
// line and drops the rest of the paste; while block_mode is set a paste is dropped.
//
// Reported keys: F10 in every mode but FIELD_LINE is reported as Esc although the text is
// accepted; in FIELD_LINE, Backspace at column 0 is reported as Left, typing into the last window
// column as Right and Ctrl-Y as 0x0019.
//
// REQUIRES: text holds length + 1 bytes; 1 <= length <= 160 (other lengths are taken into that
// range).
#pragma once

#include <cstdint>

namespace marlune {

struct window;

enum field_mode : int {
    FIELD_PLAIN = 0,     // ordinary text fields
    FIELD_LINE = 1,      // one line of a description text
    FIELD_FILENAME = 2,  // file names: only ASCII letters and digits may be typed
    FIELD_POSITION = 3,  // latitude or longitude with a hemisphere letter left of the field
};

constexpr int k_max_field = 160;
// The character that pads every field, and the mark beside chosen rows of the type lists.
constexpr char k_fill_char = ' ';
constexpr char k_mark_char = '\xFB';
// Typing up to this column rings the margin bell (ring_bell of screen/bios.h), as a refused
// character does.
constexpr int k_margin_col = 72;

struct editor_state {
    int insert_mode = 1;
    uint16_t last_key = 0;
    int last_col = 0;
    int block_mode = 0;
    char hemisphere_ns = 0;  // 'N', 'S' or 0
    char hemisphere_ew = 0;  // 'E', 'W' or 0
};

// The field editor's state: a part of this run's session (ui/session.h).
editor_state& editor();

void edit_field(window* w, int row, int col, int start, int length, int edit_attr, int done_attr,
                char fill, char* text, int mode);

}  // namespace marlune
