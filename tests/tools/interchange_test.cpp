// marlunedb's export, import and duplicates in GPX, KML and CSV, run as the built binary.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "store/file_io.h"
#include "store/store.h"
#include "tests/damaged_record.h"
#include "tests/tools/tool_fixture.h"
#include "tools/commands.h"
#include "tools/interchange.h"

namespace marlune {

namespace {

namespace fs = std::filesystem;

// Drives marlunedb as a user would and judges it by its exit status, its output and the files it
// leaves. A typical test writes an input file into its own directory, imports it, and compares the
// table's listing, or the bytes of its file, before and after the command under test. Positions in
// tables are minutes counted from the south pole and eastward from Greenwich, while GPX, KML and
// CSV carry signed degrees, so 55.5 north is listed as (55.5 + 90) * 60 = 08730.00. Two tests also
// hold a table open from the test process itself, to show what a command does when it meets it in
// use.
class Interchange : public tool_dir_test {
  protected:
    // Init must succeed before a test starts. A fatal failure in SetUp makes googletest skip the
    // test body, so no test goes on to report misleading failures from a directory that was never
    // prepared.
    void SetUp() override {
        tool_dir_test::SetUp();
        ASSERT_EQ(run("init").status, 0);
    }
    // Only the text is returned and the exit status is dropped, so a list that failed can look
    // like an empty table. Tests that depend on the difference run the command themselves and
    // check its status.
    std::string list(const char* table) { return run(std::string("list ") + table).out; }
    // The failure is not fatal, so a test goes on to its remaining checks after an unsound table.
    void expect_sound(const char* table) {
        EXPECT_EQ(run(std::string("check ") + table).status, 0) << table;
    }
};

// Reads in binary so that two states of a table file compare byte for byte. A file that cannot be
// opened gives an empty vector, so a missing file shows up as a difference and not as an
// exception.
std::vector<char> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Lines of a list without their record positions, sorted.
std::vector<std::string> records_of(const std::string& listing) {
    // Positions belong to one table and differ when the same records are stored elsewhere, and the
    // order may differ too, so both are taken out before comparing. A line without a tab is kept
    // whole, because npos + 1 wraps round to 0.
    std::vector<std::string> out;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);)
        out.push_back(line.substr(line.find('\t') + 1));
    std::sort(out.begin(), out.end());
    return out;
}

// Random sites with every field of the table filled.
std::string random_sites(int count) {
    // The seed is fixed so that a failing run can be repeated with the same sites.
    std::mt19937 random(4180);
    // Latitudes stay 100 minutes away from either pole (0 and 10800), and longitudes stay below
    // 21600, which is the same meridian as 0.
    std::uniform_real_distribution<double> lat(100, 10700), lon(0, 21599.99);
    const char* types[] = {"v1", "d1", "f1", "a1", ""};
    std::string input;
    for (int i = 0; i < count; ++i) {
        char p1[16], p2[16];
        // Rounded to the hundredth that the listing shows and padded to eight characters, so 735
        // becomes 00735.00. The listing can then be compared with the input as text.
        std::snprintf(p1, sizeof p1, "%08.2lf", std::round(lat(random) * 100) / 100);
        std::snprintf(p2, sizeof p2, "%08.2lf", std::round(lon(random) * 100) / 100);
        // The comma and the quotes in the name force quoting in CSV, and the letter outside ASCII
        // exercises the character conversion. The running number keeps each name unique, which the
        // position test needs because it looks sites up by name. Each fifth site has no type.
        input += "Sted \xc3\x98 " + std::to_string(i) + ", \"nr\"\t" + p1 + "\t" + p2 +
                 "\t18\t9\t\t\tNV\t" + types[i % 5] + "\t5530.5N\tLinje 1\\r\\nLinje, 2\\r\\n\n";
    }
    return input;
}

// CSV carries each field of the table and must give equal rows, while GPX is held only to the
// number of records and to which fields come back empty.
TEST_F(Interchange, GpxAndCsvRoundTripsGiveTheSameRecords) {
    write_file("sites.txt", random_sites(60));
    ASSERT_EQ(run("import FULLOBJK sites.txt").status, 0);
    const std::vector<std::string> before = records_of(list("FULLOBJK"));
    for (const char* format : {"gpx", "csv"}) {
        SCOPED_TRACE(format);
        ASSERT_EQ(run(std::string("export sites --format ") + format + " out." + format).status, 0);
        // The copy is imported in a directory of its own, so the records compared can only come
        // from the exported file. No init is given there, so the import has to succeed without
        // one.
        fs::path other = dir / "other";
        fs::create_directories(other);
        fs::copy_file(dir / (std::string("out.") + format), other / "in.file",
                      fs::copy_options::overwrite_existing);
        ASSERT_EQ(run_in(other, std::string("import sites --format ") + format + " in.file").status,
                  0);
        const std::string out = run_in(other, "list FULLOBJK").out;
        std::vector<std::string> after = records_of(out);
        if (std::string(format) == "gpx") {
            // GPX carries name, position, type and description; the other fields are empty.
            ASSERT_EQ(after.size(), before.size());
            // Five empty fields (bottom, top, afstd, heading and dir) lie between the second
            // position and the type, which makes six tabs in a row. The source rows hold 18, 9 and
            // NV there, so the check would fail if GPX brought any of them back.
            for (const std::string& line : after)
                EXPECT_NE(line.find("\t\t\t\t\t\t"), std::string::npos) << line;
        } else {
            EXPECT_EQ(after, before);
        }
        // Without this the CSV round would import into the table that the GPX round filled, and
        // its listing would hold both sets of records.
        fs::remove_all(other);
    }
}

