/*
 * Holds the global state, such as the pane flags list_browser.cpp reads.
 */
#include "shell/loop_state.h"

main_screen_state main_screen;
loop_state loop;
