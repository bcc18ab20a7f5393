// The reports: the print menu of the main screen's "Print" key and every printout it starts, and
// the description editor's printout of its text. All output goes through print/printer.h; every
// line sent is also written into the printing window, which scrolls.
//
// The printouts by menu item:
//   "Linieudprint alt"   the pane's whole table as a list, by name (J to "Skal der udprintes efter
//                        alfabet") or by position;
//   "Kun zoomed"         the pane's record, then its description with page breaks;
//   "Zoomed og fundet"   the record, the first 25 lines of its description, the found-within line
//                        of the table's radius in the settings, then the other pane's zoom result;
//   "Udprint Søgning"    the search centre, the found-within line of the search radius and the
//                        search result.
// Each begins with the "Før Print kode" and "Reset printer" codes and, when complete, ends with
// "Efter Print kode".
//
// Pages: the page body `body` is the number in the settings' "Linier på side" minus 6; when that
// is below 48 (an empty or small setting), or the number is above 1000 (no page is that long),
// body is 66. A list page holds 3 header lines, body + 1 record lines and the 2 lines of the
// footer "Udskrevet DD/MM-YYYY af..: NAME  Side N." that ends with a form feed; a text page
// body + 3 lines and the footer. The printer control codes of the settings switch to double width
// around record headings and to condensed print around lists.
//
// A printout stops at once when the printer is not ready or a send fails (judge_status says why),
// and after the current line when Esc is pressed during a list or a text; a stopped printout
// sends nothing more and is not reported as printed. A printout that the target could not deliver
// at its end is reported as the failure it is. After a complete printout to a PDF file the user is
// told where the file is.
//
// The record buffers that a list walks through (tables/tables.h) are put back afterwards: they
// hold the records open in the panes, which the next printout or form uses.
#pragma once

#include <functional>

#include "ui/panes.h"
#include "ui/views/main_lists.h"

namespace marlune {

struct line_text;
struct window;

// What the print menu and the reports read of the main screen's state.
struct print_situation {
    master_list_kind master_list = master_list_kind::harbours;
    bool harbour_zoom = false;
    bool site_zoom = false;
    search_mode_kind search_mode = search_mode_kind::none;
    bool right_shows_sites = true;
    const line_text* harbour_text = nullptr;  // description of the record open in each pane
    const line_text* site_text = nullptr;
    const char* zoom_radius = "";  // radius of the last search, whole metres
    // After a table or zoom result was listed, completely or not: the side whose pane showed
    // that table. redraw is true when that pane shows its list (its zoom flag is
    // off): the list is drawn again; else only the table's position is put back under the record
    // shown.
    std::function<void(side_id side, bool redraw)> after_list;
};

enum print_kind : int { print_harbours = 0, print_sites = 1, print_infos = 2, print_search = 3 };
// The menu's results: the items chosen, or cancel for "Fortryd udprint" and Esc.
enum print_item : int { item_all = 0, item_zoomed = 1, item_found = 2, item_cancel = 3 };

// The menu at row 14, column 18 for a kind, with the items its situation offers.
int print_menu(int kind, const print_situation& s);

// The main screen's "Print" command: the menu, then the report chosen.
void print_report(int kind, const print_situation& s);

// The description editor's printout of its text, its lines written into w (which the caller
// opens and closes). No status check first; "Efter Print kode" is sent at the end even when the
// printout stopped.
void print_text(window* w, const line_text& text);

// The page body of the settings' "Linier på side".
int page_body();

// The date of the page footers: today (all 0), or a fixed date for tests.
void set_report_date(int day, int month, int year);

}  // namespace marlune
