#include "tools/interchange.h"

#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <sstream>
#include <unordered_map>

#include <pugixml.hpp>

#include "geo/geo.h"
#include "screen/cp865.h"
#include "screen/transliteration.h"
#include "tables/tables.h"
#include "tables/text_case.h"
#include "tables/type_codes.h"
#include "tools/value_changes.h"

namespace {

int kind_of(table_code code) {
    return code == code_site ? type_site : code == code_info ? type_info : type_harbour;
}

// The widths of the record buffers: longer values are cut to them, as the program reads them.
size_t buffer_field_width(table_code code, int field) {
    if (code == code_site) {
        static const size_t widths[] = {sizeof site_buffer::name,
                                        32,
                                        32,
                                        sizeof site_buffer::bottom,
                                        sizeof site_buffer::top,
                                        sizeof site_buffer::distance,
                                        sizeof site_buffer::bearing,
                                        sizeof site_buffer::bow,
                                        32,
                                        sizeof site_buffer::gps,
                                        k_description_size};
        return widths[field] - 1;
    }
    static const size_t widths[] = {sizeof harbour_buffer::name,
                                    sizeof harbour_buffer::address,
                                    sizeof harbour_buffer::town,
                                    sizeof harbour_buffer::telephone,
                                    32,
                                    32,
                                    32,
                                    sizeof harbour_buffer::distance,
                                    k_description_size};
    return widths[field] - 1;
}

std::string position_value(double number) {
    char text[32];
    std::snprintf(text, sizeof text, "%08.2lf", number);
    return text;
}

std::string crlf_to_lf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

std::string lf_to_crlf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

// A description as the formats carry it (without_last_line_end; LF or CR LF line ends) in the
// stored form: every line ended by CR LF, the last one's given back.
std::string stored_description(const std::string& carried) {
    return carried.empty() ? carried : lf_to_crlf(carried) + "\r\n";
}

// A stored description as the formats carry it: the lines without the last line end, which
// readers trim and line-based tools cannot take.
std::string without_last_line_end(const std::string& stored) {
    const size_t n = stored.size();
    if (n >= 2 && stored.compare(n - 2, 2, "\r\n") == 0) return stored.substr(0, n - 2);
    return stored;
}

std::string utf8_of(const std::string& stored) {
    return cp865_text_to_utf8(stored);
}

// ---- Reading values -------------------------------------------------------------------------

// A strict decimal number: the whole text (blanks around it aside), digits
// with at most one decimal point and a sign; no exponent, no hexadecimal, no
// infinity.
bool parse_degrees(const std::string& text, double* value) {
    if (text.empty() || text.size() > 40) return false;
    size_t at = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t");
    if (at == std::string::npos) return false;
    const std::string number = text.substr(at, end - at + 1);
    size_t digits = 0, points = 0;
    for (size_t i = 0; i < number.size(); ++i) {
        const char c = number[i];
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.')
            ++points;
        else if (!(i == 0 && (c == '+' || c == '-')))
            return false;
    }
    if (digits == 0 || points > 1) return false;
    *value = std::strtod(number.c_str(), nullptr);
    return std::isfinite(*value);
}

// The fields whose values are numbers: never cut, since a cut number is
// another number. A value too long for one refuses the file.
bool is_number_field(table_code code, int field) {
    if (code == code_site) {
        return field == sf_bottom || field == sf_top || field == sf_distance ||
               field == sf_bearing || field == sf_bow;
    }
    return field == hf_distance;
}

// Where a character reference to NUL (&#0;, &#x0;) stands in an XML file:
// its line, or 0 when there is none. The parser would end the text there,
// cutting the value. (A NUL byte itself the parser refuses.)
long nul_line(const std::string& bytes) {
    long line = 1;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') ++line;
        if (bytes[i] != '&' || i + 2 >= bytes.size() || bytes[i + 1] != '#') continue;
        size_t j = i + 2;
        const bool hex = bytes[j] == 'x' || bytes[j] == 'X';
        if (hex) ++j;
        const size_t first = j;
        while (j < bytes.size() && bytes[j] == '0')
            ++j;
        if (j > first && j < bytes.size() && bytes[j] == ';') return line;
    }
    return 0;
}

