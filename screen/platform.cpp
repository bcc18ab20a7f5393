/*
 * Holds the process's one platform object; its destructor resets the handled signals to their
 * defaults, provided handlers were installed.
 */
#include "screen/platform.h"

#include <csignal>

namespace marlune {

namespace {

platform g_platform;

}  // namespace

platform::~platform() {
    if (!signals.handlers_installed) return;
    for (int sig : k_quit_signals)
        std::signal(sig, SIG_DFL);
    for (int sig : k_crash_signals)
        std::signal(sig, SIG_DFL);
}

platform& the_platform() {
    return g_platform;
}

}  // namespace marlune
