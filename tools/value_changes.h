// The way values from outside come into marlunedb's tables: UTF-8 into code page 865, what the
// code page lacks transliterated (screen/transliteration.h), and, where a field's width is
// given, longer values cut to it. Every value that is stored otherwise than given is a change;
// an import tells each one, one line per value on standard error:
//   marlunedb: FILE: line 12: name "Łeba Port" stored as "Leba Port"
// and their count at the end:
//   marlunedb: FILE: 4 values changed (3 transliterated, 1 cut)
// Under strict (an import's --strict) the first change refuses the whole input instead:
//   marlunedb: FILE: line 12: name "Łeba Port" would be stored as "Leba Port" (--strict takes
//   no change)
// Text that is not UTF-8 is refused either way. The texts in the lines are UTF-8, with the
// escapes of marlunedb's lines for tabs, line ends and backslashes, and \" for a quote; a long
// one is shown by its first 80 characters and "...".
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace marlune {

class value_changes {
  public:
    explicit value_changes(bool strict = false) : strict_(strict) {}
    ~value_changes();
    value_changes(const value_changes&) = delete;
    value_changes& operator=(const value_changes&) = delete;

    // No width: the value is not cut.
    static constexpr size_t k_any_width = static_cast<size_t>(-1);

    // The stored form of a value given in UTF-8 at a place of the input (where: "line 12", or ""
    // for none) for a field (a name the user knows it by: "name", "objekt_navn"), cut to width.
    // A cut never splits a CR LF. false, with *refusal set ("name: not UTF-8"; the place is the
    // caller's to add), when the value is not UTF-8, or when it would change under strict; the
    // value is then not stored.
    bool take(std::string_view utf8, size_t width, const std::string& where,
              const std::string& field, std::string* stored, std::string* refusal);

    // Tells every change taken on standard error under what (the input's name), then their
    // count; nothing when there was none. The changes are kept until then: past
    // k_changes_in_memory bytes of them, in an unnamed temporary file, so that an import that
    // changes every record still holds only a few of them.
    void report(const std::string& what);

    size_t count() const { return count_; }

    static constexpr size_t k_changes_in_memory = size_t{1} << 20;

  private:
    struct change {
        std::string where;  // the place in the input
        std::string text;   // what changed
    };
    void spill();
    void tell(const std::string& what, const change& c) const;

    bool strict_;
    std::vector<change> changes_;  // the changes not yet in the file
    size_t bytes_ = 0;             // their texts' length
    std::FILE* spilled_ = nullptr;
    size_t count_ = 0, transliterated_ = 0, cut_ = 0;
};

// One value typed on the command line (a key to seek, a text to look for) in code page 865, as
// stored values hold it: taken through value_changes and its change told under what. false
// (reported) when it is not UTF-8.
bool typed_value(const std::string& utf8, const std::string& what, std::string* out);

}  // namespace marlune
