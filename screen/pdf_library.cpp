/*
 * Fills a table of function pointers from fontconfig and cairo, looked up by name. pdf_library
 * runs load_pdf_api through load_once with the fixed library names and gives its caller the table,
 * or null with the reason.
 */
#include "screen/pdf_library.h"

#include "common/loaded_library.h"

namespace marlune {

// cairo is tried after fontconfig has given all its functions, so a failure there ends the load
// with the reason for fontconfig. The table a is complete only when the result is true. A new
// field in pdf_api needs its own pair here, since nothing else in this function sets it.
bool load_pdf_api(const char* fontconfig, const char* cairo, pdf_api& a, std::string& failure) {
    // The names are the plain exported C names, without a version as in ICU. They are strings, so
    // a misspelt one passes the compiler and shows up as a failed load. The cairo_ft and cairo_pdf
    // functions exist only in a cairo built with FreeType and PDF support.
    return load_library("PDF", fontconfig,
                        {function_named("FcInitLoadConfigAndFonts", a.init_load_config_and_fonts),
                         function_named("FcConfigDestroy", a.config_destroy),
                         function_named("FcConfigSubstitute", a.config_substitute),
                         function_named("FcDefaultSubstitute", a.default_substitute),
                         function_named("FcFontMatch", a.font_match),
                         function_named("FcPatternCreate", a.pattern_create),
                         function_named("FcPatternDestroy", a.pattern_destroy),
                         function_named("FcPatternAddString", a.pattern_add_string),
                         function_named("FcPatternAddInteger", a.pattern_add_integer),
                         function_named("FcPatternGetString", a.pattern_get_string)},
                        failure) &&
           load_library(
               "PDF", cairo,
               {function_named("cairo_pdf_surface_create_for_stream",
                               a.pdf_surface_create_for_stream),
                function_named("cairo_pdf_surface_set_metadata", a.pdf_surface_set_metadata),
                function_named("cairo_surface_finish", a.surface_finish),
                function_named("cairo_surface_status", a.surface_status),
                function_named("cairo_surface_destroy", a.surface_destroy),
                function_named("cairo_create", a.create),
                function_named("cairo_destroy", a.destroy),
                function_named("cairo_status", a.status),
                function_named("cairo_status_to_string", a.status_to_string),
                function_named("cairo_ft_font_face_create_for_pattern",
                               a.ft_font_face_create_for_pattern),
                function_named("cairo_font_face_destroy", a.font_face_destroy),
                function_named("cairo_set_font_face", a.set_font_face),
                function_named("cairo_set_font_size", a.set_font_size),
                function_named("cairo_text_extents", a.text_extents),
                function_named("cairo_font_extents", a.font_extents),
                function_named("cairo_get_scaled_font", a.get_scaled_font),
                function_named("cairo_scaled_font_text_to_glyphs", a.scaled_font_text_to_glyphs),
                function_named("cairo_show_text_glyphs", a.show_text_glyphs),
                function_named("cairo_glyph_free", a.glyph_free),
                function_named("cairo_set_source_rgb", a.set_source_rgb),
                function_named("cairo_show_page", a.show_page)},
               failure);
}

const pdf_api* pdf_library(std::string& failure) {
    // The lambda fixes the two library names and leaves the table and the reason as parameters,
    // which is the form in which load_once takes a loading step.
    return load_once<pdf_api>(
        [](pdf_api& api, std::string& why) {
            return load_pdf_api(k_fontconfig_library, k_cairo_library, api, why);
        },
        failure);
}

}  // namespace marlune
