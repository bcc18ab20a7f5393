// The settings record and its file USER.DAT.
//
// settings is the one record of user settings, loaded at start-up and read directly by every
// subsystem; only the setup menus change it. The table layer keeps the options it needs in its own
// state (table_layer in tables/tables.h), set from here where the settings are loaded or changed.
// The record is part of the UI core because every screen reads it, the field editor's dialogs as
// much as the setup menus (setup/), which build on them.
// In memory each field has its own type; in USER.DAT it is 566 bytes in this order (texts
// NUL-terminated code page 865, doubles IEEE 754 64-bit little-endian, flags bytes with 0 = off):
//
//   offset size field              offset size field
//   0      8    harbour_lat        99     1    distance_in_metres
//   8      8    harbour_lon        100    1    snow_check
//   16     8    harbour_radius     101    1    order_by_position
//   24     8    site_lat           102    1    printer_port (0..2: LPT1..LPT3)
//   32     8    site_lon           103    1    reserved
//   40     8    site_radius        104    17   harbour_codes
//   48     8    info_lat           121    17   site_codes
//   56     8    info_lon           138    17   info_codes
//   64     8    info_radius        155    41   user_name
//   72     6    harbour_types      196    41   temp_dir
//   78     8    info_types         237    41   code_reset, then code_double_on,
//   86     8    site_types              code_double_off, code_condensed_on,
//   94     5    screen_mode             code_condensed_off, lines_per_page,
//                                       code_before, code_after (41 each)
//                                  565    1    pad
//
// The file holds the record in the text-file convention of the PC: every byte 0x0A of the record
// is stored as 0x0D 0x0A, nothing else changes (0x1A included). Loading turns each 0x0D 0x0A
// back into 0x0A until 566 bytes are had or the file ends; a short file leaves the rest of the
// record as it was.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace marlune {

inline constexpr size_t k_settings_size = 566;

// A text field of N bytes as the file holds it. A guard byte that is always 0 follows, so
// c_str() is a terminated text even when a damaged file filled all N bytes.
template <size_t N>
struct fixed_text {
    std::array<char, N> bytes{};
    char guard = 0;

    const char* c_str() const { return bytes.data(); }
    std::string str() const { return std::string(c_str()); }
    // Keeps at most N - 1 bytes and the terminating NUL.
    void set(std::string_view text) {
        bytes.fill(0);
        text.copy(bytes.data(), std::min(text.size(), N - 1));
    }
};

struct settings_record {
    double harbour_lat = 0, harbour_lon = 0;
    fixed_text<8> harbour_radius;
    double site_lat = 0, site_lon = 0;
    fixed_text<8> site_radius;
    double info_lat = 0, info_lon = 0;
    fixed_text<8> info_radius;
    std::array<uint8_t, 6> harbour_types{};
    std::array<uint8_t, 8> info_types{};
    std::array<uint8_t, 8> site_types{};
    // Auto, Mono, Mono 43/50, Color, Color 43/50.
    std::array<uint8_t, 5> screen_mode{};
    uint8_t distance_in_metres = 0;
    uint8_t snow_check = 0;
    uint8_t order_by_position = 0;
    uint8_t printer_port = 0;
    uint8_t reserved = 0;
    fixed_text<17> harbour_codes, site_codes, info_codes;
    fixed_text<41> user_name, temp_dir;
    fixed_text<41> code_reset, code_double_on, code_double_off, code_condensed_on,
        code_condensed_off;
    fixed_text<41> lines_per_page, code_before, code_after;
    uint8_t pad = 0;
};

// The one settings record of the program: the session's (ui/session.h).
settings_record& settings();

using settings_bytes = std::array<uint8_t, k_settings_size>;
settings_bytes encode_settings(const settings_record& record);
// Replaces the fields covered by the first count bytes (count at most 566).
void decode_settings(const uint8_t* bytes, size_t count, settings_record& record);

// The file's bytes for a record, and a record's bytes from a file's (how many were had).
std::string settings_to_file(const settings_record& record);
size_t settings_from_file(std::string_view file, settings_bytes& bytes);

enum class settings_load { loaded, missing };
// Reads USER.DAT (found without regard to letter case) in the current directory into settings.
// Missing or unreadable: settings become all zero and the result is missing.
settings_load load_settings();
// Writes settings to USER.DAT. The file is written beside and then renamed over the old one, so a
// failed write leaves the old file; false when it could not be written (not reported to the
// user: the settings stay in memory for the run).
bool save_settings();

}  // namespace marlune
