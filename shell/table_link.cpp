/*
 * Forwards open and close through one stored copy of the link, skipping null entries.
 */
#include "shell/table_link.h"

namespace {
table_link g_link;
}

void set_table_link(const table_link& link) {
    g_link = link;
}

void link_open_tables() {
    if (g_link.open_tables) g_link.open_tables();
}

void link_close_tables() {
    if (g_link.close_tables) g_link.close_tables();
}
