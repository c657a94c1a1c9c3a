// The window system's screen objects (NSScreen).
//
// Contract: main thread only (the platform's screen objects may not be touched elsewhere);
// nothing throws. Rectangles are in the platform's screen coordinates: origin at the
// bottom-left of the primary screen, y growing upwards; the user converts them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ffi/geometrie.h"

namespace ffi::appkit {

struct Bildschirm {
    std::string name;                    // localizedName
    CGRect frame;                        // frame (bottom-left origin)
    CGRect visible;                      // visibleFrame: without menu bar and Dock
    std::optional<std::uint64_t> nummer; // deviceDescription "NSScreenNumber", when a number
};

// The screens in the platform's order; the first is the primary display.
std::vector<Bildschirm> screens();

}  // namespace ffi::appkit
