#include "shell/startup.h"

int main(int argc, char** argv) {
    return marlune_main(argc, argv);
}
