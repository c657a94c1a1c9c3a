// Plain geometry records of the window system.
//
// `CGRect` is a frame in the window system's global coordinates: points, origin at the top-left
// of the main display, y growing downwards, unless a declaration says otherwise (screen frames
// come with a bottom-left origin and are converted by their user).
#pragma once

struct CGPoint {
    double x = 0;
    double y = 0;
    bool operator==(const CGPoint&) const = default;
};

struct CGSize {
    double w = 0;
    double h = 0;
    bool operator==(const CGSize&) const = default;
};

struct CGRect {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
    bool operator==(const CGRect&) const = default;
};
