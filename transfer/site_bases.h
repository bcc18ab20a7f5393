// Site databases exchanged between divers: the site record shown copied into another site
// database, the sites of the open site database within a radius written into a new one, and two
// site databases merged into a new one. A site database is a table of the site field list whose
// base name is a four-character prefix followed by OBJK, in the home directory.
//
// Targets: a chosen name is reduced to its file name part without extension, its first four
// characters made the prefix (padded with '_', upper case: "TO" -> TO__OBJK,
// "A:\DATA\VRAGOBJK.DB" -> VRAGOBJK). No transfer writes into FULLOBJK: a target whose prefix is
// FULL in any letter case, or whose files are the files of FULLOBJK (a link to them), is refused
// with "Man kan ikke exportere til FULLOBJK.DB". Every base made here gets the indexes navn over
// objekt_navn and position over posi1, and every base opened is closed again before the operation
// returns; the program's own tables are not touched.
//
// Failures are messages, never the end of the program: a target that cannot be opened or made, a
// record that cannot be added or flushed, a source that cannot be opened (the open site database
// is locked) or is not a site database. A merge checks both sources before it makes its target.
// A merge or export builds its base beside the target (under a name no site base has), checks
// it (both files by every rule of their formats, and the count of records written) and only
// then puts it in the target's place; when anything fails the side base is removed and a base
// that was there is as it was, byte for byte. Damaged sources give a message; their unreadable
// records are skipped. The dialogs say what they did: "8 dykke steder gemt i NORDOBJK".
#pragma once

#include <string>
#include <string_view>

namespace marlune {

// The base name a chosen target name is reduced to ("VRAGOBJK", "TO__OBJK").
std::string site_base_name(std::string_view chosen);

// Whether a base name (as site_base_name makes it) is FULLOBJK or its files are FULLOBJK's.
bool is_full_base(const std::string& base);

// The shown site record (site_record) into a site database picked with new names allowed.
void copy_record_to_base();

// Appends site_record to the named base (reduced first), making it when it does not exist and
// giving it the two indexes when it lacks navn. 0 done, -1 after a message.
int append_site_record(std::string_view chosen);

// The export parameters of the multi-record export: kept from the first use to the end of the run.
struct site_export_params {
    double latitude = 0;
    double longitude = 0;
    std::string radius;  // whole metres as decimal text
    std::string codes;   // the chosen site types' codes
    std::string text;    // at most 9 characters
    std::string target;  // the chosen name
    bool filled = false;
};
site_export_params& site_export_parameters();

// " EXPORT DATA I MARLUNE FORMAT ": the search dialog (sites, in the window as made here) on the
// parameters, then a target, then export_sites. Only while the open site database is FULLOBJK
// (the transfer menu checks).
void export_sites_dialog();

// Writes the matching sites of the open site table into a new base of the target's name,
// asking "Skal gamle Database overskrives" when its record file exists. Esc during the walk ends
// it with the sites written so far. The number of sites written, or -1 when nothing was made
// (declined, refused or failed: a site that could not be read, told as the table's failure, or
// added ends the export, and nothing of it is kept).
int export_sites(const site_export_params& params);

// "Sammenlæg baser til ny base": two sources and a target through the file picker, with every
// check and message of the dialog, then merge_bases.
void merge_bases_dialog();

// Makes target from every record of first, then of second (file order of the position indexes),
// with both indexes built anew. The number of records in target, or -1 after a message (an old
// target as it was, nothing of a new one left).
int merge_bases(const std::string& first, const std::string& second, const std::string& target);

}  // namespace marlune
