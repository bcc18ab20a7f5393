/*
 * Turns records into Danish text blocks and writes them to a text file, either the one record
 * shown or a filtered set from three tables. A block is built whole in memory first; text_output
 * then converts it to the file's encoding and writes it, remembering two file lengths to fall back
 * to. The dialog edits parameters kept in the session, codes_of turns their type flags into code
 * strings, and export_text walks the tables in turn, passing each match through the shared record
 * buffers. A failed write closes the file, so what follows finds nothing open.
 */
#include "transfer/text_export.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "common/regular_file.h"
#include "edit/field_editor.h"
#include "edit/mark_row.h"
#include "edit/position_entry.h"
#include "geo/geo.h"
#include "screen/bios.h"
#include "screen/cp865.h"
#include "screen/keys.h"
#include "screen/window.h"
#include "setup/file_picker.h"
#include "store/file_io.h"
#include "tables/failures.h"
#include "tables/type_codes.h"
#include "tables/zoom.h"
#include "text/text_file.h"
#include "transfer/table_cursors.h"
#include "ui/fields.h"
#include "ui/program.h"
#include "ui/prompts.h"
#include "ui/session.h"
#include "ui/settings.h"
#include "ui/shell_services.h"
#include "ui/texts.h"
#include "ui/views/main_state.h"

namespace marlune {

text_export_params& text_export_parameters() {
    return session().part<text_export_params>();
}

namespace {

constexpr char k_separator[] = "-------++-------\r\n";
constexpr size_t k_encoding_probe = 1 << 20;  // bytes read to judge an appended file's encoding

void add_line(std::string& out, const char* label, std::string_view value) {
    out += label;
    out += value;
    out += "\r\n";
}

// "%10.10s" of a position text: right-aligned in ten characters, cut to ten.
std::string position_field(int kind, double value) {
    std::string text = position_text(kind, value);
    // The cut must come before the padding: with a longer text, 10 - text.size() would wrap round
    // to a huge count. A text of 8 characters gets 2 blanks in front.
    if (text.size() > 10) text.resize(10);
    return std::string(10 - text.size(), ' ') + text;
}

void add_positions(std::string& out, double latitude, double longitude) {
    add_line(out, "Bredde...: ", position_field(position_latitude, latitude));
    // \x91 is æ in code page 865, the encoding of blocks until write_block converts them. The
    // escape ends at n, which is no hexadecimal digit; a label whose next letter is a to f would
    // need the string split there.
    add_line(out, "L\x91ngde...: ", position_field(position_longitude, longitude));
}

// No line end is added after the description, so the separator starts a new line only when the
// stored text ends with one.
void add_description(std::string& out, const char* description) {
    out += "Beskrivelse:\r\n";
    out += description;
    out += k_separator;
}

// A file of the home directory holds code page 865 bytes: bytes above 0x7F that are not UTF-8.
bool holds_cp865(const std::string& path) {
    text_file_content content;
    // A file that can't be read counts as not code page 865, so open then chooses UTF-8.
    if (read_text_file(path, k_encoding_probe, content) != text_file_status::ok) return false;
    if (content.from_utf8) return false;
    for (unsigned char c : content.text)
        if (c > 0x7F) return true;
    // Plain ASCII is the same in both encodings, so UTF-8 can follow it.
    return false;
}

}  // namespace

// kind changes only the heading, and any value but code_info gives the harbour one.
std::string harbour_block(const harbour_buffer& record, int kind) {
    std::string out = kind == code_info ? "Export af Info\r\n\r\n" : "Export af Havn\r\n\r\n";
    add_line(out, "Navn.....: ", record.name);
    add_line(out, "Addresse.: ", record.address);
    add_line(out, "Addresse.: ", record.town);
    add_line(out, "Telefon..: ", record.telephone);
    add_positions(out, record.latitude, record.longitude);
    add_line(out, "Type.....: ", record.type);
    add_description(out, record.description);
    return out;
}

std::string site_block(const site_buffer& record) {
    std::string out = "Export af Dykker Steder\r\n\r\n";
    add_line(out, "Navn.....: ", record.name);
    add_line(out, "Bund.....: ", record.bottom);
    add_line(out, "Top......: ", record.top);
    add_line(out, "St\x91vn....: ", record.bow);
    add_line(out, "Type.....: ", record.type);
    add_positions(out, record.latitude, record.longitude);
    // The value brings its own line end and add_line adds another, which leaves an empty line
    // before the description's heading.
    add_line(out, "GPS Pos..: ", std::string(record.gps) + "\r\n");
    add_description(out, record.description);
    return out;
}

// ---- The output file ------------------------------------------------------------------------

text_output::~text_output() {
    if (file_) std::fclose(file_);
}

// Expects no file to be open, as file_ is overwritten. The encoding is judged from the old
// content, and only for appending. On failure the message is shown here, so callers need only look
// at is_open.
bool text_output::open(const std::string& path, std::string_view shown_name, bool append) {
    name_ = shown_name;
    // Only a regular file is written: a FIFO would block, a device is no export.
    utf8_ = !(append && holds_cp865(path));
    const int fd = open_regular_file(path, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC));
    file_ = fd < 0 ? nullptr : fdopen(fd, append ? "ab" : "wb");
    // When fdopen fails no stream owns the descriptor, so it has to be closed by hand.
    if (file_ == nullptr && fd >= 0) ::close(fd);
    if (file_ == nullptr) {
        show_message(std::string("Kan ikke åbne "_dk) + name_, k_press_key);
        return false;
    }
    struct stat st {};
    good_end_ = fstat(fileno(file_), &st) == 0 ? static_cast<long>(st.st_size) : 0;
    // Both ends start at the present size. Appending a block of 120 bytes to a file of 500 moves
    // good_end_ to 620, while opened_end_ stays at 500 for abandon.
    opened_end_ = good_end_;
    return true;
}

