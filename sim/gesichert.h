// The simulator's own reading of what the program stored, for its checks (`pruefe-zurueck`):
// the paths of the program's support folder and log on the simulated Mac, and the restorable
// windows of a stored layout. Kept apart from the program's own reader on purpose, so that a
// fault there cannot hide itself from the yardstick.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "ffi/geometrie.h"

namespace sim {

// "$HOME/Library/Application Support/Kavolind" and "$HOME/Library/Logs/Kavolind/app.log" (below
// the current folder without HOME).
std::filesystem::path support_ordner();
std::filesystem::path protokoll_datei();

// A window of a stored layout that has its place on exactly one desktop.
struct GesichertesFenster {
    std::uint32_t id = 0;
    std::int32_t pid = 0;
    std::string app;
    std::string bundle;
    std::string titel;
    std::string display;       // UUID
    std::string display_name;  // the stored name, else the UUID
    std::size_t index = 0;     // position of its desktop on that display, from 0
    CGRect rect;
};

// Reads layout.json (a snapshot document: "displays", "spaces" as the window server's managed
// display spaces, "windows"). The error names the file and what is wrong.
std::expected<std::vector<GesichertesFenster>, std::string> gesichertes_layout(const std::filesystem::path& datei);

}  // namespace sim
