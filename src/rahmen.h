// Whether a window's frame counts as the one asked for. The window server rounds frames and
// nudges them at display edges by a point or two, so a frame within 3 points of the wanted one
// in each of x, y, width and height counts as set; the restore, the arranger and the app rules
// all judge by this one rule. Before a frame is set or remembered, `unbrauchbar` says whether it
// is one no window could sensibly have.
#pragma once

#include <cmath>
#include <optional>
#include <string>

#include "ffi/geometrie.h"

namespace rahmen {

inline constexpr double TOLERANZ = 3.0;  // points

inline bool nahe(double a, double b) { return std::abs(a - b) <= TOLERANZ; }

inline bool nahe(const CGRect& a, const CGRect& b) {
    return nahe(a.x, b.x) && nahe(a.y, b.y) && nahe(a.w, b.w) && nahe(a.h, b.h);
}

inline constexpr double HOECHSTENS = 100000;  // points; far beyond any display
inline constexpr double FERN = 10000;         // points beyond a display's edges

inline bool endlich(const CGRect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h);
}

// Why frame `r` must not be set or kept: not finite, smaller than one point, larger than any
// display could be, or far from every display in `monitore` (frames of the active displays),
// where no snapshot would see the window and no restore bring it back. Nothing when usable.
template <class Monitore>
std::optional<std::string> unbrauchbar(const CGRect& r, const Monitore& monitore) {
    if (!endlich(r)) return "nicht endlich";
    if (r.w < 1 || r.h < 1) return "kleiner als ein Punkt";
    if (r.w > HOECHSTENS || r.h > HOECHSTENS) return "größer als jeder Monitor";
    for (const CGRect& d : monitore)
        if (r.x < d.x + d.w + FERN && r.x + r.w > d.x - FERN && r.y < d.y + d.h + FERN && r.y + r.h > d.y - FERN)
            return std::nullopt;
    return "weit weg von jedem Monitor";
}

}  // namespace rahmen