// Builds one record from a file's texts. Where a record came from is made only for a message
// (the line of an element costs a count through the file).
struct record_builder {
    const record_layout& layout;
    std::string* message;
    std::function<std::string()> origin;
    value_changes& changes;
    stored_record values;

    record_builder(const record_layout& l, std::string* m, std::function<std::string()> o,
                   value_changes& c)
        : layout(l),
          message(m),
          origin(std::move(o)),
          changes(c),
          values(static_cast<size_t>(l.fields)) {}

    bool fail(const std::string& where, const std::string& what) {
        *message = origin() + where + ": " + what;
        return false;
    }
    // A text of the file (field, under the name label, on the line) as the field stores it:
    // transliterated and cut to the field's width as value_changes takes it.
    bool set_text(int field, const std::string& utf8, const std::string& where,
                  const std::string& label, long line) {
        std::string bytes, refusal;
        const std::string place = "line " + std::to_string(line);
        const size_t width = buffer_field_width(layout.code, field);
        const bool number = is_number_field(layout.code, field);
        if (!changes.take(utf8, number ? value_changes::k_any_width : width, place, label, &bytes,
                          &refusal)) {
            *message = place + ": " + refusal;
            return false;
        }
        if (bytes.find('\0') != std::string::npos) return fail(where, "a NUL byte");
        if (number && bytes.size() > width)
            return fail(where, "\"" + utf8 + "\" does not fit the field's " +
                                   std::to_string(width) + " characters");
        values[static_cast<size_t>(field)] = bytes;
        return true;
    }
    // A caption or a code of the table's types; anything else leaves the type empty.
    bool set_type(const std::string& utf8, const std::string& where) {
        // A caption in letters the code page lacks is still found by its near letters.
        std::string bytes;
        if (utf8_to_cp865_transliterated(utf8, &bytes) == cp865_fit::not_utf8)
            return fail(where, "a type that is not text");
        const int kind = kind_of(layout.code);
        std::string& type = values[static_cast<size_t>(layout.type)];
        const char* by_caption = type_code(kind, bytes.c_str());
        if (by_caption[0] != '\0')
            type = by_caption;
        else if (type_caption(kind, bytes.c_str())[0] != '\0')
            type = bytes;
        else
            type.clear();
        return true;
    }
    bool set_position(const std::string& lat_text, const std::string& lon_text,
                      const std::string& where) {
        double lat = 0, lon = 0;
        if (!parse_degrees(lat_text, &lat) || lat < -90 || lat > 90)
            return fail(where, "latitude \"" + lat_text + "\" is not a number from -90 to 90");
        if (!parse_degrees(lon_text, &lon) || lon < -180 || lon > 180)
            return fail(where, "longitude \"" + lon_text + "\" is not a number from -180 to 180");
        values[static_cast<size_t>(layout.latitude)] = position_value(latitude_number(lat));
        values[static_cast<size_t>(layout.longitude)] = position_value(longitude_number(lon));
        return true;
    }
    bool finish(const std::string& where) {
        if (values[static_cast<size_t>(layout.name)].empty()) return fail(where, "no name");
        return true;
    }
};

// ---- GPX and KML ----------------------------------------------------------------------------

const char* local_name(const pugi::xml_node& node) {
    const char* name = node.name();
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

pugi::xml_node child_named(const pugi::xml_node& node, const char* name) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && std::strcmp(local_name(c), name) == 0) return c;
    return {};
}

std::string text_of(const pugi::xml_node& node, const char* name) {
    return child_named(node, name).child_value();
}

