// The table layer's schemas and files: the three tables of places and the
// zoom table, their field lists and indexes, the names of every table and
// side file, the in-memory record buffers, and opening, closing, reading and
// writing records. The only caller of the record store.
//
// Tables are named by their table_code (tables/table_code.h).
//
// Stored form: every value is a NUL-terminated text in code page 865.
// Positions are position numbers (geo/geo.h) written with "%08.2lf", so the
// text order of posi1 is the order of the latitudes. Types are two-letter
// codes (tables/type_codes.h); the record buffers hold their captions.
//
// Indexes: "navn" over the name field and "position" over posi1 in each base
// table (defined position first, then navn, for the harbour and site tables;
// navn first for the information table), "afstand" over afstd in the zoom
// table. Indexes are always found by name.
//
// Record buffers: each text field's width includes its terminator; values
// read from a table that are longer than their field are cut to it. Missing
// values (records of damaged files) read as empty texts, a position that is
// not a number as 0, a type code that matches no entry as an empty caption.
//
// Every user action that changes a base table (a record saved, changed or
// deleted, the indexes made at open, an optimise) ends with store_flush, so it
// is one transaction of the store's journal: all of it or nothing survives a
// crash or a failed write. A record that the store refuses to add, change or
// delete (a full disk, a damaged table, a table that could not be opened) is
// a result: the transaction is rolled back, and the caller tells the user and
// may try again (tables/failures.h names the reason). A table code outside 0
// to 5 ends the program through the fatal exit of tables/ui_hooks.h with code
// 3, "Can not find database". Opening tells the user of a table that exists
// but cannot be opened, and of an index file made anew for a table's records.
// Zoom tables keep no journal. Single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "store/store.h"
#include "tables/table_code.h"

