#include "print/reports.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "geo/geo.h"
#include "print/printer.h"
#include "screen/keys.h"
#include "screen/printer_port.h"
#include "screen/window.h"
#include "tables/navigation.h"
#include "tables/tables.h"
#include "text/line_text.h"
#include "ui/input.h"
#include "ui/program.h"
#include "ui/prompts.h"
#include "ui/session.h"
#include "ui/settings.h"
#include "ui/shell_services.h"
#include "ui/texts.h"
#include "ui/views/main_state.h"

namespace marlune {

namespace {

// ---- Texts ----------------------------------------------------------------------------------

const std::string k_heading = "\r\n\nNavn...: %-28.28s\r\n\n";
const std::string k_address = "Hvor...: %-28.28s\r\n\n";
const std::string k_town = "By.....: %-28.28s\r\n\n";
const std::string k_telephone = "TLF....: %-28.28s\r\n\n";
const std::string k_position = "Bredde.: %9.9s  Længde.: %10.10s\r\n\n"_dk;
const std::string k_type = "Type...: %-27.27s\r\n\n";
const std::string k_gps = "GPS Pos: %-28.28s\r\n\n";
const std::string k_bow = "Stævn..: %4.4s°  Bund.: %4.4s M.  Top..: %4.4s M.\r\n\n"_dk;
const std::string k_description_heading = "\r\n\nBeskrivelse:\r\n\n";
const std::string k_search_heading = "\r\n\nData Søgt ud fra\r\n\n"_dk;
const std::string k_found_metres = "\r\n\nFundene ting og sager inden for %s meter\r\n";
const std::string k_found_miles = "\r\n\nFundene ting og sager inden for %.2lf sømil\r\n"_dk;
const std::string k_text_line = "%-78.78s\r\n";
const std::string k_blank_line = "\r\n";
const std::string k_footer = "\r\nUdskrevet %-10.10s af..: %-41.41s  Side %d.\r\f";

struct list_layout {
    std::string header1, header2;
};
const list_layout k_harbour_list = {
    "\r\nNavn                         Bredde     Længde      Hvor                        By        "
    " "
    "                Telefon nr.\r\n"_dk,
    "---------------------------  ---------  ----------  --------------------------- "
    "-------------------------- ------------------------\r\n"};
const list_layout k_site_list = {
    "\r\nNavn                         Bredde     Længde     Bund    Top       GPS Position         "
    " "
    "         Stævn   Type\r\n"_dk,
    "---------------------------  ---------  ---------- ------- -------   "
    "-----------------------------  -----  ---------------\r\n"};
const list_layout k_site_zoom_list = {
    "\r\nNavn                         Bredde     Længde      Afstand   Retn. Bund    Top      GPS "
    "Position             Stævn  Type\r\n"_dk,
    "---------------------------  ---------  ----------  --------- ----- ------- -------  "
    "------------------------ ----- ---------------\r\n"};
const std::string k_harbour_line = "%-27.27s  %9.9s  %10.10s  %-27.27s %-26.26s %-24.24s\r\n";
const std::string k_site_line =
    "%-27.27s  %9.9s  %10.10s  %4.4s m. %4.4s m.  %-29.29s  %4.4s°  %-22.22s\r\n"_dk;
const std::string k_site_zoom_metres =
    "%-27.27s  %9.9s  %10.10s  %6.6s m. %4.4s° %4.4s m. %4.4s m.  %-24.24s %4.4s° %-14.14s\r\n"_dk;
const std::string k_site_zoom_miles =
    "%-27.27s  %9.9s  %10.10s  %6.6s nm %4.4s° %4.4s m. %4.4s m.  %-24.24s %4.4s° %-14.14s\r\n"_dk;

// Lines the record part of a printout takes, before its description.
constexpr int k_harbour_record_lines = 18;
constexpr int k_site_record_lines = 16;
// Lines of the description that the record-and-found printout shows.
constexpr int k_found_description_lines = 25;
// The search printout's heading and centre, before its found-within line.
constexpr int k_search_heading_lines = 11;
constexpr int k_default_body = 66;
constexpr int k_min_body = 48;
constexpr int k_max_page_lines = 1000;

// printf into a string: the report layouts are printf formats.
template <typename... Args>
std::string format(const std::string& fmt, Args... args) {
    int length = std::snprintf(nullptr, 0, fmt.c_str(), args...);
    std::string text(static_cast<size_t>(std::max(length, 0)), '\0');
    if (length > 0) std::snprintf(text.data(), text.size() + 1, fmt.c_str(), args...);
    return text;
}

struct report_date {
    int day = 0, month = 0, year = 0;
};
// A part of the session: a date set for a run ends with it.
report_date& fixed_date() {
    return session().part<report_date>();
}

std::string footer_date() {
    report_date d = fixed_date();
    if (d.day == 0) {
        std::time_t now = std::time(nullptr);
        std::tm t{};
        localtime_r(&now, &t);
        d = {t.tm_mday, t.tm_mon + 1, t.tm_year + 1900};
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2d/%.2d-%.4d", d.day, d.month, d.year);
    return text;
}

std::string latitude_text(double value) {
    return position_text(position_latitude, value);
}
std::string longitude_text(double value) {
    return position_text(position_longitude, value);
}

// ---- One printout ---------------------------------------------------------------------------

// The port, the page body, the printing window and where its text has come to. Once a send
// fails or Esc stops the printout, nothing more is sent.
class printout {
  public:
    printout(window* log, int body) : port_(settings().printer_port), body_(body), log_(log) {}

    int body() const { return body_; }
    int port() const { return port_; }
    bool failed() const { return failed_; }

    // Sends text (and shows it), or a control code text's bytes.
    bool send(const std::string& text) {
        if (!going_) return false;
        show(text);
        return sent(printer_send(port_, text));
    }
    bool code(const fixed_text<41>& code_text) {
        if (!going_) return false;
        std::string bytes;
        printer_codes(code_text.c_str(), bytes);
        return sent(printer_send(port_, bytes, true));
    }
    // Esc waiting: the printout stops.
    bool escape_pressed() {
        if (poll_escape()) going_ = false;
        return !going_;
    }
    // After Esc, one more code may be sent (the editor's closing code).
    void resume_after_escape() {
        if (!failed_) going_ = true;
    }

    bool footer() {
        ++page_;
        return send(format(k_footer, footer_date().c_str(), settings().user_name.c_str(), page_));
    }

  private:
    // The printing window shows the text as a printer would lay it out, scrolling at its foot.
    void show(const std::string& text) {
        if (!log_) return;
        const int height = wn_height(log_), width = wn_width(log_);
        for (char ch : text) {
            if (ch == '\r') {
                col_ = 0;
            } else if (ch == '\n') {
                col_ = 0;
                if (row_ + 1 < height)
                    ++row_;
                else
                    wn_delrow(log_, 0);
            } else if (ch != '\f') {
                if (col_ < width) wn_putc(log_, row_, col_, ch);
                ++col_;
            }
        }
    }

    int port_;
    int body_;
    window* log_;
    int row_ = 0, col_ = 0;
    int page_ = 0;
    bool going_ = true;
    bool failed_ = false;

    bool sent(bool ok) {
        if (!ok) going_ = false, failed_ = true;
        return ok;
    }
};

// ---- Report pieces --------------------------------------------------------------------------

bool print_harbour_record(printout& p, const harbour_buffer& r) {
    return p.code(settings().code_double_on) && p.send(format(k_heading, r.name)) &&
           p.send(format(k_address, r.address)) && p.send(format(k_town, r.town)) &&
           p.send(format(k_telephone, r.telephone)) &&
           p.send(format(k_position, latitude_text(r.latitude).c_str(),
                         longitude_text(r.longitude).c_str())) &&
           p.send(format(k_type, r.type)) && p.code(settings().code_double_off) &&
           p.send(k_description_heading);
}

bool print_site_record(printout& p, const site_buffer& r) {
    return p.code(settings().code_double_on) && p.send(format(k_heading, r.name)) &&
           p.send(format(k_type, r.type)) &&
           p.send(format(k_position, latitude_text(r.latitude).c_str(),
                         longitude_text(r.longitude).c_str())) &&
           p.send(format(k_gps, r.gps)) && p.send(format(k_bow, r.bow, r.bottom, r.top)) &&
           p.code(settings().code_double_off) && p.send(k_description_heading);
}

// The record of a kind's pane: harbour (0), site (1) or information (2).
bool print_record(printout& p, int kind) {
    if (kind == print_sites) return print_site_record(p, site_record());
    return print_harbour_record(p, kind == print_infos ? info_record() : harbour_record());
}

int record_lines(int kind) {
    return kind == print_sites ? k_site_record_lines : k_harbour_record_lines;
}

int line_count(const line_text* text) {
    return text ? text->count() : 0;
}

// The text's lines with a footer after every body + 3 of them, the count starting at i; the last
// page filled with blank lines; then the footer and the "Reset printer" bytes.
bool print_description(printout& p, const line_text* text, int i) {
    const int body = p.body();
    for (int k = 0; k < line_count(text); ++k) {
        if (p.escape_pressed()) return false;
        if (!p.send(format(k_text_line, text->line(k)))) return false;
        if (++i > body + 2) {
            if (!p.footer()) return false;
            i = 0;
        }
    }
    for (; i - 1 < body + 2; ++i)
        if (!p.send(k_blank_line)) return false;
    return p.footer() && p.code(settings().code_reset);
}

// ---- Lists ----------------------------------------------------------------------------------

const list_layout& layout_of(table_code code) {
    if (code == code_site) return k_site_list;
    if (code == code_site_zoom) return k_site_zoom_list;
    return k_harbour_list;
}

// The list line of the record just read into the buffer of the table's kind.
std::string list_line(table_code code) {
    if (code == code_site || code == code_site_zoom) {
        const site_buffer& r = site_record();
        const std::string lat = latitude_text(r.latitude), lon = longitude_text(r.longitude);
        if (code == code_site)
            return format(k_site_line, r.name, lat.c_str(), lon.c_str(), r.bottom, r.top, r.gps,
                          r.bow, r.type);
        std::string distance = r.distance;
        const bool metres = settings().distance_in_metres != 0;
        if (!metres && distance.size() >= 3) distance[distance.size() - 3] = ',';
        return format(metres ? k_site_zoom_metres : k_site_zoom_miles, r.name, lat.c_str(),
                      lon.c_str(), distance.c_str(), r.bearing, r.bottom, r.top, r.gps, r.bow,
                      r.type);
    }
    const harbour_buffer& r =
        (code == code_info || code == code_info_zoom) ? info_record() : harbour_record();
    return format(k_harbour_line, r.name, latitude_text(r.latitude).c_str(),
                  longitude_text(r.longitude).c_str(), r.address, r.town, r.telephone);
}

bool start_page(printout& p, const list_layout& layout) {
    return p.code(settings().code_condensed_on) && p.send(layout.header1) && p.send(layout.header2);
}

bool end_page(printout& p) {
    return p.code(settings().code_condensed_off) && p.footer();
}

bool blank_lines_while(printout& p, int& c, int until) {
    for (; c <= until; ++c)
        if (!p.send(k_blank_line)) return false;
    return true;
}

// The first record of a table in an order: true when there is one.
bool first_record(table_code code, int order) {
    return table_store(code) != nullptr &&
           table_op(op_first, order, code, nullptr, main_list_options()).on_record();
}

// The records from the cursor on, one line each, a new page after body + 1 of them; c counts the
// lines of the page so far. A page is begun with the condensed code and the headers (also at
// c = 0 when zero_begins_page: the first page of a whole table), ended with the condensed-off
// code and the footer.
bool list_records(printout& p, table_code code, int order, int& c, bool zero_begins_page) {
    const list_layout& layout = layout_of(code);
    for (;;) {
        table_op(op_read_current, order, code, nullptr, main_list_options());
        if (p.escape_pressed()) return false;
        if (c > p.body() || (c == 0 && zero_begins_page)) {
            if (c > 0 && !end_page(p)) return false;
            if (!start_page(p, layout)) return false;
            c = 0;
        }
        if (!p.send(list_line(code))) return false;
        ++c;
        if (table_op(op_next, order, code, nullptr, main_list_options()).after_last()) return true;
    }
}

bool closing_footer(printout& p) {
    return end_page(p) && p.code(settings().code_reset);
}

// A whole base table in an order (index_kind 3 by name, 2 by position).
bool print_list(printout& p, table_code code, int order) {
    int c = 0;
    // An empty table: one blank page (c counting up from 0 while c - 1 <= body).
    if (!first_record(code, order))
        return blank_lines_while(p, c, p.body() + 1) && closing_footer(p);
    if (!list_records(p, code, order, c, true)) return false;
    return blank_lines_while(p, c, p.body() - 1) && closing_footer(p);
}

// A zoom table in distance order, its first page begun where the page has come to (c lines).
bool print_zoom_list(printout& p, table_code code, int c) {
    if (!first_record(code, 0)) {
        c -= 2;
    } else {
        if (!start_page(p, layout_of(code))) return false;
        if (!list_records(p, code, 0, c, false)) return false;
    }
    return blank_lines_while(p, c, p.body()) && closing_footer(p);
}

// The found-within line of a radius (whole metres) in the display unit.
bool print_found_within(printout& p, const char* radius) {
    return p.send(format_distance(radius, k_found_metres.c_str(), k_found_miles.c_str(),
                                  settings().distance_in_metres != 0));
}

bool print_search_heading(printout& p, const print_situation& s) {
    double latitude = settings().harbour_lat, longitude = settings().harbour_lon;
    if (s.search_mode == search_mode_kind::from_harbour_pane) {
        latitude = s.right_shows_sites ? settings().site_lat : settings().info_lat;
        longitude = s.right_shows_sites ? settings().site_lon : settings().info_lon;
    }
    return p.code(settings().code_double_on) && p.send(k_search_heading) &&
           p.send(format(k_position, latitude_text(latitude).c_str(),
                         longitude_text(longitude).c_str())) &&
           p.code(settings().code_double_off);
}

// ---- The menu -------------------------------------------------------------------------------

struct menu_choice {
    std::vector<int> items;  // print_item values, item_cancel last
    int first;               // the item highlighted first, from 1
};

menu_choice menu_items(int kind, const print_situation& s) {
    if (kind == print_search) return {{item_all, item_cancel}, 1};
    const bool zoom = kind == print_harbours ? s.harbour_zoom : s.site_zoom;
    const master_list_kind own_list =
        kind == print_harbours ? master_list_kind::harbours : master_list_kind::sites;
    if (!zoom) return {{item_all, item_cancel}, 1};
    if (s.master_list != own_list) return {{item_all, item_zoomed, item_cancel}, 1};
    return {{item_all, item_zoomed, item_found, item_cancel}, kind == print_harbours ? 2 : 1};
}

const std::string& item_text(int item, int kind) {
    static const std::string all = " Linieudprint alt ";
    static const std::string zoomed = " Kun zoomed       ";
    static const std::string found = " Zoomed og fundet ";
    static const std::string cancel = " Fortryd udprint  ";
    static const std::string search = " Udprint Søgning  "_dk;
    switch (item) {
        case item_all:
            return kind == print_search ? search : all;
        case item_zoomed:
            return zoomed;
        case item_found:
            return found;
        default:
            return cancel;
    }
}

const std::string& menu_title(int kind) {
    static const std::string titles[] = {" Print Havn ", " Print Dyk Sted ", " Print Info ",
                                         " Print Søgn. "_dk};
    return titles[std::clamp(kind, 0, 3)];
}

const std::string& window_title(int kind) {
    static const std::string titles[] = {" Printer Havn ", " Printer Dykke Steder ",
                                         " Printer Info ", " Printer Søgning "_dk};
    return titles[std::clamp(kind, 0, 3)];
}

constexpr int k_menu_row = 14;
constexpr int k_menu_col = 18;
constexpr int k_menu_width = 18;

// ---- The reports ----------------------------------------------------------------------------

struct listed {
    std::optional<side_id> side;  // the side whose pane shows the table listed
    bool zoom_flag = false;
};

table_code right_zoom_code(const print_situation& s) {
    return s.right_shows_sites ? code_site_zoom : code_info_zoom;
}

// The record buffers a list walk reads into hold the records open in the panes: they are put
// back afterwards.
class buffers_kept {
  public:
    buffers_kept() : harbour_(harbour_record()), site_(site_record()), info_(info_record()) {}
    ~buffers_kept() {
        harbour_record() = harbour_;
        site_record() = site_;
        info_record() = info_;
    }
    buffers_kept(const buffers_kept&) = delete;
    buffers_kept& operator=(const buffers_kept&) = delete;

  private:
    harbour_buffer harbour_;
    site_buffer site_;
    harbour_buffer info_;
};

bool whole_table(printout& p, int kind, const print_situation& s, listed& l) {
    const int order = ask_yes_no("Skal der udprintes efter alfabet", "Udprintnings type") ? 3 : 2;
    l.side = kind == print_harbours ? side_id::harbour : side_id::site;
    l.zoom_flag = kind == print_harbours ? s.harbour_zoom : s.site_zoom;
    buffers_kept kept;
    // The kinds of the three tables are their codes.
    return print_list(p, static_cast<table_code>(kind), order);
}

bool record_and_description(printout& p, int kind, const print_situation& s) {
    const line_text* text = kind == print_harbours ? s.harbour_text : s.site_text;
    return print_record(p, kind) && print_description(p, text, record_lines(kind));
}

bool record_and_found(printout& p, int kind, const print_situation& s, listed& l) {
    const bool harbour = kind == print_harbours;
    const line_text* text = harbour ? s.harbour_text : s.site_text;
    const char* radius = kind == print_harbours ? settings().harbour_radius.c_str()
                         : kind == print_sites  ? settings().site_radius.c_str()
                                                : settings().info_radius.c_str();
    if (!print_record(p, kind)) return false;
    const int lines = std::min(line_count(text), k_found_description_lines);
    for (int k = 0; k < lines; ++k)
        if (!p.send(format(k_text_line, text->line(k)))) return false;
    if (!print_found_within(p, radius)) return false;
    l.side = harbour ? side_id::site : side_id::harbour;
    l.zoom_flag = harbour ? s.site_zoom : s.harbour_zoom;
    buffers_kept kept;
    return print_zoom_list(p, harbour ? right_zoom_code(s) : code_harbour_zoom,
                           record_lines(kind) + lines + 4);
}

bool search_results(printout& p, const print_situation& s, listed& l) {
    if (!print_search_heading(p, s) || !print_found_within(p, s.zoom_radius)) return false;
    const bool right = s.search_mode == search_mode_kind::from_harbour_pane;
    l.side = right ? side_id::site : side_id::harbour;
    l.zoom_flag = right ? s.site_zoom : s.harbour_zoom;
    buffers_kept kept;
    return print_zoom_list(p, right ? right_zoom_code(s) : code_harbour_zoom,
                           k_search_heading_lines);
}

bool run_report(printout& p, int kind, int item, const print_situation& s, listed& l) {
    if (kind == print_search) return search_results(p, s, l);
    if (item == item_all) return whole_table(p, kind, s, l);
    if (item == item_zoomed) return record_and_description(p, kind, s);
    return record_and_found(p, kind, s, l);
}

// Where the path of a delivered file is too long for a message, its end is kept.
std::string where_message(const std::string& path) {
    const std::string lead = "Udskrift gemt i ";
    constexpr size_t k_room = 77;
    if (lead.size() + path.size() <= k_room) return lead + path;
    return lead + "..." + path.substr(path.size() - (k_room - lead.size() - 3));
}

// Ends the port's printout; a complete one that the target could not deliver is judged as the
// failure it is. The message still to show: why it failed, or where the printout was saved
// (empty for none).
std::string end_printout(printout& p, bool complete) {
    uint8_t status = printer_port_end(p.port(), complete);
    if (!complete) return "";
    if (!(status & k_status_selected)) {
        judge_status(status);
        return printer_port_failure(p.port());
    }
    std::string where = printer_port_delivered(p.port());
    return where.empty() ? "" : where_message(where);
}

void say(const std::string& message) {
    if (!message.empty()) show_message(message, k_press_key);
}

}  // namespace

int page_body() {
    const long lines = std::strtol(settings().lines_per_page.c_str(), nullptr, 10);
    if (lines > k_max_page_lines) return k_default_body;
    const int body = static_cast<int>(lines) - 6;
    return body < k_min_body ? k_default_body : body;
}

void set_report_date(int day, int month, int year) {
    fixed_date() = {day, month, year};
}

int print_menu(int kind, const print_situation& s) {
    const menu_choice choice = menu_items(kind, s);
    const int count = static_cast<int>(choice.items.size());
    const colour_attrs& a = program();
    window_scope w(wn_open(0, k_menu_row, k_menu_col, k_menu_width, count, a.attr_alert,
                           a.attr_alert, 1, 0, a.attr_shadow));
    wn_set_follow(w, wn_follow::stays);
    wn_titlea(w, menu_title(kind), a.attr_alert);
    int at = choice.first - 1;
    for (;;) {
        for (int i = 0; i < count; ++i)
            wn_putsa(w, i, 0, item_text(choice.items[static_cast<size_t>(i)], kind),
                     i == at ? a.attr_bar : a.attr_alert);
        uint16_t k = wait_choice(k_menu_row, k_menu_row + count, k_menu_col, at,
                                 k_menu_col + k_menu_width + 1);
        if (k == key::enter) break;
        if (k == key::esc) {
            at = count - 1;
            break;
        }
        if (k == key::home) at = 0;
        if (k == key::end) at = count - 1;
        if (k == key::up) at = at == 0 ? count - 1 : at - 1;
        if (k == key::down) at = at == count - 1 ? 0 : at + 1;
        if (k >= 1 && k <= count) at = k - 1;
    }
    return choice.items[static_cast<size_t>(at)];
}

void print_report(int kind, const print_situation& s) {
    const int item = print_menu(kind, s);
    if (item == item_cancel) return;
    const colour_attrs& a = program();
    listed l;
    std::string message;
    {
        window_scope w(wn_open(0, 4, 4, 70, 16, a.attr_bar, a.attr_frame, 1, 0, a.attr_shadow));
        wn_set_follow(w, wn_follow::stays);
        wn_title(w, window_title(kind));
        printout p(w, page_body());
        if (!printer_ready(p.port())) {
            end_printout(p, false);
            return;
        }
        bool complete = p.code(settings().code_before) && p.code(settings().code_reset) &&
                        run_report(p, kind, item, s, l);
        if (complete) complete = p.code(settings().code_after);
        message = end_printout(p, complete);
    }
    // A list walk moved the table's position, also when it stopped: the list is put right in
    // either case, so that the highlighted line is again the record under the cursor. The
    // printing window is closed first, and the message waits until the list is whole.
    if (l.side && s.after_list) s.after_list(*l.side, !l.zoom_flag);
    say(message);
}

void print_text(window* w, const line_text& text) {
    printout p(w, page_body());
    bool complete = p.code(settings().code_before) && p.code(settings().code_reset) &&
                    print_description(p, &text, 0);
    // The closing code goes out also after Esc; a printer that failed gets nothing more.
    p.resume_after_escape();
    complete = p.code(settings().code_after) && complete;
    say(end_printout(p, complete));
}

}  // namespace marlune