// The lines of offsets into a file, counted from the last offset asked for: once through the
// file when they are asked for in about its order.
class line_counter {
  public:
    explicit line_counter(const std::string& bytes) : bytes_(bytes) {}
    long line_of(ptrdiff_t offset) {
        if (offset < 0) return 0;
        const size_t end = std::min(bytes_.size(), static_cast<size_t>(offset));
        const auto from = bytes_.begin() + static_cast<ptrdiff_t>(std::min(at_, end));
        const auto to = bytes_.begin() + static_cast<ptrdiff_t>(std::max(at_, end));
        const long between = static_cast<long>(std::count(from, to, '\n'));
        line_ += end >= at_ ? between : -between;
        at_ = end;
        return line_;
    }

  private:
    const std::string& bytes_;
    size_t at_ = 0;
    long line_ = 1;
};

long line_at(const std::string& bytes, ptrdiff_t offset) {
    return line_counter(bytes).line_of(offset);
}

// Parses an XML file whose root element has that local name; false with message set for a file
// that is not XML, declares a document type or has another root.
bool load_xml(const std::string& bytes, const char* root_name, const char* format,
              pugi::xml_document* doc, std::string* message) {
    if (const long line = nul_line(bytes); line > 0) {
        *message = "line " + std::to_string(line) + ": a NUL character";
        return false;
    }
    const pugi::xml_parse_result parsed = doc->load_buffer(
        bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_auto);
    if (!parsed) {
        *message = "line " + std::to_string(line_at(bytes, parsed.offset)) +
                   ": not XML: " + parsed.description();
        return false;
    }
    // Entities are never expanded; a file that declares any is not taken at all.
    for (pugi::xml_node n = doc->first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_doctype) {
            *message = "line " + std::to_string(line_at(bytes, n.offset_debug())) +
                       ": a document type declaration is not taken";
            return false;
        }
    }
    pugi::xml_node root = doc->document_element();
    if (!root || std::strcmp(local_name(root), root_name) != 0) {
        *message = std::string("not a ") + format + " file: the root element is <" +
                   std::string(root.name()) + ">";
        return false;
    }
    return true;
}

// A waypoint's description in the stored form. A <desc> that only repeats the <name> is no
// description: GPS converters fill an absent one so.
std::string waypoint_description(const pugi::xml_node& wpt) {
    const std::string desc = text_of(wpt, "desc");
    return desc == text_of(wpt, "name") ? "" : stored_description(desc);
}

bool read_gpx(const std::string& bytes, const record_layout& layout,
              std::vector<stored_record>* records, value_changes* changes, std::string* message) {
    pugi::xml_document doc;
    if (!load_xml(bytes, "gpx", "GPX", &doc, message)) return false;
    pugi::xml_node root = doc.document_element();
    long number = 0;
    line_counter lines(bytes);
    value_changes& taken = *changes;
    for (pugi::xml_node wpt = root.first_child(); wpt; wpt = wpt.next_sibling()) {
        if (wpt.type() != pugi::node_element || std::strcmp(local_name(wpt), "wpt") != 0) continue;
        ++number;
        record_builder b(
            layout, message,
            [&] {
                return "wpt " + std::to_string(number) + " (line " +
                       std::to_string(line_at(bytes, wpt.offset_debug())) + ")";
            },
            taken);
        // The line of a waypoint's element, else of the waypoint.
        auto line_of = [&](const char* name) {
            const pugi::xml_node element = child_named(wpt, name);
            return lines.line_of(element ? element.offset_debug() : wpt.offset_debug());
        };
        if (!b.set_position(wpt.attribute("lat").value(), wpt.attribute("lon").value(), "") ||
            !b.set_text(layout.name, text_of(wpt, "name"), " <name>", "name", line_of("name")) ||
            !b.set_text(layout.description, waypoint_description(wpt), " <desc>", "desc",
                        line_of("desc")) ||
            !b.set_type(text_of(wpt, "type"), " <type>") || !b.finish(""))
            return false;
        records->push_back(std::move(b.values));
    }
    return true;
}

// The type a placemark carries in <ExtendedData><Data name="type"><value>, as write_kml puts it.
std::string placemark_type(const pugi::xml_node& mark) {
    for (pugi::xml_node data = child_named(child_named(mark, "ExtendedData"), "Data"); data;
         data = data.next_sibling())
        if (data.type() == pugi::node_element && std::strcmp(local_name(data), "Data") == 0 &&
            std::strcmp(data.attribute("name").value(), "type") == 0)
            return text_of(data, "value");
    return "";
}

