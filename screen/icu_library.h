// ICU's normaliser and transliterator, loaded when a text first needs a character that code page
// 865 lacks rather than when the program starts (screen/transliteration.h): most texts need
// neither, and the two libraries and their relocations are a fair part of a start. The C
// interface is used, as its functions are looked up by name; ICU names them with its major
// version (unorm2_normalize_72), which the installed headers give, as they give the types.
#pragma once

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/utrans.h>
#include <unicode/uvernum.h>

#include <string>

namespace marlune {

struct icu_api {
    // libicuuc: character classes and normalisation.
    decltype(&::u_charType) char_type;
    decltype(&::unorm2_getNFCInstance) nfc_instance;
    decltype(&::unorm2_getNFDInstance) nfd_instance;
    decltype(&::unorm2_normalize) normalize;
    // libicui18n: transliteration.
    decltype(&::utrans_openU) open_transliterator;
    decltype(&::utrans_transUChars) transliterate;
};

// A macro's expansion as text: the headers' version number, and the name a function is exported
// by (each name is a macro that adds the version: u_charType is u_charType_72).
#define ICU_EXPANDED_TEXT(macro) ICU_LITERAL_TEXT(macro)
#define ICU_LITERAL_TEXT(text) #text

// The names the libraries are loaded by: their ABI, of the version the headers are.
inline constexpr char k_icu_common_library[] =
    "libicuuc.so." ICU_EXPANDED_TEXT(U_ICU_VERSION_MAJOR_NUM);
inline constexpr char k_icu_i18n_library[] =
    "libicui18n.so." ICU_EXPANDED_TEXT(U_ICU_VERSION_MAJOR_NUM);

// ICU's functions, loaded on the first call that succeeds; null when a library or one of its
// functions is missing, with the reason (UTF-8, naming the library) in failure.
const icu_api* icu_library(std::string& failure);

// Loads the libraries named common and i18n into api; false with the reason in failure.
// icu_library uses it with the names above; tests give names that are missing or wrong.
bool load_icu_api(const char* common, const char* i18n, icu_api& api, std::string& failure);

}  // namespace marlune
