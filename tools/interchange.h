// The open formats that GPS units, map programs and spreadsheets speak, for marlunedb's export,
// import and duplicates: GPX 1.1 waypoints, KML placemarks (written only) and CSV (RFC 4180).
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
//   KML  <Placemark> with <name>, <description>, <ExtendedData> type, <Point><coordinates>.
//   CSV  a header row of the table's field names, then one row per record with every field;
//        posi1 and posi2 in decimal degrees, type as its caption. Read back by header name in any
//        column order (name and both positions needed); quoting as RFC 4180. A NUL byte, or a
//        value too long for one of the number fields (bottom, top, afstd, heading, dir), refuses
//        the file: a number is never cut, since a cut number is another one.
//
// Reading is all or nothing: a file that is not what it claims, or any bad record, gives false
// and a message naming the line or element; nothing is added. The XML parser is pugixml: it never
// expands entities beyond the predefined ones, and a file with a document type declaration is
// refused. Files are read only up to
// k_max_interchange_bytes.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

using stored_record = std::vector<std::string>;

constexpr size_t k_max_interchange_bytes = size_t{512} << 20;

enum class interchange_format { gpx, kml, csv };

// Where the stored fields of a base table code's kind are.
struct record_layout {
    int code;
    int fields;
    int name, latitude, longitude, type, description;
};
record_layout layout_for(int code);

// Decimal degrees of position numbers and back (latitude: north positive; longitude: east
// positive, west negative).
double latitude_degrees(double number);
double longitude_degrees(double number);
double latitude_number(double degrees);
double longitude_number(double degrees);

// Writes the records in a format; false when the stream failed.
bool write_records(std::ostream& out, interchange_format format, const record_layout& layout,
                   const std::vector<stored_record>& records);

// Reads a GPX or CSV file's bytes into records of the layout; false with message set.
bool read_records(const std::string& bytes, interchange_format format, const record_layout& layout,
                  std::vector<stored_record>* records, std::string* message);

// A pair of records that look like the same place: the same name (letter case and Danish letters
// folded) or closer than the distance.
struct duplicate_pair {
    size_t first, second;  // indexes into the records, first < second
    double metres;
};
// Every such pair, nearest first; at most max_pairs of them (truncated is set when there were
// more). Runs in about n log n plus the pairs found.
std::vector<duplicate_pair> find_duplicates(const record_layout& layout,
                                            const std::vector<stored_record>& records,
                                            double within_metres, size_t max_pairs,
                                            bool* truncated);
