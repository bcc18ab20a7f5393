// The map picture as an SVG drawing, for printing or a web page: the same square, projection
// and contents as the cells (map/picture.h), drawn in metres east and north of the centre (one
// SVG unit a metre, north up): the coastline as paths cut to the square, the radius circle, the
// centre as a cross, each mark as a dot with its tag and name, and the scale.
#pragma once

#include <string>
#include <vector>

#include "map/picture.h"

namespace marlune {

// names: one per mark of the picture's request, UTF-8; a missing name is left out. Names and
// every other text are escaped for XML.
std::string map_svg(const map_picture& picture, const std::vector<map_mark>& marks,
                    const std::vector<std::string>& names, bool metres);

}  // namespace marlune
