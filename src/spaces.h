// The desktops (Spaces) of each display, read from a snapshot or from the live window server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace spaces {

// The desktops of one display.
struct DisplaySpaces {
    std::optional<std::int64_t> current;  // the desktop the display shows
    std::string uuid;                     // the display's UUID ("Main" entries: the main display's)
    std::vector<std::int64_t> ids;        // left to right, as Mission Control shows them
    std::vector<bool> fullscreen;         // parallel to `ids`: a full-screen desktop (type 4)
    bool operator==(const DisplaySpaces&) const = default;
};

// The index of the desktop the display shows; nothing when it is unknown or not in the list.
std::optional<std::size_t> gezeigter_index(const DisplaySpaces& d);

// Reads a snapshot's "spaces" value together with its "displays"; in the order of "spaces".
// Entries without a string identifier or desktop list, and "Main" entries when no main display
// UUID is known, are left out; so is a non-array "spaces" (the message of missing functions).
std::vector<DisplaySpaces> parse(const nlohmann::json& spaces, const nlohmann::json& displays);

// The same for a snapshot document's "spaces" and "displays".
std::vector<DisplaySpaces> aus_snapshot(const nlohmann::json& snap);

// The same for the window server's current state; asks it anew on each call. Any thread.
std::vector<DisplaySpaces> current();

// Whether macOS rearranges desktops by their most recent use (the Dock's "mru-spaces", on while
// unset): then a desktop's position says little, and its id says which one it is.
bool neu_anordnen();

// The log line that says what the restore does while that setting is on.
inline constexpr const char* NEU_ANORDNEN_HINWEIS =
    "Hinweis: „Spaces automatisch anhand der letzten Verwendung neu anordnen“ ist eingeschaltet; "
    "Fenster kommen auf ihre Arbeitsfläche nach deren Kennung, nicht nach ihrer Position";

}  // namespace spaces
