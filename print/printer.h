// The printer port as the reports use it: the status check before a printout, the sending of a
// text with retries and the operator's dialogue when the printer fails, and the printer control
// codes of the settings turned from decimal text into bytes. The port itself (which target a
// port is, and the status byte it gives) is screen/printer_port.h.
//
// Status bits read: 0x08 I/O error, 0x10 selected (on line), 0x20 out of paper, 0x80 not busy.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace marlune {

// The judgement of a status byte, with its message box (" Tryk tast " style, waits for a key):
//   0x10 set                         true, no message;
//   0x20 and 0x08, not 0x80          asks "Isæt papir og forsæt?" under " Ingen Papir ": the
//                                    answer (J: true);
//   0x20, not 0x80                   "Printer fejl. Stopper udprint" under " I/O fejl ": false;
//   not 0x80                         the same under " Printer er OFF LINE ": false;
//   otherwise                        the same under " Printer Slukket/Fejl ": false.
bool judge_status(uint8_t status);

// Asks the port's status and judges it: true when the printout may go on. A failed status whose
// target knows why also shows the reason.
bool printer_ready(int port);

// Sends the bytes of text in order; control marks the bytes of a printer control code. A byte the
// port does not take is sent again, up to 6 sends in all; then the status is judged: on true
// (paper put in) the same byte is tried again, on false the send ends with false at once (the
// reason shown as for printer_ready). True when every byte was taken.
bool printer_send(int port, std::string_view text, bool control = false);

// The bytes of a code text: decimal numbers separated by any other characters (the end of the
// text included); each number's low byte is one byte. A separator with no digits before it adds
// nothing, nor does a number whose low byte is 0 (a zero byte cannot be expressed), and a number is
// at most 5 digits: a sixth digit ends it. The destination is replaced.
void printer_codes(std::string_view code_text, std::string& destination);

}  // namespace marlune
