// Where the printer ports LPT1 to LPT3 lead on this machine.
//
// A port's target is the text of $MARLUNE_LPT1 .. $MARLUNE_LPT3 when that is set and not empty,
// else the default: LPT1 is "cups:" followed by the CUPS default destination when CUPS names one,
// else "pdf:" followed by the home directory (the current directory, absolute); LPT2 and LPT3 are
// "file:LPT2.PRN" and "file:LPT3.PRN". The forms a target takes (cups:, pdf:, pipe:, file:,
// device:) are the printer module's business; here the target is only named, so that the setup
// can show a Linux user what "LPT1" means. Texts are UTF-8, as the environment gives them.
#pragma once

#include <string>

constexpr int k_printer_ports = 3;

// REQUIRES: 0 <= port < k_printer_ports (0 is LPT1).
std::string lpt_target(int port);