namespace marlune {

// ---- Field lists ------------------------------------------------------------

// Harbour and information tables (the same fields), in stored order.
enum harbour_field : int {
    hf_name = 0,     // havne_navn
    hf_address,      // addresse
    hf_town,         // by
    hf_telephone,    // tlf
    hf_latitude,     // posi1
    hf_longitude,    // posi2
    hf_type,         // type
    hf_distance,     // afstd
    hf_description,  // besk
    harbour_field_count
};

enum site_field : int {
    sf_name = 0,     // objekt_navn
    sf_latitude,     // posi1
    sf_longitude,    // posi2
    sf_bottom,       // bottom
    sf_top,          // top
    sf_distance,     // afstd
    sf_bearing,      // heading
    sf_bow,          // dir
    sf_type,         // type
    sf_gps,          // gps
    sf_description,  // besk
    site_field_count
};

// Field names ending with nullptr.
extern const char* const harbour_field_names[harbour_field_count + 1];
extern const char* const site_field_names[site_field_count + 1];

// The field list of a table code's kind; the number of fields.
const char* const* table_fields(table_code code);
int table_field_count(table_code code);

// position_array_for_writing (tables/position_array.h) for a table of a code's
// layout: what every writer of a base table's layout calls before its first
// write, so that its commit leaves the table's cache file current.
bool keep_position_array_for_writing(store_handle* store, table_code code, bool may_walk = false);
// Writes the cache file of the closed table of the name, of a code's layout,
// made anew by a walk (for files that took a table's place by a rename: a
// copy, a merge, an optimise); nothing without a cache directory.
void refresh_position_cache(const std::string& name, table_code code);
// position_array_added for a record of the code's layout just added at position.
void tell_position_added(store_handle* store, table_code code, uint64_t version_before,
                         const char* const* values, int32_t position);

// ---- Record buffers ---------------------------------------------------------

constexpr size_t k_description_size = 32768;
constexpr size_t k_raw_record_size = 36864;

// harbour_record and info_record.
struct harbour_buffer {
    char name[29];
    char address[29];
    char town[29];
    char telephone[29];
    double latitude;
    double longitude;
    char type[10];     // caption
    char distance[8];  // afstd, leading zeros removed
    char description[k_description_size];
};

struct site_buffer {
    char name[30];
    double latitude;
    double longitude;
    char bottom[6];
    char top[6];
    char distance[8];  // afstd, leading zeros removed
    char bearing[6];   // heading
    char bow[8];       // dir
    char type[15];     // caption
    char gps[29];
    char description[k_description_size];
};

// The record buffers of the session in use (tables/session.h).
harbour_buffer& harbour_record();
site_buffer& site_record();
harbour_buffer& info_record();

// Where the store's reads put a whole record (k_raw_record_size bytes), and
// the value arrays (harbour_field_count + 1 and site_field_count + 1
// entries) that point into it after each read and are valid only until the
// next one; the session's.
char* raw_record_buffer();
char** harbour_values();
char** site_values();

// Reads the record under the index's cursor into buf (at most size - 1
// payload bytes) with the value array of the code's kind. Every entry the
// record does not reach is null, also in a table with fewer fields than its
// kind. Failed with no error (store_ok) for a table with more fields than
// its kind; else rec_read's status.
store_status read_values(table_code code, store_handle* store, index_handle* index, char* buf,
                         int size);

// Reads the record whose length word is at position in the record file whole
// into raw_record_buffer with the value array of the code's kind, as
// read_whole_record does for an index's current record; with from_file, from
// the file itself (rec_read_file_at).
store_status read_whole_record_at(table_code code, store_handle* store, int32_t position,
                                  bool from_file = false);

// Finds the values of the wanted fields (count of them, field numbers) in a
// record's stored bytes (as rec_view gives them), split as rec_read splits
// them: a field the bytes do not reach, or beyond the table's stored_fields,
// is "". false when a wanted value runs to the end of the bytes without its
// NUL (rec_read would end it there, which the bytes cannot show).
bool values_in_bytes(const char* bytes, int length, int stored_fields, const int* wanted, int count,
                     const char** out);

// The same for the whole record into raw_record_buffer.
store_status read_whole_record(table_code code, store_handle* store, index_handle* index);

// The value array of a code's kind (site_values or harbour_values).
char** values_of(table_code code);

// The name shown for the site record when the site table has no record.
extern const char* const k_empty_site_name;  // "Tom Database kan slettes fra DOS"

// ---- Field widths -------------------------------------------------------------

// The longest stored value of each field that its record buffer field takes
// whole: the text fields' widths; 2 for the type code; for afstd the width of
// the distance field, measured after the leading zeros that reading removes
// (trim_number); no limit (SIZE_MAX) for the positions, which are read as
// numbers. Longer values, possible only in files made by other means, are cut
// to the field when read.
size_t field_width(table_code code, int field);

// The kind whose field list the names are (letter case aside): code_harbour
// for the harbour and information tables and their zoom tables, code_site for
// site tables and theirs; code_none for a table the table layer does not know.
table_code kind_of_field_list(const char* const* names, int count);

// The first of a record's values (one per field of the code's kind, a null
// entry taken as empty) that the record buffer would not take whole, or -1.
// *length gets its length as measured against field_width.
int first_overlong_value(table_code code, const char* const* values, size_t* length);

// ---- State ------------------------------------------------------------------

struct table_slot {
    std::string name;                 // base name, without extension
    store_handle* store = nullptr;    // null while closed, or when it cannot be had
    index_handle* current = nullptr;  // the remembered current index
};

// The table layer's program-wide state. The names are formed once at
// start-up (set_site_prefix, make_zoom_names). The options that the program
// chooses (the site list's order, the zoom result's size, the unit of zoom
// distances) are the caller's and come with each call.
struct table_layer_state {
    std::string site_prefix = "FULL";
    std::string backup_stem = "FULLBAK";
    table_slot base[3] = {{"FULLHAVN"}, {"FULLOBJK"}, {"FULLINFO"}};
    std::string zoom_names[3] = {"HTMP0000", "OTMP0000", "ITMP0000"};
    store_handle* zoom_store = nullptr;  // the zoom table while one exists
    index_handle* zoom_index = nullptr;  // its afstand index
    // Whether a zoom table was made under the zoom names: until then no file of
    // theirs is this session's (the program's start removed what an earlier
    // process of the same number left), and closing has none to delete.
    bool zoom_made = false;
};

// The session's (tables/session.h).
table_layer_state& table_layer();

// ---- Names ------------------------------------------------------------------

// Four characters from any text: its first four, padded with '_' (the
// "%.4s____" then "%4.4s" rule), in upper case with the Danish letters.
// Characters that would make the table's name a path elsewhere (separators,
// dots, a drive colon, wildcards, control characters) become '_', so a
// prefix names a table in the home directory and nowhere else.
std::string make_site_prefix(const char* text);

// Sets site_prefix, the site table's name (prefix + "OBJK") and backup_stem
// (prefix + "BAK"). REQUIRES: the tables are closed.
void set_site_prefix(const std::string& prefix);

// The four digits that end the zoom table names: the last four decimal digits
// of the number, zero-padded ("0045" for 45).
std::string zoom_digits(long number);

// Forms the three zoom table names: "HTMP", "OTMP", "ITMP" and the digits of
// the number, in temp_dir when a probe file "HTMP.TST" can be created there,
// else alone (in the current directory). An empty temp_dir, or a lone
// separator, means the current directory.
void make_zoom_names(const std::string& temp_dir, long number);

// Removes the zoom tables a killed program left behind: in the directory of
// the zoom table names and in the current directory, every HTMP, OTMP or ITMP
// table of four digits (.DB, .IDX, .JNL, any letter case) whose record file
// no program holds and whose digits are this program's own or those of no
// living process (the digits are the last four of a process number).
// Returns how many tables were removed.
int remove_stale_zoom_tables();

// The backup name of a base table: "H", "O" or "I" followed by backup_stem.
std::string backup_name(table_code code);

// ---- Tables -----------------------------------------------------------------

// Opens or makes the three base tables (status box shown meanwhile): a table
// without index file, or without index navn, gets a new index file and its
// two indexes; a missing table is made empty. A record file that exists but
// cannot be opened is left alone and the table has no handle.
void open_tables();

// Opens or makes the one base table of the code (0 to 2) as open_tables does
// each, for a caller that works on that table alone; the others stay closed.
void open_table(table_code code);

// Closes the base tables and the zoom table and, once a zoom table was made,
// deletes the files of all three zoom table names.
void close_tables();

// The index set-up of a base table (code 0 to 2), shared by opening and
// optimising: a new index file (block size 1024, an old one overwritten;
// store_reset_indexes's result), and the two indexes navn over the name field
// and position over posi1, defined over every record, navn first or second:
// both are defined even when the first fails; done when both were, else the
// first failure (index_define's status).
store_status reset_base_index_file(store_handle* store);
store_status define_base_indexes(store_handle* store, table_code code, bool navn_first);

// The store and index of a table code: the base table (0 to 2) or the zoom
// table (3 to 5); nullptr for a code outside 0 to 5.
store_handle* table_store(table_code code);

// Reads the record under the index's cursor into the record buffer of the
// code's kind. With no record there the site buffer gets the name
// k_empty_site_name, the harbour and information buffers empty texts; texts
// are empty and positions 0 in either case.
void load_current(table_code code, index_handle* index);

// The record buffer of a value array as load_current fills it: the site
// layout, or the harbour layout with the type caption from the code's kind
// (information or harbour types). Null values read as empty.
void load_site_values(site_buffer& record, char* const* values);
void load_harbour_values(harbour_buffer& record, char* const* values, table_code code);

// Adds a site buffer to any store of the site layout with the values the
// inserts write; no flush. The status of rec_add.
store_status add_site_values(store_handle* store, const site_buffer& record);

// The bytes the description of the code's record buffer may take (its NUL not counted) so that
// the record, with its other values as they are now, stays within the store's record length
// and the description within its field.
size_t description_room(table_code code);

// Store the buffer as a new record (rec_add, then flush). Done, or failed
// when the store refused the add or the flush (the status tells why; after a
// failed flush the record may be in the table all the same); the status's
// table is the table written.
store_status insert_harbour(const harbour_buffer& record);
store_status insert_site(const site_buffer& record);
store_status insert_info(const harbour_buffer& record);

// Replace the current record of the table's navn index (harbour,
// information) or sort-order index (sites: navn when order_by_name, else
// position), which becomes the table's current index, and place the cursor on
// the changed record again. Done, or failed as for the inserts (no current
// record to change: store_err_no_record).
store_status update_harbour(const harbour_buffer& record);
store_status update_site(const site_buffer& record, bool order_by_name);
store_status update_info(const harbour_buffer& record);

// ---- Number texts -----------------------------------------------------------

// Removes leading '0' characters while the character after the first one is
// not a decimal point: "00012.34" -> "12.34", "00000.50" -> "0.50",
// "00001234" -> "1234"; a text of zeros only becomes empty.
void trim_number(char* text);

// Right-aligns a text of at most 8 characters in 8, filling with '0' on the
// left: "12.34" -> "00012.34", "" -> "00000000". Longer texts stay.
// REQUIRES: text has room for 9 bytes.
void pad_number(char* text);

}  // namespace marlune