// Needs an open file. fail and abandon differ only in the end they pass; afterwards file_ is null,
// which makes write_block return false and close return true.
void text_output::cut_and_close(long end) {
    std::clearerr(file_);
    if (ftruncate(fileno(file_), end) != 0) {
        // A device or a full file system: what was written stays, the caller's message says so.
    }
    std::fclose(file_);
    file_ = nullptr;
}

// Returns false so that write_block can hand the result straight on.
bool text_output::fail() {
    // Back to the last whole block, so that the file never ends inside one.
    cut_and_close(good_end_);
    show_message("Fejl ved skrivning til " + name_, k_press_key);
    return false;
}

// Does nothing after fail, which has already closed the file. A file created for this export is
// left empty, not deleted.
void text_output::abandon() {
    if (file_ != nullptr) cut_and_close(opened_end_);
}

bool text_output::write_block(std::string_view block) {
    if (file_ == nullptr) return false;
    // good_end_ must count the converted bytes: an æ is one byte in the block but two in a UTF-8
    // file.
    const std::string bytes = utf8_ ? cp865_text_to_utf8(block) : std::string(block);
    // The flush brings a write error out at the block that caused it. Without it the error could
    // surface during a later block, when good_end_ had already moved past the lost bytes.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size() ||
        std::fflush(file_) != 0) {
        return fail();
    }
    good_end_ += static_cast<long>(bytes.size());
    return true;
}

bool text_output::close() {
    if (file_ == nullptr) return true;
    std::FILE* f = file_;
    // Cleared before fclose, because the stream is gone even when fclose reports an error; the
    // destructor would otherwise close it a second time.
    file_ = nullptr;
    if (std::fclose(f) != 0) {
        show_message("Fejl ved skrivning til " + name_, k_press_key);
        return false;
    }
    return true;
}

void open_text_file(std::string_view pattern, int allow_new, text_output& out) {
    std::string name;
    const int picked = pick_file(pattern, name, allow_new);
    // 2 is a new name, which needs no question, and 1 an existing file. With any other result, or
    // when both questions are declined, out stays closed, and callers take that as a cancelled
    // export.
    if (picked == 2) {
        out.open(home_file_for_new(name), name, false);
        return;
    }
    if (picked != 1) return;
    const std::string path = find_home_file(name);
    if (ask_yes_no("Fil findes, overskriv gamle", k_warning) == 1) {
        out.open(path, name, false);
    } else if (ask_yes_no("Fil findes, forlæng gamle"_dk, k_warning) == 1) {
        out.open(path, name, true);
    }
}

