// A picture of the simulated desk: every display with each of its desktops and their windows,
// as SVG. One row per desktop position; the shown desktop of a display is outlined, windows on
// it are drawn solid, windows on hidden desktops pale; minimised windows are listed below.
#pragma once

#include <string>

namespace sim {

class Welt;

// The caller holds `Welt::sperre()` or no simulated thread runs.
std::string bild_svg(const Welt& w, const std::string& titel);

}  // namespace sim
