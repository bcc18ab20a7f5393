#include "tools/line_format.h"

std::string escape_value(const std::string& value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
        }
    }
    return out;
}

bool split_line(const std::string& line, std::vector<std::string>* values) {
    values->assign(1, std::string());
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\t') {
            values->emplace_back();
            continue;
        }
        if (c != '\\') {
            values->back() += c;
            continue;
        }
        if (++i == line.size()) return false;
        switch (line[i]) {
            case 't':
                values->back() += '\t';
                break;
            case 'n':
                values->back() += '\n';
                break;
            case 'r':
                values->back() += '\r';
                break;
            case '\\':
                values->back() += '\\';
                break;
            default:
                return false;
        }
    }
    return true;
}

bool append_plain_line(const std::string& line, int count, value_rows* rows) {
    int tabs = 0;
    for (char c : line) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 || byte == '\\' || byte == '\0') return false;
        if (byte == '\t') ++tabs;
    }
    if (tabs + 1 != count) return false;
    size_t at = rows->bytes.size();
    rows->bytes.append(line).push_back('\0');
    rows->starts.push_back(at);
    for (size_t end = rows->bytes.size() - 1; at < end; ++at) {
        if (rows->bytes[at] != '\t') continue;
        rows->bytes[at] = '\0';
        rows->starts.push_back(at + 1);
    }
    return true;
}
