// The public window-server side of the platform (CoreGraphics): the window list and the
// display functions.
//
// Contract:
// - Any thread; no call blocks for long and none throws.
// - Display ids are valid only while the display is connected; calls with an unknown id answer
//   the platform's neutral values (a zero rectangle, 0, false).
// - Objects returned by `window_list_copy` and `display_create_uuid` are owned by the caller
//   (release with `ffi::cf::freigeben`).
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "ffi/cf.h"
#include "ffi/geometrie.h"

namespace ffi::cg {

// Window-list options (bits, as the platform defines them).
inline constexpr std::uint32_t kCGWindowListOptionAll = 0;
inline constexpr std::uint32_t kCGWindowListOptionOnScreenOnly = 1;
inline constexpr std::uint32_t kCGWindowListOptionOnScreenAboveWindow = 2;
inline constexpr std::uint32_t kCGWindowListOptionOnScreenBelowWindow = 4;
inline constexpr std::uint32_t kCGWindowListOptionIncludingWindow = 8;
inline constexpr std::uint32_t kCGWindowListExcludeDesktopElements = 16;
inline constexpr std::uint32_t kCGNullWindowID = 0;

// The window list, front-most first: an array with one dictionary per window with the keys
// "kCGWindowNumber", "kCGWindowLayer", "kCGWindowBounds" ({"Height","Width","X","Y"}),
// "kCGWindowOwnerPID", "kCGWindowOwnerName", "kCGWindowName" (when known), "kCGWindowAlpha",
// "kCGWindowIsOnscreen" (present when the window is on screen), "kCGWindowSharingState",
// "kCGWindowStoreType", "kCGWindowMemoryUsage". Without the on-screen option, windows on other
// desktops and minimised windows are included. An empty object when the list cannot be read.
cf::Objekt window_list_copy(std::uint32_t option, std::uint32_t relativ_zu);

// A platform error code (CGError); 0 is success.
using CGError = std::int32_t;

// Up to `max` ids of the active (drawable) displays / the online displays, in the platform's
// order. Error: the platform error code.
std::expected<std::vector<std::uint32_t>, CGError> active_display_list(std::uint32_t max);
std::expected<std::vector<std::uint32_t>, CGError> online_display_list(std::uint32_t max);

std::uint32_t main_display_id();

// The display's frame in global coordinates (top-left origin).
CGRect display_bounds(std::uint32_t id);
std::uint64_t display_pixels_wide(std::uint32_t id);
std::uint64_t display_pixels_high(std::uint32_t id);
double display_rotation(std::uint32_t id);
std::uint32_t display_vendor_number(std::uint32_t id);
std::uint32_t display_model_number(std::uint32_t id);
std::uint32_t display_serial_number(std::uint32_t id);
bool display_is_asleep(std::uint32_t id);
bool display_is_online(std::uint32_t id);
// The id of the display this one mirrors (online, but showing that display's picture and not
// active itself); 0 when it mirrors none.
std::uint32_t display_mirrors_display(std::uint32_t id);

// The display's UUID object (owned by the caller), or an empty object when there is none.
cf::Objekt display_create_uuid(std::uint32_t id);

}  // namespace ffi::cg
