/*
 * Defines the one shared program_state, monochrome until start-up sets its colours.
 */
#include "ui/program.h"

program_state program;