// Sites go out and come back as harbours, so the two listings have different layouts: a site has
// its positions right after the name, a harbour has them in the fifth and sixth fields.
TEST_F(Interchange, PositionsSurviveAGpxRoundTripWithinAHundredthOfAMinute) {
    write_file("sites.txt", random_sites(200));
    ASSERT_EQ(run("import FULLOBJK sites.txt").status, 0);
    ASSERT_EQ(run("export sites --format gpx out.gpx").status, 0);
    const std::vector<std::string> before = records_of(list("FULLOBJK"));
    ASSERT_EQ(run("init TEST").status, 0);
    // Into the harbour table, which is empty, then compare positions by name.
    ASSERT_EQ(run("import harbours --format gpx out.gpx").status, 0);
    std::vector<std::string> after = records_of(list("FULLHAVN"));
    ASSERT_EQ(after.size(), before.size());
    // Keyed by name, since the order of the two listings need not agree once the rows differ in
    // layout.
    std::map<std::string, std::pair<double, double>> want;
    for (const std::string& line : before) {
        std::istringstream in(line);
        std::string name, p1, p2;
        std::getline(in, name, '\t');
        std::getline(in, p1, '\t');
        std::getline(in, p2, '\t');
        want[name] = {std::stod(p1), std::stod(p2)};
    }
    for (const std::string& line : after) {
        std::vector<std::string> f;
        std::istringstream in(line);
        for (std::string v; std::getline(in, v, '\t');)
            f.push_back(v);
        // Checked before f[4] and f[5] are read, as a row with fewer fields would be read past its
        // end.
        ASSERT_GE(f.size(), 6u);
        // The name is looked up with count first because operator[] would insert a missing one
        // with positions 0 and 0, and the failure would then look like a wrong position.
        ASSERT_TRUE(want.count(f[0])) << f[0];
        // The tolerance is one hundredth plus a little for the binary fractions: 8730.01 against
        // 8730.00 may differ by slightly more than 0.01 as doubles, while a drift of two
        // hundredths still fails.
        EXPECT_NEAR(std::stod(f[4]), want[f[0]].first, 0.0101) << f[0];
        EXPECT_NEAR(std::stod(f[5]), want[f[0]].second, 0.0101) << f[0];
    }
}

TEST_F(Interchange, AGpxFromAGpsProgramWithMetadataExtensionsAndNamespacesImports) {
    // The second waypoint writes its elements with a prefix bound to the same namespace, so
    // elements have to be recognised with or without one. The link text, the track's name and its
    // points stand where a loose search for names or positions would pick them up.
    write_file("gps.gpx", R"(<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<gpx xmlns="http://www.topografix.com/GPX/1/1" xmlns:gpxx="http://www.garmin.com/xmlschemas/GpxExtensions/v3"
     xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" creator="eTrex 30" version="1.1"
     xsi:schemaLocation="http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd">
  <metadata><link href="http://www.example.com"><text>Maker</text></link><time>2024-05-01T10:00:00Z</time></metadata>
  <wpt lat="55.500000" lon="12.250000">
    <ele>2.5</ele><time>2024-05-01T10:00:00Z</time><name>Øresund vrag</name>
    <cmt>comment</cmt><desc>Stævn mod nord &amp; dybt</desc><sym>Flag, Blue</sym><type>Bekræftet pos.</type>
    <extensions><gpxx:WaypointExtension><gpxx:DisplayMode>SymbolAndName</gpxx:DisplayMode></gpxx:WaypointExtension></extensions>
  </wpt>
  <gpx:wpt xmlns:gpx="http://www.topografix.com/GPX/1/1" lat="-10.25" lon="-0.5"><gpx:name>Syd</gpx:name></gpx:wpt>
  <trk><name>Track</name><trkseg><trkpt lat="1" lon="1"/></trkseg></trk>
</gpx>
)");
    // Two waypoints are counted; the track point is not one.
    ASSERT_EQ(run("import sites --format gpx gps.gpx").out, "2\n");
    const std::vector<std::string> rows = records_of(list("FULLOBJK"));
    ASSERT_EQ(rows.size(), 2u);
    // South and west wrap into the stored ranges: (90 - 10.25) * 60 = 4785 and (360 - 0.5) * 60 =
    // 21570. This row sorts first because strings compare by unsigned bytes, and the first byte of
    // Ø in UTF-8 is above the ASCII letters.
    EXPECT_EQ(rows[0], "Syd\t04785.00\t21570.00\t\t\t\t\t\t\t\t");
    // A description is stored as the editor stores it, its last line ended too.
    EXPECT_EQ(rows[1],
              "Øresund vrag\t08730.00\t00735.00\t\t\t\t\t\tv2\t\tStævn mod nord & dybt\\r\\n");
    expect_sound("FULLOBJK");
}

