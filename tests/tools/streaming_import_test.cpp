// Imports read their input a piece at a time: records, line ends, quotes and XML texts that the
// pieces cut are read whole, and what would grow without end (a line, a row, a text, a tag, the
// nesting, the changes told) is refused or kept out of memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tables/tables.h"
#include "tests/tools/tool_fixture.h"
#include "tools/interchange.h"
#include "tools/tsv_import.h"
#include "tools/value_changes.h"

namespace marlune {

namespace {

// The pieces the readers read at a time.
constexpr size_t k_piece = 65536;

class StreamingImport : public tool_dir_test {
  protected:
    void SetUp() override {
        tool_dir_test::SetUp();
        ASSERT_EQ(run("init").status, 0);
    }
    std::string list() const { return run("list FULLOBJK").out; }
    // The values of each listed record (without its position), sorted.
    std::vector<std::string> listed() const {
        std::vector<std::string> out;
        std::istringstream in(list());
        for (std::string line; std::getline(in, line);)
            out.push_back(line.substr(line.find('\t') + 1));
        std::sort(out.begin(), out.end());
        return out;
    }
};

std::string site_line(const std::string& name, const std::string& description = "") {
    return name + "\t08730.00\t00735.00\t\t\t\t\t\td1\t\t" + description;
}

TEST(LineReader, GivesWholeLinesHoweverTheReadsCutThem) {
    struct line_case {
        const char* what;
        std::string input;
        std::vector<std::string> lines;  // with a CR kept: the import drops it
    };
    const line_case cases[] = {
        {"lines and a last one without LF", "ab\ncde\n\nf", {"ab", "cde", "", "f"}},
        {"CR LF ends", "ab\r\ncd\r\n", {"ab\r", "cd\r"}},
        {"nothing", "", {}},
        {"one empty line", "\n", {""}},
        {"a line of exactly the longest", "12345678\nx\n", {"12345678", "x"}},
    };
    for (const line_case& c : cases) {
        // Reads of every size up to past the input cut each line and line end somewhere.
        for (size_t read_size = 1; read_size <= c.input.size() + 1; ++read_size) {
            SCOPED_TRACE(std::string(c.what) + ", reads of " + std::to_string(read_size));
            std::istringstream in(c.input);
            line_reader reader(in, 8, read_size);
            std::vector<std::string> lines;
            std::string_view line;
            line_reader::result got;
            while ((got = reader.next(&line)) == line_reader::result::line)
                lines.emplace_back(line);
            EXPECT_EQ(got, line_reader::result::end);
            EXPECT_EQ(lines, c.lines);
        }
    }
    for (const char* input : {"123456789\n", "ok\n123456789", "ok\n1234567890123\nx\n"}) {
        SCOPED_TRACE(input);
        std::istringstream in(input);
        line_reader reader(in, 8, 3);
        std::string_view line;
        line_reader::result got;
        while ((got = reader.next(&line)) == line_reader::result::line)
            EXPECT_EQ(line, "ok");
        EXPECT_EQ(got, line_reader::result::too_long);
    }
}

// Lines whose CR LF, or whose long description, the reads cut are records as given.
TEST_F(StreamingImport, TsvLinesCutByTheReadsAreRecordsAsGiven) {
    std::vector<std::string> expected;
    std::string input;
    auto add = [&](const std::string& line) {
        input += line + "\r\n";
        expected.push_back(line);
    };
    // Lines that end so that their CR LF stands before, across and after the edges of the
    // first pieces, with shorter lines to fill up to them.
    for (size_t k = 1; k <= 4; ++k) {
        const size_t end = k * k_piece + k - 1;  // where the line's CR LF ends
        while (end - input.size() > 30000)
            add(site_line("Fyld " + std::to_string(expected.size()), std::string(20000, 'f')));
        const std::string start = site_line("Kant " + std::to_string(expected.size()));
        add(start + std::string(end - input.size() - 2 - start.size() - 4, 'b') + "\\r\\n");
    }
    add(site_line("Lang", std::string(30000, 'x') + "\\r\\n"));
    write_file("lines.txt", input);
    const run_result r = run("import FULLOBJK lines.txt");
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::to_string(expected.size()) + "\n");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed(), expected);
    EXPECT_EQ(run("check FULLOBJK").status, 0);
}

