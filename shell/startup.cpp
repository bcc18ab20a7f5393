#include "shell/startup.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <new>
#include <vector>

#include "screen/bios.h"
#include "screen/cp865.h"
#include "screen/files.h"
#include "screen/terminal.h"
#include "screen/video.h"
#include "screen/window.h"
#include "setup/settings.h"
#include "shell/command_loop.h"
#include "shell/input.h"
#include "shell/program.h"
#include "shell/prompts.h"
#include "shell/table_link.h"

namespace fs = std::filesystem;

namespace {

// The one exception of the program: fatal_exit unwinds to the run with it.
struct program_exit {
    int status;
};

constexpr size_t k_raw_record_size = 36864;
constexpr int k_list_lines = 13;
constexpr int k_list_line_size = 39;  // 38 blanks and the NUL

// Large buffers reserved at start-up for the whole run.
struct start_buffers {
    std::unique_ptr<char[]> raw_record;
    std::unique_ptr<char[]> list_lines[2];
};

struct exit_state {
    bool exiting = false;
    int status = 0;
    start_buffers buffers;
};
exit_state g_exit;

const std::string k_press_key = " Tryk tast ";

// -- home directory -------------------------------------------------------------------------

std::string home_from_environment() {
    if (const char* h = std::getenv("MARLUNE_HOME"); h && *h) return h;
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::string(x) + "/marlune";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/marlune";
}

// Where the help pages shipped with the program lie: installed beside the binary's share
// directory, or the repository's own when run from a build tree.
std::vector<fs::path> help_sources() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    std::vector<fs::path> out;
    if (!ec) {
        fs::path dir = exe.parent_path();
        out = {dir / "../share/marlune/DYKHELP", dir / "DYKHELP", dir / "../DYKHELP",
               dir / "../../DYKHELP"};
    }
    return out;
}

bool has_help_pages(const fs::path& dir) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        std::string ext = e.path().extension().string();
        if (ext.size() == 4 && (ext == ".HLP" || ext == ".hlp")) return true;
    }
    return false;
}

void install_help_pages() {
    std::string existing = find_file_nocase("", "DYKHELP");
    if (!existing.empty() && has_help_pages(existing)) return;
    fs::path target = existing.empty() ? fs::path("DYKHELP") : fs::path(existing);
    for (const fs::path& source : help_sources()) {
        if (!has_help_pages(source)) continue;
        std::error_code ec;
        fs::create_directories(target, ec);
        for (const auto& e : fs::directory_iterator(source, ec)) {
            if (!e.is_regular_file()) continue;
            fs::copy_file(e.path(), target / e.path().filename(), fs::copy_options::skip_existing,
                          ec);
        }
        return;
    }
}

// Holds the home directory for the run: made, entered, locked against a second program.
class home_session {
  public:
    bool open(const std::string& dir, std::string& why) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (chdir(dir.c_str()) != 0) {
            why = "marlune: cannot use the directory " + dir;
            return false;
        }
        lock_fd_ = ::open("MARLUNE.LCK", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (lock_fd_ < 0 || flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
            why = "marlune: another Marlune is already running on " + dir;
            return false;
        }
        install_help_pages();
        return true;
    }
    ~home_session() {
        if (lock_fd_ >= 0) ::close(lock_fd_);
    }

  private:
    int lock_fd_ = -1;
};

// -- start-up steps --------------------------------------------------------------------------

// Video choice: the first screen-mode flag set (Auto when none): lines in use and colour.
void choose_video(screen_backend& backend) {
    int mode = 0;
    for (int i = 0; i < 5; ++i)
        if (settings.screen_mode[i]) {
            mode = i;
            break;
        }
    int rows_there = backend.rows_available();
    int rows = rows_there >= 50 ? 50 : rows_there >= 43 ? 43 : 25;
    if (mode == 3) rows = 25;  // Color
    bool colour = mode == 0 ? backend.colour_available() : mode >= 3;
    program.extra_rows = rows - 25;
    program.colour = colour;
    program.attr = colour ? k_colour_attrs : k_mono_attrs;
    wn_screen_size(rows, 80);
    wn_video_init(0);
    wn_snow_check(settings.snow_check);
    program.mouse_present = mouse_reset();
}

void open_top_bar() {
    const colour_attrs& a = program.attr;
    program.top_window = wn_open(0, 0, 0, 78, 1, a.bar, a.frame, 0, 0, 0);
    wn_puts(program.top_window, 0, 1, banner_line());
    clock_start(1, 73, a.bar);
}

