#include "shell/startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include "common/version.h"
#include "screen/bios.h"
#include "screen/cp865.h"
#include "screen/files.h"
#include "screen/terminal.h"
#include "screen/video.h"
#include "screen/window.h"
#include "setup/setup_menu.h"
#include "shell/command_loop.h"
#include "shell/data_dir.h"
#include "shell/home.h"
#include "shell/main_screen.h"
#include "shell/sample_data.h"
#include "shell/screen_clicks.h"
#include "store/store.h"
#include "tables/position_array.h"
#include "tables/session.h"
#include "tables/tables.h"
#include "tables/ui_hooks.h"
#include "text/text_window.h"
#include "ui/fatal_exit.h"
#include "ui/input.h"
#include "ui/key_bar.h"
#include "ui/program.h"
#include "ui/prompts.h"
#include "ui/session.h"
#include "ui/settings.h"
#include "ui/texts.h"
#include "ui/views/main_state.h"

namespace marlune {

namespace {

const std::string k_version = k_marlune_version;

// -- command line ----------------------------------------------------------------------------

enum class start_request { run, help, version, bad_option };

// What the command line asks for: options anywhere before "--", the first other argument names
// the site database (later ones are ignored).
struct command_line {
    start_request request = start_request::run;
    const char* site_argument = nullptr;
    std::string bad_option;
};

command_line read_command_line(int argc, char** argv) {
    command_line line;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
        } else if (options && (arg == "--help" || arg == "-h")) {
            if (line.request == start_request::run) line.request = start_request::help;
        } else if (options && arg == "--version") {
            if (line.request == start_request::run) line.request = start_request::version;
        } else if (options && !arg.empty() && arg[0] == '-') {
            line.request = start_request::bad_option;
            line.bad_option = arg;
            return line;
        } else if (!line.site_argument) {
            line.site_argument = argv[i];
        }
    }
    return line;
}

void print_usage(std::FILE* to) {
    std::fputs(
        "usage: marlune [--help] [--version] [--] [DATABASE]\n"
        "Marlune keeps harbours, dive sites and local information for divers.\n"
        "DATABASE: the site database to use, by its first four characters (default FULL,\n"
        "the table FULLOBJK).\n"
        "Files are kept in $MARLUNE_HOME, else $XDG_DATA_HOME/marlune, else\n"
        "~/.local/share/marlune.\n",
        to);
    std::fprintf(to, "Help pages and sample data come from %s.\n", data_dir().c_str());
}

// Answers --help, --version and a bad option; true, with the exit status, when the program is
// not to run.
bool answered_without_running(const command_line& line, int* status) {
    switch (line.request) {
        case start_request::run:
            return false;
        case start_request::help:
            print_usage(stdout);
            *status = 0;
            return true;
        case start_request::version:
            std::printf("marlune %s\n", k_version.c_str());
            *status = 0;
            return true;
        case start_request::bad_option:
            std::fprintf(stderr, "marlune: unknown option %s\n", line.bad_option.c_str());
            print_usage(stderr);
            *status = 2;
            return true;
    }
    return false;
}

// -- start-up steps --------------------------------------------------------------------------

constexpr int k_min_screen_rows = 25;
constexpr int k_43_screen_rows = 43;
constexpr int k_max_screen_rows = 50;
constexpr int k_mode_color = 3;
constexpr int k_mode_color_43_50 = 4;
constexpr int k_mode_mono_43_50 = 2;

// The screen's rows for a screen mode on a terminal of that many rows. Auto and Mono use every
// row up to 50 (the rows beyond 25 go to the description pane, as on a 43- or 50-line screen);
// the 43/50 modes take 50 lines, or 43, where the terminal has them; Color keeps 25.
int screen_rows_for(int mode, int terminal_rows) {
    if (mode == k_mode_color) return k_min_screen_rows;
    if (mode == k_mode_mono_43_50 || mode == k_mode_color_43_50)
        return terminal_rows >= k_max_screen_rows  ? k_max_screen_rows
               : terminal_rows >= k_43_screen_rows ? k_43_screen_rows
                                                   : k_min_screen_rows;
    return std::clamp(terminal_rows, k_min_screen_rows, k_max_screen_rows);
}

// The first screen-mode flag set (Auto when none).
int screen_mode() {
    for (int i = 0; i < 5; ++i)
        if (settings().screen_mode[i]) return i;
    return 0;
}

// Video choice: the screen mode's lines in use and colour.
void choose_video(screen_backend& backend) {
    const int mode = screen_mode();
    int rows = screen_rows_for(mode, backend.rows_available());
    // NO_COLOR asks for what the Mono modes give, with the lines of the mode chosen.
    bool colour = !no_colour_asked() && (mode == 0 ? backend.colour_available() : mode >= 3);
    program().extra_rows = rows - 25;
    program().colour = colour;
    program().set_colours(colour ? k_colour_attrs : k_mono_attrs);
    wn_screen_size(rows, 80);
    wn_video_init(0);
    wn_snow_check(settings().snow_check);
    program().mouse_present = mouse_reset();
}

