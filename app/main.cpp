#include "shell/main_screen.h"
#include "shell/startup.h"
#include "ui/session.h"

int main(int argc, char** argv) {
    // The program's state, for the whole process: the main screen's wiring goes in first.
    marlune::program_session session;
    const marlune::program_session_scope in_use(session);
    marlune::install_main_screen();
    return marlune::marlune_main(argc, argv);
}
