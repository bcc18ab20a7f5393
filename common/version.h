// The version of Marlune that both programs give (`marlune --version`, `marlunedb --version`) and
// that the start screen's banner shows.
#pragma once

namespace marlune {

inline constexpr const char* k_marlune_version = "2.15";

}  // namespace marlune