void open_top_bar() {
    const colour_attrs& a = program();
    main_screen().top_window = wn_open(0, 0, 0, 78, 1, a.attr_bar, a.attr_frame, 0, 0, 0);
    wn_set_follow(main_screen().top_window, wn_follow::stays);
    wn_puts(main_screen().top_window, 0, 1, banner_line());
    clock_start(1, 73, a.attr_bar);
}

void open_main_key_bar() {
    program().key_bar = open_key_bar(key_bar_state::main_screen);
}

// The three panes' windows: the description pane takes the rows beyond 25.
void open_pane_windows() {
    const colour_attrs& a = program();
    const int e = program().extra_rows;
    main_screen().desc_window = wn_open(0, 18, 0, 78, 4 + e, a.attr_text, a.attr_dim, 0, 0, 0);
    main_screen().site_window = wn_open(0, k_list_pane_top, 40, k_line_width, k_list_lines,
                                        a.attr_text, a.attr_dim, 0, 0, 0);
    main_screen().harbour_window = wn_open(0, k_list_pane_top, 0, k_line_width, k_list_lines,
                                           a.attr_text, a.attr_text, 0, 0, 0);
    wn_set_follow(main_screen().desc_window, wn_follow::grows);
    wn_set_follow(main_screen().site_window, wn_follow::stays);
    wn_set_follow(main_screen().harbour_window, wn_follow::stays);
}

void open_panes() {
    open_pane_windows();
    loop().active_pane = pane_id::harbour;
    loop().right_shows_sites = true;
    draw_pane_look(pane_id::description, false);
    draw_pane_look(pane_id::site, false);
    draw_pane_look(pane_id::harbour, true);
    if (program().colour) video_set_border(1);
}

// The zoom table names are the table layer's; they lie in the settings' temp-file directory.
void form_zoom_names() {
    make_zoom_names(settings().temp_dir.str(), static_cast<long>(getpid()));
    remove_stale_zoom_tables();
}

// No USER.DAT: the setup runs on the bare screen before the main screen is built (with the site
// prefix already formed, for its database switch), and USER.DAT is written.
void first_start(screen_backend& backend, const char* argument) {
    choose_video(backend);
    set_site_prefix(form_site_prefix(argument));
    first_run_setup();
}

// The site list's order from the settings just loaded.
void set_list_order() {
    loop().order_by_name = settings().order_by_position == 0;
}

}  // namespace

// " Marlune / Database: PREFIX M/YY ", the date of fullobjk.db (today when there is none).
void show_db_title() {
    std::time_t when = std::time(nullptr);
    struct stat st {};
    // Asked for by the name the program makes it under, it is found without a listing.
    std::string db = find_file_nocase("", "FULLOBJK.DB");
    if (!db.empty() && stat(db.c_str(), &st) == 0) when = st.st_mtime;
    std::tm t{};
    localtime_r(&when, &t);
    std::string year = std::to_string(t.tm_year);
    if (year.size() == 3) year.erase(0, 1);
    main_screen().db_title = " Marlune / Database: " + table_layer().site_prefix + " " +
                             std::to_string(t.tm_mon + 1) + "/" + year + " ";
    wn_titlea(main_screen().top_window, main_screen().db_title, program().attr_alert);
}

namespace {

// The description pane at a new height: its look and the open record's description.
void redraw_grown(window* w) {
    if (w != main_screen().desc_window) return;
    draw_pane_look(pane_id::description, loop().active_pane == pane_id::description);
    line_text* text = shown_description();
    if ((loop().harbour_zoom || loop().site_zoom) && text)
        text_window(w, *text, program().attr_text, k_draw_text);
}

}  // namespace

bool relayout_main_screen() {
    screen_backend* backend = screen_backend_in_use();
    if (!backend || !main_screen().top_window) return false;
    const int rows = screen_rows_for(screen_mode(), backend->rows_available());
    if (rows == video().rows) return true;
    if (!wn_can_follow(0)) return false;
    program().extra_rows = rows - 25;
    wn_screen_rows(rows, 25, redraw_grown);
    return true;
}

