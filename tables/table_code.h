// The number that names a table everywhere in the program (list browser,
// record panes, navigation, zoom, printing): 0 harbour table, 1 site table,
// 2 information table; 3, 4 and 5 the one zoom table, made from the harbour,
// site or information table (the code tells which record layout it
// carries). A code above 5 is a program error, which table_op ends the
// program on (tables/navigation.h).
#pragma once

namespace marlune {

enum table_code : int {
    code_none = -1,  // no table of the program's (a name or a choice that is none)
    code_harbour = 0,
    code_site = 1,
    code_info = 2,
    code_harbour_zoom = 3,
    code_site_zoom = 4,
    code_info_zoom = 5,
};

// The zoom table's code for a base table's (0 to 2) records.
constexpr table_code zoom_code_of(table_code base) {
    return static_cast<table_code>(base + code_harbour_zoom);
}

}  // namespace marlune
