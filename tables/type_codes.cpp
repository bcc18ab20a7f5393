/*
 * Translates between two-letter type codes and their captions, and tests a code against a list of
 * codes run together. Both lookups scan the table that type_table_of picks for the kind, compare
 * whole texts with letter case significant, and give an empty text when nothing matches. Codes
 * repeat between tables (a1 is in all three), so a code has meaning only together with its kind.
 */
#include "tables/type_codes.h"

#include <cstring>

#include "common/cp865_text.h"

namespace marlune {

namespace {
// The captions with Danish letters, kept for the whole run.
constexpr cp865_text k_confirmed = "Bekræftet pos."_dk;
constexpr cp865_text k_salvaged = "Bjærget vrag"_dk;
constexpr cp865_text k_slipway = "Havn/Slæb"_dk;
constexpr cp865_text k_small = "Havn/Små"_dk;
}  // namespace

const type_table site_types = {{
    {"Sikker pos.", "v1"},
    {k_confirmed.c_str(), "v2"},
    {"Usikker pos.", "v3"},
    {"Naturdyk", "d1"},
    {k_salvaged.c_str(), "b1"},
    {"Fiskeplads", "f1"},
    {"Boplads", "s1"},
    {"Andet", "a1"},
}};

// The null pairs fill the unused entries; both lookups test for null before strcmp, which must not
// get a null pointer.
const type_table harbour_types = {{
    {"Havn/?", "h1"},
    {k_slipway.c_str(), "h2"},
    {"Havn/Alm.", "h3"},
    {k_small.c_str(), "s1"},
    {"Land/Kort", "s2"},
    {"By u.Havn", "a1"},
    {nullptr, nullptr},
    {nullptr, nullptr},
}};

const type_table info_types = {{
    {"Klub", "k1"},
    {"DykCenter", "b1"},
    {"Luft", "l1"},
    {"Kutter", "k2"},
    {"Spisested", "r1"},
    {"Overnatn.", "r2"},
    {"Rejse-B.", "c1"},
    {"Andet", "a1"},
}};

// Each list repeats its table's codes, so a code added to a table must be added here too.
const char* const all_site_codes = "v1v2v3d1b1f1s1a1";
const char* const all_harbour_codes = "h1h2h3s1s2a1";
const char* const all_info_codes = "k1b1l1k2r1r2c1a1";
const char* const land_map_caption = "Land/Kort";

const type_table& type_table_of(int kind) {
    if (kind == type_harbour) return harbour_types;
    if (kind == type_info) return info_types;
    return site_types;
}

const char* all_codes_of(int kind) {
    if (kind == type_harbour) return all_harbour_codes;
    if (kind == type_info) return all_info_codes;
    return all_site_codes;
}

int type_count(int kind) {
    return kind == type_harbour ? 6 : k_type_entries;
}

const char* type_code(int kind, const char* caption) {
    if (caption == nullptr) return "";
    for (const type_entry& entry : type_table_of(kind)) {
        if (entry.caption != nullptr && std::strcmp(entry.caption, caption) == 0) return entry.code;
    }
    return "";
}

const char* type_caption(int kind, const char* code) {
    if (code == nullptr) return "";
    for (const type_entry& entry : type_table_of(kind)) {
        if (entry.code != nullptr && std::strcmp(entry.code, code) == 0) return entry.caption;
    }
    return "";
}

// An empty or null type passes whatever the list, even a null one.
bool type_in_codes(const char* type, const char* codes) {
    if (type == nullptr || type[0] == '\0') return true;
    if (codes == nullptr || std::strlen(type) != 2) return false;
    // Steps by whole codes, so "1v" is not found in "v1v2" although those characters adjoin; an
    // odd last character is ignored.
    for (const char* code = codes; code[0] != '\0' && code[1] != '\0'; code += 2) {
        if (code[0] == type[0] && code[1] == type[1]) return true;
    }
    return false;
}

}  // namespace marlune
