/*
 * Checks the lookups between two-character type codes and their captions, and the test of one code
 * against a run of codes. A code has meaning only together with its kind: "s1" is "Boplads" for a
 * site but "Havn/Sm\x86" for a harbour. The same tables are then compared with the joined code
 * texts that searches take as filters, so order and spelling must agree in both.
 */
#include "tables/type_codes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace marlune {

namespace {

struct code_case {
    int kind;
    const char* code;
    const char* caption;
};

TEST(type_codes, code_and_caption_convert_both_ways) {
    // Captions hold single code-page-865 bytes. A literal is split after \x91 when a hex digit
    // follows, since the escape would otherwise swallow the "f" or "b".
    const std::vector<code_case> cases = {
        {type_site, "v1", "Sikker pos."},
        {type_site, "v2",
         "Bekr\x91"
         "ftet pos."},
        {type_site, "s1", "Boplads"},
        {type_site, "a1", "Andet"},
        {type_harbour, "h2",
         "Havn/Sl\x91"
         "b"},
        {type_harbour, "s1", "Havn/Sm\x86"},
        {type_harbour, "s2", "Land/Kort"},
        {type_harbour, "a1", "By u.Havn"},
        {type_info, "b1", "DykCenter"},
        {type_info, "c1", "Rejse-B."},
        {type_info, "a1", "Andet"},
    };
    for (const code_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.code);
        EXPECT_STREQ(type_caption(c.kind, c.code), c.caption);
        EXPECT_STREQ(type_code(c.kind, c.caption), c.code);
    }
}

// A miss yields an empty text, never a null pointer: EXPECT_STREQ tells the two apart.
TEST(type_codes, unknown_codes_and_captions_give_empty_texts) {
    EXPECT_STREQ(type_caption(type_site, "h1"), "");
    EXPECT_STREQ(type_caption(type_harbour, "v1"), "");
    EXPECT_STREQ(type_caption(type_info, ""), "");
    EXPECT_STREQ(type_caption(type_info, nullptr), "");
    EXPECT_STREQ(type_code(type_harbour, "Naturdyk"), "");
    EXPECT_STREQ(type_code(type_site, ""), "");
}

TEST(type_codes, all_code_texts_follow_table_order_and_captions_fit) {
    for (int kind : {type_harbour, type_site, type_info}) {
        SCOPED_TRACE(kind);
        std::string joined;
        const type_table& table = type_table_of(kind);
        for (int i = 0; i < type_count(kind); ++i) {
            joined += table[i].code;
            // strlen counts bytes, one to a letter here: "Bekr\x91ftet pos." fills all 14.
            EXPECT_LE(std::strlen(table[i].caption), kind == type_site ? 14u : 9u);
        }
        // Entries past the count have a null code, so appending one to joined would be undefined.
        for (int i = type_count(kind); i < k_type_entries; ++i)
            EXPECT_EQ(table[i].code, nullptr);
        EXPECT_EQ(joined, all_codes_of(kind));
    }
    // The loop only compares table and text with each other; these literals also catch both
    // changing together.
    EXPECT_STREQ(all_site_codes, "v1v2v3d1b1f1s1a1");
    EXPECT_STREQ(all_harbour_codes, "h1h2h3s1s2a1");
    EXPECT_STREQ(all_info_codes, "k1b1l1k2r1r2c1a1");
}

}  // namespace

namespace {

struct type_test_case {
    const char* type;
    const char* codes;
    bool found;
};

// Codes are compared in steps of two characters: "v1v2" gives v1 and v2, so "1v" at offset 1 is no
// match, though a plain substring search would find it.
TEST(type_codes, a_type_is_found_only_as_a_whole_code) {
    const std::vector<type_test_case> cases = {
        {"v1", "v1v2", true},
        {"v2", "v1v2", true},
        {"1v", "v1v2", false},  // across the boundary of v1 and v2
        {"2v", "d1v2v3", false},
        {"v3", "d1v2v3", true},
        {"b1", "d1b1", true},
        {"d1", "", false},
        {"", "", true},  // a record without a type is never left out
        {"", "v1", true},
        {nullptr, "v1", true},
        {"v1", nullptr, false},
        {"v", "v1v2", false},  // not a whole code
        {"v1v2", "v1v2v3", false},
        {"v1", "v2v", false},  // a last single character is no code
        {"v", "v2v", false},
        {"s1", all_harbour_codes, true},
        {"s1", all_site_codes, true},
        {"k2", all_info_codes, true},
        {"2r", all_info_codes, false},
    };
    for (const type_test_case& c : cases) {
        SCOPED_TRACE(std::string(c.type ? c.type : "(null)") + " in " +
                     (c.codes ? c.codes : "(null)"));
        EXPECT_EQ(type_in_codes(c.type, c.codes), c.found);
    }
}

}  // namespace

}  // namespace marlune
