#include "tools/interchange.h"

#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <istream>
#include <ostream>
#include <sstream>

#include <pugixml.hpp>

#include "geo/geo.h"
#include "screen/cp865.h"
#include "screen/transliteration.h"
#include "tables/tables.h"
#include "tables/text_case.h"
#include "tables/type_codes.h"
#include "tools/expat_library.h"
#include "tools/value_changes.h"

namespace marlune {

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

// Drops a carriage return only where a line feed follows; a lone one is kept as part of the text.
std::string crlf_to_lf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

std::string lf_to_crlf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);
    // The runs between line feeds go whole; a CR goes before each LF that has none.
    for (size_t at = 0;;) {
        const size_t lf = text.find('\n', at);
        if (lf == std::string::npos) {
            out.append(text, at, std::string::npos);
            return out;
        }
        out.append(text, at, lf - at);
        if (lf == 0 || text[lf - 1] != '\r') out += '\r';
        out += '\n';
        at = lf + 1;
    }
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

// Builds one record from a file's texts, into values (one per field; emptied first, their room
// kept from one record to the next). Where a record came from is made only for a message
// (the line of an element costs a count through the file).
struct record_builder {
    const record_layout& layout;
    std::string* message;
    std::function<std::string()> origin;
    value_changes& changes;
    stored_record& values;

    record_builder(const record_layout& l, std::string* m, std::function<std::string()> o,
                   value_changes& c, stored_record& v)
        : layout(l), message(m), origin(std::move(o)), changes(c), values(v) {
        values.resize(static_cast<size_t>(l.fields));
        for (std::string& value : values)
            value.clear();
    }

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
        values[static_cast<size_t>(layout.latitude)] = stored_position(latitude_number(lat));
        values[static_cast<size_t>(layout.longitude)] = stored_position(longitude_number(lon));
        return true;
    }
    bool finish(const std::string& where) {
        if (values[static_cast<size_t>(layout.name)].empty()) return fail(where, "no name");
        return true;
    }
};

