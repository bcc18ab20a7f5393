// Reads for a search that takes only the positions: the keys of an index read
// without its records, the whole record file read in file order in large
// reads, and bytes of the record file read straight from it.
#include <string>
#include <utility>
#include <vector>

#include "store/file_io.h"
#include "tests/store/store_fixture.h"

namespace marlune {

namespace {

class Scan : public StoreTest {
  protected:
    void TearDown() override {
        if (s_) {
            EXPECT_EQ(store_close(s_), store_outcome::done);
        }
        s_ = nullptr;
        StoreTest::TearDown();
    }
    store_handle* s_ = nullptr;
};

struct scanned {
    std::vector<std::pair<int32_t, std::string>> records;  // position, bytes
    int stop_after = -1;                                   // visits before ending the scan
};

bool take(void* context, int32_t position, const char* bytes, int length) {
    auto& s = *static_cast<scanned*>(context);
    s.records.emplace_back(position, std::string(bytes, static_cast<size_t>(length)));
    return s.stop_after < 0 || static_cast<int>(s.records.size()) < s.stop_after;
}

// The scan gives what the Physical Index's walk gives, record by record,
// across reads that cut the long records (the file is several of the scan's
// reads long), with the chunks freed by deletions and updates left out.
TEST_F(Scan, TheScanGivesEveryRecordAsTheFileOrderWalkDoes) {
    s_ = create("SCAN", {"navn", "tekst"});
    ASSERT_NE(s_, nullptr);
    ASSERT_EQ(define(s_, "navn", {"navn"}), store_outcome::done);
    index_handle* names = index_find(s_, "navn");
    for (int i = 0; i < 400; ++i) {
        const std::string name = std::string("S").append(std::to_string(i));
        const std::string text(static_cast<size_t>((i * 7919) % 30000),
                               static_cast<char>('a' + i % 26));
        auto v = values({name.c_str(), text.c_str()});
        ASSERT_EQ(rec_add(s_, nullptr, v.data()), store_outcome::done);
    }
    for (int i = 0; i < 400; i += 7) {
        const std::string name = std::string("S").append(std::to_string(i));
        ASSERT_TRUE(cur_seek(s_, names, values({name.c_str()}).data()).found());
        if (i % 2 == 0) {
            ASSERT_EQ(rec_delete(s_, names), store_outcome::done);
        } else {
            ASSERT_EQ(rec_update(s_, names, values({name.c_str(), "kort"}).data()),
                      store_outcome::done);
        }
    }
    ASSERT_EQ(store_flush(s_), store_outcome::done);
    ASSERT_GT(store_record_file_bytes(s_), 4 << 20);

    std::vector<std::pair<int32_t, std::string>> walked;
    index_handle* physical = index_find(s_, "physical index");
    for (store_status r = cur_first(s_, physical); r.on_record(); r = cur_next(s_, physical)) {
        int32_t position = 0;
        ASSERT_EQ(rec_position(s_, physical, &position), store_outcome::done);
        std::vector<char*> fields(3);
        std::vector<char> buffer(40000);
        ASSERT_EQ(rec_read(s_, physical, fields.data(), buffer.data(), int(buffer.size())),
                  store_outcome::done);
        walked.emplace_back(position, std::string(fields[0]) + '\0' + fields[1] + '\0');
    }
    scanned s;
    bool ended_by_visit = true;
    ASSERT_EQ(rec_scan(s_, take, &s, &ended_by_visit), store_outcome::done);
    EXPECT_FALSE(ended_by_visit);
    ASSERT_EQ(s.records.size(), walked.size());
    for (size_t k = 0; k < walked.size(); ++k) {
        EXPECT_EQ(s.records[k].first, walked[k].first);
        // The stored bytes may hold slack after the last value.
        EXPECT_EQ(s.records[k].second.substr(0, walked[k].second.size()), walked[k].second);
    }
    scanned stopped;
    stopped.stop_after = 3;
    ended_by_visit = false;
    EXPECT_EQ(rec_scan(s_, take, &stopped, &ended_by_visit), store_outcome::done);
    EXPECT_TRUE(ended_by_visit);
    EXPECT_EQ(stopped.records.size(), 3u);
}

// A chunk whose length word is 0, or that runs past the end of the file,
// ends the scan with error 7; so does a read that fails.
TEST_F(Scan, ADamagedRecordFileEndsTheScanWithSeven) {
    s_ = create("SCAN", {"navn"});
    ASSERT_NE(s_, nullptr);
    for (const char* name : {"Aa", "Bb", "Cc"})
        ASSERT_EQ(rec_add(s_, nullptr, values({name}).data()), store_outcome::done);
    ASSERT_EQ(store_close(s_), store_outcome::done);
    s_ = nullptr;
    const std::vector<uint8_t> good = bytes(db("SCAN"));
    struct damage {
        const char* what;
        size_t at;
        uint8_t low, high;
        size_t cut;  // bytes cut from the end
    };
    int32_t first = 0;
    {
        s_ = store_open(table("SCAN"));
        ASSERT_NE(s_, nullptr);
        scanned s;
        ASSERT_EQ(rec_scan(s_, take, &s), store_outcome::done);
        ASSERT_EQ(s.records.size(), 3u);
        first = s.records[1].first;
        ASSERT_EQ(store_close(s_), store_outcome::done);
        s_ = nullptr;
    }
    const damage cases[] = {
        {"a zero length word", static_cast<size_t>(first), 0, 0, 0},
        {"a chunk past the end", static_cast<size_t>(first), 0xff, 0x10, 0},
        {"the file cut in a chunk", 0, 0, 0, 2},
    };
    for (const damage& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bad = good;
        if (c.cut > 0) {
            bad.resize(bad.size() - c.cut);
        } else {
            bad[c.at] = c.low;
            bad[c.at + 1] = c.high;
        }
        write_bytes(db("SCAN"), bad);
        s_ = store_open(table("SCAN"));
        ASSERT_NE(s_, nullptr);
        scanned s;
        EXPECT_EQ(rec_scan(s_, take, &s), store_status::failure(store_err_record_file));
        EXPECT_EQ(store_close(s_), store_outcome::done);
        s_ = nullptr;
    }
    write_bytes(db("SCAN"), good);
    s_ = store_open(table("SCAN"));
    ASSERT_NE(s_, nullptr);
    file_set_fault_hook([](file_op op, file_id, size_t count) -> long {
        return op == file_op::read ? -1 : long(count);
    });
    scanned s;
    EXPECT_EQ(rec_scan(s_, take, &s), store_status::failure(store_err_record_file));
    char buffer[16];
    long read = 0;
    EXPECT_EQ(store_read_record_bytes(s_, 4, buffer, sizeof buffer, &read),
              store_status::failure(store_err_record_file));
    file_set_fault_hook(nullptr);
}

// The key of the current entry without the record: the value and its NUL,
// cut to the buffer; -3 past the entries; error 6 for Physical Index.
TEST_F(Scan, TheKeyOfTheCurrentEntryIsReadWithoutItsRecord) {
    s_ = create("KEYS", {"navn", "pos"});
    ASSERT_NE(s_, nullptr);
    ASSERT_EQ(define(s_, "pos", {"pos"}), store_outcome::done);
    for (const char* pos : {"08700.50", "08699.00", "08701.25"})
        ASSERT_EQ(rec_add(s_, nullptr, values({"x", pos}).data()), store_outcome::done);
    index_handle* by_pos = index_find(s_, "pos");
    char key[16];
    std::vector<std::string> keys;
    for (store_status r = cur_first(s_, by_pos); r.on_record(); r = cur_next(s_, by_pos)) {
        int length = 0;
        ASSERT_EQ(cur_key(s_, by_pos, key, sizeof key, &length), store_outcome::done);
        ASSERT_EQ(length, 9);
        EXPECT_EQ(key[8], '\0');
        keys.emplace_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"08699.00", "08700.50", "08701.25"}));
    int length = 0;
    EXPECT_EQ(cur_key(s_, by_pos, key, sizeof key, &length), store_outcome::after_last);
    ASSERT_EQ(cur_first(s_, by_pos), store_outcome::done);
    EXPECT_EQ(cur_key(s_, by_pos, key, 4, &length), store_outcome::done);
    EXPECT_EQ(length, 9);  // cut to the buffer, the length told
    EXPECT_STREQ(key, "086");
    EXPECT_EQ(cur_key(s_, index_find(s_, "physical index"), key, sizeof key, &length),
              store_status::failure(store_err_physical));
}

