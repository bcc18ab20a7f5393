/*
 * Both objects begin with the member defaults given in their types.
 */
#include "shell/program.h"

program_state program;
loop_state loop;