// Files that are not what they claim, or hold a bad record, add nothing and give status 2.
TEST_F(Interchange, BadFilesAddNothing) {
    // The table starts with one record, so the comparisons below also notice a refused import that
    // empties or replaces the table, not only one that adds to it.
    write_file("good.txt", "Gammel\t08730.00\t00735.00\t\t\t\t\t\td1\t\t\n");
    ASSERT_EQ(run("import FULLOBJK good.txt").status, 0);
    // This good waypoint is put before the bad one in many cases. An import that stored records as
    // it read them would leave Ok in the table, so the whole file has to be read before anything
    // is added.
    const std::string wpt_ok = R"(<wpt lat="55" lon="12"><name>Ok</name></wpt>)";
    std::string deep;
    // The elements are never closed, so the file is broken as well as deep; the command must still
    // end with status 2 and not crash on the depth.
    for (int i = 0; i < 100000; ++i)
        deep += "<a>";
    struct bad_case {
        const char* name;
        const char* format;
        std::string text;
    };
    // The texts with a raw NUL are given their length by hand, because a string built from the
    // bare literal would end at the NUL; after changing such a text, count it again. The positions
    // that disagree are 1 and 1.001 degrees, 0.06 minute apart, where a later test accepts 0.0006.
    // The entity in the KML case expands to only four characters, so its length is no reason for
    // the refusal.
    const bad_case cases[] = {
        {"not XML", "gpx", "<gpx><wpt lat="},
        {"another root", "gpx", "<kml><wpt lat=\"1\" lon=\"1\"><name>x</name></wpt></kml>"},
        {"latitude beyond 90", "gpx",
         "<gpx>" + wpt_ok + R"(<wpt lat="90.5" lon="12"><name>x</name></wpt></gpx>)"},
        {"longitude beyond 180", "gpx",
         "<gpx>" + wpt_ok + R"(<wpt lat="1" lon="-180.1"><name>x</name></wpt></gpx>)"},
        {"not a number", "gpx",
         "<gpx>" + wpt_ok + R"(<wpt lat="nan" lon="1"><name>x</name></wpt></gpx>)"},
        {"no latitude", "gpx", "<gpx>" + wpt_ok + R"(<wpt lon="1"><name>x</name></wpt></gpx>)"},
        {"missing name", "gpx", "<gpx>" + wpt_ok + R"(<wpt lat="1" lon="1"></wpt></gpx>)"},
        {"not UTF-8", "gpx",
         "<gpx>" + wpt_ok + "<wpt lat=\"1\" lon=\"1\"><name>\xc5</name></wpt></gpx>"},
        {"CSV not UTF-8", "csv", "objekt_navn,posi1,posi2\r\nOk,1,1\r\n\xc5,1,1\r\n"},
        {"entities", "gpx",
         "<?xml version=\"1.0\"?><!DOCTYPE gpx [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
         "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><gpx><wpt lat=\"1\" "
         "lon=\"1\"><name>&b;</name></wpt></gpx>"},
        {"deep nesting", "gpx", "<gpx>" + deep},
        {"CSV without header fields", "csv", "navn,lat\r\nx,1\r\n"},
        {"CSV bad quote", "csv", "objekt_navn,posi1,posi2\r\n\"x\"y,1,1\r\n"},
        {"CSV open quote", "csv", "objekt_navn,posi1,posi2\r\n\"x,1,1\r\n"},
        {"CSV short row", "csv", "objekt_navn,posi1,posi2\r\nx,1\r\n"},
        {"CSV latitude", "csv", "objekt_navn,posi1,posi2\r\nx,-91,1\r\n"},
        {"CSV empty name", "csv", "objekt_navn,posi1,posi2\r\nOk,1,1\r\n,1,1\r\n"},
        {"empty CSV", "csv", ""},
        {"CSV without positions", "csv", "objekt_navn,besk\r\nx,y\r\n"},
        {"CSV with half a pair", "csv", "objekt_navn,latitude,posi2\r\nx,1,1\r\n"},
        {"CSV pairs that disagree", "csv",
         "objekt_navn,posi1,posi2,latitude,longitude\r\nOk,1,1,1,1\r\nx,1,1,1.001,1\r\n"},
        {"CSV name twice", "csv", "objekt_navn,name,lat,lon\r\nx,y,1,1\r\n"},
        {"KML entities", "kml",
         "<?xml version=\"1.0\"?><!DOCTYPE kml [<!ENTITY a \"aaaa\">]><kml><Placemark>"
         "<name>&a;</name><Point><coordinates>1,1</coordinates></Point></Placemark></kml>"},
        {"KML another root", "kml", "<gpx><Placemark/></gpx>"},
        {"KML without a name", "kml",
         "<kml><Placemark><Point><coordinates>1,1</coordinates></Point></Placemark></kml>"},
        {"KML one number", "kml",
         "<kml><Placemark><name>x</name><Point><coordinates>12.5</coordinates></Point>"
         "</Placemark></kml>"},
        {"KML two points", "kml",
         "<kml><Placemark><name>x</name><Point><coordinates>1,1,0 2,2,0</coordinates></Point>"
         "</Placemark></kml>"},
        {"KML latitude beyond 90", "kml",
         "<kml><Document><Folder><Placemark><name>x</name><Point><coordinates>1,90.5"
         "</coordinates></Point></Placemark></Folder></Document></kml>"},
        {"KML not numbers", "kml",
         "<kml><Placemark><name>x</name><Point><coordinates>a,b</coordinates></Point>"
         "</Placemark></kml>"},
        {"hexadecimal latitude", "gpx",
         "<gpx>" + wpt_ok + R"(<wpt lat="0x1p4" lon="12"><name>x</name></wpt></gpx>)"},
        {"CSV exponent", "csv", "objekt_navn,posi1,posi2\r\nx,5.5e1,1\r\n"},
        {"CSV two points", "csv", "objekt_navn,posi1,posi2\r\nx,55.1.2,1\r\n"},
        {"a reference to NUL in a name", "gpx",
         "<gpx>" + wpt_ok + R"(<wpt lat="1" lon="1"><name>Vrag&#0;skjult</name></wpt></gpx>)"},
        {"a hexadecimal reference to NUL", "gpx",
         "<gpx>" + wpt_ok +
             R"(<wpt lat="1" lon="1"><desc>a&#x00;b</desc><name>x</name></wpt></gpx>)"},
        {"a NUL byte in a name", "gpx",
         "<gpx>" + wpt_ok +
             std::string("<wpt lat=\"1\" lon=\"1\"><name>a\0b</name></wpt></gpx>", 49)},
        {"CSV NUL byte", "csv", std::string("objekt_navn,posi1,posi2\r\nx\0y,1,1\r\n", 32)},
        {"CSV number too long for its field", "csv",
         "objekt_navn,posi1,posi2,bottom\r\nx,1,1,-999999999\r\n"},
        {"CSV text too long for a number field", "csv",
         "objekt_navn,posi1,posi2,top\r\nx,1,1,abcdefghijklmnop\r\n"},
    };
    const std::string before = list("FULLOBJK");
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("bad.file", c.text);
        EXPECT_EQ(run(std::string("import sites --format ") + c.format + " bad.file").status, 2);
        // Compared after each case, so a record that slips in is reported under the case that let
        // it in.
        EXPECT_EQ(list("FULLOBJK"), before);
    }
    // The device never ends, so a reader that went on to the end of the input would not return.
    EXPECT_EQ(run("import sites --format gpx /dev/zero").status, 2) << "not a regular file";
    // The refusal names the line and the field.
    write_file("bad.file", "objekt_navn,posi1,posi2,bottom\r\nOk,1,1,12\r\ny,1,1,-999999999\r\n");
    const std::string said = run_in(dir, "import sites --format csv bad.file", true).out;
    EXPECT_NE(said.find("line 3 bottom"), std::string::npos) << said;
    EXPECT_NE(said.find("-999999999"), std::string::npos) << said;
    // The file still holds the CSV from above, so this asks for KML from a text that is not XML.
    EXPECT_EQ(run("import sites --format kml bad.file").status, 2);
    expect_sound("FULLOBJK");
}