void export_record_text(side_id side) {
    text_output out;
    open_text_file("*.TXT", 1, out);
    if (!out.is_open()) return;
    if (side == side_id::harbour)
        out.write_block(harbour_block(harbour_record(), code_harbour));
    else if (pane_table(side_id::site) == code_site)
        out.write_block(site_block(site_record()));
    else
        out.write_block(harbour_block(info_record(), code_info));
    // After a failed write the file is already closed, so this shows no second message.
    out.close();
}

// ---- The multi-record dialog ------------------------------------------------------------------

namespace {

constexpr int k_position_row = 1;
constexpr int k_latitude_col = 11;
constexpr int k_longitude_col = 31;
constexpr int k_position_width = 9;
constexpr int k_radius_col = 51;
constexpr int k_radius_width = 7;
constexpr int k_unit_col = 59;
constexpr int k_text_row = 3;
constexpr int k_text_col = 43;
constexpr int k_text_width = 15;
constexpr int k_first_type_row = 5;
constexpr int k_list_cols[3] = {2, 17, 32};  // harbour, information, site types

// Fields: 0 latitude, 1 longitude, 2 radius, 3 text, then the types of the three lists.
constexpr int k_first_harbour_field = 4;
// The bounds follow the flag arrays of text_export_params: 4 + 6 = 10, 10 + 8 = 18 and 18 + 8 =
// 26. A type added to a list needs its array and all later bounds changed together. type_count
// must not exceed the array sizes, since the flags are indexed by it without a check.
constexpr int k_first_info_field = 10;
constexpr int k_first_site_field = 18;
constexpr int k_field_count = 26;

bool in_metres() {
    return settings().distance_in_metres != 0;
}

// flags points into the parameters the list was made from, so writing through it changes them, and
// a type_list must not outlive them.
struct type_list {
    int kind;
    int col;
    uint8_t* flags;
};

type_list list_of(text_export_params& p, int list) {
    if (list == 0) return {type_harbour, k_list_cols[0], p.harbour_types.data()};
    if (list == 1) return {type_info, k_list_cols[1], p.info_types.data()};
    return {type_site, k_list_cols[2], p.site_types.data()};
}

struct export_form {
    window* w;
    text_export_params& p;

    void show_value(int row, int col, int width, std::string_view value) const {
        put_field(w, row, col, width, program().attr_frame, align_right, k_fill_char, value);
    }
    // which also serves as the kind given to position_magnitude, 0 for latitude and 1 for
    // longitude. The letter goes two columns left of the number.
    void show_position(int which) const {
        std::string magnitude;
        const char letter =
            position_magnitude(which == 0 ? p.latitude : p.longitude, magnitude, which);
        const int col = which == 0 ? k_latitude_col : k_longitude_col;
        wn_putc(w, k_position_row, col - 2, letter);
        show_value(k_position_row, col, k_position_width, magnitude);
    }
    // p.radius holds metres whatever the setting; miles are worked out for showing only.
    std::string shown_radius() const {
        if (in_metres()) return p.radius;
        char text[32];
        std::snprintf(text, sizeof text, "%.2lf",
                      std::strtod(p.radius.c_str(), nullptr) * geo::k_miles_per_metre);
        return text;
    }
    void show_radius() const {
        show_value(k_position_row, k_radius_col, k_radius_width, shown_radius());
    }
    void show_type(int list, int row) {
        const type_list l = list_of(p, list);
        char line[40];
        // The precision cuts long captions: 3 blanks and 10 characters take 13 columns, and the
        // lists start 15 apart. The site list is the last and has room for 25.
        std::snprintf(line, sizeof line, l.kind == type_site ? "   %-25.25s" : "   %-10.10s",
                      type_table_of(l.kind)[row].caption);
        // The leading blanks cover the mark's column, so the line must be written before the mark.
        // They also wipe a mark that no longer applies.
        wn_putsa(w, k_first_type_row + row, l.col, line, program().attr_frame);
        if (l.flags[row])
            wn_putca(w, k_first_type_row + row, l.col + 1, k_mark_char, program().attr_frame);
    }

