#include "tables/search.h"

#include <cstdint>

#include "tables/zoom.h"

int position_search(const position_question& q) {
    if (q.radius <= 0) return 0;
    const int32_t radius = q.radius > INT32_MAX ? INT32_MAX : static_cast<int32_t>(q.radius);
    return zoom_search(q.latitude, q.longitude, radius, q.codes ? q.codes : "",
                       q.text ? q.text : "", q.code, q.metres);
}
