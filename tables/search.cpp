/*
 * Turns a position question into the arguments of zoom_search or zoom_rows, preparing it alike for
 * both so that the two answers cannot drift apart.
 */
#include "tables/search.h"

#include <cstdint>

#include "tables/zoom.h"

namespace marlune {

namespace {

// Where long has 64 bits, 3000000000 metres becomes 2147483647; a bare cast would turn it into a
// negative radius.
int32_t held_radius(long radius) {
    return radius > INT32_MAX ? INT32_MAX : static_cast<int32_t>(radius);
}

}  // namespace

int position_search(const position_question& q) {
    if (q.radius <= 0) return 0;
    return zoom_search(q.latitude, q.longitude, held_radius(q.radius), q.codes ? q.codes : "",
                       q.text ? q.text : "", q.code, q.metres);
}

store_status position_search_rows(const position_question& q,
                                  std::vector<std::vector<std::string>>* rows) {
    rows->clear();
    if (q.radius <= 0) return store_status();
    return zoom_rows(q.latitude, q.longitude, held_radius(q.radius), q.codes ? q.codes : "",
                     q.text ? q.text : "", q.code, q.metres, rows);
}

}  // namespace marlune
