// The one way out of the program.
//
// fatal_exit(code) ends the run: 0 a normal end; 1 "Out off memory" and 3 "Can not find
// database", each shown first with show_message under " Tryk tast ". Then the tables are closed
// (close_tables, which also deletes the zoom table files), waiting keys are discarded, and the run
// unwinds to run_until_exit, which returns the code as the exit status. It never returns; it is
// the only exception of the program and crosses module boundaries on purpose. A fatal_exit while
// one is already under way (a quit asked for while the message waits, a table layer that fails
// while closing) unwinds at once with the first code.
#pragma once

#include <functional>

namespace marlune {

[[noreturn]] void fatal_exit(int code);

// Runs body until it returns (status 0) or fatal_exit ends it (status: the first code). Memory
// running out inside body is fatal_exit(1).
int run_until_exit(const std::function<void()>& body);

// True from the first fatal_exit of a run (or the end of the run) until the next run_until_exit.
bool exit_under_way();

}  // namespace marlune
