/*
 * Binds expat's functions at run time, looking them up by name in the shared library and storing
 * their addresses in an expat_api. expat_library is the entry for import code and runs
 * load_expat_api through load_once.
 */
#include "tools/expat_library.h"

#include "common/loaded_library.h"

namespace marlune {

bool load_expat_api(const char* soname, expat_api& api, std::string& failure) {
    // Each string must name the same function as the field beside it: the compiler cannot check
    // the text, and a mismatched pair would call one function through another's signature. A new
    // field in expat_api needs its own entry here.
    return load_library(
        "GPX/KML", soname,
        {function_named("XML_ParserCreate", api.parser_create),
         function_named("XML_ParserFree", api.parser_free),
         function_named("XML_SetUserData", api.set_user_data),
         function_named("XML_SetElementHandler", api.set_element_handler),
         function_named("XML_SetCharacterDataHandler", api.set_character_data_handler),
         function_named("XML_SetCdataSectionHandler", api.set_cdata_section_handler),
         function_named("XML_SetCommentHandler", api.set_comment_handler),
         function_named("XML_SetProcessingInstructionHandler",
                        api.set_processing_instruction_handler),
         function_named("XML_SetStartDoctypeDeclHandler", api.set_start_doctype_decl_handler),
         function_named("XML_SetDefaultHandlerExpand", api.set_default_handler_expand),
         function_named("XML_GetBuffer", api.get_buffer),
         function_named("XML_ParseBuffer", api.parse_buffer),
         function_named("XML_StopParser", api.stop_parser),
         function_named("XML_GetErrorCode", api.get_error_code),
         function_named("XML_ErrorString", api.error_string),
         function_named("XML_GetCurrentLineNumber", api.get_current_line_number),
         function_named("XML_GetCurrentByteIndex", api.get_current_byte_index)},
        failure);
}

const expat_api* expat_library(std::string& failure) {
    // The lambda supplies the library name, since load_once hands over only the table and the
    // reason.
    return load_once<expat_api>(
        [](expat_api& api, std::string& why) { return load_expat_api(k_expat_library, api, why); },
        failure);
}

}  // namespace marlune