// "longitude,latitude[,altitude]" with blanks around; false when it is not that.
bool split_coordinates(const std::string& text, std::string* lon, std::string* lat) {
    const size_t begin = text.find_first_not_of(" \t\r\n");
    const size_t end = text.find_last_not_of(" \t\r\n");
    if (begin == std::string::npos) return false;
    const std::string tuple = text.substr(begin, end - begin + 1);
    if (tuple.find_first_of(" \t\r\n") != std::string::npos) return false;  // more than one
    const size_t first = tuple.find(',');
    if (first == std::string::npos) return false;
    const size_t second = tuple.find(',', first + 1);
    *lon = tuple.substr(0, first);
    *lat = tuple.substr(first + 1,
                        second == std::string::npos ? std::string::npos : second - first - 1);
    return true;
}

bool read_kml(const std::string& bytes, const record_layout& layout,
              std::vector<stored_record>* records, value_changes* changes, std::string* message) {
    pugi::xml_document doc;
    if (!load_xml(bytes, "kml", "KML", &doc, message)) return false;
    long number = 0;
    line_counter lines(bytes);
    // Placemarks stand in the Document, in Folders, at any depth: the walk goes through the
    // tree by hand, so that a deep file costs no recursion.
    for (pugi::xml_node n = doc.document_element().first_child(); n;) {
        if (n.type() == pugi::node_element && std::strcmp(local_name(n), "Placemark") == 0) {
            const pugi::xml_node point = child_named(n, "Point");
            if (point) {
                ++number;
                record_builder b(
                    layout, message,
                    [&] {
                        return "Placemark " + std::to_string(number) + " (line " +
                               std::to_string(line_at(bytes, n.offset_debug())) + ")";
                    },
                    *changes);
                // The line of a placemark's element, else of the placemark.
                auto line_of = [&](const char* name) {
                    const pugi::xml_node element = child_named(n, name);
                    return lines.line_of(element ? element.offset_debug() : n.offset_debug());
                };
                std::string lon, lat;
                if (!split_coordinates(text_of(point, "coordinates"), &lon, &lat))
                    return b.fail(" <coordinates>", "not longitude,latitude");
                if (!b.set_position(lat, lon, " <coordinates>") ||
                    !b.set_text(layout.name, text_of(n, "name"), " <name>", "name",
                                line_of("name")) ||
                    !b.set_text(layout.description, stored_description(text_of(n, "description")),
                                " <description>", "description", line_of("description")) ||
                    !b.set_type(placemark_type(n), " <ExtendedData> type") || !b.finish(""))
                    return false;
                records->push_back(std::move(b.values));
            }
        } else if (n.type() == pugi::node_element && n.first_child()) {
            n = n.first_child();
            continue;
        }
        // The next node in document order that is not inside a placemark.
        while (n && !n.next_sibling() && n != doc.document_element())
            n = n.parent();
        if (!n || n == doc.document_element()) break;
        n = n.next_sibling();
    }
    return true;
}

void write_gpx(std::ostream& out, const record_layout& l,
               const std::vector<stored_record>& records) {
    pugi::xml_document doc;
    pugi::xml_node gpx = doc.append_child("gpx");
    gpx.append_attribute("version") = "1.1";
    gpx.append_attribute("creator") = "marlunedb";
    gpx.append_attribute("xmlns") = "http://www.topografix.com/GPX/1/1";
    const int kind = kind_of(l.code);
    for (const stored_record& r : records) {
        pugi::xml_node wpt = gpx.append_child("wpt");
        wpt.append_attribute("lat") = degrees_text(r[l.latitude].c_str(), 0).c_str();
        wpt.append_attribute("lon") = degrees_text(r[l.longitude].c_str(), 1).c_str();
        wpt.append_child("name").text() = utf8_of(r[l.name]).c_str();
        if (!r[l.description].empty())
            wpt.append_child("desc").text() =
                utf8_of(crlf_to_lf(without_last_line_end(r[l.description]))).c_str();
        const char* caption = type_caption(kind, r[l.type].c_str());
        if (caption[0] != '\0') wpt.append_child("type").text() = utf8_of(caption).c_str();
    }
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
}

