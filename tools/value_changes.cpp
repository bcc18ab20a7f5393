#include "tools/value_changes.h"

#include <cstdint>
#include <cstring>

#include "screen/cp865.h"
#include "screen/transliteration.h"
#include "tools/line_format.h"
#include "tools/tool_support.h"

namespace marlune {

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

// Whether every byte is below 0x80: eight bytes at a time.
bool is_ascii(std::string_view text) {
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, text.data() + i, sizeof word);
        if (word & 0x8080808080808080ULL) return false;
    }
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
    return true;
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
    cp865_fit fit = cp865_fit::exact;
    if (is_ascii(utf8))
        stored->assign(utf8);  // the code page's first half is ASCII
    else
        fit = utf8_to_cp865_transliterated(utf8, stored);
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
    changes_.push_back({where, told + " stored as " + as});
    bytes_ += where.size() + changes_.back().text.size();
    ++count_;
    transliterated_ += transliterated;
    cut_ += cut;
    if (bytes_ > k_changes_in_memory) spill();
    return true;
}

value_changes::~value_changes() {
    if (spilled_) std::fclose(spilled_);
}

namespace {

void write_text(std::FILE* file, const std::string& text) {
    const size_t size = text.size();
    std::fwrite(&size, sizeof size, 1, file);
    std::fwrite(text.data(), 1, size, file);
}

bool read_text(std::FILE* file, std::string* text) {
    size_t size = 0;
    if (std::fread(&size, sizeof size, 1, file) != 1 || size > (size_t{64} << 20)) return false;
    text->resize(size);
    return std::fread(text->data(), 1, size, file) == size;
}

}  // namespace

// The changes held move to the temporary file (made at the first need); where none can be made
// they stay in memory.
void value_changes::spill() {
    if (!spilled_) spilled_ = std::tmpfile();
    if (!spilled_) return;
    for (const change& c : changes_) {
        write_text(spilled_, c.where);
        write_text(spilled_, c.text);
    }
    changes_.clear();
    bytes_ = 0;
}

void value_changes::tell(const std::string& what, const change& c) const {
    // A place that is the input's own name (a command's values) is told once.
    report_failure(what, c.where.empty() || c.where == what ? c.text : c.where + ": " + c.text);
}

void value_changes::report(const std::string& what) {
    if (count_ == 0) return;
    if (spilled_ && std::fflush(spilled_) == 0 && std::fseek(spilled_, 0, SEEK_SET) == 0) {
        for (change c; read_text(spilled_, &c.where) && read_text(spilled_, &c.text);)
            tell(what, c);
    }
    for (const change& c : changes_)
        tell(what, c);
    report_failure(what, std::to_string(count_) +
                             (count_ == 1 ? " value changed (" : " values changed (") +
                             std::to_string(transliterated_) + " transliterated, " +
                             std::to_string(cut_) + " cut)");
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

}  // namespace marlune
