// cairo and fontconfig, loaded when the first PDF printout is made rather than when the program
// starts: cairo needs the X11 client libraries, pixman, freetype and libpng besides, which only
// the PDF printouts use. The functions the printout calls are looked up by name; the types and
// constants are the installed headers'.
#pragma once

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <string>

namespace marlune {

struct pdf_api {
    // fontconfig: the printout's font.
    decltype(&::FcInitLoadConfigAndFonts) init_load_config_and_fonts;
    decltype(&::FcConfigDestroy) config_destroy;
    decltype(&::FcConfigSubstitute) config_substitute;
    decltype(&::FcDefaultSubstitute) default_substitute;
    decltype(&::FcFontMatch) font_match;
    decltype(&::FcPatternCreate) pattern_create;
    decltype(&::FcPatternDestroy) pattern_destroy;
    decltype(&::FcPatternAddString) pattern_add_string;
    decltype(&::FcPatternAddInteger) pattern_add_integer;
    decltype(&::FcPatternGetString) pattern_get_string;
    // cairo: the PDF and its text.
    decltype(&::cairo_pdf_surface_create_for_stream) pdf_surface_create_for_stream;
    decltype(&::cairo_pdf_surface_set_metadata) pdf_surface_set_metadata;
    decltype(&::cairo_surface_finish) surface_finish;
    decltype(&::cairo_surface_status) surface_status;
    decltype(&::cairo_surface_destroy) surface_destroy;
    decltype(&::cairo_create) create;
    decltype(&::cairo_destroy) destroy;
    decltype(&::cairo_status) status;
    decltype(&::cairo_status_to_string) status_to_string;
    decltype(&::cairo_ft_font_face_create_for_pattern) ft_font_face_create_for_pattern;
    decltype(&::cairo_font_face_destroy) font_face_destroy;
    decltype(&::cairo_set_font_face) set_font_face;
    decltype(&::cairo_set_font_size) set_font_size;
    decltype(&::cairo_text_extents) text_extents;
    decltype(&::cairo_font_extents) font_extents;
    decltype(&::cairo_get_scaled_font) get_scaled_font;
    decltype(&::cairo_scaled_font_text_to_glyphs) scaled_font_text_to_glyphs;
    decltype(&::cairo_show_text_glyphs) show_text_glyphs;
    decltype(&::cairo_glyph_free) glyph_free;
    decltype(&::cairo_set_source_rgb) set_source_rgb;
    decltype(&::cairo_show_page) show_page;
};

// The names the libraries are loaded by: their ABI, not the development links.
inline constexpr char k_fontconfig_library[] = "libfontconfig.so.1";
inline constexpr char k_cairo_library[] = "libcairo.so.2";

// The two libraries' functions, loaded on the first call that succeeds; null when a library or
// one of its functions is missing, with the reason (UTF-8, naming the library) in failure.
const pdf_api* pdf_library(std::string& failure);

// Loads the libraries named fontconfig and cairo into api; false with the reason in failure.
// pdf_library uses it with the names above; tests give names that are missing or wrong.
bool load_pdf_api(const char* fontconfig, const char* cairo, pdf_api& api, std::string& failure);

}  // namespace marlune