// A line longer than any record is refused, naming it, after many good ones: none is kept.
TEST_F(StreamingImport, ALineLongerThanTheLimitRefusesTheInputAndDropsWhatWasAdded) {
    write_file("old.txt", site_line("Gammel") + "\n");
    ASSERT_EQ(run("import FULLOBJK old.txt").status, 0);
    const std::string before = list();
    std::string input;
    for (int i = 0; i < 50000; ++i)
        input += site_line("Sted " + std::to_string(i)) + "\n";
    input += site_line("Lang", std::string(k_max_record_bytes, 'x')) + "\n";
    write_file("long.txt", input);
    const run_result r = run_in(dir, "import FULLOBJK long.txt", true);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("line 50001: longer than 4 MiB"), std::string::npos) << r.out;
    EXPECT_EQ(list(), before);
    EXPECT_EQ(run("check FULLOBJK").status, 0);
}

// Every change is told in the order of the lines and counted, however many there are.
TEST_F(StreamingImport, ManyChangedValuesAreAllToldInOrder) {
    const int count = 30000;  // some 3 MB of change lines
    std::string input;
    for (int i = 0; i < count; ++i)
        input += site_line(
                     "\xc5\x81"
                     "eba " +
                     std::to_string(i)) +
                 "\n";
    write_file("changes.txt", input);
    const run_result r = run_in(dir, "import FULLOBJK changes.txt", true);
    ASSERT_EQ(r.status, 0) << r.out.substr(0, 300);
    std::istringstream said(r.out);
    int next = 1;
    for (std::string line; std::getline(said, line);) {
        const std::string told = "marlunedb: changes.txt: line " + std::to_string(next) + ": ";
        if (line.rfind(told, 0) == 0) ++next;
    }
    EXPECT_EQ(next, count + 1);
    EXPECT_NE(r.out.find("marlunedb: changes.txt: 30000 values changed (30000 transliterated, 0 "
                         "cut)"),
              std::string::npos);
}

// XML texts that the pieces cut, that entities and references break up, or that a comment or
// a CDATA section divides, are read as whole texts.
TEST_F(StreamingImport, GpxTextsCutByThePiecesAreReadWhole) {
    std::string gpx = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\">\n";
    std::vector<std::string> expected;
    const size_t befores[] = {0, 3, 9, 17};
    for (size_t k = 1; k <= 8; ++k) {
        // The name's text, with an entity and a character reference, begins before the edge,
        // so that the edge cuts it at a letter, in the entity or in the reference.
        const size_t starts = k * k_piece - befores[k % 4];
        const std::string head = "<wpt lat=\"55.5\" lon=\"12.25\"><name>";
        gpx += "<!--" + std::string(starts - gpx.size() - head.size() - 7, ' ') + "-->" + head;
        const std::string n = std::to_string(k);
        gpx += "Vrag &amp; rev &#248;st " + n + "</name><desc>Linje 1\nLinje 2</desc></wpt>\n";
        expected.push_back("Vrag & rev øst " + n +
                           "\t08730.00\t00735.00\t\t\t\t\t\t\t\tLinje 1\\r\\nLinje 2\\r\\n");
    }
    gpx += "<wpt lat=\"1\" lon=\"2\"><name>  <![CDATA[Sektion]]></name></wpt>\n";
    expected.push_back("Sektion\t05460.00\t00120.00\t\t\t\t\t\t\t\t");
    gpx += "<wpt lat=\"1\" lon=\"2\"><name>Rev<!-- delt -->Sten</name></wpt>\n</gpx>\n";
    expected.push_back("Rev\t05460.00\t00120.00\t\t\t\t\t\t\t\t");
    write_file("split.gpx", gpx);
    const run_result r = run("import sites --format gpx split.gpx");
    ASSERT_EQ(r.status, 0);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed(), expected);
}