    void draw() {
        wn_puts(w, 0, 1, "Center position og radius");
        // The labels go before the values: this one fills columns 3 to 9 with its trailing blanks,
        // and show_position puts its letter in column 9.
        wn_puts(w, k_position_row, 3, "LAT.:  ");
        show_position(0);
        wn_puts(w, k_position_row, 23, "LON.:  ");
        show_position(1);
        wn_puts(w, k_position_row, 42, "Radius.:");
        show_radius();
        wn_puts(w, k_position_row, k_unit_col, in_metres() ? "m." : "nm");
        wn_puts(w, k_text_row, 1, "Medtag i ascii export");
        wn_puts(w, k_text_row, 35, "Tekst.:");
        show_value(k_text_row, k_text_col, k_text_width, p.text);
        wn_puts(w, 4, k_list_cols[0], "Havn");
        wn_puts(w, 4, k_list_cols[1], "Info");
        wn_puts(w, 4, k_list_cols[2], "Dyk Sted");
        for (int list = 0; list < 3; ++list)
            for (int row = 0; row < type_count(list_of(p, list).kind); ++row)
                show_type(list, row);
    }

    void edit_position(int which) {
        const int col = which == 0 ? k_latitude_col : k_longitude_col;
        position_entry(w, k_position_row, col, program().attr_frame, program().attr_frame,
                       which == 0 ? p.latitude : p.longitude, which, FIELD_POSITION);
        show_position(which);
    }
    void edit_radius() {
        // copy writes no terminator; the zeroed extra byte supplies it, and the width given to
        // copy keeps that byte free.
        char field[k_radius_width + 1] = {};
        shown_radius().copy(field, k_radius_width);
        distance_entry(w, k_position_row, k_radius_col, 0, k_radius_width, program().attr_frame,
                       program().attr_frame, k_fill_char, field, FIELD_PLAIN);
        // The field is stored as distance_entry leaves it and is read as metres from here on, so
        // it must hold metres by now even when miles were shown.
        p.radius = field;
        show_radius();
    }
    void edit_text() {
        char field[k_text_width + 1] = {};
        p.text.copy(field, k_text_width);
        edit_field(w, k_text_row, k_text_col, 0, k_text_width, program().attr_frame,
                   program().attr_frame, k_fill_char, field, FIELD_PLAIN);
        p.text = field;
        show_value(k_text_row, k_text_col, k_text_width, p.text);
    }
    // Finds the list by the field's range and the row by its distance from the list's first field:
    // field 12 lies in 10 to 17, so it is list 1, row 2, and changes info_types[2].
    void toggle_type(int field) {
        const int list = field < k_first_info_field ? 0 : field < k_first_site_field ? 1 : 2;
        const int first = list == 0   ? k_first_harbour_field
                          : list == 1 ? k_first_info_field
                                      : k_first_site_field;
        const type_list l = list_of(p, list);
        const int row = field - first;
        l.flags[row] = static_cast<uint8_t>(
            mark_row(w, k_first_type_row + row, l.col + 1, l.flags[row], program().attr_frame));
    }
    void run(int field) {
        if (field <= 1)
            edit_position(field);
        else if (field == 2)
            edit_radius();
        else if (field == 3)
            edit_text();
        else
            toggle_type(field);
    }
};

// Runs once per session, guarded by filled, so later changes of the site settings don't reach the
// dialog.
void fill_parameters(text_export_params& p) {
    p.latitude = settings().site_lat;
    p.longitude = settings().site_lon;
    p.radius = settings().site_radius.str();
    p.harbour_types.fill(1);
    p.info_types.fill(1);
    p.site_types.fill(1);
    p.text.clear();
    p.filled = true;
}

// The radius text as whole metres for the walk (a damaged or negative text: 0).
int32_t radius_metres(const std::string& radius) {
    // strtol stops at the first character that is no digit and gives 0 when there is none:
    // "1500.7" becomes 1500. A number too large, such as 3000000000, ends as INT32_MAX.
    const long metres = std::strtol(radius.c_str(), nullptr, 10);
    if (metres < 0) return 0;
    return metres > INT32_MAX ? INT32_MAX : static_cast<int32_t>(metres);
}

// How the walk of one table ended.
enum class table_export { finished, ended, walk_failed };

// finished when the walk went on to its end; ended when Esc or a failed write (reported, the
// file closed) ended it; walk_failed when a read failed (the failure shown).
table_export export_table(table_code code, const text_export_params& p, const std::string& codes,
                          text_output& out, int& written) {
    bool write_failed = false;
    // Must stand before the walk, which moves the cursor; its destructor puts the cursor back on
    // whichever return is taken.
    table_cursor_keeper keep(code);
    file_clear_last_error();
    const store_status walked =
        zoom_walk(table_layer().base[code].store, code, p.latitude, p.longitude,
                  radius_metres(p.radius), codes.c_str(), p.text.c_str(), [&](char** values, long) {
                      std::string block;
                      if (code == code_site) {
                          load_site_values(site_record(), values);
                          block = site_block(site_record());
                      } else {
                          load_harbour_values(harbour_record(), values, code);
                          block = harbour_block(harbour_record(), code);
                      }
                      // Returning false stops the walk. write_block has shown the message by then,
                      // so only the flag is kept, and the record is not counted in written.
                      if (!out.write_block(block)) {
                          write_failed = true;
                          return false;
                      }
                      ++written;
                      return true;
                  });
    // Tested first, because a failed read makes the caller undo the whole export, while Esc or a
    // failed write keeps the blocks already in the file.
    if (walked.failed()) {
        show_failure(table_layer().base[code].name, walked);
        return table_export::walk_failed;
    }
    return walked.stopped() || write_failed ? table_export::ended : table_export::finished;
}

}  // namespace

