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
