#include "ui/session.h"

#include "ui/program.h"

namespace marlune {

namespace {

// The sessions of the process: the installed one (null while the UI's own is in use) and the
// UI's own, made at its first use. The one mutable object of static storage the UI core keeps:
// every function of the UI reaches the program's state through it, so something must say which
// session that is.
struct session_registry {
    program_session* installed = nullptr;
    std::unique_ptr<program_session> own;
};
session_registry g_sessions;

}  // namespace

settings_record& settings() {
    return session().settings;
}

void program_session::begin_run() {
    look = program_state{};
    settings = settings_record{};
    // The old parts go only after the new state is in place: a part whose destructor reaches
    // the session finds this run's.
    parts ended;
    ended.swap(run_parts_);
}

program_session& session() {
    if (g_sessions.installed) return *g_sessions.installed;
    if (!g_sessions.own) g_sessions.own = std::make_unique<program_session>();
    return *g_sessions.own;
}

program_session_scope::program_session_scope(program_session& in_use)
    : previous_(g_sessions.installed) {
    g_sessions.installed = &in_use;
}

program_session_scope::~program_session_scope() {
    g_sessions.installed = previous_;
}

}  // namespace marlune
