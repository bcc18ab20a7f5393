// expat, the XML parser that reads GPX and KML imports, loaded when the first such import begins
// rather than linked into marlunedb: it parses files from other divers, so it stays the system's
// shared library, which the system's security updates replace, and the commands that read no XML
// (a `near`, a `list`) never load it. The functions the import's reader calls are looked up by
// name; the types and constants are the installed headers'. Once loaded, the library stays
// loaded for the run. Single-threaded.
#pragma once

#include <expat.h>

#include <string>

namespace marlune {

struct expat_api {
    decltype(&::XML_ParserCreate) parser_create;
    decltype(&::XML_ParserFree) parser_free;
    decltype(&::XML_SetUserData) set_user_data;
    decltype(&::XML_SetElementHandler) set_element_handler;
    decltype(&::XML_SetCharacterDataHandler) set_character_data_handler;
    decltype(&::XML_SetCdataSectionHandler) set_cdata_section_handler;
    decltype(&::XML_SetCommentHandler) set_comment_handler;
    decltype(&::XML_SetProcessingInstructionHandler) set_processing_instruction_handler;
    decltype(&::XML_SetStartDoctypeDeclHandler) set_start_doctype_decl_handler;
    decltype(&::XML_SetDefaultHandlerExpand) set_default_handler_expand;
    decltype(&::XML_GetBuffer) get_buffer;
    decltype(&::XML_ParseBuffer) parse_buffer;
    decltype(&::XML_StopParser) stop_parser;
    decltype(&::XML_GetErrorCode) get_error_code;
    decltype(&::XML_ErrorString) error_string;
    decltype(&::XML_GetCurrentLineNumber) get_current_line_number;
    decltype(&::XML_GetCurrentByteIndex) get_current_byte_index;
};

// The name the library is loaded by: its ABI, not the development link.
inline constexpr char k_expat_library[] = "libexpat.so.1";

// expat's functions, loaded on the first call that succeeds; null when the library or one of its
// functions is missing, with the reason (UTF-8, naming the library) in failure.
const expat_api* expat_library(std::string& failure);

// Loads the library named soname into api; false with the reason in failure. expat_library uses
// it with k_expat_library; tests give names that are missing or wrong.
bool load_expat_api(const char* soname, expat_api& api, std::string& failure);

}  // namespace marlune