void write_kml(std::ostream& out, const record_layout& l,
               const std::vector<stored_record>& records) {
    pugi::xml_document doc;
    pugi::xml_node kml = doc.append_child("kml");
    kml.append_attribute("xmlns") = "http://www.opengis.net/kml/2.2";
    pugi::xml_node document = kml.append_child("Document");
    const int kind = kind_of(l.code);
    for (const stored_record& r : records) {
        pugi::xml_node mark = document.append_child("Placemark");
        mark.append_child("name").text() = utf8_of(r[l.name]).c_str();
        if (!r[l.description].empty())
            mark.append_child("description").text() =
                utf8_of(crlf_to_lf(without_last_line_end(r[l.description]))).c_str();
        const char* caption = type_caption(kind, r[l.type].c_str());
        if (caption[0] != '\0') {
            pugi::xml_node data = mark.append_child("ExtendedData").append_child("Data");
            data.append_attribute("name") = "type";
            data.append_child("value").text() = utf8_of(caption).c_str();
        }
        const std::string coordinates =
            degrees_text(r[l.longitude].c_str(), 1) + "," + degrees_text(r[l.latitude].c_str(), 0);
        mark.append_child("Point").append_child("coordinates").text() = coordinates.c_str();
    }
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
}

// ---- CSV ------------------------------------------------------------------------------------

// The headings of the decimal-degree columns that the CSV adds after the table's fields, and the
// other headings the import takes (what other tools name a waypoint's columns).
constexpr const char* k_latitude_heading = "latitude";
constexpr const char* k_longitude_heading = "longitude";

// What a column of a CSV file holds.
enum class csv_column_kind { field, latitude, longitude, skipped };
struct csv_column {
    csv_column_kind kind;
    int field;  // for csv_column_kind::field
    // A waypoint description of other tools, which fill an absent one with the name: the same
    // text as the name is no description.
    bool name_means_none = false;
};

// The column a heading names; false when it names none.
bool column_of(const std::string& heading, const record_layout& layout, csv_column* column) {
    const char* const* names = table_fields(layout.code);
    for (int f = 0; f < layout.fields; ++f)
        if (strcasecmp(heading.c_str(), names[f]) == 0) {
            *column = {csv_column_kind::field, f};
            return true;
        }
    struct alias {
        const char* heading;
        csv_column column;
    };
    const alias aliases[] = {
        {k_latitude_heading, {csv_column_kind::latitude, -1}},
        {"lat", {csv_column_kind::latitude, -1}},
        {k_longitude_heading, {csv_column_kind::longitude, -1}},
        {"lon", {csv_column_kind::longitude, -1}},
        {"name", {csv_column_kind::field, layout.name}},
        {"description", {csv_column_kind::field, layout.description, true}},
        {"no", {csv_column_kind::skipped, -1}},
    };
    for (const alias& a : aliases)
        if (strcasecmp(heading.c_str(), a.heading) == 0) {
            *column = a.column;
            return true;
        }
    return false;
}

