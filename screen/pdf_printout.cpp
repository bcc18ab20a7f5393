#include "screen/pdf_printout.h"

#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "screen/cp865.h"
#include "screen/pdf_library.h"

namespace marlune {

namespace {

constexpr char k_font_family[] = "DejaVu Sans Mono";
constexpr char k_font_package[] = "fonts-dejavu-core";
constexpr double k_margin_pt = 18;
// The largest size: 10 characters and 6 lines an inch.
constexpr double k_widest_char_pt = 72.0 / 10;
constexpr double k_tallest_line_pt = 72.0 / 6;
constexpr int k_tab_width = 8;
// A Letter locale's paper, in millimetres (glibc rounds 215.9 x 279.4 so).
constexpr int k_letter_width_mm = 216;
constexpr int k_letter_height_mm = 279;

// ---- The pages of a text --------------------------------------------------------------------

using page_lines = std::vector<std::u32string>;

// Writes ch at column col of line, over what is there (a blank over a character leaves it).
void put_at(std::u32string& line, size_t col, char32_t ch) {
    if (line.size() <= col) line.resize(col + 1, U' ');
    if (ch != U' ') line[col] = ch;
}

bool has_print(const std::u32string& line) {
    return line.find_first_not_of(U' ') != std::u32string::npos;
}

bool page_has_print(const page_lines& page) {
    return std::any_of(page.begin(), page.end(), has_print);
}

std::vector<page_lines> lay_out_pages(const std::string& utf8) {
    std::vector<page_lines> pages;
    page_lines page(1);
    size_t col = 0;
    for (size_t pos = 0; pos < utf8.size();) {
        const char32_t ch = next_utf8(utf8, pos);
        if (ch == U'\n') {
            page.emplace_back();
            col = 0;
        } else if (ch == U'\r') {
            col = 0;
        } else if (ch == U'\f') {
            pages.push_back(std::move(page));
            page.assign(1, {});
            col = 0;
        } else if (ch == U'\t') {
            col = (col / k_tab_width + 1) * k_tab_width;
        } else if (ch >= 0x20 && ch != 0x7F && !(ch >= 0x80 && ch < 0xA0)) {
            put_at(page.back(), col++, ch);
        }
    }
    if (page_has_print(page) || pages.empty()) pages.push_back(std::move(page));
    return pages;
}

// The widest line in characters (trailing blanks left out) and the most lines down to the last
// one with print on it, over all pages.
void measure(const std::vector<page_lines>& pages, size_t& columns, size_t& lines) {
    columns = lines = 0;
    for (const page_lines& page : pages) {
        for (size_t i = 0; i < page.size(); ++i) {
            size_t end = page[i].find_last_not_of(U' ');
            if (end == std::u32string::npos) continue;
            columns = std::max(columns, end + 1);
            lines = std::max(lines, i + 1);
        }
    }
}

// ---- The font -------------------------------------------------------------------------------

// What the libraries make, let go of by their own functions.
template <typename T>
using owned = std::unique_ptr<T, void (*)(T*)>;
using fc_pattern_ptr = owned<FcPattern>;

// The font's pattern as fontconfig matches it, or null when the match is another family (the
// font is not installed: fontconfig then offers whatever it has).
fc_pattern_ptr match_printout_font(const pdf_api& fc) {
    fc_pattern_ptr none(nullptr, fc.pattern_destroy);
    // A configuration of its own each time: what is installed now, not at the first printout.
    owned<FcConfig> config(fc.init_load_config_and_fonts(), fc.config_destroy);
    if (!config) return none;
    fc_pattern_ptr wanted(fc.pattern_create(), fc.pattern_destroy);
    fc.pattern_add_string(wanted.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(k_font_family));
    fc.pattern_add_integer(wanted.get(), FC_WEIGHT, FC_WEIGHT_REGULAR);
    fc.pattern_add_integer(wanted.get(), FC_SLANT, FC_SLANT_ROMAN);
    fc.config_substitute(config.get(), wanted.get(), FcMatchPattern);
    fc.default_substitute(wanted.get());
    FcResult result = FcResultNoMatch;
    fc_pattern_ptr match(fc.font_match(config.get(), wanted.get(), &result), fc.pattern_destroy);
    if (!match) return none;
    FcChar8* family = nullptr;
    FcChar8* file = nullptr;
    if (fc.pattern_get_string(match.get(), FC_FAMILY, 0, &family) != FcResultMatch ||
        fc.pattern_get_string(match.get(), FC_FILE, 0, &file) != FcResultMatch ||
        strcasecmp(reinterpret_cast<const char*>(family), k_font_family) != 0)
        return none;
    return match;
}

std::string missing_font_reason() {
    return std::string("skrifttypen ") + k_font_family + " findes ikke (pakken " + k_font_package +
           ")";
}

// ---- The PDF --------------------------------------------------------------------------------

cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

std::string utf8_of(const std::u32string& line) {
    std::string out;
    for (char32_t ch : line)
        append_utf8(out, ch);
    return out;
}

// The font size and line pitch that fit the printout on the paper.
struct text_geometry {
    double font_size;
    double pitch;
    double ascent;
};

text_geometry fit(const pdf_api& cairo, cairo_t* cr, const paper_size& paper, size_t columns,
                  size_t lines) {
    cairo.set_font_size(cr, 1);
    cairo_text_extents_t one{};
    cairo.text_extents(cr, "0", &one);
    const double advance_per_pt = one.x_advance > 0 ? one.x_advance : 0.6;
    const double width = paper.width_pt - 2 * k_margin_pt;
    const double height = paper.height_pt - 2 * k_margin_pt;
    const double char_pt = std::min(k_widest_char_pt, width / static_cast<double>(columns + 1));
    const double pitch = std::min(k_tallest_line_pt, height / static_cast<double>(lines + 1));
    text_geometry g{std::min(char_pt / advance_per_pt, pitch), pitch, 0};
    cairo.set_font_size(cr, g.font_size);
    cairo_font_extents_t font{};
    cairo.font_extents(cr, &font);
    g.ascent = font.ascent;
    return g;
}

bool cairo_failed(const pdf_api& cairo, cairo_status_t status, std::string& why) {
    if (status == CAIRO_STATUS_SUCCESS) return false;
    why = std::string("PDF: ") + cairo.status_to_string(status);
    return true;
}

// Draws a line with its baseline at y: its glyphs from the left margin on, the blanks between
// words included, as one cluster, so that the PDF gives the whole line, blanks and all, as its
// text. (Drawn glyph by glyph, a reader would see words at positions and guess the blanks
// between them from the gaps.)
void show_line(const pdf_api& cairo, cairo_t* cr, const std::string& utf8, double y) {
    cairo_glyph_t* glyphs = nullptr;
    int num_glyphs = 0;
    cairo_status_t status = cairo.scaled_font_text_to_glyphs(
        cairo.get_scaled_font(cr), k_margin_pt, y, utf8.data(), static_cast<int>(utf8.size()),
        &glyphs, &num_glyphs, nullptr, nullptr, nullptr);
    if (status != CAIRO_STATUS_SUCCESS) return;
    cairo_text_cluster_t whole{static_cast<int>(utf8.size()), num_glyphs};
    cairo.show_text_glyphs(cr, utf8.data(), static_cast<int>(utf8.size()), glyphs, num_glyphs,
                           &whole, 1, static_cast<cairo_text_cluster_flags_t>(0));
    cairo.glyph_free(glyphs);
}

}  // namespace

paper_size printout_paper() {
    if (const char* setting = std::getenv("MARLUNE_PAPER"); setting && *setting) {
        if (strcasecmp(setting, "letter") == 0) return k_paper_letter;
        return k_paper_a4;
    }
    // The locale's paper: the program takes the paper category from the environment (it governs
    // nothing but the paper queries). (newlocale would leave the program's locale alone, but
    // leaks in this C library when LOCPATH is set.)
    if (!setlocale(LC_PAPER, "")) setlocale(LC_PAPER, "C");
    const auto height = static_cast<int>(
        reinterpret_cast<intptr_t>(nl_langinfo(static_cast<nl_item>(_NL_PAPER_HEIGHT))));
    const auto width = static_cast<int>(
        reinterpret_cast<intptr_t>(nl_langinfo(static_cast<nl_item>(_NL_PAPER_WIDTH))));
    return width == k_letter_width_mm && height == k_letter_height_mm ? k_paper_letter : k_paper_a4;
}

std::string printout_font_file(std::string& why) {
    const pdf_api* libraries = pdf_library(why);
    if (!libraries) return {};
    fc_pattern_ptr match = match_printout_font(*libraries);
    FcChar8* file = nullptr;
    if (!match || libraries->pattern_get_string(match.get(), FC_FILE, 0, &file) != FcResultMatch) {
        why = missing_font_reason();
        return {};
    }
    return reinterpret_cast<const char*>(file);
}

bool make_printout_pdf(const std::string& utf8, const paper_size& paper, std::string& pdf,
                       std::string& why) {
    pdf.clear();
    const pdf_api* libraries = pdf_library(why);
    if (!libraries) return false;
    const pdf_api& cairo = *libraries;
    fc_pattern_ptr match = match_printout_font(cairo);
    if (!match) {
        why = missing_font_reason();
        return false;
    }
    const std::vector<page_lines> pages = lay_out_pages(utf8);
    size_t columns = 0, lines = 0;
    measure(pages, columns, lines);

    owned<cairo_surface_t> surface(cairo.pdf_surface_create_for_stream(
                                       append_to_string, &pdf, paper.width_pt, paper.height_pt),
                                   cairo.surface_destroy);
    cairo.pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "Marlune");
    owned<cairo_t> cr(cairo.create(surface.get()), cairo.destroy);
    owned<cairo_font_face_t> face(cairo.ft_font_face_create_for_pattern(match.get()),
                                  cairo.font_face_destroy);
    cairo.set_font_face(cr.get(), face.get());
    if (cairo_failed(cairo, cairo.status(cr.get()), why)) return false;
    const text_geometry g = fit(cairo, cr.get(), paper, columns, lines);

    for (const page_lines& page : pages) {
        cairo.set_source_rgb(cr.get(), 0, 0, 0);
        for (size_t i = 0; i < page.size(); ++i) {
            if (!has_print(page[i])) continue;
            std::u32string line = page[i];
            line.erase(line.find_last_not_of(U' ') + 1);
            show_line(cairo, cr.get(), utf8_of(line),
                      k_margin_pt + g.ascent + static_cast<double>(i) * g.pitch);
        }
        cairo.show_page(cr.get());
        if (cairo_failed(cairo, cairo.status(cr.get()), why)) return false;
    }
    cr.reset();
    cairo.surface_finish(surface.get());
    return !cairo_failed(cairo, cairo.surface_status(surface.get()), why);
}

}  // namespace marlune
