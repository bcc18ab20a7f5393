// The type tables: the captions and two-letter codes of the site, harbour and
// information types, and the conversion between code and caption.
//
// The tables store a record's type as its code; the record buffers, screens
// and forms hold the caption. Each table has 8 entries in a fixed order (the
// display order, the order of the chosen flags in the settings and of the
// all-code texts); the harbour table uses 6 of them, its last two entries
// hold null texts. A code is unique only within its own table: s1, b1 and a1
// mean different things in different tables. Captions are code page 865 and
// fit the record buffers' caption fields (9 characters for harbours and
// information, 14 for sites).
#pragma once

#include <array>
#include <cstddef>

namespace marlune {

enum type_kind : int { type_harbour = 0, type_site = 1, type_info = 2 };

struct type_entry {
    const char* caption;  // null for an unused entry
    const char* code;     // null for an unused entry
};

constexpr int k_type_entries = 8;
constexpr size_t k_type_code_length = 2;
using type_table = std::array<type_entry, k_type_entries>;

extern const type_table site_types;
extern const type_table harbour_types;
extern const type_table info_types;

// Every code of a table, in table order.
extern const char* const all_site_codes;     // "v1v2v3d1b1f1s1a1"
extern const char* const all_harbour_codes;  // "h1h2h3s1s2a1"
extern const char* const all_info_codes;     // "k1b1l1k2r1r2c1a1"

// The harbour type whose records carry a distance of their own.
extern const char* const land_map_caption;  // "Land/Kort"

// The table and all-code text of a kind; the site table for any other kind.
const type_table& type_table_of(int kind);
const char* all_codes_of(int kind);

// Number of used entries of a kind's table (6 for harbours, else 8).
int type_count(int kind);

// The code of the entry whose caption equals caption exactly, or the empty
// text when none does (damaged data; the forms offer only the table's
// captions). Never null.
const char* type_code(int kind, const char* caption);

// The caption of the entry whose code equals code exactly, or the empty text
// when none does (an unknown stored code clears the caption). Never null.
const char* type_caption(int kind, const char* code);

// The type test of every position search (the zoom, the search dialog's
// search, the exports, marlunedb near): whether a record's stored type is one
// of codes, a text of two-letter codes one after the other. codes is read two
// characters at a time from its start, so a type is found only as a whole
// code: "1v" is not one of "v1v2". An empty (or null) type is one of any
// codes, so a record without a type is never left out; a type of any other
// length than two is one of none (damaged data). A null codes holds none; a
// last single character of codes is no code.
bool type_in_codes(const char* type, const char* codes);

}  // namespace marlune
