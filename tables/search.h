// The position search: one question (a centre, a radius, the type codes to include and a text
// to look for in descriptions, over one base table) answered in one way for the search dialog
// of the main screen and for marlunedb near, so both give the same records in the same order.
//
// position_search runs the zoom search (tables/zoom.h) when the radius is above 0 and returns
// its count; the zoom table then lists the records found nearest first. A radius of 0 or less
// searches nothing, makes no zoom table and gives 0. A radius beyond what a zoom search takes
// (more than 2^31 - 1 metres) is held to that. codes and text as zoom_search takes them (null
// texts count as empty). REQUIRES: the previous zoom table was dropped.
//
// position_search_rows answers the same question with the zoom table's rows in
// its order, made without the zoom table (zoom_rows), for a program that
// prints one answer and ends: zoom_rows's status (done when the search went
// through, stopped when Esc ended it, failed when it failed); done, with no
// rows, for a radius of 0 or less.
#pragma once

#include <string>
#include <vector>

#include "store/status.h"
#include "tables/table_code.h"

namespace marlune {

struct position_question {
    double latitude = 0;   // position number (geo/geo.h)
    double longitude = 0;  // position number
    long radius = 0;       // whole metres
    const char* codes = "";
    const char* text = "";
    table_code code = code_harbour;  // base table: code_harbour, code_site or code_info
    bool metres = true;              // distance texts in metres, else nautical miles (zoom_search)
};

int position_search(const position_question& question);
store_status position_search_rows(const position_question& question,
                                  std::vector<std::vector<std::string>>* rows);

}  // namespace marlune