// A file past the interchange limit is refused by its size before a byte of it
// is read (here a sparse one that begins as a good GPX).
TEST_F(Interchange, AFileLargerThanTheLimitIsRefusedUnread) {
    write_file("huge.gpx", R"(<gpx><wpt lat="55" lon="12"><name>Ok</name></wpt></gpx>)");
    // One byte over the limit is the smallest size that must be refused. The added bytes read as
    // zeros and take little disk space on file systems with sparse files.
    std::filesystem::resize_file(dir / "huge.gpx", k_max_interchange_bytes + 1);
    const run_result r = run_in(dir, "import sites --format gpx huge.gpx", true);
    // The status is the one for a failure, not the 2 that a file with bad contents gives, and the
    // message gives the limit in MiB: shifting right by 20 divides by 1048576.
    EXPECT_EQ(r.status, status_failed);
    EXPECT_NE(r.out.find("cannot read huge.gpx (larger than " +
                         std::to_string(k_max_interchange_bytes >> 20) + " MiB)"),
              std::string::npos)
        << r.out;
}

// Placemarks with a point are read wherever they stand; styles, folders, views and the
// placemarks of lines are skipped.
TEST_F(Interchange, KmlPlacemarkPointsImportFromAnyFolder) {
    // Coordinates in KML put the longitude first and may end with an altitude, so -0.5,-10.25,12
    // is 10.25 south and 0.5 west, with the 12 dropped. One point has blanks and line breaks round
    // its numbers, which must not count as a second point.
    write_file("map.kml", R"(<?xml version="1.0" encoding="UTF-8"?>
<kml xmlns="http://www.opengis.net/kml/2.2" xmlns:gx="http://www.google.com/kml/ext/2.2">
  <Document>
    <name>GPS device</name>
    <LookAt><longitude>0</longitude><latitude>0</latitude></LookAt>
    <Style id="s"><IconStyle><Icon><href>icon.png</href></Icon></IconStyle></Style>
    <Placemark><name>Top</name><Point><coordinates>12.25,55.5</coordinates></Point></Placemark>
    <Folder>
      <name>Waypoints</name>
      <Folder>
        <Placemark>
          <name>Øst "nr" &amp; 2</name>
          <description><![CDATA[Linje 1
Linje 2]]></description>
          <styleUrl>#s</styleUrl>
          <ExtendedData><Data name="type"><value>Naturdyk</value></Data></ExtendedData>
          <Point><altitudeMode>clampToGround</altitudeMode>
            <coordinates>
              -0.5,-10.25,12
            </coordinates>
          </Point>
        </Placemark>
      </Folder>
      <Placemark><name>Spor</name><LineString><coordinates>1,1 2,2</coordinates></LineString></Placemark>
    </Folder>
    <kml:Placemark xmlns:kml="http://www.opengis.net/kml/2.2"><kml:name>Sidst</kml:name>
      <kml:Point><kml:coordinates>1,2</kml:coordinates></kml:Point></kml:Placemark>
  </Document>
</kml>
)");
    const run_result r = run("import sites --format kml map.kml");
    ASSERT_EQ(r.status, 0);
    // Top, the one two folders down and Sidst are counted; Spor has only a line and is passed over
    // without failing the file.
    EXPECT_EQ(r.out, "3\n");
    // The type comes from the data item named type, Naturdyk giving d1. The single line feed
    // inside the CDATA section is stored as CR and LF, and the last line gets an ending too.
    EXPECT_EQ(records_of(list("FULLOBJK")),
              (std::vector<std::string>{
                  "Sidst\t05520.00\t00060.00\t\t\t\t\t\t\t\t",
                  "Top\t08730.00\t00735.00\t\t\t\t\t\t\t\t",
                  "Øst \"nr\" & 2\t04785.00\t21570.00\t\t\t\t\t\td1\t\tLinje 1\\r\\nLinje 2\\r\\n",
              }));
    expect_sound("FULLOBJK");
}

// A placemark deep inside folders is found, the walk costing no stack.
TEST_F(Interchange, KmlFoldersNestedDeeplyAreWalked) {
    // Unlike the deep file among the bad ones, this one closes each element, so it must be read
    // and not refused. A walk that called itself once per folder would need 200000 frames.
    std::string kml = "<kml>";
    for (int i = 0; i < 200000; ++i)
        kml += "<Folder>";
    kml += "<Placemark><name>Dyb</name><Point><coordinates>1,2</coordinates></Point></Placemark>";
    for (int i = 0; i < 200000; ++i)
        kml += "</Folder>";
    write_file("deep.kml", kml + "</kml>");
    const run_result r = run("import sites --format kml deep.kml");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "1\n");
}

