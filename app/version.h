// The program's version: shown in the menu, the help page and the about panel, and compared
// with the releases by the updater.
#pragma once

#include <string_view>

inline constexpr std::string_view VERSION = "1.0.1";