void open_main_key_bar() {
    program.key_bar = open_key_bar();
    const char* labels[] = {"Hjælp ", "Zoom  ", "Lokale", "Søg   ", "Tools ",
                            "Op sæt", "Print ", "Beskri", "Dykke ", "Slut  "};
    for (int f = 1; f <= 10; ++f)
        set_key_label(f, utf8_to_cp865(labels[f - 1]));
}

void open_panes() {
    const colour_attrs& a = program.attr;
    const int e = program.extra_rows;
    program.desc_window = wn_open(0, 18, 0, 78, 4 + e, a.text, a.dim, 0, 0, 0);
    program.site_window = wn_open(0, 3, 40, 38, 13, a.text, a.dim, 0, 0, 0);
    program.harbour_window = wn_open(0, 3, 0, 38, 13, a.text, a.text, 0, 0, 0);
    loop.active_pane = k_harbour_pane;
    loop.right_shows_sites = true;
    draw_pane_look(k_desc_pane, false);
    draw_pane_look(k_site_pane, false);
    draw_pane_look(k_harbour_pane, true);
    if (program.colour) video_set_border(1);
}

void form_table_names(const char* argument) {
    program.site_prefix = form_site_prefix(argument);
    program.site_table = program.site_prefix + "OBJK";
    program.harbour_table = "FULLHAVN";
    program.info_table = "FULLINFO";
    program.backup_stem = program.site_prefix + "BAK";
}

// " Marlune / Database: PREFIX M/YY ", the date of fullobjk.db (today when there is none).
void form_db_title() {
    std::time_t when = std::time(nullptr);
    struct stat st {};
    std::string db = find_file_nocase("", "fullobjk.db");
    if (!db.empty() && stat(db.c_str(), &st) == 0) when = st.st_mtime;
    std::tm t{};
    localtime_r(&when, &t);
    std::string year = std::to_string(t.tm_year);
    if (year.size() == 3) year.erase(0, 1);
    program.db_title = " Marlune / Database: " + program.site_prefix + " " +
                       std::to_string(t.tm_mon + 1) + "/" + year + " ";
    wn_titlea(program.top_window, program.db_title, program.attr.alert);
}

// The temp-file directory works when the probe file can be made in it.
bool probe_directory(const std::string& dir) {
    std::string probe = cp865_to_utf8(dir.empty() ? "HTMP.TST" : dir + "/HTMP.TST");
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    std::remove(probe.c_str());
    return true;
}

void form_zoom_names() {
    std::string dir = temp_dir_path(settings.temp_dir.str());
    if (!dir.empty() && !probe_directory(dir)) dir.clear();
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(getpid() % 10000));
    const char* stems[3] = {"HTMP", "OTMP", "ITMP"};
    for (int i = 0; i < 3; ++i)
        program.zoom_tables[i] = (dir.empty() ? "" : dir + "/") + stems[i] + digits;
}

void reserve_buffers() {
    auto reserve = [](size_t size, char fill) {
        std::unique_ptr<char[]> p(new (std::nothrow) char[size]);
        if (!p) fatal_exit(1);
        std::fill(p.get(), p.get() + size, fill);
        return p;
    };
    g_exit.buffers.raw_record = reserve(k_raw_record_size, 0);
    for (auto& lines : g_exit.buffers.list_lines) {
        lines = reserve(k_list_lines * k_list_line_size, ' ');
        for (int i = 0; i < k_list_lines; ++i)
            lines[i * k_list_line_size + 38] = '\0';
    }
}

void start_up(int argc, char** argv, screen_backend& backend) {
    program = program_state{};
    loop = loop_state{};
    settings = settings_record{};
    load_settings();
    loop.order_by_name = settings.order_by_position == 0;
    choose_video(backend);
    open_top_bar();
    open_main_key_bar();
    open_panes();
    form_table_names(argc > 1 ? argv[1] : nullptr);
    form_db_title();
    form_zoom_names();
    reserve_buffers();
    show_info_window();
    link_open_tables();
    if (const auto& hooks = current_loop_hooks(); hooks.show_first_page)
        hooks.show_first_page(0, program.attr.bar);
    loop.goto_latitude = settings.harbour_lat;
}

// Closes every window still open, newest first: the five of the main screen come last in the
// order harbour pane, site pane, description pane, key bar, top bar.
void clean_up() {
    prompts_reset();
    clock_stop();
    while (wn_open_count() > 0)
        wn_close(wn_top());
    video_set_border(0);
    video_cursor_shape(6, 7);
    screen_flush();
    program.top_window = program.key_bar = program.desc_window = nullptr;
    program.site_window = program.harbour_window = nullptr;
    g_exit.buffers = start_buffers{};
}

void quit_by_request() {
    if (!g_exit.exiting) fatal_exit(0);
}