std::string csv_field(const std::string& utf8) {
    if (utf8.find_first_of(",\"\r\n") == std::string::npos) return utf8;
    std::string out = "\"";
    for (char c : utf8) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

void write_csv(std::ostream& out, const record_layout& l,
               const std::vector<stored_record>& records) {
    const char* const* names = table_fields(l.code);
    for (int f = 0; f < l.fields; ++f)
        out << (f ? "," : "") << names[f];
    out << "," << k_latitude_heading << "," << k_longitude_heading << "\r\n";
    const int kind = kind_of(l.code);
    for (const stored_record& r : records) {
        for (int f = 0; f < l.fields; ++f) {
            std::string value;
            if (f == l.latitude)
                value = degrees_text(r[f].c_str(), 0);
            else if (f == l.longitude)
                value = degrees_text(r[f].c_str(), 1);
            else if (f == l.type)
                value = utf8_of(type_caption(kind, r[f].c_str()));
            else
                value = utf8_of(f == l.description ? without_last_line_end(r[f]) : r[f]);
            out << (f ? "," : "") << csv_field(value);
        }
        out << "," << degrees_text(r[l.latitude].c_str(), 0) << ","
            << degrees_text(r[l.longitude].c_str(), 1) << "\r\n";
    }
}

// RFC 4180 rows, each with the line it starts on; false with the line of a bad quote.
bool csv_rows(const std::string& bytes, std::vector<std::vector<std::string>>* rows,
              std::vector<long>* lines, std::string* message) {
    std::vector<std::string> row;
    std::string field;
    bool quoted = false, was_quoted = false;
    long line = 1, row_line = 1;
    auto end_field = [&] {
        row.push_back(field);
        field.clear();
        was_quoted = false;
    };
    auto end_row = [&] {
        end_field();
        if (!(row.size() == 1 && row[0].empty())) {  // blank lines are skipped
            rows->push_back(std::move(row));
            lines->push_back(row_line);
        }
        row.clear();
    };
    for (size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\n') ++line;
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < bytes.size() && bytes[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                quoted = false;
            }
            continue;
        }
        if (c == '"') {
            if (!field.empty() || was_quoted) {
                *message = "line " + std::to_string(line) + ": a quote inside an unquoted field";
                return false;
            }
            quoted = was_quoted = true;
        } else if (c == ',') {
            end_field();
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
            end_row();
            row_line = line + (c == '\r' ? 0 : 0);
        } else if (was_quoted) {
            *message = "line " + std::to_string(line) + ": text after a closing quote";
            return false;
        } else {
            field += c;
        }
    }
    if (quoted) {
        *message = "line " + std::to_string(row_line) + ": a quoted field that never ends";
        return false;
    }
    if (!field.empty() || !row.empty() || was_quoted) end_row();
    return true;
}

