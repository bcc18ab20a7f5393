// Zoom and position search: every record of a base table within a radius of
// a centre, optionally only of chosen types and with a text in its
// description, copied into the zoom table in distance order.
//
// The search walks the table's position index (latitude order) through the
// latitude band of a box around the centre, tests each record's longitude
// against the box, its type and text, and only then computes the distance on
// the ellipsoid (geo/geo.h). Where the table has a position array
// (tables/position_array.h) the band is found in it and only the records
// inside the box are read. A program that searches once and finds no cache
// file takes the band's record positions from the index's keys and reads
// those records in runs of the file (nearby ones in one read, never through
// the file's view, so that its memory stays the band's), then visits the hits
// in the index's order. The zoom table has the searched table's fields
// and one index, afstand, over afstd; its records are the records found with
// afstd replaced by the distance (whole metres, or nautical miles with two
// decimals, as the caller's distance_in_metres asks; zero-padded to 8 characters
// so that text order is distance order) and, for sites, heading by the
// bearing from the centre in whole degrees. The type test is type_in_codes
// (tables/type_codes.h): a stored type is found only as a whole code.
//
// Positions are position numbers (minutes), radii whole metres.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "store/status.h"
#include "tables/table_code.h"

namespace marlune {

struct store_handle;

// The search box of a centre latitude and a radius.
struct zoom_box_result {
    char north[32];        // north edge, "%08.2lf" rounded up, at most 10800
    char south[32];        // south edge, "%08.2lf" rounded down, at least 0
    double half_width;     // minutes of longitude
    bool every_longitude;  // the box reaches a pole or spans the globe
};

// Makes the box that holds every point whose distance from the centre, cut to
// whole metres, is not above the radius (geo.h's latitude_reach and
// longitude_reach): the half-height from the shortest minute of latitude,
// the half-width on the edge's parallel farther from the equator. A box that
// reaches a pole, or whose half-width is 10800 minutes or more, takes every
// longitude. The hits are chosen by their distance: the box decides only
// what is examined.
zoom_box_result zoom_box(double latitude, int32_t radius);

// The longitude window of a box around a centre longitude, wrapped around the
// 0/21600 seam when it crosses it.
struct longitude_window {
    double low;
    double high;
    bool wrapped;
    bool every;
};
longitude_window make_longitude_window(const zoom_box_result& box, double longitude);
bool in_longitude_window(const longitude_window& window, double longitude);

// Builds the zoom table of a base table (code 0, 1 or 2) and returns the
// number of records written to it. The status box is shown meanwhile; Esc
// ends the search early with the records found so far. When the zoom table
// cannot be made, "Ikke plads på disk" is shown once, nothing of it is left
// behind and the result is 0; when an add fails, the same message, and the
// records added so far stay. A code outside 0 to 2 ends the program ("Can not
// find database"). REQUIRES: the previous zoom table was dropped.
// A walk of the base table that stops on a read error, or a base table that
// is not open, is told to the user (tables/failures.h) and makes
// zoom_search_complete false until the next search.
int zoom_search(double latitude, double longitude, int32_t radius, const char* codes,
                const char* text, table_code code, bool distance_in_metres);

// The rows zoom_search would put into the zoom table, in the zoom table's
// order (distance text, equal ones in the order found), made without the zoom
// table: for a program that prints one search and ends. Each row has a value
// per field of the table's kind, afstd and heading as zoom_search writes them.
// Done when the walk went through the box; stopped when Esc ended it (rows
// then holds what was found); failed, about the code's table, when the table
// is not open, has no position index or a read failed (told as zoom_search
// tells it). A code outside 0 to 2 ends the program ("Can not find
// database"; failed with no error when the fatal exit returns).
store_status zoom_rows(double latitude, double longitude, int32_t radius, const char* codes,
                       const char* text, table_code code, bool distance_in_metres,
                       std::vector<std::vector<std::string>>* rows);

// The walk behind zoom_search, for the exports that take the same records
// from any table with a base table's layout (code_site for the site layout,
// any other code the harbour layout): visit gets each record that passes
// every test, with its value array as read (missing fields empty; valid
// until the next read, into raw_record_buffer) and its distance in whole
// metres; it returns false to end the walk. A waiting Esc is read after each
// record and ends the walk. Done when the walk went through the box, stopped
// when Esc or the visitor ended it, failed (about code; nothing told) when the
// table is not open, has no position index or a read failed.
using zoom_visitor = std::function<bool(char** values, long metres)>;
store_status zoom_walk(store_handle* table, table_code code, double latitude, double longitude,
                       int32_t radius, const char* codes, const char* text,
                       const zoom_visitor& visit);

// For a program that searches once without a cache file, and may write one:
// whether making the table's array (reading the positions of its whole record
// file, of that many bytes) costs little more than reading its question's
// band, which costs band_ns (nanoseconds, as estimated from the runs of the
// file the band's records lie in). Then the array is made, so that the next
// run reads it.
bool array_worth_making(double band_ns, int64_t record_file_bytes);

// The centre and radius of the last zoom_search (kept after its zoom table is dropped), for
// what shows a zoom result beside its list (the map).
struct zoom_question {
    double latitude = 0, longitude = 0;  // position numbers
    int32_t radius = 0;                  // whole metres
    table_code code = code_none;         // the searched base table; none before the first search
};
const zoom_question& last_zoom_question();

// Whether the last zoom_search walked its part of the base table to the end
// and copied every record that passed into the zoom table.
bool zoom_search_complete();

// Closes the zoom table and erases the files of the code's zoom table name;
// returns store_erase's status. A code outside 0 to 2 does nothing (failed,
// with no error).
store_status drop_zoom_table(table_code code);

}  // namespace marlune
