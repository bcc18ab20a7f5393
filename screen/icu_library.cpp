/*
 * Fills a table of ICU function pointers from two shared libraries, looked up by name; icu_library
 * runs load_icu_api through load_once with the library names that match the headers.
 */
#include "screen/icu_library.h"

#include "common/loaded_library.h"

namespace marlune {

// The i18n library is tried after the common one has given all its functions; api is complete only
// when both succeed.
bool load_icu_api(const char* common, const char* i18n, icu_api& api, std::string& failure) {
    return load_library("ICU", common,
                        {function_named(ICU_EXPANDED_TEXT(u_charType), api.char_type),
                         function_named(ICU_EXPANDED_TEXT(unorm2_getNFCInstance), api.nfc_instance),
                         function_named(ICU_EXPANDED_TEXT(unorm2_getNFDInstance), api.nfd_instance),
                         function_named(ICU_EXPANDED_TEXT(unorm2_normalize), api.normalize)},
                        failure) &&
           load_library("ICU", i18n,
                        {function_named(ICU_EXPANDED_TEXT(utrans_openU), api.open_transliterator),
                         function_named(ICU_EXPANDED_TEXT(utrans_transUChars), api.transliterate)},
                        failure);
}

const icu_api* icu_library(std::string& failure) {
    return load_once<icu_api>(
        [](icu_api& api, std::string& why) {
            return load_icu_api(k_icu_common_library, k_icu_i18n_library, api, why);
        },
        failure);
}

}  // namespace marlune
