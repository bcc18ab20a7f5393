// The printer ports LPT1 to LPT3 as the PC's BIOS printer service (INT 17h) showed them: one
// byte at a time, and a status byte after every call. On Linux a port is a target named by
// $MARLUNE_LPT1 .. $MARLUNE_LPT3:
//   cups[:DESTINATION]  a job on a CUPS queue (libcups), the destination or the default one:
//                       the same PDF as pdf: makes, with the paper as its medium;
//   pdf:PATH            a PDF file with the printout's text (screen/pdf_printout.h); PATH may
//                       be a directory: each printout then gets a file named by date and time;
//   pipe:COMMAND        the standard input of a shell command (the user's own setting);
//   file:PATH           appended, the bytes exactly as a printer gets them;
//   device:PATH         raw bytes to a printer device (/dev/lp0, /dev/usb/lp0).
// Defaults: LPT1 the CUPS default destination when there is one, else pdf: into the current
// (home) directory; LPT2 and LPT3 file:LPT2.PRN and file:LPT3.PRN. Relative paths are the home
// directory's (the program works in it).
//
// cups, pdf and pipe get text: the code-page-865 bytes as UTF-8, the bytes of printer control
// codes (sent with control = true) left out, CR, LF and form feeds kept. cups and pdf deliver a
// printout as one job when it ends complete; a printout that stops is not delivered. file,
// device and pipe get the bytes as they come (line by line).
//
// Status bytes (the bits the reports judge: 0x08 I/O error, 0x10 selected, 0x20 out of paper,
// 0x80 not busy): a device gives its own, from LPGETSTATUS as (raw ^ 0x48) & 0xF8 for a
// parallel port, ((raw ^ 0x08) & 0x38) | 0x80 for a USB printer. The other targets give
// k_port_ready while they work, k_port_failed when a write, a command or the PDF fails (the
// reports' " I/O fejl "), k_port_unreachable when the CUPS server cannot be reached
// (" Printer er OFF LINE ") and k_port_unusable when the target cannot be used at all: libcups
// missing (it is loaded when the first printout to a queue begins; without it the default of
// LPT1 is pdf:), an unknown destination, a queue that rejects jobs, a device that cannot be opened,
// a target text that names no kind, the font of the PDF missing (" Printer Slukket/Fejl "). SIGPIPE
// is ignored; EPIPE is a failure.
//
// A printout (a job) begins with the first call after the previous end and lasts until
// printer_port_end. Single-threaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace marlune {

inline constexpr uint8_t k_port_ready = 0x90;
inline constexpr uint8_t k_port_failed = 0x20;
inline constexpr uint8_t k_port_unreachable = 0x08;
inline constexpr uint8_t k_port_unusable = 0x80;
inline constexpr uint8_t k_status_selected = 0x10;

// One port's target for one printout. Each call returns the status byte after it.
class printer_target {
  public:
    virtual ~printer_target() = default;
    // INT 17h function 2: may the printout begin.
    virtual uint8_t status() = 0;
    // INT 17h function 0: one byte; control marks the bytes of a printer control code. A status
    // without k_status_selected means the byte was not taken.
    virtual uint8_t put(uint8_t byte, bool control) = 0;
    // The printout ended: complete (deliver it) or stopped (deliver nothing more).
    virtual uint8_t end(bool complete) = 0;
    // Why the last failure happened (code page 865); empty when there is nothing to add.
    virtual std::string failure() const { return {}; }
    // Where a delivered printout went when the user should be told (a PDF file), else empty.
    virtual std::string delivered_to() const { return {}; }
};

uint8_t printer_port_status(int port);
uint8_t printer_port_put(int port, uint8_t byte, bool control);
// Ends the port's printout; k_port_ready when there was none.
uint8_t printer_port_end(int port, bool complete);
std::string printer_port_failure(int port);
std::string printer_port_delivered(int port);

// The target text of a port (0 to 2): its variable, else the default; ports above 2 are LPT3's.
std::string printer_target_text(int port);
// The target a text names; one that names no kind gives a target whose status is
// k_port_unusable.
std::unique_ptr<printer_target> make_printer_target(const std::string& text);

// For tests: the port uses this target (not owned) for every printout until it is reset with
// null.
void set_printer_target(int port, printer_target* target);

}  // namespace marlune
