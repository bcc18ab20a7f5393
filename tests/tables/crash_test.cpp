// Crashes and failed writes at every point of a sequence of table changes.
//
// A child process runs a fixed sequence of user actions on the site table
// (saves, a growing and a shrinking change, a deletion, a bulk import through
// the store, an index definition, an optimise), each ending in a flush, and
// tells the parent through a pipe when each one begins and ends. The file
// layer's fault hook counts the writes, syncs and renames: at the Nth it ends
// the child on the spot (_exit, as a kill or a power cut would) or makes that
// call fail (a full disk, an I/O error); an action the table layer refuses
// then ends the child, so that the table holds what the last finished action
// left. The parent then opens the tables as the
// program does and checks: every table passes the store's check, and the site
// table holds what the last finished action left, or what the action under
// way would leave when the crash came after its commit point.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "store/check.h"
#include "store/file_io.h"
#include "store/store.h"
#include "tables/navigation.h"
#include "tables/optimise.h"
#include "tables/tables.h"
#include "tables/ui_hooks.h"

namespace marlune {

namespace {

namespace fs = std::filesystem;

// power_loss: the call is cut off as by a power cut. The files are then made
// anew from what the system had been asked to make durable: each file's bytes
// at its last sync, the directory's names at its last sync; nothing written,
// made, renamed or removed since.
enum class fault { crash, no_space, io_error, power_loss };

// What a power cut leaves: the state last synced, kept in the child process.
class durable_state {
  public:
    // The directory's files as they stand (all of them on disk at the start).
    explicit durable_state(const fs::path& dir) : dir_(dir) {
        names_synced();
        for (const auto& [name, inode] : names_) {
            std::ifstream in(dir_ / name, std::ios::binary);
            data_[inode].assign(std::istreambuf_iterator<char>(in), {});
        }
    }
    void file_synced(int fh) {
        struct stat st {};
        if (fstat(fh, &st) != 0) return;
        std::string bytes(static_cast<size_t>(st.st_size), '\0');
        if (pread(fh, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) return;
        data_[st.st_ino] = std::move(bytes);
    }
    void names_synced() {
        names_.clear();
        for (const auto& entry : fs::directory_iterator(dir_)) {
            struct stat st {};
            if (lstat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
                names_[entry.path().filename().string()] = st.st_ino;
        }
    }
    // The directory as the power cut leaves it, made in out. A file whose
    // name was synced but none of its bytes is empty.
    void write_to(const fs::path& out) const {
        fs::remove_all(out);
        fs::create_directories(out);
        for (const auto& [name, inode] : names_) {
            auto found = data_.find(inode);
            std::ofstream(out / name, std::ios::binary)
                << (found == data_.end() ? std::string() : found->second);
        }
    }

  private:
    fs::path dir_;
    std::map<std::string, ino_t> names_;
    std::map<ino_t, std::string> data_;
};

// Where the power cut's files go for a trial in dir.
fs::path after_power_loss(const fs::path& dir) {
    return dir.string() + "_power";
}

// A directory on a memory file system when there is one: the syncs the test
// makes by the thousand then cost nothing, and a crash of the child process
// is all that is simulated.
fs::path scratch_root() {
    std::error_code ec;
    if (fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0) return "/dev/shm";
    return fs::temp_directory_path();
}

void set_site(const std::string& name, double lat, const std::string& description) {
    site_buffer& r = site_record();
    std::memset(&r, 0, sizeof r);
    std::snprintf(r.name, sizeof r.name, "%s", name.c_str());
    r.latitude = lat;
    r.longitude = 735;
    std::snprintf(r.type, sizeof r.type, "%s", "Naturdyk");
    std::snprintf(r.description, sizeof r.description, "%s", description.c_str());
}

// Puts the site table's navn cursor on the site of that name and reads it.
void find_site(const std::string& name) {
    const char* key[] = {name.c_str(), nullptr};
    table_op(op_find, 1, code_site, key, table_options{});
    table_op(op_read_current, 1, code_site, nullptr, table_options{});
}

// A refused action was rolled back and told; the child then ends, leaving the
// table as the last finished action left it.
void end_unless(bool done) {
    if (done) return;
    close_tables();
    _exit(4);
}

void open_in(const fs::path& dir) {
    fs::current_path(dir);
    table_layer() = table_layer_state{};
    make_zoom_names("", 1);
    open_tables();
}

// The starting tables: twenty sites.
void make_start(const fs::path& dir) {
    open_in(dir);
    for (int i = 0; i < 20; ++i) {
        set_site("Sted " + std::to_string(100 + i), 8700 + (i * 7) % 20, std::string(40 + i, 'b'));
        insert_site(site_record());
    }
    close_tables();
    store_shutdown();
}

// The user actions; each is one transaction.
void run_action(int step) {
    store_handle* sites = table_layer().base[code_site].store;
    switch (step) {
        case 1:
            set_site("Vrag A", 8711, "kort");
            end_unless(insert_site(site_record()).ok());
            break;
        case 2:
            set_site("Vrag B", 8712, std::string(300, 'v'));
            end_unless(insert_site(site_record()).ok());
            break;
        case 3:  // grows: the record moves
            find_site("Vrag A");
            std::snprintf(site_record().description, sizeof site_record().description, "%s",
                          std::string(500, 'g').c_str());
            end_unless(update_site(site_record(), true).ok());
            break;
        case 4:  // shrinks: the tail becomes free
            find_site("Sted 105");
            std::snprintf(site_record().description, sizeof site_record().description, "%s", "s");
            end_unless(update_site(site_record(), true).ok());
            break;
        case 5:
            find_site("Vrag B");
            end_unless(!delete_site(true).failed());
            break;
        case 6: {  // a bulk import: many records, one flush
            for (int i = 0; i < 40; ++i) {
                std::string name = "Import " + std::to_string(i);
                std::string lat = std::to_string(8600 + i) + ".00";
                std::string text(20 + i * 3, 'i');
                const char* values[] = {name.c_str(), lat.c_str(), "00735.00",   "",
                                        "",           "",          "",           "",
                                        "v1",         "",          text.c_str(), nullptr};
                end_unless(rec_add(sites, nullptr, values).ok());
            }
            end_unless(store_flush(sites).ok());
            break;
        }
        case 7: {
            const char* fields[] = {"gps", nullptr};
            end_unless(index_define(sites, "gps", fields).ok());
            end_unless(store_flush(sites).ok());
            break;
        }
        case 8:
            // Told to the user; the program goes on, the test's child ends.
            end_unless(optimise_table(code_site).ok());
            break;
    }
}

constexpr int k_actions = 8;

// What a table holds: its records sorted (values joined) and the names of
// its defined indexes.
std::vector<std::string> content_of(store_handle* store) {
    std::vector<std::string> out;
    if (store == nullptr) return {"<not open>"};
    for (const char* const* name = store_index_names(store); name && *name; ++name) {
        if (index_number(store, index_find(store, *name)) != 0)
            out.push_back(std::string("index ").append(*name));
    }
    index_handle* physical = store_physical_index(store);
    const int field_count = store_field_count(store);
    std::vector<char*> fields(static_cast<size_t>(field_count) + 1);
    static char buffer[40000];
    store_status r = cur_first(store, physical);
    for (; r.on_record(); r = cur_next(store, physical)) {
        if (!rec_read(store, physical, fields.data(), buffer, sizeof buffer).on_record()) break;
        std::string row;
        for (int f = 0; f < field_count; ++f) {
            row += fields[static_cast<size_t>(f)] ? fields[static_cast<size_t>(f)] : "<null>";
            row += '|';
        }
        out.push_back(row);
    }
    if (!r.after_last()) out.push_back("<walk stopped>");
    std::sort(out.begin(), out.end());
    return out;
}

// What the tool sees of a table after a crash, before the program has
// opened it: the store's check and an open through the store alone, which
// must find the indexes the table layer made.
std::vector<std::string> tool_view(const char* name, std::string* fault) {
    store_check_report report;
    store_check(name, &report);
    if (!report.faults.empty()) *fault = std::string(name) + ": " + report.faults[0];
    store_status opened;
    store_handle* store = store_open(name, store_journal::on, &opened);
    if (store == nullptr) {
        *fault = std::string(name) + ": store_open fails, error " + std::to_string(opened.error());
        return {};
    }
    if (index_find(store, "navn") == nullptr || index_find(store, "position") == nullptr) {
        *fault = std::string(name) + ": the indexes are gone";
    }
    std::vector<std::string> rows = content_of(store);
    store_close(store);
    return rows;
}

// Files that only a change under way may hold: once the tables are open,
// none is left.
std::vector<std::string> leftovers_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        bool copy = name.size() > 8 && name.compare(5, 3, "NEW") == 0;
        bool extra = name.find(".NEW") != std::string::npos ||
                     name.find(".SWP") != std::string::npos ||
                     name.find(".JNL") != std::string::npos;
        if (copy || extra) out.push_back(name);
    }
    return out;
}

struct outcome {
    int last_begun = 0;  // the action under way (or the last one begun)
    int last_done = 0;   // the last action that finished
    int faults_met = 0;  // calls the hook counted
};

// Runs the actions in a child process in dir, with the fault at call n
// (0: none). The child tells each action's start and end through the pipe.
outcome run_child(const fs::path& dir, fault kind, long n) {
    int channel[2];
    EXPECT_EQ(pipe(channel), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        int out = channel[1];
        long calls = 0;
        durable_state durable(dir);
        file_set_fault_hook([&](file_op op, file_id fh, size_t count) -> long {
            const bool making = op == file_op::open &&
                                (count == static_cast<size_t>(file_open_mode::create_trunc) ||
                                 count == static_cast<size_t>(file_open_mode::create_new));
            bool counted = op == file_op::write || op == file_op::sync || op == file_op::rename ||
                           op == file_op::remove || making;
            if (!counted) return static_cast<long>(count);
            if (++calls != n) {
                if (kind == fault::power_loss && op == file_op::sync) {
                    if (fh >= 0)
                        durable.file_synced(fh);
                    else
                        durable.names_synced();
                }
                return static_cast<long>(count);
            }
            if (kind == fault::power_loss) {
                durable.write_to(after_power_loss(dir));
                _exit(0);
            }
            if (kind == fault::crash) _exit(0);
            return kind == fault::no_space ? -ENOSPC : -EIO;
        });
        table_ui_hooks hooks;
        hooks.show_message = [](const char*) {};
        hooks.fatal_exit = [](int code) {
            close_tables();
            _exit(code);
        };
        set_table_ui_hooks(hooks);
        open_in(dir);
        for (int step = 1; step <= k_actions; ++step) {
            char begun[2] = {'B', static_cast<char>(step)};
            if (write(out, begun, 2) != 2) _exit(9);
            run_action(step);
            char done[2] = {'E', static_cast<char>(step)};
            if (write(out, done, 2) != 2) _exit(9);
        }
        close_tables();
        char total[1 + sizeof calls];
        total[0] = 'C';
        std::memcpy(total + 1, &calls, sizeof calls);
        if (write(out, total, sizeof total) != static_cast<long>(sizeof total)) _exit(9);
        _exit(0);
    }
    close(channel[1]);
    outcome result;
    char message[16];
    for (;;) {
        long got = read(channel[0], message, 2);
        if (got != 2) break;
        if (message[0] == 'B') result.last_begun = message[1];
        if (message[0] == 'E') result.last_done = message[1];
        if (message[0] == 'C') {
            long calls = 0;
            char rest[sizeof calls];
            std::memcpy(rest, message + 1, 1);
            if (read(channel[0], rest + 1, sizeof calls - 1) ==
                static_cast<long>(sizeof calls - 1)) {
                std::memcpy(&calls, rest, sizeof calls);
            }
            result.faults_met = static_cast<int>(calls);
        }
    }
    close(channel[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return result;
}

class crash_test : public ::testing::Test {
  protected:
    fs::path root;
    fs::path start;
    fs::path old_dir;
    std::vector<std::vector<std::string>> states;  // after 0 .. k_actions actions
    long calls = 0;

    void SetUp() override {
        old_dir = fs::current_path();
        root = scratch_root() / ("marlune_crash_" + std::to_string(getpid()));
        fs::remove_all(root);
        start = root / "start";
        fs::create_directories(start);
        make_start(start);
        record_states();
    }

    void TearDown() override {
        file_set_fault_hook(nullptr);
        set_table_ui_hooks({});
        store_shutdown();
        fs::current_path(old_dir);
        fs::remove_all(root);
    }

    void fresh_copy(const fs::path& dir) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const auto& entry : fs::directory_iterator(start))
            fs::copy_file(entry.path(), dir / entry.path().filename());
    }

    // The site table after each action, from a run without faults in this
    // process; and the number of writes and syncs of the sequence, from a
    // child that counts them.
    void record_states() {
        fs::path dir = root / "reference";
        fresh_copy(dir);
        open_in(dir);
        states.push_back(content_of(table_layer().base[code_site].store));
        for (int step = 1; step <= k_actions; ++step) {
            run_action(step);
            states.push_back(content_of(table_layer().base[code_site].store));
        }
        close_tables();
        store_shutdown();
        fresh_copy(dir);
        calls = run_child(dir, fault::crash, 0).faults_met;
        fs::current_path(old_dir);
    }

    // Opens the tables as the program does and checks them against the
    // outcome; a failure names the trial.
    void check_trial(const fs::path& dir, const outcome& seen, const std::string& trial) {
        // The tool comes first, on a copy: it must find each table whole
        // without the program's repairs.
        fs::path tool_dir = dir.string() + "_tool";
        fs::remove_all(tool_dir);
        fs::copy(dir, tool_dir);
        fs::current_path(tool_dir);
        std::string fault;
        std::vector<std::string> by_tool;
        for (const char* name : {"FULLHAVN", "FULLOBJK", "FULLINFO"}) {
            std::vector<std::string> rows = tool_view(name, &fault);
            if (std::string(name) == "FULLOBJK") by_tool = rows;
        }
        store_shutdown();
        fs::current_path(old_dir);
        ASSERT_EQ(fault, "") << trial << " (the tool's open)";
        open_in(dir);
        std::vector<std::string> now = content_of(table_layer().base[code_site].store);
        close_tables();
        store_shutdown();
        ASSERT_EQ(leftovers_in(dir), std::vector<std::string>{}) << trial;
        ASSERT_EQ(by_tool, now) << trial << ": the tool and the program see other tables";
        for (const char* name : {"FULLHAVN", "FULLOBJK", "FULLINFO"}) {
            store_check_report report;
            store_check(name, &report);
            ASSERT_TRUE(report.faults.empty()) << trial << ": " << name << ": " << report.faults[0];
            ASSERT_FALSE(fs::exists(std::string(name) + ".JNL")) << trial;
        }
        bool in_progress = seen.last_begun > seen.last_done;
        bool before = now == states[static_cast<size_t>(seen.last_done)];
        bool after = in_progress && now == states[static_cast<size_t>(seen.last_begun)];
        ASSERT_TRUE(before || after)
            << trial << ": action " << seen.last_begun << (in_progress ? " under way" : " done")
            << ", " << now.size() << " rows";
        fs::current_path(old_dir);
    }

    void every_point(fault kind, const char* label) {
        ASSERT_GT(calls, 50);
        fs::path dir = root / "trial";
        for (long n = 1; n <= calls; ++n) {
            fresh_copy(dir);
            outcome seen = run_child(dir, kind, n);
            const fs::path left = kind == fault::power_loss ? after_power_loss(dir) : dir;
            check_trial(left, seen, std::string(label) + " at call " + std::to_string(n));
            if (HasFatalFailure()) return;
        }
        std::printf("%s: %ld trials, all clean\n", label, calls);
    }
};

TEST_F(crash_test, the_sequence_changes_the_table_at_each_action) {
    for (size_t i = 1; i < states.size(); ++i) {
        if (i == 8) continue;  // optimise keeps the records and drops the extra index
        EXPECT_NE(states[i], states[i - 1]) << "action " << i;
    }
    EXPECT_EQ(states[6].size(), states[5].size() + 40);
}

TEST_F(crash_test, a_crash_before_any_write_or_sync_loses_no_finished_action) {
    every_point(fault::crash, "crash");
}

TEST_F(crash_test, a_power_cut_before_any_write_or_sync_loses_no_finished_action) {
    every_point(fault::power_loss, "power loss");
}

TEST_F(crash_test, a_full_disk_at_any_write_or_sync_leaves_a_sound_table) {
    every_point(fault::no_space, "no space");
}

TEST_F(crash_test, an_io_error_at_any_write_or_sync_leaves_a_sound_table) {
    every_point(fault::io_error, "I/O error");
}

}  // namespace

}  // namespace marlune
