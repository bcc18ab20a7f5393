// The program session: the state the user interface keeps between its calls, in one object
// with one owner. It holds the settings record and, as parts, the state of each module that
// outlives a call: the main screen's windows and the command loop's state, the descriptions, the
// field editor's state, the prompts' status box, the clock, the list highlights, the export
// dialogs' remembered answers, the map's coastline file and so on. Each module keeps the type of
// its part to itself and reaches it through session().part<T>(), so the session needs no
// module's header and no arrow between folders points up.
//
// Two kinds of part:
//   - run parts (part<T>): the state of one run. begin_run, which start-up calls before
//     anything else, drops them and makes the settings (and the screen's look, ui/program.h)
//     anew, so every run starts from the same state however many runs one process makes (the
//     headless harness runs the program again and again).
//   - wiring (wiring<T>): what the program installs before it runs (the shell's services for the
//     dialogs, the command loop's hooks, the description editor's printer). It stays from run to
//     run, as the program installed it.
// A part is value-initialised at its first use after the session is made (wiring) or after
// begin_run (run parts).
//
// Ownership: a session is made by whoever runs the program (main() for the program, a test for
// its case) and installed for as long as it is in use with a program_session_scope; everything
// reaches it through session(). Without an installed session the UI uses one of its own, made at
// the first use and kept for the process, so tests of single modules need not install one.
// Single-threaded; a session is never copied or moved (parts hand out references into it).
#pragma once

#include <map>
#include <memory>
#include <typeindex>

#include "ui/program.h"
#include "ui/settings.h"

namespace marlune {

class program_session {
  public:
    settings_record settings;
    // The screen's look as start-up chose it (ui/program.h).
    program_state look;

    program_session() = default;
    program_session(const program_session&) = delete;
    program_session& operator=(const program_session&) = delete;

    // This run's part of type T.
    template <class T>
    T& part() {
        return get<T>(run_parts_);
    }
    // The installed part of type T, kept from run to run.
    template <class T>
    T& wiring() {
        return get<T>(wiring_);
    }

    // Starts a run: the screen's look (ui/program.h), settings and every run part start again from
    // their initial values; the wiring stays. REQUIRES: no reference to a run part is held across
    // the call.
    void begin_run();

  private:
    using parts = std::map<std::type_index, std::shared_ptr<void>>;
    template <class T>
    static T& get(parts& in) {
        std::shared_ptr<void>& slot = in[std::type_index(typeid(T))];
        if (!slot) slot = std::make_shared<T>();
        return *static_cast<T*>(slot.get());
    }
    parts run_parts_;
    parts wiring_;
};

// The session in use: the one installed last, else the UI's own.
program_session& session();

// Installs a session for the scope's lifetime; the one in use before comes back at its end.
// REQUIRES: scopes end in the reverse order of their start.
class program_session_scope {
  public:
    explicit program_session_scope(program_session& in_use);
    ~program_session_scope();
    program_session_scope(const program_session_scope&) = delete;
    program_session_scope& operator=(const program_session_scope&) = delete;

  private:
    program_session* previous_;
};

}  // namespace marlune
