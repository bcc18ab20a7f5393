/*
 * Fills a table of function pointers from libcups at run time and keeps it for later calls.
 */
#include "screen/cups_library.h"

#include "common/loaded_library.h"

namespace marlune {

// A further CUPS function needs both a member in cups_api and a line here. The names are plain
// strings, so the compiler cannot notice one paired with the wrong member.
bool load_cups_api(const char* soname, cups_api& api, std::string& failure) {
    return load_library(
        "CUPS", soname,
        {function_named("cupsServer", api.server), function_named("ippPort", api.port),
         function_named("cupsEncryption", api.encryption),
         function_named("httpConnect2", api.connect), function_named("httpClose", api.close),
         function_named("cupsGetNamedDest", api.get_named_dest),
         function_named("cupsFreeDests", api.free_dests),
         function_named("cupsGetOption", api.get_option),
         function_named("cupsAddOption", api.add_option),
         function_named("cupsFreeOptions", api.free_options),
         function_named("cupsCreateJob", api.create_job),
         function_named("cupsStartDocument", api.start_document),
         function_named("cupsWriteRequestData", api.write_request_data),
         function_named("cupsFinishDocument", api.finish_document),
         function_named("cupsCancelJob2", api.cancel_job),
         function_named("cupsLastErrorString", api.last_error_string)},
        failure);
}

// The lambda binds the library name, leaving load_once a loader that takes just the table and the
// reason.
const cups_api* cups_library(std::string& failure) {
    return load_once<cups_api>(
        [](cups_api& api, std::string& why) { return load_cups_api(k_cups_library, api, why); },
        failure);
}

}  // namespace marlune
