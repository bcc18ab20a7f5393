// A printout made into a PDF with real text, as a line printer would lay it out: one monospaced
// font (DejaVu Sans Mono, which holds every letter of code page 865), every line of the text a
// line of the page at its own column, nothing wrapped, and a new page at every form feed. The
// text of the PDF is the printed text, so a PDF reader finds, copies and extracts those lines.
//
// The text is UTF-8. LF starts a new line at column 0, CR goes back to column 0 of the same line
// (a character written there over another one replaces it, a blank leaves it), a tab goes on to
// the next multiple of 8, a form feed ends the page; other control characters are left out.
// Every form feed makes a page, an empty one too; the rest after the last one makes a page when
// it holds something to print. A text with nothing to print makes one blank page.
//
// The layout: quarter-inch margins; the characters and the line pitch as large as 10 characters
// and 6 lines an inch, smaller when the widest line or the longest page of the printout would
// not fit otherwise (the same size on every page). So a list of 136 columns and 72 lines fits on
// A4 and on Letter.
//
// The paper: $MARLUNE_PAPER (a4 or letter, case-blind), else the locale's paper (LC_PAPER: a
// locale whose paper is 216 x 279 mm gives Letter), else A4.
//
// The font is found through fontconfig; when it is missing the PDF cannot be made and the
// failure names the package that holds it. cairo and fontconfig are loaded by the first call
// (screen/pdf_library.h); without them the failure names the library. Single-threaded.
#pragma once

#include <string>

namespace marlune {

struct paper_size {
    const char* name;  // as CUPS names the medium: "A4" or "Letter"
    double width_pt;
    double height_pt;
};

inline constexpr paper_size k_paper_a4{"A4", 595.276, 841.89};
inline constexpr paper_size k_paper_letter{"Letter", 612, 792};

// The paper of this environment, by the rule above.
paper_size printout_paper();

// The path of the printout font; empty, with why (UTF-8) set, when fontconfig finds none.
std::string printout_font_file(std::string& why);

// Makes the PDF of a text on the given paper into pdf; false, with why (UTF-8), when the font is
// missing or the PDF cannot be made.
bool make_printout_pdf(const std::string& utf8, const paper_size& paper, std::string& pdf,
                       std::string& why);

}  // namespace marlune
