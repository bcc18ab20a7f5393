#include "ui/program.h"

#include "ui/session.h"

program_state& program() {
    return session().look;
}
