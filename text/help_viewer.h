// The help viewer: F1 everywhere shows the help pages.
//
// The pages and their viewer are not built yet; until they are, show_help returns at once and F1
// shows nothing.
#pragma once

void show_help();