// The CSV import takes the table's fields with either pair of positions, and the headings that
// other tools write for a waypoint.
TEST_F(Interchange, CsvPositionsComeFromEitherPairAndOtherToolsHeadings) {
    struct csv_case {
        const char* name;
        std::string text;
        std::vector<std::string> rows;
    };
    // The headings match in any case and order, and a column the table has no field for, such as
    // No, is ignored. 55.50001 degrees is 3330.0006 minutes, the same hundredth as 55.5, so that
    // row's two pairs agree. A longitude of -12.25 becomes (360 - 12.25) * 60 = 20865.
    const csv_case cases[] = {
        {"degrees only",
         "objekt_navn,latitude,longitude\r\nA,55.5,-12.25\r\n",
         {"A\t08730.00\t20865.00\t\t\t\t\t\t\t\t"}},
        {"both pairs agree to the hundredth of a minute",
         "LATITUDE,objekt_navn,posi2,posi1,Longitude\r\n55.50001,B,1,55.5,1.00001\r\n",
         {"B\t08730.00\t00060.00\t\t\t\t\t\t\t\t"}},
        {"the universal CSV of GPS converters",
         "No,Latitude,Longitude,Name,Description\r\n1,-10.250000,-0.500000,\"C, "
         "\"\"c\"\"\",\"Sand\"\r\n",
         {"C, \"c\"\t04785.00\t21570.00\t\t\t\t\t\t\t\tSand\\r\\n"}},
        {"short headings", "lat,lon,name\r\n1,2,D\r\n", {"D\t05460.00\t00120.00\t\t\t\t\t\t\t\t"}},
    };
    for (const csv_case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file("in.csv", c.text);
        // The table and its index are removed and made anew, because the whole listing is compared
        // with the rows of one case and records from the case before would fail it.
        fs::remove(dir / "FULLOBJK.DB");
        fs::remove(dir / "FULLOBJK.IDX");
        ASSERT_EQ(run("init").status, 0);
        const run_result r = run("import sites --format csv in.csv");
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(records_of(list("FULLOBJK")), c.rows);
    }
}

