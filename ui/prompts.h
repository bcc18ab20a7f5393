// The three small pop-ups of every part of the program, in the middle rows of the screen
// (top border at row extra_rows / 2 + 11), text and border in attr_alert with a shadow.
//
// status_box: the first call opens " STATUS " with "Arbejder" and a turning sign (/ ─ \ │ on every
// timer tick: a tick subscriber of its own beside the clock, which starting or stopping the
// clock leaves alone), the next call closes it. Long operations call it once before and once
// after.
// ask_yes_no: "text (J/N)" under title; 1 for J or j (or a click on the J), else 0. With a mouse,
// keys without a character (function and cursor keys) and the space bar are no answer.
// show_message: text under title until a key or a click on the message; a running status box
// does not draw over it and turns on afterwards.
// Texts are code page 865; a question is cut to 69 characters and a message to 77 so that their
// windows fit the screen.
#pragma once

#include <string_view>

namespace marlune {

void status_box();
bool status_box_open();
// Forgets an open status box (its window is closed by the caller); for the end of a run.
void prompts_reset();
int ask_yes_no(std::string_view text, std::string_view title);
void show_message(std::string_view text, std::string_view title);

}  // namespace marlune
