// Reports printed on the file: target of LPT1 in a private directory with the program's tables:
// the bytes exactly as a printer gets them, split into pages and lines for the checks.
#pragma once

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "print/reports.h"
#include "screen/cp865.h"
#include "screen/printer_port.h"
#include "tests/tables/table_fixture.h"
#include "tests/ui_support/screen_fixture.h"
#include "text/line_text.h"

namespace marlune {

// A text cut to a width and padded on the right (printf's %-W.Ws) or on the left (%W.Ws).
inline std::string padded(const std::string& cp865, size_t width) {
    std::string t = cp865.substr(0, width);
    return t + std::string(width - t.size(), ' ');
}
inline std::string aligned_right(const std::string& cp865, size_t width) {
    std::string t = cp865.substr(0, width);
    return std::string(width - t.size(), ' ') + t;
}

class report_test : public table_fixture {
  protected:
    screen_session screen;
    std::string out_path;

    void SetUp() override {
        table_fixture::SetUp();
        out_path = (dir / "LPT1.PRN").string();
        setenv("MARLUNE_LPT1", ("file:" + out_path).c_str(), 1);
        settings().user_name.set("Testklubben");
        settings().distance_in_metres = 1;
        set_report_date(21, 12, 2026);
    }
    void TearDown() override {
        unsetenv("MARLUNE_LPT1");
        set_report_date(0, 0, 0);
        table_fixture::TearDown();
    }

    // What the printer got.
    std::string printed() const {
        std::ifstream in(out_path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The pages: the bytes up to and including each form feed (a rest without one last).
    static std::vector<std::string> pages(const std::string& bytes) {
        std::vector<std::string> out;
        size_t start = 0;
        for (size_t ff; (ff = bytes.find('\f', start)) != std::string::npos; start = ff + 1)
            out.push_back(bytes.substr(start, ff + 1 - start));
        if (start < bytes.size()) out.push_back(bytes.substr(start));
        return out;
    }

    static int count_of(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    // The page footer for a page, as code page 865 bytes.
    static std::string footer(int page, const std::string& name = "Testklubben") {
        std::string padded = name + std::string(41 - name.size(), ' ');
        return "\r\nUdskrevet 21/12-2026 af..: " + padded + "  Side " + std::to_string(page) +
               ".\r\f";
    }

    // n harbours named "Havn 01" ... in the Kattegat.
    static void add_harbours(int n) {
        for (int i = 1; i <= n; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "Havn %02d", i);
            add_harbour(name, 8730 + i, 735, "Havn/Alm.", "Havnevej 1");
        }
    }
};

}  // namespace marlune