// Names from every country come in transliterated and long ones cut, each change told by its
// line and counted; --strict refuses the file at the first change instead.
TEST_F(Interchange, ChangedValuesAreToldCountedAndRefusedWhenStrict) {
    // Longer than the 29 characters that the name field keeps, so it is cut in both formats.
    const std::string long_name(65, 'x');
    struct file_case {
        const char* format;
        std::string text;
        std::vector<std::string> told;   // the change lines, in order
        size_t cut;                      // how many of them are cuts
        std::vector<std::string> names;  // the names stored, sorted
    };
    // A cut that would fall between a CR and its LF leaves both out; a name as long as the
    // field is not cut; a long text is shown by its first 80 characters.
    const std::string x28(28, 'x'), y29(29, 'y'), b79(79, 'b');
    const file_case cases[] = {
        {"gpx",
         "<gpx>\n"
         "<wpt lat=\"54.75\" lon=\"17.55\"><name>\xc5\x81"
         "eba Port</name></wpt>\n"
         "<wpt lat=\"41.73\" lon=\"27.22\"><name>K\xc4\xb1rklareli</name></wpt>\n"
         "<wpt lat=\"10.76\" lon=\"106.7\">\n  <name>H\xe1\xbb\x93 Ch\xc3\xad Minh "
         "Port</name></wpt>\n"
         "<wpt lat=\"55\" lon=\"10.4\"><name>\xc3\x86r\xc3\xb8</name></wpt>\n"
         "<wpt lat=\"55\" lon=\"12\"><name>" +
             long_name +
             "</name></wpt>\n"
             "<wpt lat=\"55\" lon=\"13\"><name>" +
             y29 + "</name></wpt>\n</gpx>\n",
         {"line 2: name \"\xc5\x81"
          "eba Port\" stored as \"Leba Port\"",
          "line 3: name \"K\xc4\xb1rklareli\" stored as \"Kirklareli\"",
          "line 5: name \"H\xe1\xbb\x93 Ch\xc3\xad Minh Port\" stored as \"H\xc3\xb4 Ch\xc3\xad "
          "Minh "
          "Port\"",
          "line 7: name \"" + long_name + "\" stored as \"" + long_name.substr(0, 29) + "\""},
         1,
         {"H\xc3\xb4 Ch\xc3\xad Minh Port", "Kirklareli", "Leba Port", long_name.substr(0, 29), y29,
          "\xc3\x86r\xc3\xb8"}},
        {"csv",
         "objekt_navn,posi1,posi2,besk\r\n"
         "\xc5\x81"
         "eba Port,54.75,17.55,\"\xe2\x80\x9cVraget\xe2\x80\x9d \xe2\x80\x93 12 m\"\r\n"
         "\"Gammel\r\nlinje\",55,10.4,\r\n" +
             long_name + ",55,12,ok\r\n\"" + x28 + "\r\nz\",56,10,\r\nLang,56,11,\xe2\x80\x93" +
             b79 + "bbb\r\n",
         {"line 2: objekt_navn \"\xc5\x81"
          "eba Port\" stored as \"Leba Port\"",
          "line 2: besk \"\xe2\x80\x9cVraget\xe2\x80\x9d \xe2\x80\x93 12 m\" stored as "
          "\"\\\"Vraget\\\" - 12 m\"",
          "line 5: objekt_navn \"" + long_name + "\" stored as \"" + long_name.substr(0, 29) + "\"",
          "line 6: objekt_navn \"" + x28 + "\\r\\nz\" stored as \"" + x28 + "\"",
          "line 8: besk \"\xe2\x80\x93" + b79 + "...\" stored as \"-" + b79 + "...\""},
         2,
         {"Gammel\\r\\nlinje", "Lang", "Leba Port", x28, long_name.substr(0, 29)}},
    };
    for (const file_case& c : cases) {
        SCOPED_TRACE(c.format);
        // Each format has its own directory, so the count and the names stored come from one file
        // alone.
        const fs::path home = dir / c.format;
        fs::create_directories(home);
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before the command reads it.
        std::ofstream(home / "in.file", std::ios::binary) << c.text;
        const std::string command = std::string("import sites --format ") + c.format + " in.file";
        const run_result strict = run_in(home, command + " --strict", true);
        EXPECT_EQ(strict.status, 2);
        // Strict uses the same line and value as the ordinary message but says what would be
        // stored, so the expected text is cut before " stored" and given the other ending.
        EXPECT_NE(
            strict.out.find("marlunedb: in.file: " +
                            c.told[0].substr(0, c.told[0].find(" stored")) + " would be stored as"),
            std::string::npos)
            << strict.out;
        // Must come before the ordinary import below, which does fill this table.
        EXPECT_EQ(run_in(home, "list FULLOBJK").out, "");

        const run_result r = run_in(home, command, true);
        ASSERT_EQ(r.status, 0) << r.out;
        // The whole output is compared, so an extra, missing or misplaced line fails. For the GPX
        // it is four change lines, then 4 values changed (3 transliterated, 1 cut), then the 6
        // records added.
        std::string expected;
        for (const std::string& line : c.told)
            expected += "marlunedb: in.file: " + line + "\n";
        const size_t cut = c.cut;
        expected += "marlunedb: in.file: " + std::to_string(c.told.size()) + " values changed (" +
                    std::to_string(c.told.size() - cut) + " transliterated, " +
                    std::to_string(cut) + " cut)\n";
        expected += std::to_string(c.names.size()) + "\n";
        EXPECT_EQ(r.out, expected);
        std::vector<std::string> names;
        for (const std::string& row : records_of(run_in(home, "list FULLOBJK").out))
            names.push_back(row.substr(0, row.find('\t')));
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(Interchange, ExportsChooseByRadiusAndTypesAndWriteKml) {
    // From the centre used below, the second site is 0.1 minute of latitude away, about 185 m, and
    // the third 70 minutes, about 130 km. A radius of 1000 m therefore takes the first two.
    write_file("sites.txt",
               "Naer\t08730.00\t00735.00\t\t\t\t\t\td1\t\t\n"
               "Naer fisk\t08730.10\t00735.00\t\t\t\t\t\tf1\t\t\n"
               "Fjern\t08800.00\t00735.00\t\t\t\t\t\td1\t\t\n");
    ASSERT_EQ(run("import FULLOBJK sites.txt").status, 0);
    const std::string csv = run("export sites --format csv --near 55:30,00N 12:15,00E 1000").out;
    // Both pairs of columns hold degrees with six decimals, 0.1 minute being 0.001667 degree, and
    // the types are written by name and not by code.
    EXPECT_EQ(csv,
              "objekt_navn,posi1,posi2,bottom,top,afstd,heading,dir,type,gps,besk,latitude,"
              "longitude\r\n"
              "Naer,55.500000,12.250000,,,,,,Naturdyk,,,55.500000,12.250000\r\n"
              "Naer fisk,55.501667,12.250000,,,,,,Fiskeplads,,,55.501667,12.250000\r\n");
    // The same two places are already in the table and are added again: a duplicate is no reason
    // to refuse a row. The mark must not become part of the first heading, or objekt_navn would
    // not be found.
    write_file("excel.csv", "\xEF\xBB\xBF" + csv);
    EXPECT_EQ(run("import sites --format csv excel.csv").out, "2\n") << "a byte-order mark first";
    const std::string typed = run("export sites --format csv --types d1").out;
    EXPECT_NE(typed.find("Fjern"), std::string::npos);
    // The full name is searched for because Naer alone is also the name of a d1 site.
    EXPECT_EQ(typed.find("Naer fisk"), std::string::npos);
    const std::string kml = run("export sites --format kml --types f1").out;
    EXPECT_NE(kml.find("<coordinates>12.250000,55.501667</coordinates>"), std::string::npos) << kml;
    EXPECT_NE(kml.find("<name>Naer fisk</name>"), std::string::npos);
    // An unknown format and a latitude beyond 90 degrees are both errors in the command, status 2.
    EXPECT_EQ(run("export sites --format xml").status, 2);
    EXPECT_EQ(run("export sites --format gpx --near 95:00,00N 1:00,00E 5").status, 2);
}

// A table the program holds is not read as an empty one: export fails and leaves the file it
// was to write as it was, and duplicates fails instead of finding none.
TEST_F(Interchange, ATableHeldByTheProgramIsAFailureNotAnEmptyTable) {
    write_file("sites.txt", "Vrag\t08730.00\t00735.00\t\t\t\t\t\td1\t\t\n");
    ASSERT_EQ(run("import FULLOBJK sites.txt").status, 0);
    write_file("old.csv", "kept");
    // The lock is taken by the test process and the commands run as processes of their own, so
    // they meet it as they would meet another program's.
    file_id held = file_open((dir / "FULLOBJK.DB").string(), file_open_mode::read_write);
    ASSERT_EQ(file_lock(held), 1);
    EXPECT_EQ(run("export sites --format csv old.csv").status, 3) << "busy";
    EXPECT_EQ(run("export sites --format gpx").out, "");
    EXPECT_EQ(run("duplicates sites").status, 3);
    EXPECT_EQ(run("near sites 55.5 12.25 1000").status, 3);
    // The file holds only the word kept and is no GPX. Status 2 and not 3 shows that it is judged
    // before the locked table matters.
    EXPECT_EQ(run("import sites --format gpx old.csv").status, 2) << "the file is read first";
    EXPECT_EQ(run("list FULLOBJK").status, 3);
    EXPECT_EQ(run("check FULLOBJK").status, 3);
    EXPECT_EQ(run("init").status, 3);
    EXPECT_EQ(run("optimise sites").status, 3);
    EXPECT_EQ(run("add FULLOBJK a 1 2 '' '' '' '' '' d1 '' ''").status, 3);
    // Released before the last export, which shows that the lock alone caused the failures.
    file_close(held);
    std::ifstream in(dir / "old.csv", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
    EXPECT_EQ(run("export sites --format csv old.csv").status, 0);
}

// A site within the radius that cannot be read fails an export by radius as it fails near:
// damaged (4), nothing on standard output and a file named left as it was, in every format.
// Before the damage the same exports give every site.
TEST_F(Interchange, ADamagedSiteWithinTheRadiusFailsAnExportAndWritesNothing) {
    // The site to be damaged lies between the two others, 0.1 minute or about 185 m from each, so
    // an export that wrote sites as it read them could already have written a good one.
    write_file("sites.txt",
               "Foer\t08730.00\t00735.00\t\t\t\t\t\td1\t\t\n"
               "Skadet\t08730.10\t00735.00\t\t\t\t\t\td1\t\t\n"
               "Efter\t08730.20\t00735.00\t\t\t\t\t\td1\t\t\n");
    ASSERT_EQ(run("import FULLOBJK sites.txt").status, 0);
    const std::string near = " --near 55:30,00N 12:15,00E 1000";
    for (const char* format : {"csv", "gpx", "kml"}) {
        const std::string out = run(std::string("export sites --format ") + format + near).out;
        for (const char* name : {"Foer", "Skadet", "Efter"})
            EXPECT_NE(out.find(name), std::string::npos) << format << ": " << name;
    }
    damage_record(dir / "FULLOBJK.DB", "Skadet");
    // A fatal failure inside a helper returns from the helper only, so the test has to ask for it
    // here, or it would go on with an undamaged table.
    ASSERT_FALSE(HasFatalFailure());
    for (const char* format : {"csv", "gpx", "kml"}) {
        SCOPED_TRACE(format);
        const std::string command = std::string("export sites --format ") + format + near;
        const run_result standard = run(command);
        EXPECT_EQ(standard.status, 4);
        EXPECT_EQ(standard.out, "");
        // Written again in each round, so each format has to leave an existing file alone. A name
        // that does not exist yet is tried as well, since an export that fails must not leave a
        // new file either.
        write_file("old.out", "kept");
        EXPECT_EQ(run(command + " old.out").status, 4);
        const std::vector<char> kept = read_bytes(dir / "old.out");
        EXPECT_EQ(std::string(kept.begin(), kept.end()), "kept");
        EXPECT_EQ(run(command + " new.out").status, 4);
        EXPECT_FALSE(fs::exists(dir / "new.out"));
    }
    const run_result told = run_in(dir, "export sites --format csv" + near, true);
    EXPECT_NE(told.out.find("marlunedb: export: damaged"), std::string::npos) << told.out;
}

// A site that cannot be read fails every command that reads the whole table, as it fails an
// export by radius: damaged (4) and nothing on standard output, never the other sites alone. An
// import that compares its places with the table's adds nothing to it.
TEST_F(Interchange, ADamagedSiteFailsTheCommandsThatReadTheWholeTable) {
    write_file("sites.txt",
               "Foer\t08730.00\t00735.00\t\t\t\t\t\td1\t\t\n"
               "Skadet\t08730.10\t00735.00\t\t\t\t\t\td1\t\t\n"
               "Efter\t08730.20\t00735.00\t\t\t\t\t\td1\t\t\n");
    // Six minutes of latitude, about 11 km, from the first site, so the new place is no duplicate
    // of one that can be read. The import has to fail on the damaged site all the same.
    write_file("more.csv", "lat,lon,name\r\n55.6,12.25,Ny\r\n");
    ASSERT_EQ(run("import FULLOBJK sites.txt").status, 0);
    const char* const commands[] = {"export sites --format csv", "duplicates sites --within 500",
                                    "import sites --format csv more.csv"};
    const std::string all = run("export sites --format csv").out;
    for (const char* name : {"Foer", "Skadet", "Efter"})
        EXPECT_NE(all.find(name), std::string::npos) << name;
    EXPECT_NE(run("duplicates sites --within 500").out.find("Skadet"), std::string::npos);
    damage_record(dir / "FULLOBJK.DB", "Skadet");
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<char> damaged = read_bytes(dir / "FULLOBJK.DB");
    for (const char* command : commands) {
        SCOPED_TRACE(command);
        // Run once for standard output alone, which must be empty, and once more with standard
        // error for the reason. The import is thus tried twice before the file is compared at the
        // end.
        const run_result r = run(command);
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.out, "");
        const run_result told = run_in(dir, command, true);
        EXPECT_NE(told.out.find("damaged"), std::string::npos) << told.out;
    }
    EXPECT_EQ(read_bytes(dir / "FULLOBJK.DB"), damaged);
}

// Close pairs are found where longitudes crowd together: across the pole (37 m apart on
// opposite meridians) and across the 0/21600 seam (24 m apart).
TEST_F(Interchange, DuplicatesAcrossThePoleAndTheSeamArePaired) {
    // Each northern site is 0.01 minute, about 18.5 m, from the pole, so the way across it is 37 m
    // although the longitudes are 180 degrees apart. The other two are 0.02 minute apart at 50
    // north, where a minute of longitude is about 1190 m, giving 24 m.
    write_file("sites.txt",
               "Nord A\t10799.99\t00000.00\t\t\t\t\t\td1\t\t\n"
               "Nord B\t10799.99\t10800.00\t\t\t\t\t\td1\t\t\n"
               "Vest\t08400.00\t21599.99\t\t\t\t\t\td1\t\t\n"
               "Oest\t08400.00\t00000.01\t\t\t\t\t\td1\t\t\n");
    ASSERT_EQ(run("import FULLOBJK sites.txt").status, 0);
    const run_result r = run("duplicates sites --within 50");
    ASSERT_EQ(r.status, 0);
    // Exactly two lines: each pair is given once, not once from either side.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
    EXPECT_NE(r.out.find("Nord B"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Oest"), std::string::npos) << r.out;
}

// With the program holding its tables between changes, the reading commands give the table's
// contents and the writing ones are refused at once, as busy, with their own message.
TEST_F(Interchange, ReadingCommandsWorkBesideTheProgramAndWritesAreRefused) {
    write_file("sites.txt", "Vrag\t08730.00\t00735.00\t\t\t\t\t\td1\t\t\n");
    ASSERT_EQ(run("import FULLOBJK sites.txt").status, 0);
    const std::string listed = list("FULLOBJK");
    ASSERT_NE(listed.find("Vrag"), std::string::npos);
    const auto db_before = read_bytes(dir / "FULLOBJK.DB");
    // The test process takes the program's role and keeps the table open through the loop, while
    // each command runs as a separate process beside it.
    store_set_role(store_role::program);
    store_handle* program = store_open((dir / "FULLOBJK").string());
    ASSERT_NE(program, nullptr);
    struct command_case {
        const char* command;
        int status;
        const char* shows;  // in standard output and error
    };
    // An empty text is found in any output, so for duplicates only the status is checked: a single
    // site has no pair to show.
    const command_case cases[] = {
        {"list FULLOBJK", 0, "Vrag"},
        {"seek FULLOBJK navn V", 0, "Vrag"},
        {"check FULLOBJK", 0, "ok"},
        {"dump FULLOBJK", 0, "navn"},
        {"near sites 55.5 12.25 1000", 0, "Vrag"},
        {"export sites --format csv", 0, "Vrag"},
        {"duplicates sites", 0, ""},
        {"add FULLOBJK a 1 2 '' '' '' '' '' d1 '' ''", 3,
         "FULLOBJK is open in Marlune; close it or use the program"},
        {"import FULLOBJK sites.txt", 3, "FULLOBJK is open in Marlune"},
        {"delete FULLOBJK 4", 3, "FULLOBJK is open in Marlune"},
        {"optimise sites", 3, "FULLOBJK is open in Marlune"},
    };
    for (const command_case& c : cases) {
        SCOPED_TRACE(c.command);
        const run_result result = run_in(dir, c.command, true);
        EXPECT_EQ(result.status, c.status) << result.out;
        EXPECT_NE(result.out.find(c.shows), std::string::npos) << result.out;
    }
    // Compared while the table is still open, so neither the refused commands nor the closing can
    // hide a change.
    EXPECT_EQ(read_bytes(dir / "FULLOBJK.DB"), db_before);
    EXPECT_EQ(store_close(program), store_outcome::done);
    // The role is set without naming a handle, so it is put back for what runs later in this
    // process. The add at the end then succeeds, showing that the refusals came from the open
    // table.
    store_set_role(store_role::writer);
    EXPECT_EQ(list("FULLOBJK"), listed);
    EXPECT_EQ(run("add FULLOBJK a 1 2 '' '' '' '' '' d1 '' ''").status, 0);
}

TEST_F(Interchange, DuplicatesAreTheSameNameOrCloseNearestFirst) {
    // Three pairs for three reasons: Vraget has the same name in other letters but lies 10
    // minutes, about 18.5 km, away; Ænes has both the same name and a near place, its first letter
    // needing case folding beyond ASCII; Sten and Rev are only near.
    write_file("sites.txt",
               "Vraget\t08730.00\t00735.00\t\t\t\t\t\td1\t\t\n"
               "VRAGET\t08740.00\t00735.00\t\t\t\t\t\td1\t\t\n"
               "Ænes\t08750.00\t00735.00\t\t\t\t\t\td1\t\t\n"
               "æNES\t08750.00\t00735.01\t\t\t\t\t\td1\t\t\n"
               "Sten\t08760.00\t00735.00\t\t\t\t\t\td1\t\t\n"
               "Rev\t08760.03\t00735.00\t\t\t\t\t\td1\t\t\n");
    ASSERT_EQ(run("import FULLOBJK sites.txt").status, 0);
    const run_result r = run("duplicates sites");
    ASSERT_EQ(r.status, 0);
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    // 0.01 minute of longitude at 55:50 north is 18.5 m times the cosine of the latitude, about
    // 0.56, which gives 10 m.
    EXPECT_EQ(lines[0].substr(0, lines[0].find('\t')), "10");  // Ænes, 0.01 minute of longitude
    EXPECT_NE(lines[0].find("Ænes"), std::string::npos);
    EXPECT_NE(lines[1].find("Sten"), std::string::npos);  // 0.03 minute: about 56 m
    EXPECT_NE(lines[2].find("Vraget\t55:30,00N\t12:15,00E\tVRAGET\t55:40,00N"), std::string::npos)
        << lines[2];
    const run_result narrow = run("duplicates sites --within 20");
    // The 56 m pair drops out at 20 m, while the other two stay, Vraget by its name alone.
    EXPECT_EQ(std::count(narrow.out.begin(), narrow.out.end(), '\n'), 2) << "names still pair";
    EXPECT_EQ(run("duplicates sites --within x").status, 2);

    // The import warns about the pairs it adds, and adds them.
    write_file("twice.gpx", R"(<gpx><wpt lat="56.0" lon="12.25"><name>Sten</name></wpt></gpx>)");
    // 56.0 north is stored as 08760.00, exactly where Sten already lies, so the warning gives a
    // distance of 0. Standard error is included because the count alone would not show it.
    const run_result imported = run_in(dir, "import sites --format gpx twice.gpx", true);
    EXPECT_EQ(imported.status, 0);
    const std::string& out = imported.out;
    EXPECT_NE(out.find("warning: the same place twice? 0\tSten\t56:00,00N\t12:15,00E\tSten"),
              std::string::npos)
        << out;
}

}  // namespace

}  // namespace marlune
