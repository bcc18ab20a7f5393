// The plain-text export: the record shown in a pane, or every record of the three tables within a
// radius of a centre, of chosen types and with a text in its description, written as blocks into
// a .TXT file of the home directory that the user picks, replacing or extending it.
//
// Blocks (code page 865 inside, CR LF line ends): "Export af Havn" / "Export af Info" with name,
// address, town (labelled as the address), telephone, latitude and longitude as position texts
// right-aligned in ten characters, type caption; "Export af Dykker Steder" with name, bottom, top,
// bow, type, latitude, longitude, GPS position. Each block ends with "Beskrivelse:", the
// description exactly as stored and "-------++-------". record_block makes them; the tests hold
// them byte for byte.
//
// Files: a new file, and one that is emptied, is written in UTF-8; appending to an existing file
// keeps its encoding (code page 865 when it holds bytes above 0x7F that are not UTF-8, else
// UTF-8). Every block is written whole or not at all: a write that fails takes the file back to the
// end of the last whole block and shows "Fejl ved skrivning til NAME"; the export then ends. A
// file that cannot be opened shows "Kan ikke åbne NAME". Cancelling any question writes nothing.
// A table whose walk fails (a record that cannot be read) ends the export too: the table's
// failure is shown (tables/failures.h) and the file is taken back to what it held before the
// export, so that no export that lacks records is left looking whole.
//
// The exports overwrite site_record and harbour_record (tables/tables.h) with the records written;
// the caller reads back what it shows.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "tables/tables.h"
#include "ui/panes.h"

namespace marlune {

// The block of a record: kind code_harbour, code_site or code_info (the heading).
std::string harbour_block(const harbour_buffer& record, int kind);
std::string site_block(const site_buffer& record);

// An output file chosen by open_text_file; closed by its destructor.
class text_output {
  public:
    text_output() = default;
    text_output(const text_output&) = delete;
    text_output& operator=(const text_output&) = delete;
    ~text_output();
    // Opens path: emptying it (utf8 output) or appending in the encoding the file holds.
    bool open(const std::string& path, std::string_view shown_name, bool append);
    bool is_open() const { return file_ != nullptr; }
    bool in_utf8() const { return utf8_; }
    // Writes one block (code page 865); false after a failed write, which was reported and
    // undone.
    bool write_block(std::string_view block);
    // Closes the file; false (reported) when the last bytes could not be written.
    bool close();
    // Takes the file back to what it held when it was opened, and closes it (nothing shown).
    void abandon();

  private:
    bool fail();
    void cut_and_close(long end);
    std::FILE* file_ = nullptr;
    bool utf8_ = true;
    long opened_end_ = 0;  // the file's size when it was opened
    long good_end_ = 0;    // the end of the last block written whole
    std::string name_;
};

// The file picker on pattern (new names allowed when allow_new is 1) and the questions
// "Fil findes, overskriv gamle" and "Fil findes, forlæng gamle" for an existing file; out is open
// when a file was chosen and opened.
void open_text_file(std::string_view pattern, int allow_new, text_output& out);

// Writes the block of the record shown in a side's pane: harbour_record for the harbour side; for
// the site side site_record when the pane lists sites, else info_record.
void export_record_text(side_id side);

// The parameters of the multi-record export: kept from the first use to the end of the run.
struct text_export_params {
    double latitude = 0;
    double longitude = 0;
    std::string radius;  // whole metres as decimal text
    std::array<uint8_t, 6> harbour_types{};
    std::array<uint8_t, 8> info_types{};
    std::array<uint8_t, 8> site_types{};
    std::string text;
    bool filled = false;
};
text_export_params& text_export_parameters();

// The " EXPORT DATA I ASCII FORMAT " dialog: at its first use the parameters take the site centre
// and radius of the settings and every type chosen; its 26 fields are walked (Up goes back one);
// Esc ends without export, else export_text runs.
void export_text_dialog();

// The three code texts of the chosen types, in table order.
struct chosen_codes {
    std::string harbour, info, site;
};
chosen_codes codes_of(const text_export_params& params);

// Writes the blocks of every matching record of the site, then harbour, then information table
// into a file chosen with open_text_file. Esc during the walk ends it; the file keeps the blocks
// written. A walk that fails ends it with the file as it was before. The number of blocks
// written (0 after a failed walk).
int export_text(const text_export_params& params, const chosen_codes& codes);

}  // namespace marlune