namespace {

void start_up(const char* site_argument, screen_backend& backend, bool new_home) {
    const bool first_run = load_settings() == settings_load::missing;
    if (first_run) first_start(backend, site_argument);
    set_list_order();
    choose_video(backend);
    open_top_bar();
    open_main_key_bar();
    open_panes();
    // The first run's setup may have switched the site database already.
    if (!first_run) set_site_prefix(form_site_prefix(site_argument));
    show_db_title();
    show_info_window();
    // Forming the zoom names looks through the running processes and the temp-file directory
    // for stale zoom tables: work the first screen need not wait for.
    form_zoom_names();
    // A restart within one process finds the cache set up already (error 22),
    // which leaves it as it is.
    store_init(k_program_buffer_count, k_program_block_size);
    // The program holds its tables while it waits for the user; marlunedb's
    // reading commands read them beside it, its writes are refused.
    store_set_role(store_role::program);
    // The program zooms the same tables again and again: each keeps its
    // positions in memory from its first zoom on, read from the home's cache
    // where the table has not changed since.
    keep_position_arrays(true);
    std::error_code no_home;
    const std::filesystem::path home = std::filesystem::current_path(no_home);
    if (!no_home) use_position_cache((home / ".cache").string());
    open_tables();
    if (new_home) load_sample_data();
    if (const auto& hooks = current_loop_hooks(); hooks.show_first_page)
        hooks.show_first_page(side_id::harbour, program().attr_bar);
    loop().goto_latitude = settings().harbour_lat;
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
    main_screen().top_window = program().key_bar = main_screen().desc_window = nullptr;
    main_screen().site_window = main_screen().harbour_window = nullptr;
}

// The table layer reaches the prompts and the exit through its own small interface.
void install_table_hooks() {
    table_ui_hooks hooks;
    hooks.status_box = [] { status_box(); };
    hooks.show_message = [](const char* text) { show_message(text, k_press_key); };
    hooks.fatal_exit = [](int code) { fatal_exit(code); };
    hooks.esc_waiting = [] { return poll_escape(); };
    set_table_ui_hooks(std::move(hooks));
}

void quit_by_request() {
    if (!exit_under_way()) fatal_exit(0);
}

int run_program(const char* site_argument, screen_backend& backend, bool new_home) {
    // Every run starts from the program's initial state, however many runs came before it.
    session().begin_run();
    screen_attach(&backend);
    set_quit_handler(quit_by_request);
    set_screen_click_map(main_screen_click);
    set_resize_layout(relayout_main_screen);
    install_table_hooks();
    int status = run_until_exit([&] {
        start_up(site_argument, backend, new_home);
        command_loop();
    });
    clean_up();
    set_table_ui_hooks({});
    set_screen_click_map(nullptr);
    set_resize_layout(nullptr);
    set_quit_handler(nullptr);
    screen_attach(nullptr);
    return status;
}

}  // namespace

const std::string& banner_line() {
    static const std::string line = [] {
        std::string left = "Marlune  -  havne, dykkesteder og lokale forhold"_dk;
        std::string right = "Version " + k_version;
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
    const colour_attrs& a = program();
    const int top = program().extra_rows / 2 + 4;
    window_scope w(wn_open(0, top, 6, 66, 16, a.attr_frame, a.attr_frame, 1, 0, a.attr_shadow));
    wn_set_follow(w, wn_follow::middle);
    wn_titlea(w, " OM MARLUNE ", a.attr_alert);
    for (int i = 0; i < 16; ++i)
        wn_puts(w, i, 1, info_lines()[i]);
    // The region follows the window on 43- and 50-line screens.
    wait_choice(top + 1, top + 15, 6, 99, 73);
}

std::string form_site_prefix(const char* argument) {
    if (!argument) return "FULL";
    // make_site_prefix keeps the prefix from naming a path elsewhere.
    return make_site_prefix(utf8_to_cp865(argument).c_str());
}

int marlune_run(int argc, char** argv, const run_options& options) {
    command_line line = read_command_line(argc, argv);
    if (int status = 0; answered_without_running(line, &status)) return status;
    home_session home;
    std::string why;
    if (!options.backend ||
        !home.open(options.home.empty() ? home_from_environment() : options.home, why)) {
        std::fprintf(stderr, "%s\n", why.c_str());
        return 2;
    }
    // The tables' state of this run: each run starts from empty record buffers and lists,
    // unless the caller hands it a session.
    const auto own = options.tables ? nullptr : std::make_unique<table_session>();
    const table_session_scope in_use(options.tables ? *options.tables : *own);
    return run_program(line.site_argument, *options.backend, home.created());
}

int marlune_main(int argc, char** argv) {
    command_line line = read_command_line(argc, argv);
    if (int status = 0; answered_without_running(line, &status)) return status;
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
    int status = 0;
    {
        const auto tables = std::make_unique<table_session>();
        const table_session_scope in_use(*tables);
        status = run_program(line.site_argument, *backend, home.created());
    }
    backend.reset();
    return status;
}

}  // namespace marlune
