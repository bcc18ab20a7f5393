/*
 * Turns the settings record into its 566 stored bytes and back, and moves those bytes to and from
 * USER.DAT. One walk over the fields, each_field, drives both encode_settings and decode_settings,
 * so the two directions cannot disagree about order or size. Loading finds the file, undoes the
 * line-end doubling and decodes over the session's record; saving runs the same steps backwards
 * and hands the text to replace_file.
 */
#include "ui/settings.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "common/regular_file.h"
#include "screen/files.h"

namespace marlune {

namespace {

constexpr const char* k_settings_file = "USER.DAT";

// Walks the fields in file order; f(pointer to the field's first byte in memory, size, is_double).
template <class Record, class F>
void each_field(Record& r, F f) {
    // The sizes passed to f must add up to k_settings_size, since the callers index a buffer of
    // just that length without a check. Adding, resizing or moving a field shifts the offset of
    // all that follow it in existing files.
    auto dbl = [&](auto& d) { f(&d, 8, true); };
    auto raw = [&](auto& a) { f(a.data(), a.size(), false); };
    // Only the N stored bytes are handed out, so decoding cannot overwrite the guard that ends a
    // full text.
    auto txt = [&](auto& t) { f(t.bytes.data(), t.bytes.size(), false); };
    auto one = [&](auto& b) { f(&b, 1, false); };
    dbl(r.harbour_lat), dbl(r.harbour_lon), txt(r.harbour_radius);
    dbl(r.site_lat), dbl(r.site_lon), txt(r.site_radius);
    dbl(r.info_lat), dbl(r.info_lon), txt(r.info_radius);
    raw(r.harbour_types), raw(r.info_types), raw(r.site_types), raw(r.screen_mode);
    one(r.distance_in_metres), one(r.snow_check), one(r.order_by_position);
    one(r.printer_port), one(r.reserved);
    txt(r.harbour_codes), txt(r.site_codes), txt(r.info_codes);
    txt(r.user_name), txt(r.temp_dir);
    txt(r.code_reset), txt(r.code_double_on), txt(r.code_double_off);
    txt(r.code_condensed_on), txt(r.code_condensed_off);
    txt(r.lines_per_page), txt(r.code_before), txt(r.code_after);
    one(r.pad);
}

void put_double(double value, uint8_t* out) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    // Shifting the value, not copying its memory, gives the low byte first on any host: 1.0
    // becomes six 00 bytes, then F0 3F.
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

double get_double(const uint8_t* in) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= static_cast<uint64_t>(in[i]) << (8 * i);
    double value;
    std::memcpy(&value, &bits, 8);
    return value;
}

}  // namespace

settings_bytes encode_settings(const settings_record& record) {
    settings_bytes out{};
    size_t at = 0;
    each_field(record, [&](const void* field, size_t size, bool is_double) {
        if (is_double)
            put_double(*static_cast<const double*>(field), &out[at]);
        else
            std::memcpy(&out[at], field, size);
        at += size;
    });
    return out;
}

void decode_settings(const uint8_t* bytes, size_t count, settings_record& record) {
    // Fields only partly covered take the bytes had over their present value.
    settings_bytes all = encode_settings(record);
    // With count 20 the first two doubles are replaced and harbour_radius gets four new bytes,
    // keeping its last four.
    std::memcpy(all.data(), bytes, std::min(count, k_settings_size));
    size_t at = 0;
    each_field(record, [&](void* field, size_t size, bool is_double) {
        if (is_double)
            *static_cast<double*>(field) = get_double(&all[at]);
        else
            std::memcpy(field, &all[at], size);
        at += size;
    });
}

std::string settings_to_file(const settings_record& record) {
    std::string out;
    for (uint8_t b : encode_settings(record)) {
        if (b == 0x0A) out += '\x0D';
        out += static_cast<char>(b);
    }
    return out;
}

size_t settings_from_file(std::string_view file, settings_bytes& bytes) {
    size_t had = 0;
    for (size_t i = 0; i < file.size() && had < k_settings_size; ++i) {
        // A lone 0x0D is kept. A record's own 0D 0A is stored as 0D 0D 0A, and reads back as 0D 0A
        // because only the second 0D is dropped.
        if (file[i] == 0x0D && i + 1 < file.size() && file[i + 1] == 0x0A) ++i;
        bytes[had++] = static_cast<uint8_t>(file[i]);
    }
    return had;
}

settings_load load_settings() {
    std::string path = find_file_nocase("", k_settings_file);
    const int fd = path.empty() ? -1 : open_regular_file(path, O_RDONLY);
    if (fd < 0) {
        settings() = settings_record{};
        return settings_load::missing;
    }
    // Two bytes per record byte at most are of any use.
    std::string file(2 * k_settings_size, '\0');
    size_t have = 0;
    // One read may give fewer bytes than asked for, so reading goes on until the buffer is full or
    // nothing more comes; an interrupted call is tried again.
    while (have < file.size()) {
        ssize_t got = ::read(fd, file.data() + have, file.size() - have);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        have += static_cast<size_t>(got);
    }
    ::close(fd);
    file.resize(have);
    settings_bytes bytes{};
    size_t had = settings_from_file(file, bytes);
    decode_settings(bytes.data(), had, settings());
    return settings_load::loaded;
}

bool save_settings() {
    std::string path = find_file_nocase("", k_settings_file);
    // An existing file keeps the spelling it was found under, so no second file differing only in
    // case appears.
    return replace_file(path.empty() ? k_settings_file : path, settings_to_file(settings()));
}

}  // namespace marlune
