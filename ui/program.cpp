/*
 * Fetches the look from the current session at each call.
 */
#include "ui/program.h"

#include "ui/session.h"

namespace marlune {

program_state& program() {
    return session().look;
}

}  // namespace marlune
