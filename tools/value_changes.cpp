#include "tools/value_changes.h"

#include "screen/cp865.h"
#include "screen/transliteration.h"
#include "tools/line_format.h"
#include "tools/tool_support.h"

namespace {

// Characters of a text that a change line shows; a longer text is shown by its start.
constexpr size_t k_shown_characters = 80;

// A UTF-8 text as a change line shows it: quoted, escaped as marlunedb's lines escape (and a
// quote as \"), and only its start when it is long.
std::string shown(std::string_view utf8) {
    size_t end = 0;
    for (size_t characters = 0; end < utf8.size() && characters < k_shown_characters; ++characters)
        next_utf8(utf8, end);
    std::string out = "\"";
    for (char c : escape_value(std::string(utf8.substr(0, end))))
        out += c == '"' ? std::string("\\\"") : std::string(1, c);
    return out + (end < utf8.size() ? "...\"" : "\"");
}

// The value cut to width bytes (code page 865: one byte a character), a CR LF kept whole.
bool cut_to(std::string* bytes, size_t width) {
    if (bytes->size() <= width) return false;
    size_t keep = width;
    if (keep > 0 && (*bytes)[keep - 1] == '\r' && (*bytes)[keep] == '\n') --keep;
    bytes->resize(keep);
    return true;
}

}  // namespace

bool value_changes::take(std::string_view utf8, size_t width, const std::string& where,
                         const std::string& field, std::string* stored, std::string* refusal) {
    const cp865_fit fit = utf8_to_cp865_transliterated(utf8, stored);
    if (fit == cp865_fit::not_utf8) {
        *refusal = field + ": not UTF-8";
        return false;
    }
    const bool transliterated = fit == cp865_fit::transliterated;
    const bool cut = cut_to(stored, width);
    if (!transliterated && !cut) return true;
    // The line end that closes both texts (a description's last line) is not part of the change.
    std::string_view given = utf8;
    std::string kept = cp865_text_to_utf8(*stored);
    const auto ends_a_line = [](std::string_view t) {
        return t.size() >= 2 && t.substr(t.size() - 2) == "\r\n";
    };
    if (ends_a_line(given) && ends_a_line(kept)) {
        given.remove_suffix(2);
        kept.resize(kept.size() - 2);
    }
    const std::string told = field + " " + shown(given);
    const std::string as = shown(kept);
    if (strict_) {
        *refusal = told + " would be stored as " + as + " (--strict takes no change)";
        return false;
    }
    changes_.push_back({where, told + " stored as " + as, transliterated, cut});
    return true;
}

void value_changes::report(const std::string& what) const {
    if (changes_.empty()) return;
    size_t transliterated = 0, cut = 0;
    for (const change& c : changes_) {
        // A place that is the input's own name (a command's values) is told once.
        ::report_failure(what,
                         c.where.empty() || c.where == what ? c.text : c.where + ": " + c.text);
        transliterated += c.transliterated;
        cut += c.cut;
    }
    ::report_failure(what, std::to_string(changes_.size()) +
                               (changes_.size() == 1 ? " value changed (" : " values changed (") +
                               std::to_string(transliterated) + " transliterated, " +
                               std::to_string(cut) + " cut)");
}

bool typed_value(const std::string& utf8, const std::string& what, std::string* out) {
    value_changes changes;
    std::string refusal;
    if (!changes.take(utf8, value_changes::k_any_width, "", "value", out, &refusal)) {
        report_failure(what, refusal);
        return false;
    }
    changes.report(what);
    return true;
}
