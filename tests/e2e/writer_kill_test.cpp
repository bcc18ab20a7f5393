// End-to-end: each kind of writer killed with SIGKILL at a random moment
// while readers run beside it: `marlunedb import`, `marlunedb add`, and a
// process that holds the tables as the interactive program does and saves
// records one at a time. Beside the writer, `marlunedb list` and `marlunedb
// near` (which reads the position cache the writers keep) run again and
// again. Every reader's output is the table at a commit: the records from
// before and a whole number of the writer's changes (none or all of an
// import or an add, a first run of the program's saves). After every kill
// the table passes `check` and `near` over the whole area agrees with `list`.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "geo/geo.h"
#include "store/store.h"
#include "tables/position_array.h"
#include "tables/tables.h"
#include "tests/e2e/tool_process.h"

namespace marlune {

namespace {

namespace fs = std::filesystem;

using tool_process::start_tool;
using tool_process::tool;

// A site's values as marlunedb add takes them and import reads them.
std::vector<std::string> site_values(const std::string& name, std::mt19937& random) {
    char lat[16], lon[16];
    std::snprintf(lat, sizeof lat, "%08.2lf", 8690 + double(random() % 4000) / 100);
    std::snprintf(lon, sizeof lon, "%08.2lf", 690 + double(random() % 4000) / 100);
    return {name, lat, lon, "10", "2", "", "", "90", "d1", "", "Beskrivelse " + name};
}

void write_sites(const std::string& path, const std::string& prefix, int count,
                 std::mt19937& random) {
    std::ofstream out(path);
    for (int i = 0; i < count; ++i) {
        const std::vector<std::string> v = site_values(prefix + std::to_string(i), random);
        for (size_t f = 0; f < v.size(); ++f)
            out << (f > 0 ? "\t" : "") << v[f];
        out << '\n';
    }
}

// The names of a listing's lines: the field after the first tab (list) or
// the first field (near).
std::set<std::string> names_in(const std::string& text, bool after_tab) {
    std::set<std::string> names;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        size_t from = after_tab ? line.find('\t') + 1 : 0;
        if (!after_tab || from != 0) names.insert(line.substr(from, line.find('\t', from) - from));
        at = end + 1;
    }
    return names;
}

// The program's way of holding its tables, in a child: records saved one by
// one, each its own transaction, as the user saves them.
[[noreturn]] void program_saves(const std::string& dir, const std::string& prefix) {
    if (chdir(dir.c_str()) != 0 || !freopen("/dev/null", "w", stdout)) _exit(2);
    table_layer() = table_layer_state{};
    make_zoom_names("", getpid());
    store_init(k_program_buffer_count, k_program_block_size);
    store_set_role(store_role::program);
    keep_position_arrays(true);
    use_position_cache(dir + "/.cache");
    open_tables();
    std::mt19937 random(static_cast<unsigned>(getpid()));
    for (int i = 0; i < 100000; ++i) {
        const std::vector<std::string> v = site_values(prefix + std::to_string(i), random);
        site_buffer& r = site_record();
        r = site_buffer{};
        std::snprintf(r.name, sizeof r.name, "%s", v[0].c_str());
        r.latitude = position_number(v[1].c_str());
        r.longitude = position_number(v[2].c_str());
        std::snprintf(r.type, sizeof r.type, "%s", "d1");
        if (!insert_site(r).ok()) _exit(3);
    }
    _exit(0);
}

enum class writer { import, add, program };

// Whether the names are the table before the writer's start and a whole
// number of its changes: none or all of an import or add, or the first
// saves of the program's, in order.
bool committed(const std::set<std::string>& seen, const std::set<std::string>& before,
               const std::string& prefix, writer kind, int import_lines) {
    std::set<std::string> ours;
    for (const std::string& n : seen) {
        if (before.count(n)) continue;
        if (n.rfind(prefix, 0) != 0) return false;
        ours.insert(n);
    }
    if (ours.size() + before.size() != seen.size()) return false;
    if (kind == writer::import)
        return ours.empty() || static_cast<int>(ours.size()) == import_lines;
    if (kind == writer::add) return ours.size() <= 1;
    for (size_t i = 0; i < ours.size(); ++i)
        if (!ours.count(prefix + std::to_string(i))) return false;
    return true;
}

TEST(WriterKill, KilledWritersLeaveSoundTablesAndReadersSeeOnlyCommits) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mlwkillXXXXXX";
    const std::string dir = mkdtemp(pattern.data());
    std::mt19937 random(4711);
    ASSERT_EQ(tool(dir, {"init"}), 0);
    write_sites(dir + "/base.tsv", "B", 300, random);
    ASSERT_EQ(tool(dir, {"import", "FULLOBJK", dir + "/base.tsv"}), 0);
    constexpr int k_import_lines = 5000;
    const std::vector<std::string> near_all = {"near", "sites", "55:10,00N", "11:50,00E", "100000"};
    int readings = 0, kills[3] = {0, 0, 0};
    for (int trial = 0; trial < 24; ++trial) {
        const writer kind = static_cast<writer>(trial % 3);
        const std::string prefix = std::string("K").append(std::to_string(trial)).append("-");
        SCOPED_TRACE(
            std::string("trial ").append(std::to_string(trial)).append(" (").append(prefix) + ")");
        std::string listing;
        ASSERT_EQ(tool(dir, {"list", "FULLOBJK"}, &listing), 0);
        const std::set<std::string> before = names_in(listing, true);
        pid_t pid = -1;
        long span_ms = 40;
        if (kind == writer::import) {
            write_sites(dir + "/k.tsv", prefix, k_import_lines, random);
            pid = start_tool(dir, {"import", "FULLOBJK", dir + "/k.tsv"});
            span_ms = 50;
        } else if (kind == writer::add) {
            std::vector<std::string> words = {"add", "FULLOBJK"};
            for (const std::string& v : site_values(prefix + "0", random))
                words.push_back(v);
            pid = start_tool(dir, words);
            span_ms = 12;
        } else {
            pid = fork();
            if (pid == 0) program_saves(dir, prefix);
            span_ms = 300;
        }
        ASSERT_GT(pid, 0);
        // The kill comes at its moment whatever the readers wait for; the
        // writer is reaped only here, so its process id stays its own.
        const auto kill_at = std::chrono::steady_clock::now() +
                             std::chrono::microseconds(random() % (span_ms * 1000));
        std::thread killer([pid, kill_at] {
            std::this_thread::sleep_until(kill_at);
            kill(pid, SIGKILL);
        });
        // Readers beside the writer until it has ended.
        for (;;) {
            siginfo_t info{};
            if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
                info.si_pid == pid) {
                break;
            }
            std::string out;
            const bool by_near = readings % 2 == 1;  // both kinds beside every kind of writer
            const int read =
                tool(dir, by_near ? near_all : std::vector<std::string>{"list", "FULLOBJK"}, &out);
            ASSERT_EQ(read, 0);
            ++readings;
            ASSERT_TRUE(committed(names_in(out, !by_near), before, prefix, kind, k_import_lines))
                << (by_near ? "near" : "list") << " beside the writer";
        }
        killer.join();
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (WIFSIGNALED(status)) ++kills[static_cast<int>(kind)];
        std::string said;
        ASSERT_EQ(tool(dir, {"check", "FULLOBJK"}, &said), 0) << said;
        ASSERT_EQ(tool(dir, {"list", "FULLOBJK"}, &listing), 0);
        const std::set<std::string> after = names_in(listing, true);
        ASSERT_TRUE(committed(after, before, prefix, kind, k_import_lines));
        std::string near;
        ASSERT_EQ(tool(dir, near_all, &near), 0);
        EXPECT_EQ(names_in(near, false), after) << "near after the kill";
    }
    std::printf("kills: %d imports, %d adds, %d program runs; %d readings\n", kills[0], kills[1],
                kills[2], readings);
    // Each kind of writer was killed at work.
    for (int k : kills)
        EXPECT_GT(k, 1);
    // At least one reader beside each writer (the first starts while it is still starting).
    EXPECT_GE(readings, 24);
    fs::remove_all(dir);
}

}  // namespace

}  // namespace marlune
