#include "ui/fatal_exit.h"

#include <new>

#include "screen/bios.h"
#include "tables/tables.h"
#include "tables/ui_hooks.h"
#include "ui/prompts.h"
#include "ui/session.h"
#include "ui/texts.h"

namespace marlune {

namespace {

// The exception that fatal_exit unwinds to run_until_exit with.
struct program_exit {
    int status;
};

struct exit_state {
    bool exiting = false;
    int status = 0;
};
// How this run ends: a part of the session.
exit_state& run_exit() {
    return session().part<exit_state>();
}

}  // namespace

[[noreturn]] void fatal_exit(int code) {
    if (run_exit().exiting) throw program_exit{run_exit().status};
    run_exit().exiting = true;
    run_exit().status = code;
    // A quit asked for while the message waits, or a table layer that fails while closing,
    // ends in the same place: the status stays the first one.
    try {
        if (code == fatal_no_memory) {
            show_message("Out off memory", k_press_key);
        } else if (code == fatal_no_database) {
            show_message("Can not find database", k_press_key);
        }
    } catch (const program_exit&) {
    }
    try {
        close_tables();
    } catch (const program_exit&) {
    }
    key_discard();
    throw program_exit{code};
}

int run_until_exit(const std::function<void()>& body) {
    run_exit() = exit_state{};
    int status = 0;
    try {
        try {
            body();
        } catch (const std::bad_alloc&) {
            fatal_exit(fatal_no_memory);
        }
    } catch (const program_exit& e) {
        status = e.status;
    }
    // The run is over: what its clean-up asks of fatal_exit (a quit request) is already done.
    run_exit().exiting = true;
    return status;
}

bool exit_under_way() {
    return run_exit().exiting;
}

}  // namespace marlune
