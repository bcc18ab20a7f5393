// Where start-up and shutdown reach the table layer.
//
// Start-up opens the three tables (open_tables) just before the command loop, and every end of
// the program closes them (close_tables, which also removes the zoom tables). The program's
// main installs the table layer's two entries here; until it does, both do nothing.
#pragma once

struct table_link {
    void (*open_tables)() = nullptr;
    void (*close_tables)() = nullptr;
};

void set_table_link(const table_link& link);
void link_open_tables();
void link_close_tables();
