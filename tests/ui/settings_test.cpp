/*
 * Checks how the settings record becomes bytes and a file, and how a file becomes the record
 * again. The layout test works on memory alone, while the fixture's tests save or load USER.DAT in
 * a temporary current directory. All of them start from one sample record, and whole records are
 * compared through their encoded bytes, which also covers fields without a check of their own. The
 * file tests share the record behind settings(), so the fixture resets it before each test.
 */
#include "ui/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace marlune {

namespace {

// Runs each test in a fresh directory, as the program runs in its home.
class SettingsFile : public testing::Test {
  protected:
    // mkdtemp replaces the X characters in pattern itself, so the string must be writable. The old
    // directory is noted before the change, because TearDown has to go back to it.
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/marlune_settings_XXXXXX";
        dir_ = mkdtemp(pattern.data());
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        settings() = settings_record{};
    }
    // Steps out of the temporary directory first, so that the process is not left standing in a
    // directory that has been removed.
    void TearDown() override {
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    static std::string file_bytes(const char* name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The stream is a temporary and closes at the end of the statement, so the bytes are in the
    // file before the caller loads it.
    static void write_file(const char* name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    std::string dir_;
    std::filesystem::path old_;
};

// The numbers 8730.5, 750.25 and -1.0 are exact in binary, so the tests may compare doubles for
// equality and spell out their bytes.
settings_record sample() {
    settings_record r;
    r.harbour_lat = 8730.5;
    r.harbour_lon = 750.25;
    r.harbour_radius.set("5000");
    r.site_radius.set("1852");
    r.info_lon = -1.0;
    r.harbour_types = {1, 0, 1, 0, 0, 1};
    r.site_types[7] = 1;
    r.screen_mode[3] = 1;
    r.distance_in_metres = 1;
    r.printer_port = 2;
    r.reserved = 0x5A;
    r.site_codes.set("VRNA");
    r.user_name.set("Dykkerklubben \x9B");
    r.temp_dir.set("D:\\TMP");
    r.code_after.set("\x1B@");
    return r;
}

struct offset_case {
    size_t offset;
    std::string bytes;
};

TEST(Settings, FieldsLieAtTheirOffsetsLittleEndian) {
    settings_bytes b = encode_settings(sample());
    // Returns n bytes as a string with its length, so NUL bytes take part in the comparison.
    auto at = [&](size_t off, size_t n) {
        return std::string(b.begin() + off, b.begin() + off + n);
    };
    // Explicit lengths keep the NULs inside the literals. A flag's place is its array's offset
    // plus its index: site_types begins at 86, so element 7 is at 93, and screen_mode[3] is the
    // fourth byte from 94. In the row at 99, distance_in_metres comes first, printer_port is at
    // 102 and reserved at 103.
    const offset_case cases[] = {
        {0, std::string("\x00\x00\x00\x00\x40\x0D\xC1\x40", 8)},  // 8730.5
        {16, std::string("5000\0\0\0\0", 8)},
        {40, std::string("1852\0", 5)},
        {56, std::string("\x00\x00\x00\x00\x00\x00\xF0\xBF", 8)},  // -1.0
        {72, std::string("\x01\x00\x01\x00\x00\x01", 6)},
        {86 + 7, std::string("\x01", 1)},
        {94, std::string("\x00\x00\x00\x01\x00", 5)},
        {99, std::string("\x01\x00\x00\x02\x5A", 5)},
        {121, std::string("VRNA\0", 5)},
        {155, std::string("Dykkerklubben \x9B\0", 16)},
        {196, std::string("D:\\TMP\0", 7)},
        {524, std::string("\x1B@\0", 3)},
        {565, std::string("\0", 1)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(at(c.offset, c.bytes.size()), c.bytes) << "offset " << c.offset;

    settings_record back;
    decode_settings(b.data(), b.size(), back);
    EXPECT_EQ(encode_settings(back), b);
    EXPECT_EQ(back.harbour_lat, 8730.5);
    EXPECT_STREQ(back.user_name.c_str(), "Dykkerklubben \x9B");
}

TEST_F(SettingsFile, LineFeedsAreStoredAsCrLfAndComeBack) {
    settings() = sample();
    // 10.0 is 0x4024000000000000, and a byte 0x0A in the text and in a flag.
    double with_lf;
    const uint8_t lf_bytes[8] = {0x0A, 0, 0, 0, 0, 0, 0x24, 0x40};
    std::memcpy(&with_lf, lf_bytes, 8);
    settings().site_lat = with_lf;
    settings().code_reset.set("\x0A\x0A");
    settings().printer_port = 0x0A;
    ASSERT_TRUE(save_settings());
    std::string file = file_bytes("USER.DAT");
    // Four line feeds each gain a carriage return: one in site_lat, two in code_reset and one in
    // printer_port.
    EXPECT_EQ(file.size(), k_settings_size + 4);
    // No line feed comes before offset 24, so site_lat still starts there in the file, and its
    // first byte 0x0A shows as the pair 0D 0A.
    EXPECT_EQ(file.substr(24, 3), std::string("\x0D\x0A\x00", 3));
    settings_record saved = settings();
    settings() = settings_record{};
    EXPECT_EQ(load_settings(), settings_load::loaded);
    EXPECT_EQ(encode_settings(settings()), encode_settings(saved));
}

TEST_F(SettingsFile, ByteOneAIsDataAndShortFilesKeepTheRest) {
    settings_record r = sample();
    r.harbour_lon = 0;
    // 0x1A is the end-of-file mark of DOS text files; eight of them early in the record would cut
    // off nearly everything if loading stopped at one.
    std::memset(&r.harbour_lon, 0x1A, 8);
    r.code_after.set("\x1A\x1A");
    write_file("user.dat", settings_to_file(r));  // found whatever its letter case
    EXPECT_EQ(load_settings(), settings_load::loaded);
    EXPECT_EQ(encode_settings(settings()), encode_settings(r));

    // A file of 20 bytes: the first fields from it, the rest as they were.
    settings() = sample();
    settings().harbour_radius.set("1234567");
    // Twenty bytes hold the two doubles at 0 and 8 and the first four bytes of the radius at 16,
    // so the cut falls in the middle of a field.
    std::string file = settings_to_file(settings_record{}).substr(0, 20);
    write_file("user.dat", file);
    EXPECT_EQ(load_settings(), settings_load::loaded);
    EXPECT_EQ(settings().harbour_lat, 0.0);
    // Bytes 16-19 of the radius came from the file, 20-22 stayed.
    EXPECT_EQ(std::string(settings().harbour_radius.bytes.data(), 8), std::string("\0\0\0\0"
                                                                                  "567\0",
                                                                                  8));
    EXPECT_STREQ(settings().site_radius.c_str(), "1852");
    EXPECT_EQ(settings().printer_port, 2);
}

TEST_F(SettingsFile, MissingAndHostileFiles) {
    settings() = sample();
    EXPECT_EQ(load_settings(), settings_load::missing);
    // A missing file gives the default record, unlike a short one, which keeps the old values past
    // its end.
    EXPECT_EQ(encode_settings(settings()), encode_settings(settings_record{}));

    // Every text byte filled: the texts still end inside their fields.
    write_file("USER.DAT", std::string(2000, 'x'));
    EXPECT_EQ(load_settings(), settings_load::loaded);
    // 41 is also the distance from the user name at offset 155 to the next text at 196, so a full
    // name does not run on into its neighbour.
    EXPECT_EQ(std::strlen(settings().user_name.c_str()), 41u);
    EXPECT_EQ(settings().temp_dir.str().size(), 41u);
    EXPECT_EQ(std::strlen(settings().code_after.c_str()), 41u);
}

TEST_F(SettingsFile, AFileThatCannotBeWrittenLeavesTheOldOneAndTheSettings) {
    settings() = sample();
    ASSERT_TRUE(save_settings());
    std::string before = file_bytes("USER.DAT");
    // The new file cannot be made (a directory stands in its place, which stops root too).
    std::filesystem::create_directory("USER.DAT.NEW");
    // Changed after the good save, so that memory and file differ: the failed save must neither
    // alter the file nor roll this value back.
    settings().printer_port = 1;
    EXPECT_FALSE(save_settings());
    EXPECT_EQ(file_bytes("USER.DAT"), before);
    EXPECT_EQ(settings().printer_port, 1);
}

}  // namespace

}  // namespace marlune