// A quoted field with doubled quotes and a line break, and a row's CR LF, cut by the pieces.
TEST_F(StreamingImport, CsvQuotesAndLineEndsCutByThePiecesAreReadWhole) {
    std::string csv = "objekt_navn,posi1,posi2,besk\r\n";
    std::vector<std::string> expected;
    const std::string stored = "\t08730.00\t00735.00\t\t\t\t\t\t\t\t";
    const std::string tail = "\"\"citat\"\"\r\nnr 2\"\r\n";
    // Where each row ends past an edge: its CR LF, its closing quote, the CR LF within it, and
    // each doubled quote across the edge.
    const size_t past[] = {1, 2, 8, 10, 17};
    for (size_t k = 1; k <= 5; ++k) {
        const size_t end = k * k_piece + past[k - 1];
        while (end - csv.size() > 30000) {
            const std::string name = "Fyld " + std::to_string(expected.size());
            csv += name + ",55.5,12.25," + std::string(20000, 'f') + "\r\n";
            expected.push_back(name + stored + std::string(20000, 'f') + "\\r\\n");
        }
        const std::string name = "Sted " + std::to_string(expected.size());
        const std::string head = name + ",55.5,12.25,\"";
        const std::string pad(end - csv.size() - head.size() - tail.size(), 'p');
        csv += head + pad + tail;
        expected.push_back(name + stored + pad + "\"citat\"\\r\\nnr 2\\r\\n");
    }
    write_file("split.csv", csv);
    const run_result r = run("import sites --format csv split.csv");
    ASSERT_EQ(r.status, 0) << run_in(dir, "import sites --format csv split.csv", true).out;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed(), expected);
}

// What would grow without end is refused, naming where, and nothing is added; so is a file cut
// short.
TEST_F(StreamingImport, TruncatedAndEndlessInputIsRefusedAndAddsNothing) {
    const std::string wpt = "<wpt lat=\"55\" lon=\"12\"><name>Ok</name></wpt>\n";
    std::string deep = "<gpx>";
    for (int i = 0; i < (1 << 18); ++i)
        deep += "<a>";
    const std::string big(k_max_record_bytes + 4 * k_piece, 'x');
    struct bad_case {
        const char* what;
        const char* format;
        std::string text;
        const char* message;
    };
    const bad_case cases[] = {
        {"a GPX cut within a waypoint", "gpx", "<gpx>\n" + wpt + "<wpt lat=\"1\" lon=\"1\"><na",
         "line 3: not XML"},
        {"an empty GPX", "gpx", "", "line 1: not XML"},
        {"a GPX of blanks and a comment only", "gpx", "\n  <!-- x -->\n", "not XML"},
        {"a KML cut within a placemark", "kml",
         "<kml><Placemark><name>x</name><Point><coordinates>1,1", "not XML"},
        {"a CSV cut within a quoted field", "csv", "objekt_navn,posi1,posi2\r\n\"Ok,1,1",
         "line 2: a quoted field that never ends"},
        {"a huge attribute", "gpx", "<gpx>\n" + wpt + "<wpt lat=\"" + big + "\"/></gpx>",
         "longer than 4 MiB"},
        {"a huge comment", "gpx", "<gpx>\n" + wpt + "<!--" + big + "--></gpx>",
         "longer than 4 MiB"},
        {"a huge text", "kml",
         "<kml><Placemark><name>x</name><description>" + big + "</description></Placemark></kml>",
         "line 1: a text longer than 4 MiB"},
        {"a huge row", "csv", "objekt_navn,posi1,posi2\r\n\"" + big + "\",1,1\r\n",
         "line 2: a row longer than 4 MiB"},
        {"nesting too deep", "gpx", deep, "nested deeper than 262144"},
    };
    const std::string before = list();
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file("bad.file", c.text);
        const run_result r =
            run_in(dir, std::string("import sites --format ") + c.format + " bad.file", true);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out.substr(0, 300);
        EXPECT_EQ(list(), before);
    }
}