bool read_csv(const std::string& bytes, const record_layout& layout,
              std::vector<stored_record>* records, value_changes* changes, std::string* message) {
    std::vector<std::vector<std::string>> rows;
    std::vector<long> lines;
    if (!csv_rows(bytes, &rows, &lines, message)) return false;
    if (rows.empty()) {
        *message = "line 1: no header row";
        return false;
    }
    const char* const* names = table_fields(layout.code);
    std::vector<csv_column> columns;
    std::vector<bool> seen(static_cast<size_t>(layout.fields), false);
    bool degrees[2] = {false, false};  // latitude, longitude columns
    size_t name_column = 0;
    for (const std::string& heading : rows[0]) {
        csv_column column{};
        const bool known = column_of(heading, layout, &column);
        bool twice = false;
        if (known && column.kind == csv_column_kind::field) {
            twice = seen[static_cast<size_t>(column.field)];
            seen[static_cast<size_t>(column.field)] = true;
        } else if (known && column.kind != csv_column_kind::skipped) {
            bool& once = degrees[column.kind == csv_column_kind::latitude ? 0 : 1];
            twice = once;
            once = true;
        }
        if (!known || twice) {
            *message = "line 1: column \"" + heading + "\" is not a field of the table, or twice";
            return false;
        }
        if (column.kind == csv_column_kind::field && column.field == layout.name)
            name_column = columns.size();
        columns.push_back(column);
    }
    const bool stored_pair =
        seen[static_cast<size_t>(layout.latitude)] && seen[static_cast<size_t>(layout.longitude)];
    const bool degree_pair = degrees[0] && degrees[1];
    if (!seen[static_cast<size_t>(layout.name)]) {
        *message = std::string("line 1: no column ") + names[layout.name];
        return false;
    }
    if (!stored_pair && !degree_pair) {
        *message = std::string("line 1: no columns ") + k_latitude_heading + " and " +
                   k_longitude_heading + " (or " + names[layout.latitude] + " and " +
                   names[layout.longitude] + ")";
        return false;
    }
    for (size_t r = 1; r < rows.size(); ++r) {
        const long line = lines[r];
        const std::string where = "line " + std::to_string(line);
        if (rows[r].size() != columns.size()) {
            *message = where + ": " + std::to_string(rows[r].size()) + " fields, the header has " +
                       std::to_string(columns.size());
            return false;
        }
        record_builder b(
            layout, message, [line] { return "line " + std::to_string(line); }, *changes);
        std::string stored_lat, stored_lon, lat, lon;
        for (size_t c = 0; c < columns.size(); ++c) {
            const csv_column& column = columns[c];
            const bool none = column.name_means_none && rows[r][c] == rows[r][name_column];
            const std::string& value = none ? std::string() : rows[r][c];
            if (column.kind == csv_column_kind::latitude) {
                lat = value;
            } else if (column.kind == csv_column_kind::longitude) {
                lon = value;
            } else if (column.kind == csv_column_kind::field) {
                const int f = column.field;
                const std::string field_where = std::string(" ") + names[f];
                if (f == layout.latitude)
                    stored_lat = value;
                else if (f == layout.longitude)
                    stored_lon = value;
                else if (f == layout.type
                             ? !b.set_type(value, field_where)
                             : !b.set_text(
                                   f, f == layout.description ? stored_description(value) : value,
                                   field_where, names[f], line))
                    return false;
            }
        }
        if (degree_pair) {
            if (!b.set_position(lat, lon, "")) return false;
            if (stored_pair) {
                const stored_record by_degrees = b.values;
                if (!b.set_position(stored_lat, stored_lon, "")) return false;
                const size_t la = static_cast<size_t>(layout.latitude);
                const size_t lo = static_cast<size_t>(layout.longitude);
                if (b.values[la] != by_degrees[la] || b.values[lo] != by_degrees[lo])
                    return b.fail("", std::string(names[layout.latitude]) + "," +
                                          names[layout.longitude] + " and " + k_latitude_heading +
                                          "," + k_longitude_heading + " are different positions");
            }
        } else if (!b.set_position(stored_lat, stored_lon, "")) {
            return false;
        }
        if (!b.finish("")) return false;
        records->push_back(std::move(b.values));
    }
    return true;
}

// ---- Duplicates -----------------------------------------------------------------------------

// Minutes of arc per radian, for the reach of a distance (geo.h).
constexpr double k_minutes_per_radian = geo::k_half_circle / geo::k_pi;
// Comparisons before the search gives up (truncated): points crowded into one band cost the
// square of their number.
constexpr long k_max_comparisons = 200'000'000;

struct located {
    size_t index;
    double lat;  // position numbers
    double lon;
};

}  // namespace

record_layout layout_for(table_code code) {
    if (code == code_site)
        return {code_site,    site_field_count, sf_name,       sf_latitude,
                sf_longitude, sf_type,          sf_description};
    return {code, harbour_field_count, hf_name, hf_latitude, hf_longitude, hf_type, hf_description};
}

double latitude_degrees(double number) {
    return (number - geo::k_equator) / 60;
}

double longitude_degrees(double number) {
    return (number > geo::k_half_circle ? number - geo::k_full_circle : number) / 60;
}

double latitude_number(double degrees) {
    return degrees * 60 + geo::k_equator;
}

double longitude_number(double degrees) {
    return degrees < 0 ? geo::k_full_circle + degrees * 60 : degrees * 60;
}

std::string degrees_text(const char* stored, int which) {
    const double number = position_number(stored);
    char text[32];
    std::snprintf(text, sizeof text, "%.6f",
                  which == 0 ? latitude_degrees(number) : longitude_degrees(number));
    return text;
}

bool write_records(std::ostream& out, interchange_format format, const record_layout& layout,
                   const std::vector<stored_record>& records) {
    if (format == interchange_format::gpx)
        write_gpx(out, layout, records);
    else if (format == interchange_format::kml)
        write_kml(out, layout, records);
    else
        write_csv(out, layout, records);
    out.flush();
    return static_cast<bool>(out);
}

