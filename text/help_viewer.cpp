#include "text/help_viewer.h"

void show_help() {}
