#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/cp865_text.h"
#include "screen/cp865.h"

namespace marlune {

namespace {

// Made while compiling: the Danish letters and the box-drawing signs of the prompts.
static_assert(std::string_view("æøåÆØÅ"_dk) == "\x91\x9B\x86\x92\x9D\x8F");
static_assert(std::string_view("Arbejder │"_dk) == "Arbejder \xB3");
static_assert(std::string_view("°"_dk) == "\xF8");
// Counts CP865 bytes; in UTF-8 the same text takes 4.
static_assert(("Søg"_dk).size == 3);

TEST(Cp865Literal, AgreesWithTheRuntimeConversion) {
    EXPECT_EQ(std::string(" Søg efter Dykke sted "_dk), utf8_to_cp865(" Søg efter Dykke sted "));
    EXPECT_EQ(std::string("Bjærget vrag, Havn/Små, ü é √"_dk),
              utf8_to_cp865("Bjærget vrag, Havn/Små, ü é √"));
    EXPECT_STREQ("Ikke plads på disk"_dk.c_str(), "Ikke plads p\x86 disk");
}

}  // namespace

}  // namespace marlune
