// The open formats that GPS units, map programs and spreadsheets speak, for marlunedb's export,
// import and duplicates: GPX 1.1 waypoints, KML placemarks and CSV (RFC 4180).
//
// A record here is a row of a base table in its stored form: one code page 865 value per field of
// the table's kind (tables/tables.h), positions as "%08.2lf" position numbers, the type as its
// code. The formats carry positions in decimal degrees (north and east positive), texts in UTF-8,
// the type as its caption, descriptions with LF line ends in GPX and KML (the stored CR LF in
// CSV, which quotes it).
//
//   GPX  <wpt lat lon> with <name>, <desc> (description), <type> (caption); <ele> not written.
//        Read by local element names, so any namespace prefix is taken; metadata, extensions and
//        other elements are skipped. A waypoint without a name, or with a latitude beyond +-90 or
//        a longitude beyond +-180 or a number that is not a plain decimal one (no exponent, no
//        hexadecimal), refuses the file, and so does a NUL character (&#0;) anywhere in it.
//        Texts that code page 865 cannot hold whole, in letters or in length, are transliterated
//        and cut (read_records).
//   KML  <Placemark> with <name>, <description>, <ExtendedData> type, <Point><coordinates>
//        (longitude,latitude[,altitude]). Read: every Placemark with a Point, wherever it stands
//        (Document, Folder); styles, folders and placemarks of lines or areas are skipped. A
//        point without a name, or with coordinates that are not two numbers in range, refuses
//        the file, as in GPX.
//   CSV  a header row of the table's field names followed by latitude and longitude, then one
//        row per record with every field; posi1 and posi2 in decimal degrees as latitude and
//        longitude are, type as its caption. Read back by header name in any column order (letter
//        case ignored): the table's field names, latitude and longitude (or lat and lon), and
//        the headings other tools write for a waypoint's name and description (name,
//        description) and running number (no, skipped). A name and one pair of positions are
//        needed; where both pairs are given they must agree to the stored hundredth of a minute.
//        Quoting as RFC 4180. A NUL byte, or a value too long for one of the number fields
//        (bottom, top, afstd, heading, dir), refuses the file: a number is never cut, since a cut
//        number is another one.
//
// Descriptions are written without their last line break (which readers trim, and which the
// line-based CSV readers of GPS converters cannot take), and read back in the form the
// description editor stores: every line, the last too, ended by CR LF. A GPX <desc> that only
// repeats the <name> (GPS converters fill an absent one so) is no description.
//
// Reading is all or nothing: a file that is not what it claims, or any bad record, gives false
// and a message naming the line or element; the caller drops what it was handed. Files are read a
// piece at a time and every record is handed on once it has been read, so memory follows the
// longest record, not the file: a line, row, text or tag longer than k_max_record_bytes refuses
// the file. GPX and KML are read with expat, event by event: it never expands entities beyond
// the predefined ones, a file with a document type declaration is refused at it, and elements
// nested deeper than 2^18 refuse the file. Files are read only up to k_max_interchange_bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "tables/table_code.h"
#include "tools/line_format.h"

namespace marlune {

using stored_record = std::vector<std::string>;
class value_changes;

constexpr size_t k_max_interchange_bytes = size_t{512} << 20;

enum class interchange_format { gpx, kml, csv };

// Where the stored fields of a base table code's kind are.
struct record_layout {
    table_code code;
    int fields;
    int name, latitude, longitude, type, description;
};
record_layout layout_for(table_code code);

// Decimal degrees of position numbers and back (latitude: north positive; longitude: east
// positive, west negative).
double latitude_degrees(double number);
double longitude_degrees(double number);
double latitude_number(double degrees);
double longitude_number(double degrees);
// A position number as the tables store it: "%08.2lf".
std::string stored_position(double number);
// A stored position number text (which: 0 latitude, 1 longitude) in signed decimal degrees as
// the formats write them: six decimals ("%.6f", about 0.1 m).
std::string degrees_text(const char* stored, int which);

// Writes the records in a format; false when the stream failed.
bool write_records(std::ostream& out, interchange_format format, const record_layout& layout,
                   const std::vector<stored_record>& records);

// Takes a record read: false stops the reading (the taker says why).
using record_sink = std::function<bool(stored_record& record)>;

// Reads a GPX, KML or CSV file from in, handing each record of the layout to take in the file's
// order; false with message set, or with message empty when take stopped it. Texts come in
// through changes (tools/value_changes.h): what code page 865 lacks transliterated, values longer
// than their field cut, each change kept there by its line and field (GPX and KML: the element's
// line, "name" or "desc"; CSV: the row's line and the column's heading), or the file refused at
// the first one when changes is strict. GPX and KML need expat, which is loaded by the first
// read of either (tools/expat_library.h): without it, false with the loader's reason.
bool read_records(std::istream& in, interchange_format format, const record_layout& layout,
                  const record_sink& take, value_changes* changes, std::string* message);

// Loads what the reader of format needs, when it is not loaded yet (expat, for GPX and KML), so
// that an import can be refused for it before it touches a table; false with the reason
// ("GPX/KML: libexpat.so.1 kan ikke indlæses (...)") in why.
bool load_reader(interchange_format format, std::string* why);

// The names and positions of records that the search for duplicates compares, kept compactly
// (about 50 bytes a record): a table's worth fits where its records would not.
class place_list {
  public:
    // A record's name as stored (code page 865) and its position numbers.
    void add(std::string_view name, double latitude, double longitude);
    // The same from a record's stored values.
    void add(const record_layout& layout, const stored_record& record);
    size_t size() const { return latitudes_.size(); }
    std::string_view name(size_t i) const;
    double latitude(size_t i) const { return latitudes_[i]; }
    double longitude(size_t i) const { return longitudes_[i]; }
    // A hash of the name with letter case and Danish letters folded: equal for names that fold
    // alike.
    uint64_t folded_hash(size_t i) const { return hashes_[i]; }
    // Whether the names of two places fold alike.
    bool same_name(size_t a, size_t b) const;

  private:
    std::string names_;
    std::vector<size_t> ends_;
    std::vector<double> latitudes_, longitudes_;
    std::vector<uint64_t> hashes_;
};

// A pair of places that look like the same one: the same name (letter case and Danish letters
// folded) or closer than the distance.
struct duplicate_pair {
    size_t first, second;  // indexes into the places, first < second
    double metres;
};
// Every such pair, nearest first; at most max_pairs of them (truncated is set when there were
// more). Runs in about n log n plus the pairs found.
std::vector<duplicate_pair> find_duplicates(const place_list& places, double within_metres,
                                            size_t max_pairs, bool* truncated);

}  // namespace marlune
