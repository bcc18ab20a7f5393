/*
 * Builds an SVG document as one string, appended in paint order, so that later elements lie over
 * earlier ones: background, coastline, radius circle, centre cross, marks, scale text. Positions
 * go through map_project, which gives metres from the centre, and y is negated only when it is
 * written out. The coastline is first thinned to lines that may touch the square, and the clip
 * path then cuts what still reaches outside it.
 */
#include "map/svg.h"

#include <cstdio>

namespace marlune {

namespace {

// Works byte by byte. The cast to unsigned char lets the bytes of UTF-8 letters, 0x80 and up, pass
// where char is signed; line breaks are dropped with the other control characters.
std::string xml_escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                // Control characters have no place in XML 1.0 text.
                if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') out += c;
        }
    }
    return out;
}

// One decimal, so 1234.56 becomes "1234.6". The decimal sign follows the C locale, and SVG needs a
// point there, since point() puts a comma between x and y.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// SVG's y runs down: north up is y negated.
std::string point(const map_projection& p, const coast_point& pt) {
    double x, y;
    map_project(p, latitude_number(pt.lat), longitude_number(pt.lon), &x, &y);
    return number(x) + "," + number(-y);
}

void append_coast(std::string& out, const map_picture& picture) {
    const coast_area area = map_area(picture.projection, picture.radius);
    for (const coast_segment& s : picture.segments) {
        // One path per run of lines that may cross the square.
        std::string path;
        bool open = false;
        // Writing i + 1 < size keeps an empty segment from wrapping below zero; a segment of one
        // point draws nothing.
        for (size_t i = 0; i + 1 < s.points.size(); ++i) {
            if (line_outside_area(s.points[i], s.points[i + 1], area)) {
                open = false;
                continue;
            }
            if (!open) path += " M" + point(picture.projection, s.points[i]);
            path += " L" + point(picture.projection, s.points[i + 1]);
            open = true;
        }
        if (!path.empty()) out += "<path class=\"coast\" d=\"" + path.substr(1) + "\"/>\n";
    }
}

}  // namespace

std::string map_svg(const map_picture& picture, const std::vector<map_mark>& marks,
                    const std::vector<std::string>& names, bool metres) {
    const double r = picture.radius;
    // The view box runs from -r to r both ways, which puts the centre at 0,0. A radius of 5000
    // gives lo "-5000.0" and side "10000.0".
    const std::string side = number(2 * r), lo = number(-r);
    // Sizes are fractions of the radius, so they look alike at every scale: 2r spans 800 pixels,
    // which makes r / 30 about 13 pixels.
    const double font = r / 30;
    std::string out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" + lo + " " + lo + " " + side +
           " " + side + "\" width=\"800\" height=\"800\">\n";
    out += "<style>.coast{fill:none;stroke:#1a7f37;stroke-width:" + number(r / 250) +
           "}.circle{fill:none;stroke:#0550ae;stroke-width:" + number(r / 300) +
           "}.mark{fill:#cf222e}text{font-family:sans-serif;font-size:" + number(font) +
           "px}</style>\n";
    out += "<clipPath id=\"square\"><rect x=\"" + lo + "\" y=\"" + lo + "\" width=\"" + side +
           "\" height=\"" + side + "\"/></clipPath>\n";
    out += "<rect x=\"" + lo + "\" y=\"" + lo + "\" width=\"" + side + "\" height=\"" + side +
           "\" fill=\"white\" stroke=\"black\" stroke-width=\"" + number(r / 300) + "\"/>\n";
    out += "<g clip-path=\"url(#square)\">\n";
    append_coast(out, picture);
    out += "</g>\n";
    out += "<circle class=\"circle\" cx=\"0\" cy=\"0\" r=\"" + number(r) + "\"/>\n";
    const std::string arm = number(r / 40);
    out += "<path d=\"M-" + arm + ",0 L" + arm + ",0 M0,-" + arm + " L0," + arm +
           "\" stroke=\"black\" stroke-width=\"" + number(r / 300) + "\"/>\n";
    for (size_t i = 0; i < marks.size(); ++i) {
        double x, y;
        map_project(picture.projection, marks[i].latitude, marks[i].longitude, &x, &y);
        std::string label(1, mark_tag(static_cast<int>(i)));
        // The names list may be shorter than the marks; such a mark shows its tag alone.
        if (i < names.size() && !names[i].empty()) label += " " + names[i];
        out += "<circle class=\"mark\" cx=\"" + number(x) + "\" cy=\"" + number(-y) + "\" r=\"" +
               number(r / 120) + "\"/>\n";
        // The label sits right of and above the dot; up is a smaller y. With r 8000, a mark at x
        // 1000, y 2000 north has its text at 1100,-2100.
        out += "<text x=\"" + number(x + r / 80) + "\" y=\"" + number(-y - r / 80) + "\">" +
               xml_escaped(label) + "</text>\n";
    }
    out += "<text x=\"" + number(-r + font / 2) + "\" y=\"" + number(r - font / 2) +
           "\">N \u2191  Radius " + xml_escaped(map_distance_text(r, metres)) + "</text>\n";
    out += "</svg>\n";
    return out;
}

}  // namespace marlune
