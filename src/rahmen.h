// Whether a window's frame counts as the one asked for. The window server rounds frames and
// nudges them at display edges by a point or two, so a frame within 3 points of the wanted one
// in each of x, y, width and height counts as set; the restore, the arranger and the app rules
// all judge by this one rule.
#pragma once

#include <cmath>

#include "ffi/geometrie.h"

namespace rahmen {

inline constexpr double TOLERANZ = 3.0;  // points

inline bool nahe(double a, double b) { return std::abs(a - b) <= TOLERANZ; }

inline bool nahe(const CGRect& a, const CGRect& b) {
    return nahe(a.x, b.x) && nahe(a.y, b.y) && nahe(a.w, b.w) && nahe(a.h, b.h);
}

}  // namespace rahmen
