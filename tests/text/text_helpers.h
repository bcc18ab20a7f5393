// Texts for the text tests, written and read as UTF-8 lines.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "screen/cp865.h"
#include "text/line_text.h"

namespace marlune {

// A text holding these lines (an empty list gives the text of an empty string, last -1).
inline std::unique_ptr<line_text> make_text(const std::vector<std::string>& lines) {
    auto text = new_line_text();
    for (size_t k = 0; k < lines.size(); ++k) {
        if (k > 0) text->lines[k] = new_line_block();
        utf8_to_cp865(lines[k]).copy(text->line(static_cast<int>(k)), k_text_line_width);
    }
    text->last = static_cast<int>(lines.size()) - 1;
    return text;
}

inline std::vector<std::string> lines_of(const line_text& text) {
    std::vector<std::string> out;
    for (int k = 0; k <= text.last; ++k)
        out.push_back(cp865_to_utf8(text.line(k)));
    return out;
}

}  // namespace marlune