// Up to room bytes of the input; 0 at its end.
size_t read_piece(std::istream& in, char* into, size_t room) {
    in.read(into, static_cast<std::streamsize>(room));
    return static_cast<size_t>(in.gcount());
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

// ---- GPX and KML ----------------------------------------------------------------------------

// An element's name without its namespace prefix.
const char* local_name(const char* name) {
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

// The value of the attribute of that exact name, or "".
std::string attribute_of(const char** attributes, const char* name) {
    for (const char** a = attributes; a[0]; a += 2)
        if (std::strcmp(a[0], name) == 0) return a[1];
    return "";
}

bool is_blank(const std::string& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// One text of a record the file gives: whether its element was there, the element's line and
// its text: the element's first piece of text that is not blank, or its first CDATA section,
// where a piece ends at a child element, a comment or a section's edge.
struct element_text {
    bool found = false;
    long line = 0;
    std::string value;

    void clear() {
        found = false;
        line = 0;
        value.clear();
    }
};

// Reads a GPX or KML file through expat, an event at a time: only the texts of the record
// being read are kept, so memory follows the longest record, not the file. Entities are never
// expanded: a file with a document type declaration is refused at it.
class xml_reader {
  public:
    enum class kind { gpx, kml };

    xml_reader(const expat_api& xml, kind k, const record_layout& layout, const record_sink& take,
               value_changes& changes, std::string* message)
        : xml_(xml), kind_(k), layout_(layout), take_(take), changes_(changes), message_(message) {}

    bool read(std::istream& in) {
        parser_ = xml_.parser_create(nullptr);
        if (!parser_) return fail_at(0, "out of memory");
        xml_.set_user_data(parser_, this);
        xml_.set_element_handler(parser_, on_start, on_end);
        xml_.set_character_data_handler(parser_, on_text);
        xml_.set_cdata_section_handler(parser_, on_cdata_start, on_cdata_end);
        xml_.set_comment_handler(parser_, on_comment);
        xml_.set_processing_instruction_handler(parser_, on_instruction);
        xml_.set_start_doctype_decl_handler(parser_, on_doctype);
        xml_.set_default_handler_expand(parser_, on_other);
        bool ok = true;
        uint64_t fed = 0;
        for (bool last = false; ok && !last;) {
            // Read straight into expat's own buffer.
            void* piece = xml_.get_buffer(parser_, static_cast<int>(k_read_piece));
            if (!piece) {
                ok = fail_at(last_line_, "out of memory");
                break;
            }
            const size_t got = read_piece(in, static_cast<char*>(piece), k_read_piece);
            last = got == 0;
            fed += got;
            ok = xml_.parse_buffer(parser_, static_cast<int>(got), last) == XML_STATUS_OK;
            // Expat keeps a tag, a comment or an instruction whole until it ends: one that
            // grows without end is refused before it takes the memory.
            if (ok && fed - last_event_ > k_max_record_bytes)
                ok = fail_at(last_line_, "a tag, comment or instruction longer than " +
                                             std::to_string(k_max_record_bytes >> 20) + " MiB");
        }
        if (!ok && !failed_) {
            *message_ = "line " + std::to_string(xml_.get_current_line_number(parser_)) +
                        ": not XML: " + xml_.error_string(xml_.get_error_code(parser_));
        }
        xml_.parser_free(parser_);
        return ok;
    }

  private:
    static constexpr size_t k_read_piece = 65536;
    // Elements nested deeper are refused: expat keeps every open element's name.
    static constexpr int k_max_depth = 1 << 18;

    static xml_reader& self(void* data) { return *static_cast<xml_reader*>(data); }

    long line() const { return static_cast<long>(xml_.get_current_line_number(parser_)); }

    // Every event marks how far the file has been taken in.
    void mark() {
        last_event_ = static_cast<uint64_t>(xml_.get_current_byte_index(parser_));
        last_line_ = line();
    }

    bool fail_at(long at, const std::string& what) {
        *message_ = "line " + std::to_string(at) + ": " + what;
        return stop();
    }
    // Stops the parse; message_ says why (or the sink did).
    bool stop() {
        failed_ = true;
        if (parser_) xml_.stop_parser(parser_, XML_FALSE);
        return false;
    }

    // The text being taken: the element at text_depth_ gets its first piece.
    void begin_text(element_text* target) {
        target->found = true;
        target->line = line();
        text_ = target;
        text_depth_ = depth_;
        piece_.clear();
        piece_is_section_ = false;
    }
    // A piece ends at any event: one inside a child of the element finds nothing gathered, as
    // text is gathered only at the element's own depth.
    void end_piece() {
        if (!text_) return;
        if (!taken_ && (piece_is_section_ || !is_blank(piece_))) {
            text_->value = piece_;
            taken_ = true;
        }
        piece_.clear();
        piece_is_section_ = false;
    }
    void end_text() {
        end_piece();
        text_ = nullptr;
        taken_ = false;
    }

    static void XMLCALL on_start(void* data, const char* name, const char** attributes) {
        xml_reader& r = self(data);
        r.mark();
        if (r.failed_) return;
        r.end_piece();
        if (++r.depth_ > k_max_depth) {
            r.fail_at(r.line(), "elements nested deeper than " + std::to_string(k_max_depth));
            return;
        }
        if (r.depth_ == 1) {
            r.check_root(name);
            return;
        }
        if (r.kind_ == kind::gpx)
            r.gpx_start(local_name(name), attributes);
        else
            r.kml_start(local_name(name), attributes);
    }

    static void XMLCALL on_end(void* data, const char*) {
        xml_reader& r = self(data);
        r.mark();
        if (r.failed_) return;
        if (r.text_ && r.depth_ == r.text_depth_) r.end_text();
        if (r.record_depth_ == r.depth_) {
            r.record_depth_ = 0;
            if (!r.finish_record()) r.stop();
        }
        if (r.point_depth_ == r.depth_) r.point_depth_ = 0;
        if (r.extended_depth_ == r.depth_) r.extended_depth_ = 0;
        if (r.type_data_depth_ == r.depth_) r.type_data_depth_ = 0;
        --r.depth_;
    }

    static void XMLCALL on_text(void* data, const char* text, int length) {
        xml_reader& r = self(data);
        r.mark();
        if (r.failed_ || !r.text_ || r.depth_ != r.text_depth_) return;
        if (r.piece_.size() + static_cast<size_t>(length) > k_max_record_bytes) {
            r.fail_at(r.text_->line,
                      "a text longer than " + std::to_string(k_max_record_bytes >> 20) + " MiB");
            return;
        }
        r.piece_.append(text, static_cast<size_t>(length));
    }

    static void XMLCALL on_cdata_start(void* data) {
        xml_reader& r = self(data);
        r.mark();
        r.end_piece();
    }
    static void XMLCALL on_cdata_end(void* data) {
        xml_reader& r = self(data);
        r.mark();
        if (!r.text_ || r.depth_ != r.text_depth_) return;
        r.piece_is_section_ = true;
        r.end_piece();
    }
    static void XMLCALL on_comment(void* data, const char*) {
        xml_reader& r = self(data);
        r.mark();
        r.end_piece();
    }
    static void XMLCALL on_instruction(void* data, const char*, const char*) {
        on_comment(data, nullptr);
    }
    static void XMLCALL on_doctype(void* data, const char*, const char*, const char*, int) {
        xml_reader& r = self(data);
        r.fail_at(r.line(), "a document type declaration is not taken");
    }
    static void XMLCALL on_other(void* data, const char*, int) { self(data).mark(); }

    void check_root(const char* name) {
        const char* wanted = kind_ == kind::gpx ? "gpx" : "kml";
        if (std::strcmp(local_name(name), wanted) == 0) return;
        *message_ = std::string("not a ") + (kind_ == kind::gpx ? "GPX" : "KML") +
                    " file: the root element is <" + name + ">";
        stop();
    }

    void begin_record(const char** attributes) {
        record_depth_ = depth_;
        record_line_ = line();
        ++number_;
        for (element_text* t : {&name_, &description_, &type_, &coordinates_})
            t->clear();
        point_seen_ = false;
        type_data_seen_ = false;
        latitude_ = attribute_of(attributes, "lat");
        longitude_ = attribute_of(attributes, "lon");
    }

    // A waypoint is a child of the root; its name, desc and type are its own children.
    void gpx_start(const char* name, const char** attributes) {
        if (depth_ == 2 && std::strcmp(name, "wpt") == 0) {
            begin_record(attributes);
        } else if (record_depth_ && depth_ == record_depth_ + 1) {
            element_text* t = std::strcmp(name, "name") == 0   ? &name_
                              : std::strcmp(name, "desc") == 0 ? &description_
                              : std::strcmp(name, "type") == 0 ? &type_
                                                               : nullptr;
            if (t && !t->found) begin_text(t);
        }
    }

    // A placemark stands anywhere (not inside another); its point's coordinates and the value
    // of its first ExtendedData's first Data named type are read besides its name and
    // description.
    void kml_start(const char* name, const char** attributes) {
        if (!record_depth_) {
            if (std::strcmp(name, "Placemark") == 0) begin_record(attributes);
            return;
        }
        if (depth_ == record_depth_ + 1) {
            if (std::strcmp(name, "name") == 0 && !name_.found) {
                begin_text(&name_);
            } else if (std::strcmp(name, "description") == 0 && !description_.found) {
                begin_text(&description_);
            } else if (std::strcmp(name, "Point") == 0 && !point_seen_) {
                point_seen_ = true;
                point_depth_ = depth_;
            } else if (std::strcmp(name, "ExtendedData") == 0 && !extended_seen_) {
                extended_seen_ = true;
                extended_depth_ = depth_;
            }
        } else if (point_depth_ && depth_ == point_depth_ + 1) {
            if (std::strcmp(name, "coordinates") == 0 && !coordinates_.found)
                begin_text(&coordinates_);
        } else if (extended_depth_ && depth_ == extended_depth_ + 1) {
            if (std::strcmp(name, "Data") == 0 && !type_data_seen_ &&
                attribute_of(attributes, "name") == "type") {
                type_data_seen_ = true;
                type_data_depth_ = depth_;
            }
        } else if (type_data_depth_ && depth_ == type_data_depth_ + 1) {
            if (std::strcmp(name, "value") == 0 && !type_.found) begin_text(&type_);
        }
    }

    // The record read, checked and handed on; false (message_ set, or the sink said why).
    bool finish_record() {
        extended_seen_ = false;
        const bool gpx = kind_ == kind::gpx;
        if (!gpx && !point_seen_) {
            --number_;  // only placemarks of points are counted
            return true;
        }
        const long at = record_line_;
        // (The origin holds only this: told only in a message, it costs nothing made.)
        record_builder b(
            layout_, message_,
            [this] {
                return std::string(kind_ == kind::gpx ? "wpt " : "Placemark ") +
                       std::to_string(number_) + " (line " + std::to_string(record_line_) + ")";
            },
            changes_, values_);
        // The line of a record's element, else of the record.
        auto line_of = [&](const element_text& t) { return t.found ? t.line : at; };
        bool ok;
        if (gpx) {
            // A <desc> that only repeats the <name> is no description: GPS converters fill an
            // absent one so.
            const std::string description = description_.value == name_.value
                                                ? std::string()
                                                : stored_description(description_.value);
            ok = b.set_position(latitude_, longitude_, "") &&
                 b.set_text(layout_.name, name_.value, " <name>", "name", line_of(name_)) &&
                 b.set_text(layout_.description, description, " <desc>", "desc",
                            line_of(description_)) &&
                 b.set_type(type_.value, " <type>") && b.finish("");
        } else {
            std::string lon, lat;
            if (!split_coordinates(coordinates_.value, &lon, &lat))
                return b.fail(" <coordinates>", "not longitude,latitude");
            ok = b.set_position(lat, lon, " <coordinates>") &&
                 b.set_text(layout_.name, name_.value, " <name>", "name", line_of(name_)) &&
                 b.set_text(layout_.description, stored_description(description_.value),
                            " <description>", "description", line_of(description_)) &&
                 b.set_type(type_.value, " <ExtendedData> type") && b.finish("");
        }
        return ok && take_(b.values);
    }

    const expat_api& xml_;
    kind kind_;
    const record_layout& layout_;
    const record_sink& take_;
    value_changes& changes_;
    std::string* message_;
    XML_Parser parser_ = nullptr;
    bool failed_ = false;
    uint64_t last_event_ = 0;
    long last_line_ = 1;
    int depth_ = 0;
    // The record being read: the depth of its element (0: none), where it began, its number.
    int record_depth_ = 0;
    long record_line_ = 0, number_ = 0;
    std::string latitude_, longitude_;
    element_text name_, description_, type_, coordinates_;
    bool point_seen_ = false, extended_seen_ = false, type_data_seen_ = false;
    int point_depth_ = 0, extended_depth_ = 0, type_data_depth_ = 0;
    // The text being taken.
    element_text* text_ = nullptr;
    int text_depth_ = 0;
    stored_record values_;  // the record being made
    bool taken_ = false, piece_is_section_ = false;
    std::string piece_;
};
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
    // Only these characters would upset the row structure, so other values go out bare. Inside the
    // quotes a quote is doubled: 3" pipe becomes "3"" pipe".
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

// RFC 4180 rows of a file fed a piece at a time, each handed on with the line it starts on;
// blank lines are skipped. A row longer than k_max_record_bytes is refused. A quote and a CR
// whose meaning the next byte decides wait for it, so that pieces may end anywhere.
class csv_row_reader {
  public:
    using row_sink = std::function<bool(const std::vector<std::string>& row, long line)>;

    csv_row_reader(const row_sink& take, std::string* message) : take_(take), message_(message) {}

    bool feed(const char* bytes, size_t size) {
        for (size_t i = 0; i < size; ++i)
            if (!byte(bytes[i])) return false;
        return true;
    }

    // The end of the file: a quote or CR still waiting is taken, the last row ended.
    bool finish() {
        if (quote_waits_) {
            quote_waits_ = false;
            quoted_ = false;
        }
        if (cr_waits_) {
            cr_waits_ = false;
            if (!end_row()) return false;
        }
        if (quoted_) {
            *message_ = "line " + std::to_string(row_line_) + ": a quoted field that never ends";
            return false;
        }
        if (!field_.empty() || !row_.empty() || was_quoted_) return end_row();
        return true;
    }

  private:
    bool byte(char c) {
        if (quote_waits_) {
            quote_waits_ = false;
            if (c == '"') {  // a doubled quote within a quoted field
                field_ += '"';
                return true;
            }
            quoted_ = false;
        }
        if (cr_waits_) {
            cr_waits_ = false;
            if (c != '\n' && !end_row()) return false;  // a CR alone ends its row
        }
        if (c == '\n') ++line_;
        if (++row_bytes_ > k_max_record_bytes) {
            *message_ = "line " + std::to_string(row_line_) + ": a row longer than " +
                        std::to_string(k_max_record_bytes >> 20) + " MiB";
            return false;
        }
        if (quoted_) {
            if (c == '"')
                quote_waits_ = true;
            else
                field_ += c;
            return true;
        }
        if (c == '"') {
            if (!field_.empty() || was_quoted_) {
                *message_ = "line " + std::to_string(line_) + ": a quote inside an unquoted field";
                return false;
            }
            quoted_ = was_quoted_ = true;
        } else if (c == ',') {
            end_field();
        } else if (c == '\r') {
            cr_waits_ = true;
        } else if (c == '\n') {
            return end_row();
        } else if (was_quoted_) {
            *message_ = "line " + std::to_string(line_) + ": text after a closing quote";
            return false;
        } else {
            field_ += c;
        }
        return true;
    }

    void end_field() {
        row_.push_back(field_);
        field_.clear();
        was_quoted_ = false;
    }

    bool end_row() {
        end_field();
        bool ok = true;
        if (!(row_.size() == 1 && row_[0].empty())) ok = take_(row_, row_line_);
        row_.clear();
        row_bytes_ = 0;
        row_line_ = line_;
        return ok;
    }

    const row_sink& take_;
    std::string* message_;
    std::vector<std::string> row_;
    std::string field_;
    bool quoted_ = false, was_quoted_ = false, quote_waits_ = false, cr_waits_ = false;
    long line_ = 1, row_line_ = 1;
    size_t row_bytes_ = 0;
};

// Reads the records of a CSV file: its header row names the columns, every other row is a
// record.
class csv_reader {
  public:
    csv_reader(const record_layout& layout, const record_sink& take, value_changes& changes,
               std::string* message)
        : layout_(layout), take_(take), changes_(changes), message_(message) {}

    bool read(std::istream& in) {
        const csv_row_reader::row_sink on_row = [this](const std::vector<std::string>& row,
                                                       long line) {
            return header_read_ ? record(row, line) : header(row);
        };
        csv_row_reader rows(on_row, message_);
        char piece[65536];
        bool first = true;
        for (size_t got; (got = read_piece(in, piece, sizeof piece)) > 0; first = false) {
            // Spreadsheets often begin their UTF-8 with a byte-order mark.
            const size_t skip =
                first && got >= 3 && std::memcmp(piece, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
            if (!rows.feed(piece + skip, got - skip)) return false;
        }
        if (!rows.finish()) return false;
        if (!header_read_) {
            *message_ = "line 1: no header row";
            return false;
        }
        return true;
    }

  private:
    bool header(const std::vector<std::string>& headings) {
        header_read_ = true;
        const char* const* names = table_fields(layout_.code);
        std::vector<bool> seen(static_cast<size_t>(layout_.fields), false);
        bool degrees[2] = {false, false};  // latitude, longitude columns
        for (const std::string& heading : headings) {
            csv_column column{};
            const bool known = column_of(heading, layout_, &column);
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
                *message_ =
                    "line 1: column \"" + heading + "\" is not a field of the table, or twice";
                return false;
            }
            if (column.kind == csv_column_kind::field && column.field == layout_.name)
                name_column_ = columns_.size();
            columns_.push_back(column);
        }
        stored_pair_ = seen[static_cast<size_t>(layout_.latitude)] &&
                       seen[static_cast<size_t>(layout_.longitude)];
        degree_pair_ = degrees[0] && degrees[1];
        if (!seen[static_cast<size_t>(layout_.name)]) {
            *message_ = std::string("line 1: no column ") + names[layout_.name];
            return false;
        }
        if (!stored_pair_ && !degree_pair_) {
            *message_ = std::string("line 1: no columns ") + k_latitude_heading + " and " +
                        k_longitude_heading + " (or " + names[layout_.latitude] + " and " +
                        names[layout_.longitude] + ")";
            return false;
        }
        return true;
    }

    bool record(const std::vector<std::string>& row, long line) {
        const char* const* names = table_fields(layout_.code);
        const std::string where = "line " + std::to_string(line);
        if (row.size() != columns_.size()) {
            *message_ = where + ": " + std::to_string(row.size()) + " fields, the header has " +
                        std::to_string(columns_.size());
            return false;
        }
        record_builder b(
            layout_, message_, [line] { return "line " + std::to_string(line); }, changes_,
            values_);
        std::string stored_lat, stored_lon, lat, lon;
        for (size_t c = 0; c < columns_.size(); ++c) {
            const csv_column& column = columns_[c];
            const bool none = column.name_means_none && row[c] == row[name_column_];
            const std::string& value = none ? std::string() : row[c];
            if (column.kind == csv_column_kind::latitude) {
                lat = value;
            } else if (column.kind == csv_column_kind::longitude) {
                lon = value;
            } else if (column.kind == csv_column_kind::field) {
                const int f = column.field;
                const std::string field_where = std::string(" ") + names[f];
                if (f == layout_.latitude)
                    stored_lat = value;
                else if (f == layout_.longitude)
                    stored_lon = value;
                else if (f == layout_.type
                             ? !b.set_type(value, field_where)
                             : !b.set_text(
                                   f, f == layout_.description ? stored_description(value) : value,
                                   field_where, names[f], line))
                    return false;
            }
        }
        if (degree_pair_) {
            if (!b.set_position(lat, lon, "")) return false;
            if (stored_pair_) {
                const stored_record by_degrees = b.values;
                if (!b.set_position(stored_lat, stored_lon, "")) return false;
                const size_t la = static_cast<size_t>(layout_.latitude);
                const size_t lo = static_cast<size_t>(layout_.longitude);
                if (b.values[la] != by_degrees[la] || b.values[lo] != by_degrees[lo])
                    return b.fail("", std::string(names[layout_.latitude]) + "," +
                                          names[layout_.longitude] + " and " + k_latitude_heading +
                                          "," + k_longitude_heading + " are different positions");
            }
        } else if (!b.set_position(stored_lat, stored_lon, "")) {
            return false;
        }
        return b.finish("") && take_(b.values);
    }

    const record_layout& layout_;
    const record_sink& take_;
    value_changes& changes_;
    std::string* message_;
    bool header_read_ = false, stored_pair_ = false, degree_pair_ = false;
    std::vector<csv_column> columns_;
    size_t name_column_ = 0;
    stored_record values_;  // the record being made
};
// ---- Duplicates -----------------------------------------------------------------------------

// Minutes of arc per radian, for the reach of a distance (geo.h).
constexpr double k_minutes_per_radian = geo::k_half_circle / geo::k_pi;
// Comparisons before the search gives up (truncated): points crowded into one band cost the
// square of their number.
constexpr long k_max_comparisons = 200'000'000;

// The folded form of a stored name, as the name index compares names.
std::string folded_name(std::string_view name) {
    std::string folded(name);
    upcase_dk(folded.data(), 0);
    return folded;
}

uint64_t text_hash(const std::string& text) {
    uint64_t hash = 14695981039346656037ULL;  // FNV-1a
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return hash;
}

}  // namespace

record_layout layout_for(table_code code) {
    if (code == code_site)
        return {code_site,    site_field_count, sf_name,       sf_latitude,
                sf_longitude, sf_type,          sf_description};
    return {code, harbour_field_count, hf_name, hf_latitude, hf_longitude, hf_type, hf_description};
}

std::string stored_position(double number) {
    // The hundredths come from the exact product number * 100 (fma gives what its rounding
    // dropped), rounded as printf rounds the exact value; printf itself makes the text where the
    // product lies within a hair of half a hundredth, and for numbers outside positions' range.
    if (number >= 0 && number < 1e7) {
        const double scaled = number * 100;
        const double dropped = std::fma(number, 100, -scaled);
        const double whole = std::floor(scaled);
        const double fraction = (scaled - whole) + dropped;
        if (std::fabs(fraction - 0.5) > 1e-6) {
            const auto hundredths = static_cast<long long>(whole) + (fraction > 0.5 ? 1 : 0);
            std::string text = std::to_string(hundredths / 100);
            if (text.size() < 5) text.insert(0, 5 - text.size(), '0');
            const auto cents = static_cast<int>(hundredths % 100);
            text += '.';
            text += static_cast<char>('0' + cents / 10);
            text += static_cast<char>('0' + cents % 10);
            return text;
        }
    }
    char text[32];
    std::snprintf(text, sizeof text, "%08.2lf", number);
    return text;
}

double latitude_degrees(double number) {
    return (number - geo::k_equator) / 60;
}

double longitude_degrees(double number) {
    // Numbers above half a circle are western longitudes: k_full_circle - 600 gives -10 degrees,
    // while 750 gives 12.5.
    return (number > geo::k_half_circle ? number - geo::k_full_circle : number) / 60;
}

double latitude_number(double degrees) {
    return degrees * 60 + geo::k_equator;
}

double longitude_number(double degrees) {
    // The inverse of longitude_degrees: -10 degrees becomes k_full_circle - 600, so stored
    // longitudes are not negative.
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
    // Flushing first brings out a write error still hidden in the buffer, so the returned state
    // covers the whole output.
    out.flush();
    return static_cast<bool>(out);
}

bool read_records(std::istream& in, interchange_format format, const record_layout& layout,
                  const record_sink& take, value_changes* changes, std::string* message) {
    message->clear();
    if (format == interchange_format::csv)
        return csv_reader(layout, take, *changes, message).read(in);
    const expat_api* xml = expat_library(*message);
    if (!xml) return false;
    const auto kind =
        format == interchange_format::gpx ? xml_reader::kind::gpx : xml_reader::kind::kml;
    return xml_reader(*xml, kind, layout, take, *changes, message).read(in);
}

bool load_reader(interchange_format format, std::string* why) {
    why->clear();
    return format == interchange_format::csv || expat_library(*why) != nullptr;
}

void place_list::add(std::string_view name, double latitude, double longitude) {
    names_.append(name);
    ends_.push_back(names_.size());
    latitudes_.push_back(latitude);
    longitudes_.push_back(longitude);
    hashes_.push_back(text_hash(folded_name(name)));
}

void place_list::add(const record_layout& layout, const stored_record& record) {
    add(record[static_cast<size_t>(layout.name)],
        position_number(record[static_cast<size_t>(layout.latitude)].c_str()),
        position_number(record[static_cast<size_t>(layout.longitude)].c_str()));
}

std::string_view place_list::name(size_t i) const {
    const size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(names_).substr(begin, ends_[i] - begin);
}

bool place_list::same_name(size_t a, size_t b) const {
    return hashes_[a] == hashes_[b] && folded_name(name(a)) == folded_name(name(b));
}

std::vector<duplicate_pair> find_duplicates(const place_list& places, double within_metres,
                                            size_t max_pairs, bool* truncated) {
    std::vector<duplicate_pair> pairs;
    *truncated = false;
    const size_t n = places.size();
    auto distance = [&](size_t a, size_t b) {
        return ellipsoid_distance(
            latitude_radians(places.latitude(a)), longitude_radians(places.longitude(a)),
            latitude_radians(places.latitude(b)), longitude_radians(places.longitude(b)));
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
    // Close pairs: latitude order; for each place the later places within the band that every
    // place nearer than the distance lies in.
    const double band = latitude_reach(within_metres) * k_minutes_per_radian;
    // (The sort keys stand beside the indexes: sorting them costs no lookups.)
    std::vector<std::pair<double, uint32_t>> by_lat(n);
    for (size_t i = 0; i < n; ++i)
        by_lat[i] = {places.latitude(i), static_cast<uint32_t>(i)};
    std::sort(by_lat.begin(), by_lat.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < n && !*truncated; ++i) {
        const size_t p = by_lat[i].second;
        const double lat = by_lat[i].first, lon = places.longitude(p);
        const double farthest = std::fabs(lat - geo::k_equator) + band;
        const double lon_band =
            longitude_reach(within_metres, farthest / k_minutes_per_radian) * k_minutes_per_radian;
        for (size_t j = i + 1; j < n && by_lat[j].first - lat <= band; ++j) {
            if (++comparisons > k_max_comparisons) {
                *truncated = true;
                break;
            }
            const size_t q = by_lat[j].second;
            double dlon = std::fabs(places.longitude(q) - lon);
            dlon = std::min(dlon, geo::k_full_circle - dlon);
            if (dlon > lon_band) continue;
            const double metres = distance(p, q);
            if (metres < within_metres && !add(p, q, metres)) break;
        }
    }
    std::vector<std::pair<double, uint32_t>>().swap(by_lat);
    // The same name, when not already a close pair: the places in order of their names' hashes,
    // so that each name's places stand together.
    std::vector<std::pair<uint64_t, uint32_t>> by_name(n);
    for (size_t i = 0; i < n; ++i)
        by_name[i] = {places.folded_hash(i), static_cast<uint32_t>(i)};
    std::sort(by_name.begin(), by_name.end());
    for (size_t start = 0; start < n && !*truncated;) {
        size_t end = start + 1;
        while (end < n && by_name[end].first == by_name[start].first)
            ++end;
        for (size_t a = start; a < end && !*truncated; ++a)
            for (size_t b = a + 1; b < end; ++b) {
                const size_t first = by_name[a].second, second = by_name[b].second;
                if (!places.same_name(first, second)) continue;
                if (++comparisons > k_max_comparisons) {
                    *truncated = true;
                    break;
                }
                const double metres = distance(first, second);
                if (metres < within_metres) continue;  // found as a close pair
                if (!add(first, second, metres)) break;
            }
        start = end;
    }
    std::sort(pairs.begin(), pairs.end(), [](const duplicate_pair& a, const duplicate_pair& b) {
        if (a.metres != b.metres) return a.metres < b.metres;
        return a.first < b.first || (a.first == b.first && a.second < b.second);
    });
    return pairs;
}

}  // namespace marlune