// Bytes of the record file straight from it, never past its end.
TEST_F(Scan, RecordBytesAreReadUpToTheEndOfTheFile) {
    s_ = create("BYTES", {"navn"});
    ASSERT_NE(s_, nullptr);
    ASSERT_EQ(rec_add(s_, nullptr, values({"Hav"}).data()), store_outcome::done);
    ASSERT_EQ(store_flush(s_), store_outcome::done);
    const int64_t size = store_record_file_bytes(s_);
    const std::vector<uint8_t> file = bytes(db("BYTES"));
    ASSERT_EQ(static_cast<int64_t>(file.size()), size);
    char buffer[64];
    long read = 0;
    EXPECT_EQ(store_read_record_bytes(s_, size - 4, buffer, sizeof buffer, &read),
              store_outcome::done);
    EXPECT_EQ(read, 4);
    EXPECT_EQ(std::string(buffer, 4), std::string(file.end() - 4, file.end()));
    EXPECT_EQ(store_read_record_bytes(s_, size, buffer, sizeof buffer, &read), store_outcome::done);
    EXPECT_EQ(read, 0);
    EXPECT_EQ(store_read_record_bytes(s_, size + 1, buffer, sizeof buffer, &read),
              store_status::failure(store_err_record_file));
}

// Inside a transaction the records not yet written to the file are read all
// the same: the scan and the reads of record bytes see the held writes.
TEST_F(Scan, RecordsAddedInTheTransactionAreScannedAndRead) {
    s_ = create("HELD", {"navn"});
    ASSERT_NE(s_, nullptr);
    ASSERT_EQ(store_flush(s_), store_outcome::done);
    for (const char* name : {"Hav", "Fjord", "Vig"})
        ASSERT_EQ(rec_add(s_, nullptr, values({name}).data()), store_outcome::done);
    scanned s;
    ASSERT_EQ(rec_scan(s_, take, &s), store_outcome::done);
    ASSERT_EQ(s.records.size(), 3u);
    EXPECT_EQ(s.records[2].second.substr(0, 4), std::string("Vig") + '\0');
    char buffer[8];
    long read = 0;
    ASSERT_EQ(store_read_record_bytes(s_, s.records[1].first + 2, buffer, 6, &read),
              store_outcome::done);
    ASSERT_EQ(read, 6);
    EXPECT_EQ(std::string(buffer, 6), std::string("Fjord") + '\0');
}

}  // namespace

}  // namespace marlune
