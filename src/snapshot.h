// The snapshot: the program's record of displays, desktops and ordinary windows, as one JSON
// document ("displays", "kind", "reason", "spaces", "ts", "windows"), plus a few live queries on
// single windows and the one-line summary for the log.
//
// Every function here may run on any thread and never fails (missing platform answers become
// null, empty arrays or the message `ffi::skylight::FEHLT`), except `refresh_screen_names`,
// which must run on the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ffi/cf.h"
#include "ffi/geometrie.h"

namespace snapshot {

// The whole document, read part by part (not atomically).
nlohmann::json take(std::string_view reason);

// One object per online display, in the platform's order.
nlohmann::json displays();

// The ordinary windows (layer 0, larger than 100 × 100 points) of other processes than this
// program, front-most first; when the window list cannot be read as an array, whatever
// `cf_to_json_owned` made of it. Without the Screen Recording permission the list names no
// window of another process; those titles are read through accessibility (it reaches windows on a
// shown desktop, minimised ones and those on every desktop), as are, with Stage Manager on, the
// frames of windows off stage listed as thumbnails. One query per process, at most 1 s each.
nlohmann::json windows();

// The managed display spaces as the window server returns them, or the message string.
nlohmann::json managed_spaces();

// The desktop ids of one window (array), or null without the private functions.
nlohmann::json spaces_for_window(std::uint32_t window);

// Whether the window is on screen according to the full window list; nothing when it is not
// listed.
std::optional<bool> window_onscreen(std::uint32_t window);

std::optional<std::string> display_uuid(std::uint32_t display);

// The localised name cached for the display's UUID.
std::optional<std::string> screen_name(std::uint32_t display);
// Rebuilds the screen-name cache from the window system's screens. Main thread only.
void refresh_screen_names();
// Forgets the names (a driver that starts the program again in one process).
void zuruecksetzen();

// Converts a platform object to JSON and releases it (ownership passes in): null for an empty
// object, the debug description for an object the serialiser refuses, "json error: {}" when
// serialising fails, null when the bytes do not parse.
nlohmann::json cf_to_json_owned(ffi::cf::Objekt o);

// {"h","w","x","y"} as floating-point numbers; a non-finite value becomes null.
nlohmann::json rect_json(const CGRect& r);

// One line for the log: active/all displays, sleeping ones, per display its desktops with
// their window counts, and the windows without a desktop.
std::string summary(const nlohmann::json& snap);

}  // namespace snapshot
