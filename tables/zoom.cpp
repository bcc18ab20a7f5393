#include "tables/zoom.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/cp865_text.h"
#include "geo/geo.h"
#include "store/file_io.h"
#include "store/store.h"
#include "tables/failures.h"
#include "tables/position_array.h"
#include "tables/position_cache.h"
#include "tables/session.h"
#include "tables/tables.h"
#include "tables/text_case.h"
#include "tables/type_codes.h"
#include "tables/ui_hooks.h"

namespace marlune {

namespace {

constexpr cp865_text k_no_disk_space = "Ikke plads på disk"_dk;

// The layout of the searched table: where its fields are in the value array.
struct search_layout {
    char** values;
    int field_count;
    int latitude;
    int longitude;
    int type;
    int distance;
    int description;
    int bearing;  // -1 when the table has none
};

search_layout layout_of(table_code code) {
    if (code == code_site) {
        return {site_values(), site_field_count, sf_latitude,    sf_longitude,
                sf_type,       sf_distance,      sf_description, sf_bearing};
    }
    return {harbour_values(), harbour_field_count, hf_latitude,    hf_longitude,
            hf_type,          hf_distance,         hf_description, -1};
}

// Case-blind test of text in a description (Danish letters included); upper
// is room for the description in upper case.
bool description_holds(const char* description, const std::string& wanted_upper,
                       std::string& upper) {
    upper.assign(description ? description : "");
    upcase_dk(upper.data(), 0);
    return std::strstr(upper.c_str(), wanted_upper.c_str()) != nullptr;
}

// The zoom table of a code, made with its afstand index: done, or the failure
// of the step that failed; nothing is left behind then.
store_status create_zoom_table(table_code code) {
    const std::string& name = table_layer().zoom_names[code];
    table_layer().zoom_made = true;
    store_status made;
    store_handle* zoom = store_create(name, 0, table_fields(code), store_journal::off, &made);
    if (zoom == nullptr) return made;  // store_create removes what it made
    const char* distance_field[] = {"afstd", nullptr};
    index_handle* index = nullptr;
    made = index_define(zoom, "afstand", distance_field);
    if (made.ok()) index = index_find(zoom, "afstand", &made);
    if (index == nullptr) {
        store_close(zoom);
        store_erase(name);
        return made.failed() ? made : store_status::failure(store_err_no_such_index);
    }
    table_layer().zoom_store = zoom;
    table_layer().zoom_index = index;
    return made;
}

// The afstd text of a whole number of metres, zero-padded to 8 characters.
void distance_text(long metres, bool in_metres, char (&text)[32]) {
    if (in_metres) {
        std::snprintf(text, sizeof text, "%ld", metres);
    } else {
        std::snprintf(text, sizeof text, "%.2lf",
                      static_cast<double>(metres) * geo::k_miles_per_metre);
    }
    pad_number(text);
}

struct search_state {
    table_code code;
    search_layout layout;
    store_handle* table;
    index_handle* position;
    zoom_box_result box;
    longitude_window window;
    geo_point centre;
    int32_t radius;
    bool in_metres;  // afstd in metres, else nautical miles
    const char* codes;
    std::string text_upper;  // empty: no text test
    // Room for a description in upper case, for the text test: the tests
    // themselves leave the search as it is.
    mutable std::string description_upper;
    std::string last_latitude;
    // Why the walk could not start (no position index) or stopped on a read.
    store_status failure;
};

// How a walk ends when it does not fail: through the box, or ended early.
constexpr store_status k_walk_done{store_outcome::done};
constexpr store_status k_walk_stopped{store_outcome::stopped};

// Why the walk of a table of the code failed, as a failure about that table
// (s.failure holds it).
store_status walk_failure(const search_state& s, table_code code) {
    return store_status::failure(s.failure.error(), static_cast<int8_t>(code));
}

search_state make_search(store_handle* table, table_code code, double latitude, double longitude,
                         int32_t radius, const char* codes, const char* text) {
    search_state s{};
    s.code = code;
    s.layout = layout_of(code);
    s.table = table;
    s.position = table ? index_find(table, "position", &s.failure) : nullptr;
    if (table == nullptr) s.failure = store_status::failure(store_err_not_store);
    s.box = zoom_box(latitude, radius);
    s.window = make_longitude_window(s.box, longitude);
    s.centre = make_geo_point(latitude_radians(latitude), longitude_radians(longitude));
    s.radius = radius;
    s.codes = codes ? codes : "";
    if (text != nullptr && text[0] != '\0') {
        s.text_upper = text;
        upcase_dk(s.text_upper.data(), 0);
    }
    return s;
}

// The fields the search tests, as texts; a missing field is "".
struct tested_fields {
    const char* latitude;
    const char* longitude;
    const char* type;
    const char* description;
};

// Whether a record of the box passes the type and text tests.
bool passes_tests(const search_state& s, const char* type, const char* description) {
    if (!type_in_codes(type, s.codes)) return false;
    return s.text_upper.empty() ||
           description_holds(description, s.text_upper, s.description_upper);
}

// The distance in whole metres of a record that passed every other test, or
// -1 beyond the radius.
long distance_within(const search_state& s, double latitude, double longitude) {
    double distance =
        ellipsoid_distance(s.centre, latitude_radians(latitude), longitude_radians(longitude));
    long metres = static_cast<long>(distance);
    return metres > s.radius ? -1 : metres;
}

// The record's distance in whole metres when it is a hit, else -1. The
// longitude is parsed once; the latitude only for the records that pass
// every cheaper test.
long hit_distance(const search_state& s, const tested_fields& f) {
    double longitude = position_number(f.longitude);
    if (!in_longitude_window(s.window, longitude)) return -1;
    if (!passes_tests(s, f.type, f.description)) return -1;
    return distance_within(s, position_number(f.latitude), longitude);
}

// A whole read's result; after a read that went well, a missing field of
// the layout's values reads as "".
store_status with_missing_fields_empty(search_state& s, store_status read) {
    if (!read.on_record()) return read;
    char** values = s.layout.values;
    for (int i = 0; i < s.layout.field_count; ++i) {
        if (values[i] == nullptr) values[i] = const_cast<char*>("");  // missing field
    }
    return read;
}

// Reads the current record whole into the layout's values.
store_status read_current(search_state& s) {
    return with_missing_fields_empty(s, read_whole_record(s.code, s.table, s.position));
}

// Tests the record just read: its distance in whole metres when it passes, else -1.
// The tested fields of the record just read into the layout's values.
tested_fields fields_of_values(const search_state& s) {
    char** values = s.layout.values;
    return {values[s.layout.latitude], values[s.layout.longitude], values[s.layout.type],
            values[s.layout.description]};
}

long examine(search_state& s) {
    const tested_fields f = fields_of_values(s);
    s.last_latitude = f.latitude;
    return hit_distance(s, f);
}

// The tested fields found in a record's stored bytes (values_in_bytes).
bool fields_in_bytes(const search_state& s, const char* bytes, int length, tested_fields* f) {
    const int wanted[] = {s.layout.latitude, s.layout.longitude, s.layout.type,
                          s.layout.description};
    const char* found[4];
    if (!values_in_bytes(bytes, length, store_field_count(s.table), wanted, 4, found)) {
        return false;
    }
    *f = {found[0], found[1], found[2], found[3]};
    return true;
}

// Tests the current record, on its stored bytes where the store gives them
// (then only a hit is read whole), else read whole first. *read gets the
// whole read's status (done when none was needed); the distance as examine.
long examine_current(search_state& s, store_status* read) {
    const char* bytes = nullptr;
    int length = 0;
    tested_fields f{};
    if (store_field_count(s.table) > s.layout.field_count ||
        !rec_view(s.table, s.position, &bytes, &length).on_record() || bytes == nullptr ||
        !fields_in_bytes(s, bytes, length, &f)) {
        *read = read_current(s);
        return read->on_record() ? examine(s) : -1;
    }
    s.last_latitude = f.latitude;
    *read = store_status();
    long metres = hit_distance(s, f);
    if (metres < 0) return -1;
    *read = read_current(s);
    return read->on_record() ? metres : -1;
}

// Reads the record at an entry of the position array whole into the
// layout's values. A program that searches once reads the few records of the
// box from the file: through the view, each would cost a page fault.
store_status read_at(search_state& s, int32_t position) {
    return with_missing_fields_empty(
        s, read_whole_record_at(s.code, s.table, position, !position_arrays_kept()));
}

// Tests the record of a position-array entry whose longitude is in the box,
// as examine_current tests the index's current record: on its stored bytes
// where the store gives them (the program, whose view stays mapped from one
// search to the next), else by the entry's distance and then read whole.
long examine_entry(search_state& s, const position_entry& e, store_status* read) {
    const char* bytes = nullptr;
    int length = 0;
    tested_fields f{};
    *read =
        position_arrays_kept() ? rec_view_at(s.table, e.position, &bytes, &length) : store_status();
    if (!read->on_record()) return -1;
    if (bytes == nullptr || !fields_in_bytes(s, bytes, length, &f)) {
        // Read whole from the file: the entry gives the position, so the distance is tested
        // first and only the records within the radius (a circle's share of the box) are read.
        const long metres = distance_within(s, e.latitude, e.longitude);
        if (metres < 0) return -1;
        *read = read_at(s, e.position);
        if (!read->on_record()) return -1;
        f = fields_of_values(s);
        return passes_tests(s, f.type, f.description) ? metres : -1;
    }
    if (!passes_tests(s, f.type, f.description)) return -1;
    const long metres = distance_within(s, e.latitude, e.longitude);
    if (metres < 0) return -1;
    // Tested on its bytes: only a hit is read whole.
    *read = read_at(s, e.position);
    return read->on_record() ? metres : -1;
}

// Entries between two looks for a waiting Esc when none is read.
constexpr size_t k_entries_between_esc_looks = 4096;

// The walk through a position array: the same records in the same order as
// walk, without reading the records outside the box's longitudes. As there,
// the first record north of the box is examined too, then the walk ends.
store_status walk_array(search_state& s, const position_entries& entries,
                        const zoom_visitor& visit) {
    const double south = position_number(s.box.south);
    const double north = position_number(s.box.north);
    auto at = std::lower_bound(
        entries.begin(), entries.end(), south,
        [](const position_entry& e, double latitude) { return e.latitude < latitude; });
    size_t since_look = 0;
    for (; at != entries.end(); ++at) {
        const bool examined = in_longitude_window(s.window, at->longitude);
        if (examined) {
            store_status read;
            const long metres = examine_entry(s, *at, &read);
            if (metres >= 0 && !visit(s.layout.values, metres)) return k_walk_stopped;
            if (read.failed() && read.error() != store_ok) return s.failure = read;
        }
        // A look after every record read, as the walk looks, and now and then between.
        if (examined || ++since_look >= k_entries_between_esc_looks) {
            since_look = 0;
            if (ui_esc_waiting()) return k_walk_stopped;
        }
        if (at->latitude > north) break;
    }
    return k_walk_done;
}

// Done when the walk went through the box or the index, stopped when Esc or
// the visitor ended it, failed (s.failure too) when a read failed.
store_status walk(search_state& s, const zoom_visitor& visit) {
    const char* south[] = {s.box.south, nullptr};
    store_status result = cur_seek(s.table, s.position, south);
    while (result.ok()) {
        store_status read;
        const long metres = examine_current(s, &read);
        if (metres >= 0 && !visit(s.layout.values, metres)) return k_walk_stopped;
        // A record of a table with more fields than its kind is passed over
        // (no store error); a read that failed ends the walk.
        if (read.failed() && read.error() != store_ok) return s.failure = read;
        result = cur_next(s.table, s.position);
        if (ui_esc_waiting()) return k_walk_stopped;
        if (std::strcmp(s.box.north, s.last_latitude.c_str()) < 0) break;
    }
    return k_walk_done;
}

// ---- A program that searches once, without a cache file ----------------------

// The record positions of the index's entries from the box's south edge to
// its north edge, taken from the keys alone. false when a key is no latitude
// of the stored form or a step fails: the index is then walked by its records.
bool index_band(search_state& s, std::vector<int32_t>* positions) {
    const char* south[] = {s.box.south, nullptr};
    char key[16];
    store_status r = cur_seek(s.table, s.position, south);
    for (; r.ok(); r = cur_next(s.table, s.position)) {
        // One key field: the value and its NUL.
        int length = 0;
        if (!cur_key(s.table, s.position, key, sizeof key, &length).on_record() || length != 9 ||
            !stored_position_form(key)) {
            return false;
        }
        if (std::strcmp(s.box.north, key) < 0) return true;
        int32_t position = 0;
        if (!rec_position(s.table, s.position, &position).on_record()) return false;
        positions->push_back(position);
    }
    return r.after_last();
}

// ---- The band's records read in runs ----

// A band entry in file order: its record's position and its place in the
// index's order.
struct band_record {
    int32_t position;
    uint32_t rank;
};

// Records of the band close together in the file are read in one run: a gap
// shorter than this costs less to read through than a read of its own.
constexpr int64_t k_gap_read_through = 2048;
// The longest run read at once.
constexpr int64_t k_longest_run = 1 << 20;
// Bytes read from a run's last record on: the length word and most records
// whole (a longer one is read by itself).
constexpr int64_t k_record_head = 512;

struct band_run {
    int64_t start;  // file offset of the run's first byte
    int64_t end;    // one past its last
    size_t first;   // its records in the band's file order
    size_t last;    // one past
};

// The band's records in file order, each with its place in the index's order.
std::vector<band_record> in_file_order(const std::vector<int32_t>& positions) {
    std::vector<band_record> records(positions.size());
    for (size_t k = 0; k < positions.size(); ++k)
        records[k] = {positions[k], static_cast<uint32_t>(k)};
    std::sort(records.begin(), records.end(),
              [](const band_record& a, const band_record& b) { return a.position < b.position; });
    return records;
}

// Cuts the band's records (in file order) into runs.
std::vector<band_run> plan_runs(const std::vector<band_record>& records, int64_t file_bytes) {
    std::vector<band_run> runs;
    for (size_t k = 0; k < records.size(); ++k) {
        const int64_t at = records[k].position;
        // A position past the end (a damaged index) makes an empty run, which fails its read.
        const int64_t end = std::max(at, std::min(at + k_record_head, file_bytes));
        if (!runs.empty() && at - runs.back().end < k_gap_read_through &&
            end - runs.back().start <= k_longest_run) {
            runs.back().end = std::max(runs.back().end, end);
            runs.back().last = k + 1;
        } else {
            runs.push_back({at, end, k, k + 1});
        }
    }
    return runs;
}

// A hit of the band: its place in the index's order, position and distance.
struct band_hit {
    uint32_t rank;
    int32_t position;
    long metres;
};

// Tests a record of a run, on its bytes there where they hold it whole, else
// read by itself; the distance as hit_distance. *read as examine_current's.
long examine_in_run(search_state& s, const char* run, int64_t held, int64_t offset,
                    int32_t position, store_status* read) {
    *read = store_status();
    tested_fields f{};
    if (offset + 2 <= held) {
        const int length = static_cast<int16_t>(static_cast<uint8_t>(run[offset]) |
                                                (static_cast<uint8_t>(run[offset + 1]) << 8));
        if (length > 0 && offset + 2 + length <= held &&
            fields_in_bytes(s, run + offset + 2, length, &f)) {
            return hit_distance(s, f);
        }
    }
    *read = read_at(s, position);
    return read->on_record() ? hit_distance(s, fields_of_values(s)) : -1;
}

// Visits the hits in the index's order, those before the index place limit.
store_status visit_hits(search_state& s, std::vector<band_hit>& hits, uint32_t limit,
                        const zoom_visitor& visit) {
    std::sort(hits.begin(), hits.end(),
              [](const band_hit& a, const band_hit& b) { return a.rank < b.rank; });
    for (const band_hit& h : hits) {
        if (h.rank >= limit) break;
        const store_status read = read_at(s, h.position);
        if (read.failed() && read.error() != store_ok) return s.failure = read;
        if (read.on_record() && !visit(s.layout.values, h.metres)) return k_walk_stopped;
    }
    return k_walk_done;
}

// The walk through the band's records read in runs of the file, in file
// order; the hits are then read again whole and visited in the index's order,
// the order walk gives. A record that cannot be read ends the search as it
// ends walk's: with the hits before it in the index's order. Esc (looked for
// after each record examined) ends it with the hits found so far. Memory: the
// band's positions and one run.
store_status walk_band_records(search_state& s, const std::vector<band_record>& records,
                               const std::vector<band_run>& runs, const zoom_visitor& visit) {
    std::vector<band_hit> hits;
    std::vector<char> run;
    uint32_t limit = UINT32_MAX;  // the index place of the first record that could not be read
    for (const band_run& r : runs) {
        run.resize(static_cast<size_t>(r.end - r.start));
        long held = 0;
        const store_status got =
            store_read_record_bytes(s.table, r.start, run.data(), run.size(), &held);
        for (size_t k = r.first; k < r.last; ++k) {
            const band_record& e = records[k];
            if (e.rank >= limit) continue;
            store_status read = got;
            const long metres =
                got.failed()
                    ? -1
                    : examine_in_run(s, run.data(), held, e.position - r.start, e.position, &read);
            if (read.failed() && read.error() != store_ok) {
                limit = e.rank;
                continue;
            }
            if (metres >= 0) hits.push_back({e.rank, e.position, metres});
            if (ui_esc_waiting()) {
                const store_status visited = visit_hits(s, hits, limit, visit);
                return visited.failed() ? visited : k_walk_stopped;
            }
        }
    }
    const store_status visited = visit_hits(s, hits, limit, visit);
    if (!visited.ok() || limit == UINT32_MAX) return visited;
    return s.failure = store_status::failure(store_err_record_file);
}

// What reading costs, measured on a table of a million sites in the page
// cache: a read of the file about 0.75 microseconds and 0.3 nanoseconds per
// byte; a record of the band tested on its bytes about a tenth of a
// microsecond; the scan of the whole record file for the array, with the
// positions of every record taken and put in order and the cache file
// written and synced, about 2 nanoseconds a byte.
constexpr double k_read_ns = 750;
constexpr double k_read_byte_ns = 0.3;
constexpr double k_band_record_ns = 100;
constexpr double k_scanned_byte_ns = 2.0;

// A record takes 64 bytes of the file or more, so that a file larger than
// k_most_one_shot_entries of them is not scanned for an array.
constexpr int64_t k_least_record_bytes = 64;

// The cost of the band's reads in runs (ns).
double band_cost(const std::vector<band_run>& runs, size_t band_records) {
    double cost = static_cast<double>(band_records) * k_band_record_ns;
    for (const band_run& r : runs)
        cost += k_read_ns + static_cast<double>(r.end - r.start) * k_read_byte_ns;
    return cost;
}

}  // namespace

bool array_worth_making(double band_ns, int64_t record_file_bytes) {
    return 2 * band_ns >= static_cast<double>(record_file_bytes) * k_scanned_byte_ns;
}

namespace {

// A search of a program that keeps no arrays and found no cache file: the
// band's records read in runs of the file, unless a cache file may be written,
// the table is not too large for an array made here, and reading the
// positions of the whole record file costs little more, or a search of the
// table as it is now read its band before (then the array is made, kept and
// written for the next runs: a table searched again is searched often). The scan's entries are held
// to the index's band first; where they differ the band's records are read.
store_status walk_once(search_state& s, const zoom_visitor& visit) {
    std::vector<int32_t> band;
    if (store_field_count(s.table) > s.layout.field_count || !index_band(s, &band)) {
        return walk(s, visit);
    }
    const int64_t file_bytes = store_record_file_bytes(s.table);
    const std::vector<band_record> records = in_file_order(band);
    const std::vector<band_run> runs = plan_runs(records, file_bytes);
    position_cache_stamp stamp{};
    if (file_bytes / k_least_record_bytes > static_cast<int64_t>(k_most_one_shot_entries) ||
        !position_cache_writable(s.table, s.layout.latitude, s.layout.longitude, &stamp) ||
        (!array_worth_making(band_cost(runs, band.size()), file_bytes) &&
         !position_array_asked_before(stamp))) {
        return walk_band_records(s, records, runs, visit);
    }
    const double edges[2] = {position_number(s.box.south), position_number(s.box.north)};
    std::vector<position_entry> entries;
    if (!scan_position_entries(s.table, s.layout.latitude, s.layout.longitude, s.layout.field_count,
                               k_most_one_shot_entries, &entries) ||
        !position_entries_agree(entries, edges[0], edges[1], band)) {
        return walk_band_records(s, records, runs, visit);
    }
    position_entries kept;
    adopt_position_array(s.table, s.layout.latitude, s.layout.longitude, std::move(entries), stamp,
                         &kept);
    return walk_array(s, kept, visit);
}

// Walks the table's position array where it has one, else its index.
store_status walk_fastest(search_state& s, const zoom_visitor& visit) {
    position_entries entries;
    if (position_array(s.table, s.layout.latitude, s.layout.longitude, s.layout.field_count,
                       &entries)) {
        return walk_array(s, entries, visit);
    }
    if (!position_arrays_kept()) return walk_once(s, visit);
    return walk(s, visit);
}

// A found record's distance and bearing texts, which its values point at
// while the texts live.
struct hit_texts {
    char afstd[32];
    std::string bearing;
};

// Gives a found record its distance (and bearing) as the zoom table has them.
void give_hit_texts(const search_state& s, char** values, long metres, hit_texts& texts) {
    distance_text(metres, s.in_metres, texts.afstd);
    values[s.layout.distance] = texts.afstd;
    if (s.layout.bearing >= 0) {
        texts.bearing =
            bearing_text(s.centre, values[s.layout.latitude], values[s.layout.longitude]);
        values[s.layout.bearing] = texts.bearing.data();
    }
}

// Adds a found record to the zoom table; false when the add failed.
bool add_to_zoom(const search_state& s, char** values, long metres, int& count) {
    hit_texts texts;
    give_hit_texts(s, values, metres, texts);
    // No cursor is put on the new record: the zoom table is read from its start.
    if (!rec_add(table_layer().zoom_store, nullptr, values).ok()) {
        ui_show_message(k_no_disk_space.c_str());
        return false;
    }
    ++count;
    return true;
}

}  // namespace

namespace {

// Minutes of arc per radian.
constexpr double k_minutes_per_radian = geo::k_half_circle / geo::k_pi;

// An edge as its stored text, rounded outward to the hundredth, so that the
// text's box holds the number's.
void edge_text(double minutes, bool rounded_up, char (&text)[32]) {
    const double hundredths = rounded_up ? std::ceil(minutes * 100) : std::floor(minutes * 100);
    std::snprintf(text, sizeof text, "%08.2lf", hundredths / 100);
}

}  // namespace

zoom_box_result zoom_box(double latitude, int32_t radius) {
    zoom_box_result box{};
    // A record passes when its distance cut to whole metres is not above the
    // radius: the box holds every point nearer than a metre more (and a hair,
    // for the rounding of the distance's own arithmetic).
    const double reach = (static_cast<double>(radius) + 1) * (1 + 1e-9);
    const double half_height = latitude_reach(reach) * k_minutes_per_radian;
    double north = latitude + half_height;
    double south = latitude - half_height;
    if (north > geo::k_north_pole) north = geo::k_north_pole;
    if (south < 0) south = 0;
    edge_text(north, true, box.north);
    edge_text(south, false, box.south);
    // The circle is widest on the parallel farther from the equator.
    const double farthest =
        std::max(std::fabs(north - geo::k_equator), std::fabs(south - geo::k_equator));
    box.half_width = longitude_reach(reach, farthest / k_minutes_per_radian) * k_minutes_per_radian;
    box.every_longitude = north >= geo::k_north_pole || south <= 0 ||
                          !(std::fabs(box.half_width) < geo::k_half_circle);
    return box;
}

longitude_window make_longitude_window(const zoom_box_result& box, double longitude) {
    longitude_window window{longitude - box.half_width, longitude + box.half_width, false,
                            box.every_longitude};
    if (window.high > geo::k_full_circle) {
        window.high -= geo::k_full_circle;
        window.wrapped = true;
    }
    if (window.low < 0) {
        window.low += geo::k_full_circle;
        window.wrapped = true;
    }
    return window;
}

bool in_longitude_window(const longitude_window& window, double longitude) {
    if (window.every) return true;
    if (window.wrapped) return longitude > window.low || longitude < window.high;
    return window.low <= longitude && longitude <= window.high;
}

const zoom_question& last_zoom_question() {
    return table_session_in_use().last_question;
}

int zoom_search(double latitude, double longitude, int32_t radius, const char* codes,
                const char* text, table_code code, bool distance_in_metres) {
    if (code < code_harbour || code > code_info) {
        ui_fatal_exit(fatal_no_database);
        return 0;
    }
    ui_status_box();
    file_clear_last_error();
    table_session_in_use().zoom_complete = false;
    table_session_in_use().last_question = {latitude, longitude, radius, code};
    if (!create_zoom_table(code).ok()) {
        ui_show_message(k_no_disk_space.c_str());
        ui_status_box();
        return 0;
    }
    search_state s =
        make_search(table_layer().base[code].store, code, latitude, longitude, radius, codes, text);
    s.in_metres = distance_in_metres;
    int count = 0;
    bool added_all = true;
    store_status walked = walk_failure(s, code);
    if (s.position != nullptr) {
        walked = walk_fastest(s, [&](char** values, long metres) {
            added_all = add_to_zoom(s, values, metres, count);
            return added_all;
        });
    }
    if (walked.failed())
        show_failure(table_layer().base[code].name, s.failure.about(static_cast<int8_t>(code)));
    table_session_in_use().zoom_complete = !walked.failed() && added_all;
    ui_status_box();
    return count;
}

store_status zoom_rows(double latitude, double longitude, int32_t radius, const char* codes,
                       const char* text, table_code code, bool distance_in_metres,
                       std::vector<std::vector<std::string>>* rows) {
    rows->clear();
    if (code < code_harbour || code > code_info) {
        ui_fatal_exit(fatal_no_database);
        return store_status::failure(store_ok);
    }
    file_clear_last_error();
    search_state s =
        make_search(table_layer().base[code].store, code, latitude, longitude, radius, codes, text);
    s.in_metres = distance_in_metres;
    store_status walked = walk_failure(s, code);
    if (s.position != nullptr) {
        walked = walk_fastest(s, [&](char** values, long metres) {
            hit_texts texts;
            give_hit_texts(s, values, metres, texts);
            rows->emplace_back(values, values + s.layout.field_count);
            return true;
        });
    }
    if (walked.failed()) {
        show_failure(table_layer().base[code].name, s.failure.about(static_cast<int8_t>(code)));
        return walk_failure(s, code);
    }
    // The zoom table's order: its afstand index holds equal distances in the
    // order they were added.
    const int distance = s.layout.distance;
    std::stable_sort(
        rows->begin(), rows->end(),
        [distance](const std::vector<std::string>& a, const std::vector<std::string>& b) {
            return a[static_cast<size_t>(distance)] < b[static_cast<size_t>(distance)];
        });
    return walked;
}

store_status zoom_walk(store_handle* table, table_code code, double latitude, double longitude,
                       int32_t radius, const char* codes, const char* text,
                       const zoom_visitor& visit) {
    search_state s = make_search(table, code == code_site ? code_site : code_harbour, latitude,
                                 longitude, radius, codes, text);
    if (s.position == nullptr) return walk_failure(s, code);
    const store_status walked = walk_fastest(s, visit);
    return walked.failed() ? walk_failure(s, code) : walked;
}

bool zoom_search_complete() {
    return table_session_in_use().zoom_complete;
}

store_status drop_zoom_table(table_code code) {
    if (code < code_harbour || code > code_info) return store_status::failure(store_ok);
    store_close(table_layer().zoom_store);
    table_layer().zoom_store = nullptr;
    table_layer().zoom_index = nullptr;
    return store_erase(table_layer().zoom_names[code]).about(static_cast<int8_t>(code));
}

}  // namespace marlune