bool read_records(const std::string& bytes, interchange_format format, const record_layout& layout,
                  std::vector<stored_record>* records, value_changes* changes,
                  std::string* message) {
    if (format == interchange_format::gpx)
        return read_gpx(bytes, layout, records, changes, message);
    if (format == interchange_format::csv) {
        // Spreadsheets often begin their UTF-8 with a byte-order mark.
        const bool bom = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
        return read_csv(bom ? bytes.substr(3) : bytes, layout, records, changes, message);
    }
    return read_kml(bytes, layout, records, changes, message);
}

std::vector<duplicate_pair> find_duplicates(const record_layout& layout,
                                            const std::vector<stored_record>& records,
                                            double within_metres, size_t max_pairs,
                                            bool* truncated) {
    std::vector<duplicate_pair> pairs;
    *truncated = false;
    std::vector<located> points;
    points.reserve(records.size());
    for (size_t i = 0; i < records.size(); ++i)
        points.push_back({i, position_number(records[i][layout.latitude].c_str()),
                          position_number(records[i][layout.longitude].c_str())});
    auto distance = [&](const located& a, const located& b) {
        return ellipsoid_distance(latitude_radians(a.lat), longitude_radians(a.lon),
                                  latitude_radians(b.lat), longitude_radians(b.lon));
    };
    long comparisons = 0;
    auto add = [&](size_t a, size_t b, double metres) {
        if (pairs.size() >= max_pairs) {
            *truncated = true;
            return false;
        }
        pairs.push_back({std::min(a, b), std::max(a, b), metres});
        return true;
    };
    // Close pairs: latitude order; for each point the later points within the band that every
    // point nearer than the distance lies in.
    const double band = latitude_reach(within_metres) * k_minutes_per_radian;
    std::vector<located> by_lat = points;
    std::sort(by_lat.begin(), by_lat.end(),
              [](const located& a, const located& b) { return a.lat < b.lat; });
    // Within a band, points in longitude order, so the longitude window is a range.
    for (size_t i = 0; i < by_lat.size() && !*truncated; ++i) {
        const located& p = by_lat[i];
        const double farthest = std::fabs(p.lat - geo::k_equator) + band;
        const double lon_band =
            longitude_reach(within_metres, farthest / k_minutes_per_radian) * k_minutes_per_radian;
        for (size_t j = i + 1; j < by_lat.size() && by_lat[j].lat - p.lat <= band; ++j) {
            if (++comparisons > k_max_comparisons) {
                *truncated = true;
                break;
            }
            double dlon = std::fabs(by_lat[j].lon - p.lon);
            dlon = std::min(dlon, geo::k_full_circle - dlon);
            if (dlon > lon_band) continue;
            const double metres = distance(p, by_lat[j]);
            if (metres < within_metres && !add(p.index, by_lat[j].index, metres)) break;
        }
    }
    // The same name, when not already a close pair.
    std::unordered_map<std::string, std::vector<size_t>> by_name;
    for (size_t i = 0; i < records.size(); ++i) {
        std::string folded = records[i][layout.name];
        upcase_dk(folded.data(), 0);
        by_name[folded].push_back(i);
    }
    for (const auto& [name, group] : by_name) {
        for (size_t a = 0; a < group.size() && !*truncated; ++a)
            for (size_t b = a + 1; b < group.size(); ++b) {
                if (++comparisons > k_max_comparisons) {
                    *truncated = true;
                    break;
                }
                const double metres = distance(points[group[a]], points[group[b]]);
                if (metres < within_metres) continue;  // found as a close pair
                if (!add(group[a], group[b], metres)) break;
            }
    }
    std::sort(pairs.begin(), pairs.end(), [](const duplicate_pair& a, const duplicate_pair& b) {
        return a.metres < b.metres || (a.metres == b.metres && a.first < b.first);
    });
    return pairs;
}
