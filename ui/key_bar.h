// The function-key bar at the bottom of the screen and the labels it shows.
//
// A key bar is a borderless window at row 24 + extra_rows, 80 wide, text in attr_bar, with the
// key numbers in attr_keynum: "1" at column 0, for k from 2 to 9 a space at column 8k - 9 and the
// digit k at column 8k - 8, and " 10" at columns 71 to 73. Labels are six characters at columns
// 1, 9, ..., 65 (F1 to F9) and 74 (F10). Start-up opens the main key bar (program.key_bar);
// dialogs open their own over it for as long as they run and close it afterwards.
#pragma once

#include <string>
#include <string_view>

#include "ui/texts.h"

struct window;

// A new key bar with the key numbers and no labels.
window* open_key_bar();
// The column of the label of F1 .. F10.
int key_label_column(int fkey);
// Writes a label of F1 .. F10, cut or padded with blanks to six characters, in attr_bar: on the
// main key bar, or on the given bar.
void set_key_label(int fkey, std::string_view label);
void set_key_label(window* bar, int fkey, std::string_view label);

// The labels, each six characters wide (code page 865).
namespace key_label {
inline const std::string blank = "      ";
inline const std::string help = "Hjælp "_dk;
inline const std::string zoom = "Zoom  ";
inline const std::string unzoom = "Unzoom";
inline const std::string local = "Lokale";
inline const std::string search = "Søg   "_dk;
inline const std::string tools = "Tools ";
inline const std::string setup = "Op sæt"_dk;
inline const std::string print = "Print ";
inline const std::string desc = "Beskri";
inline const std::string sites = "Dykke ";
inline const std::string harbour = "Havn  ";
inline const std::string by_position = "Posi. ";
inline const std::string by_name = "Alfab.";
inline const std::string quit = "Slut  ";
inline const std::string map = "Kort  ";
}  // namespace key_label