// The records read_records hands on, or the reader's refusal.
struct read_outcome {
    bool read;
    std::vector<std::string> names;
    std::string message;
};

read_outcome read_text(interchange_format format, const std::string& text) {
    std::istringstream in(text);
    value_changes changes;
    read_outcome out;
    const record_layout layout = layout_for(code_site);
    out.read = read_records(
        in, format, layout,
        [&](stored_record& r) {
            out.names.push_back(r[static_cast<size_t>(layout.name)] + "/" +
                                r[static_cast<size_t>(layout.latitude)] + "/" +
                                r[static_cast<size_t>(layout.type)]);
            return true;
        },
        &changes, &out.message);
    return out;
}

// The ends a file may have, a CSV with one degree column besides the stored pair, and a KML
// type only from the Data named type.
TEST(ReadRecords, EndsColumnsAndTypesAsTheFormatsGiveThem) {
    struct read_case {
        const char* what;
        interchange_format format;
        std::string text;
        std::vector<std::string> names;
    };
    const std::string header = "objekt_navn,posi1,posi2\r\n";
    const read_case cases[] = {
        {"a last row ended by a lone CR",
         interchange_format::csv,
         header + "A,1,2\rB,1,2\r",
         {"A/05460.00/", "B/05460.00/"}},
        {"a last row without its line end",
         interchange_format::csv,
         header + "A,1,2\r\nB,1,2",
         {"A/05460.00/", "B/05460.00/"}},
        {"a header alone, ended by a lone CR",
         interchange_format::csv,
         "objekt_navn,posi1,posi2\r",
         {}},
        {"a longitude column without a latitude",
         interchange_format::csv,
         "objekt_navn,posi1,posi2,longitude\r\nA,1,2,99\r\n",
         {"A/05460.00/"}},
        {"a type in another Data, then none",
         interchange_format::kml,
         "<kml><Placemark><name>A</name><ExtendedData><Data name=\"other\"><value>v1</value>"
         "</Data></ExtendedData><Point><coordinates>2,1</coordinates></Point></Placemark>"
         "<Placemark><name>B</name><ExtendedData><Data name=\"other\"><value>d1</value></Data>"
         "<Data name=\"type\"><value>v1</value></Data></ExtendedData>"
         "<Point><coordinates>2,1</coordinates></Point></Placemark></kml>",
         {"A/05460.00/", "B/05460.00/v1"}},
    };
    for (const read_case& c : cases) {
        SCOPED_TRACE(c.what);
        const read_outcome got = read_text(c.format, c.text);
        EXPECT_TRUE(got.read) << got.message;
        EXPECT_EQ(got.names, c.names);
    }
}

// The positions the readers store are printf's "%08.2lf" to the byte: for numbers from degrees
// of six decimals, for every number near half a hundredth, and at the ends of the range.
TEST(StoredPosition, IsPrintfsTextOfTheNumber) {
    auto printf_text = [](double number) {
        char text[32];
        std::snprintf(text, sizeof text, "%08.2lf", number);
        return std::string(text);
    };
    std::mt19937_64 random(865);
    std::uniform_int_distribution<long> micro_degrees(-180000000, 180000000);
    std::vector<double> numbers = {0,         0.005, 0.015,     0.125,     0.995,  5400,      10800,
                                   21599.995, 21600, 99999.994, 99999.995, 100000, 123456.785};
    for (int i = 0; i < 200000; ++i) {
        const double degrees = static_cast<double>(micro_degrees(random)) / 1e6;
        numbers.push_back(latitude_number(degrees / 2));
        numbers.push_back(longitude_number(degrees));
        // Halves of a hundredth and their neighbours.
        const double half = (static_cast<double>(random() % 2160000) + 0.5) / 100;
        numbers.push_back(half);
        numbers.push_back(std::nextafter(half, 0.0));
        numbers.push_back(std::nextafter(half, 1e9));
    }
    for (double number : numbers)
        ASSERT_EQ(stored_position(number), printf_text(number)) << number;
}

}  // namespace

}  // namespace marlune
