/*
 * Installs the main screen, then lets marlune_main's result become the exit code.
 */
#include "shell/main_screen.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
    install_main_screen();
    return marlune_main(argc, argv);
}
