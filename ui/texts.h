// The program's own texts in the source: Danish literals and the titles every pop-up shares.
//
// Every text on the screen is code page 865. A literal is written in UTF-8 in the source and made
// code page 865 by the _dk suffix while compiling ("Søg   "_dk, common/cp865_text.h), so a text
// is written one way and reads as it shows. ASCII-only texts need no suffix.
#pragma once

#include <string_view>

#include "common/cp865_text.h"

namespace marlune {

// The title of a one-line message that waits for a key (show_message).
inline constexpr std::string_view k_press_key = " Tryk tast ";
// The title of a question that guards a change (ask_yes_no).
inline constexpr std::string_view k_warning = " A D V A R S E L ";

// A text that has reached its stored limit: what an import or a paste could not put in.
inline constexpr std::string_view k_lines_not_taken = " linier kom ikke med: teksten er fuld";
// What a transfer of sites did: the count, then one of these, then the base's name.
inline constexpr std::string_view k_one_site_saved = " dykke sted gemt i ";
inline constexpr std::string_view k_sites_saved = " dykke steder gemt i ";
// An export that failed: "Export til NAVN.DB mislykkedes: intet gemt".
inline constexpr std::string_view k_export_failed = ".DB mislykkedes: intet gemt";
// A change or deletion of a record that is no longer in its table: "Kan ikke rette record" and
// this.
inline constexpr std::string_view k_record_not_in_table = ": den findes ikke i tabellen";
// A file picker with more files than it can list: the count of those left out, then this.
inline constexpr std::string_view k_files_left_out = " filer er ikke med i listen";
// The line above the setup menu at the first start: what it is and how to go on.
inline constexpr cp865_text k_first_start_line =
    "Første start: ret opsætningen. Afslut Opsætning gemmer den og starter Marlune."_dk;

}  // namespace marlune
