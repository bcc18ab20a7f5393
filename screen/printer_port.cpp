#include "screen/printer_port.h"

#include <cups/cups.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

// Asked once per run: a server that is slow to answer delays only the first look.
const std::string& default_cups_destination() {
    static const std::string name = [] {
        // Honours $PRINTER, $LPDEST and lpoptions before asking the server; null when none is
        // named or no server answers.
        cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, nullptr, nullptr);
        if (!dest) return std::string();
        std::string found = dest->name ? dest->name : "";
        cupsFreeDests(1, dest);
        return found;
    }();
    return name;
}

std::string default_target(int port) {
    if (port > 0) return "file:LPT" + std::to_string(port + 1) + ".PRN";
    const std::string& cups = default_cups_destination();
    if (!cups.empty()) return "cups:" + cups;
    std::error_code ec;
    std::filesystem::path home = std::filesystem::current_path(ec);
    return "pdf:" + (ec ? std::string(".") : home.string());
}

}  // namespace

std::string lpt_target(int port) {
    std::string variable = "MARLUNE_LPT" + std::to_string(port + 1);
    if (const char* set = std::getenv(variable.c_str()); set && *set) return set;
    return default_target(port);
}