chosen_codes codes_of(const text_export_params& params) {
    // A copy, since list_of hands out writable flags and params is const here. The flags are only
    // read.
    text_export_params p = params;
    chosen_codes codes;
    std::string* texts[3] = {&codes.harbour, &codes.info, &codes.site};
    for (int list = 0; list < 3; ++list) {
        const type_list l = list_of(p, list);
        for (int row = 0; row < type_count(l.kind); ++row)
            if (l.flags[row]) *texts[list] += type_table_of(l.kind)[row].code;
    }
    return codes;
}

void export_text_dialog() {
    text_export_params& p = text_export_parameters();
    // p is the session's own object and the form writes into it directly, so changes made before
    // Esc are still there when the dialog is next opened.
    if (!p.filled) fill_parameters(p);
    const colour_attrs& a = program();
    {
        key_session keys;  // the dialog's fields take keys typed in one go in order
        window_scope w(wn_open(0, 5 + program().extra_rows / 2, 7, 62, 13, a.attr_text, a.attr_text,
                               1, 0, a.attr_shadow));
        if (w.get() == nullptr) return;
        wn_set_follow(w, wn_follow::middle);
        wn_title(w, " EXPORT DATA I ASCII FORMAT ");
        export_form form{w, p};
        form.draw();
        int field = 0;
        while (field < k_field_count) {
            form.run(field);
            // How a field was left is read from the editor's last key. Up on field 0 stays there,
            // Esc gives up, and any other key moves on; leaving field 25 with one ends the loop
            // and starts the export.
            const uint16_t k = editor().last_key;
            if (k == key::esc) return;
            if (k == key::up)
                field = field > 0 ? field - 1 : 0;
            else
                ++field;
        }
    }
    // Stands outside the block so that the dialog's window and key session are gone before the
    // file picker opens.
    export_text(p, codes_of(p));
}

int export_text(const text_export_params& params, const chosen_codes& codes) {
    text_output out;
    open_text_file("*.TXT", 1, out);
    if (!out.is_open()) return 0;
    int written = 0;
    status_box();
    // The two arrays are paired by index. Their order is the order in the file and differs from
    // that of the members of chosen_codes.
    const table_code order[3] = {code_site, code_harbour, code_info};
    const std::string* code_texts[3] = {&codes.site, &codes.harbour, &codes.info};
    table_export ended = table_export::finished;
    // The first table that doesn't finish ends the loop, so Esc in the site table also skips
    // harbours and information.
    for (int i = 0; i < 3 && ended == table_export::finished; ++i)
        ended = export_table(order[i], params, *code_texts[i], out, written);
    status_box();
    if (ended == table_export::walk_failed) {
        // This also removes the blocks of tables that were walked to their end, which is why 0 is
        // returned and not written.
        out.abandon();
        return 0;
    }
    out.close();
    return written;
}

}  // namespace marlune
