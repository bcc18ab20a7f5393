// The sample data that a new home starts with, so that a first start shows a working program.
//
// The repository ships share/sample/harbours.tsv, sites.tsv and info.tsv (the sample/ folder of the
// data directory, shell/data_dir.h): UTF-8 lines of tab-separated values, '#' lines are comments,
// "\n" in a description is a line break. Harbour and information lines hold name, address, town,
// telephone, latitude, longitude (position texts such as 55:40,50N and 12:35,00E), type code,
// distance and description; site lines hold name, latitude, longitude, bottom, top, type code, GPS
// text and description. Every record goes through the table layer's inserts into the open tables; a
// line with the wrong number of values, a position that cannot be read or a type code of another
// table is skipped.
//
// REQUIRES: the tables are open (start-up calls it right after open_tables, for a home that this
// start made).
#pragma once

#include <string>

namespace marlune {

// The number of records added (0 when no sample set is found).
int load_sample_data();
// The same from the sample files in dir.
int load_sample_data_from(const std::string& dir);

}  // namespace marlune
