#include "shell/startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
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
#include "shell/home.h"
#include "shell/input.h"
#include "shell/program.h"
#include "shell/prompts.h"
#include "store/store.h"
#include "tables/tables.h"
#include "tables/ui_hooks.h"

namespace {

// The one exception of the program: fatal_exit unwinds to the run with it.
struct program_exit {
    int status;
};

constexpr int k_list_lines = 13;
constexpr int k_list_line_size = 39;  // 38 blanks and the NUL

// The list line buffers, reserved at start-up for the whole run (the record buffers are the
// table layer's own).
struct start_buffers {
    std::unique_ptr<char[]> list_lines[2];
};

struct exit_state {
    bool exiting = false;
    int status = 0;
    start_buffers buffers;
};
exit_state g_exit;

const std::string k_press_key = " Tryk tast ";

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
    program.set_colours(colour ? k_colour_attrs : k_mono_attrs);
    wn_screen_size(rows, 80);
    wn_video_init(0);
    wn_snow_check(settings.snow_check);
    program.mouse_present = mouse_reset();
}

void open_top_bar() {
    const colour_attrs& a = program;
    program.top_window = wn_open(0, 0, 0, 78, 1, a.attr_bar, a.attr_frame, 0, 0, 0);
    wn_puts(program.top_window, 0, 1, banner_line());
    clock_start(1, 73, a.attr_bar);
}

void open_main_key_bar() {
    program.key_bar = open_key_bar();
    const char* labels[] = {"Hjælp ", "Zoom  ", "Lokale", "Søg   ", "Tools ",
                            "Op sæt", "Print ", "Beskri", "Dykke ", "Slut  "};
    for (int f = 1; f <= 10; ++f)
        set_key_label(f, utf8_to_cp865(labels[f - 1]));
}

void open_panes() {
    const colour_attrs& a = program;
    const int e = program.extra_rows;
    program.desc_window = wn_open(0, 18, 0, 78, 4 + e, a.attr_text, a.attr_dim, 0, 0, 0);
    program.site_window = wn_open(0, 3, 40, 38, 13, a.attr_text, a.attr_dim, 0, 0, 0);
    program.harbour_window = wn_open(0, 3, 0, 38, 13, a.attr_text, a.attr_text, 0, 0, 0);
    loop.active_pane = k_harbour_pane;
    loop.right_shows_sites = true;
    draw_pane_look(k_desc_pane, false);
    draw_pane_look(k_site_pane, false);
    draw_pane_look(k_harbour_pane, true);
    if (program.colour) video_set_border(1);
}

// The site table's prefix and names, and the zoom table names, are the table layer's.
void form_table_names(const char* argument) {
    set_site_prefix(form_site_prefix(argument));
    make_zoom_names(settings.temp_dir.str(), static_cast<long>(getpid()));
    remove_stale_zoom_tables();
}

// The table layer's options from the settings just loaded; no zoom result is shown yet.
void set_table_options() {
    table_layer.order_by_name = settings.order_by_position == 0;
    table_layer.distance_in_metres = settings.distance_in_metres != 0;
    table_layer.zoom_count = k_zoom_count_none;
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
    program.db_title = " Marlune / Database: " + table_layer.site_prefix + " " +
                       std::to_string(t.tm_mon + 1) + "/" + year + " ";
    wn_titlea(program.top_window, program.db_title, program.attr_alert);
}

void reserve_buffers() {
    auto reserve = [](size_t size, char fill) {
        std::unique_ptr<char[]> p(new (std::nothrow) char[size]);
        if (!p) fatal_exit(1);
        std::fill(p.get(), p.get() + size, fill);
        return p;
    };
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
    set_table_options();
    choose_video(backend);
    open_top_bar();
    open_main_key_bar();
    open_panes();
    form_table_names(argc > 1 ? argv[1] : nullptr);
    form_db_title();
    reserve_buffers();
    show_info_window();
    // A restart within one process finds the cache set up already (error 22),
    // which leaves it as it is.
    store_init(k_program_buffer_count, k_program_block_size);
    open_tables();
    if (const auto& hooks = current_loop_hooks(); hooks.show_first_page)
        hooks.show_first_page(0, program.attr_bar);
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

// The table layer reaches the prompts and the exit through its own small interface.
void install_table_hooks() {
    table_ui_hooks hooks;
    hooks.status_box = [] { status_box(); };
    hooks.show_message = [](const char* text, const char* title) { show_message(text, title); };
    hooks.fatal_exit = [](int code) { fatal_exit(code); };
    hooks.esc_waiting = [] { return poll_escape(); };
    set_table_ui_hooks(std::move(hooks));
}

void quit_by_request() {
    if (!g_exit.exiting) fatal_exit(0);
}

int run_program(int argc, char** argv, screen_backend& backend) {
    g_exit = exit_state{};
    screen_attach(&backend);
    set_quit_handler(quit_by_request);
    install_table_hooks();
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
    set_table_ui_hooks({});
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
            show_message("Out off memory", k_press_key);
        } else if (code == 3) {
            show_message("Can not find database", k_press_key);
        }
    } catch (const program_exit&) {
    }
    try {
        close_tables();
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
    const colour_attrs& a = program;
    const int top = program.extra_rows / 2 + 4;
    window* w = wn_open(0, top, 6, 66, 16, a.attr_frame, a.attr_frame, 1, 0, a.attr_shadow);
    wn_titlea(w, " OM MARLUNE ", a.attr_alert);
    for (int i = 0; i < 16; ++i)
        wn_puts(w, i, 1, info_lines()[i]);
    // The region follows the window on 43- and 50-line screens.
    wait_choice(top + 1, top + 15, 6, 99, 73);
    wn_close(w);
}

std::string form_site_prefix(const char* argument) {
    if (!argument) return "FULL";
    // make_site_prefix keeps the prefix from naming a path elsewhere.
    return make_site_prefix(utf8_to_cp865(argument).c_str());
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