int run_program(int argc, char** argv, screen_backend& backend) {
    g_exit = exit_state{};
    screen_attach(&backend);
    set_quit_handler(quit_by_request);
    int status = 0;
    try {
        try {
            start_up(argc, argv, backend);
            command_loop();
        } catch (const std::bad_alloc&) {
            fatal_exit(1);
        }
    } catch (const program_exit& e) {
        status = e.status;
    }
    clean_up();
    set_quit_handler(nullptr);
    screen_attach(nullptr);
    return status;
}

}  // namespace

[[noreturn]] void fatal_exit(int code) {
    if (g_exit.exiting) throw program_exit{g_exit.status};
    g_exit.exiting = true;
    g_exit.status = code;
    // A quit asked for while the message waits, or a table layer that fails while closing,
    // ends in the same place: the status stays the first one.
    try {
        if (code == 1) {
            g_exit.buffers.raw_record.reset();
            show_message("Out off memory", k_press_key);
        } else if (code == 3) {
            show_message("Can not find database", k_press_key);
        }
    } catch (const program_exit&) {
    }
    try {
        link_close_tables();
    } catch (const program_exit&) {
    }
    key_discard();
    throw program_exit{code};
}

const std::string& banner_line() {
    static const std::string line = [] {
        std::string left = "Marlune  -  havne, dykkesteder og lokale forhold"_dk;
        std::string right = "Version 2.15";
        return left + std::string(64 - left.size() - right.size(), ' ') + right;
    }();
    return line;
}

const std::string* info_lines() {
    static const std::string lines[16] = {
        "* Marlune ver. 2.15 *"_dk,
        ""_dk,
        "Marlune samler havne og slæbesteder, dykkesteder og lokale"_dk,
        "oplysninger: klubber, dykkercentre, luftfyldning, både,"_dk,
        "spisesteder, overnatning og rejsebureauer."_dk,
        ""_dk,
        "Oplysningerne er samlet af dykkere til dykkere og gives uden"_dk,
        "ansvar. Kontrollér altid positioner og forhold før et dyk;"_dk,
        "oplysningerne må ikke bruges til navigation."_dk,
        ""_dk,
        "Finder du fejl eller mangler, eller kender du et godt sted,"_dk,
        "der ikke er med, så send os en rettelse. Tak for hjælpen!"_dk,
        ""_dk,
        "Rettelser sendes til: Marlune, Havnegade 1, 0000 Eksempelby"_dk,
        "E-post: rettelser@marlune.example"_dk,
        "                                          Tryk en tast ..."_dk,
    };
    return lines;
}

void show_info_window() {
    const colour_attrs& a = program.attr;
    const int top = program.extra_rows / 2 + 4;
    window* w = wn_open(0, top, 6, 66, 16, a.frame, a.frame, 1, 0, a.shadow);
    wn_titlea(w, " OM MARLUNE ", a.alert);
    for (int i = 0; i < 16; ++i)
        wn_puts(w, i, 1, info_lines()[i]);
    // The region follows the window on 43- and 50-line screens.
    wait_choice(top + 1, top + 15, 6, 99, 73);
    wn_close(w);
}

std::string form_site_prefix(const char* argument) {
    if (!argument) return "FULL";
    std::string prefix = (utf8_to_cp865(argument) + "____").substr(0, 4);
    // The prefix becomes part of a file name: nothing in it may lead elsewhere.
    for (char& c : prefix) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':' || c == '.' || c == '*' ||
            c == '?')
            c = '_';
    }
    upcase_dk(prefix);
    return prefix;
}

std::string temp_dir_path(const std::string& temp_dir) {
    std::string dir = temp_dir;
    if (dir.size() >= 2 && dir[1] == ':' && std::isalpha(static_cast<unsigned char>(dir[0])))
        dir.erase(0, 2);
    for (char& c : dir)
        if (c == '\\') c = '/';
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    if (dir == "/") dir.clear();
    return dir;
}

int marlune_run(int argc, char** argv, const run_options& options) {
    home_session home;
    std::string why;
    if (!options.backend ||
        !home.open(options.home.empty() ? home_from_environment() : options.home, why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 2;
    }
    return run_program(argc, argv, *options.backend);
}

int marlune_main(int argc, char** argv) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "marlune: needs a terminal (standard input and output)\n");
        return 2;
    }
    home_session home;
    std::string why;
    if (!home.open(home_from_environment(), why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 2;
    }
    std::unique_ptr<screen_backend> backend = open_terminal(why);
    if (!backend) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 2;
    }
    int status = run_program(argc, argv, *backend);
    backend.reset();
    return status;
}
