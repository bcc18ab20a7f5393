/*
 * Loads three tab-separated files into the tables. value_lines turns a file into rows of values;
 * the loaders then check each row, fill the record buffer of the table layer and insert it. Those
 * buffers are overwritten, so a record held in them before the load is lost. A file that cannot be
 * read gives no rows, and the other files still load.
 */
#include "shell/sample_data.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "geo/geo.h"
#include "shell/data_dir.h"
#include "tables/tables.h"
#include "tables/type_codes.h"
#include "text/text_file.h"
#include "ui/prompts.h"

namespace marlune {

namespace {

constexpr size_t k_sample_file_bytes = 1 << 20;
// These counts must match the indexes the loaders read, v[0] to v[8] here and v[0] to v[7] for
// sites; a new column changes both.
constexpr int k_harbour_values = 9;
constexpr int k_site_values = 8;

// Empty values are kept, so n tabs always give n + 1 values: "a", two tabs and "b" give three. A
// line with an empty last column therefore still passes the count check.
std::vector<std::string> split_at_tabs(std::string_view line) {
    std::vector<std::string> values;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        values.emplace_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) return values;
        start = tab + 1;
    }
}

// "\n" in a description becomes a stored line end.
std::string stored_description(const std::string& value) {
    std::string out;
    for (size_t i = 0; i < value.size(); ++i) {
        // A backslash before any other character, or at the end of the value, is copied as it is.
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == 'n') {
            out += "\r\n";
            ++i;
        } else {
            out += value[i];
        }
    }
    // The last line gets its end here: "one\ntwo" becomes two lines, each closed by CR LF, while
    // an empty description stays empty.
    if (!out.empty()) out += "\r\n";
    return out;
}

template <size_t N>
void put(char (&field)[N], const std::string& value) {
    // Clearing the whole field supplies the closing zero that copy does not write; a value longer
    // than N - 1 bytes is cut.
    std::memset(field, 0, N);
    value.copy(field, N - 1);
}

// The value lines of a sample file (code page 865), comments and blank lines left out.
std::vector<std::vector<std::string>> value_lines(const std::filesystem::path& file) {
    text_file_content content;
    std::vector<std::vector<std::string>> lines;
    if (read_text_file(file.string(), k_sample_file_bytes, content) != text_file_status::ok)
        return lines;
    std::string_view text = content.text;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line end takes all the remaining text, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line[0] != '#') lines.push_back(split_at_tabs(line));
    }
    return lines;
}

bool read_position(const std::string& lat, const std::string& lon, double& latitude,
                   double& longitude) {
    // The latitude may already be written when the longitude fails, so the caller has to drop the
    // row on false.
    return position_from_text(lat, 0, &latitude) && position_from_text(lon, 1, &longitude);
}

// A type code of the kind's table as the record buffers hold it (its caption); false for a code
// the table does not have.
template <size_t N>
bool put_type(char (&field)[N], int kind, const std::string& code) {
    const char* caption = type_caption(kind, code.c_str());
    if (!*caption) return false;
    put(field, caption);
    return true;
}

int load_harbours(const std::filesystem::path& file, int code) {
    int added = 0;
    int kind = code == code_harbour ? type_harbour : type_info;
    for (const auto& v : value_lines(file)) {
        if (v.size() != k_harbour_values) continue;
        harbour_buffer& r = harbour_record();
        // The same buffer serves row after row; clearing it keeps values of the previous row, or
        // of a skipped one, out of this record.
        std::memset(&r, 0, sizeof r);
        if (!read_position(v[4], v[5], r.latitude, r.longitude) || !put_type(r.type, kind, v[6]))
            continue;
        put(r.name, v[0]);
        put(r.address, v[1]);
        put(r.town, v[2]);
        put(r.telephone, v[3]);
        put(r.distance, v[7]);
        put(r.description, stored_description(v[8]));
        if (code == code_harbour)
            insert_harbour(r);
        else
            insert_info(r);
        ++added;
    }
    return added;
}

// The position stands in columns 1 and 2 here, not 4 and 5 as for harbours. The files have no
// distance, bearing or bow, so these fields stay empty from the clearing.
int load_sites(const std::filesystem::path& file) {
    int added = 0;
    for (const auto& v : value_lines(file)) {
        if (v.size() != k_site_values) continue;
        site_buffer& r = site_record();
        std::memset(&r, 0, sizeof r);
        if (!read_position(v[1], v[2], r.latitude, r.longitude) ||
            !put_type(r.type, type_site, v[5]))
            continue;
        put(r.name, v[0]);
        put(r.bottom, v[3]);
        put(r.top, v[4]);
        put(r.gps, v[6]);
        put(r.description, stored_description(v[7]));
        insert_site(r);
        ++added;
    }
    return added;
}

}  // namespace

int load_sample_data_from(const std::string& dir) {
    std::filesystem::path d(dir);
    status_box();
    // C++ does not fix the order in which the operands of + run, so no file may rely on another
    // being loaded first.
    int added = load_harbours(d / "harbours.tsv", code_harbour) + load_sites(d / "sites.tsv") +
                load_harbours(d / "info.tsv", code_info);
    status_box();
    return added;
}

int load_sample_data() {
    const std::filesystem::path dir = data_dir() / "sample";
    std::error_code ec;
    // The error code form reports a failed lookup as false instead of throwing. Only the harbour
    // file decides whether a set exists; the other two may be missing.
    if (!std::filesystem::is_regular_file(dir / "harbours.tsv", ec)) return 0;
    return load_sample_data_from(dir.string());
}

}  // namespace marlune
