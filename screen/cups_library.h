// libcups, loaded when the first printout to a CUPS queue begins rather than when the program
// starts: the library needs some thirty others (TLS, Kerberos, service discovery, the message
// bus) that only printing to CUPS uses, and loading them all would be paid by every start.
// The functions the printer port calls are looked up by name; the types and constants are
// the installed headers'. Once loaded, the library stays loaded. Single-threaded.
#pragma once

#include <cups/cups.h>

#include <string>

namespace marlune {

struct cups_api {
    decltype(&::cupsServer) server;
    decltype(&::ippPort) port;
    decltype(&::cupsEncryption) encryption;
    decltype(&::httpConnect2) connect;
    decltype(&::httpClose) close;
    decltype(&::cupsGetNamedDest) get_named_dest;
    decltype(&::cupsFreeDests) free_dests;
    decltype(&::cupsGetOption) get_option;
    decltype(&::cupsAddOption) add_option;
    decltype(&::cupsFreeOptions) free_options;
    decltype(&::cupsCreateJob) create_job;
    decltype(&::cupsStartDocument) start_document;
    decltype(&::cupsWriteRequestData) write_request_data;
    decltype(&::cupsFinishDocument) finish_document;
    decltype(&::cupsCancelJob2) cancel_job;
    decltype(&::cupsLastErrorString) last_error_string;
};

// The name the library is loaded by: its ABI, not the development link.
inline constexpr char k_cups_library[] = "libcups.so.2";

// libcups' functions, loaded on the first call that succeeds; null when the library or one of
// its functions is missing, with the reason (UTF-8, naming the library) in failure.
const cups_api* cups_library(std::string& failure);

// Loads the library named soname and looks up every function into api; false with the reason in
// failure (and the library let go again). cups_library uses it with k_cups_library; tests give
// names that are missing or wrong.
bool load_cups_api(const char* soname, cups_api& api, std::string& failure);

}  // namespace marlune
