// A picture of the simulated desk: every display with each of its desktops and their windows,
// as SVG. One row per desktop position; the shown desktop of a display is outlined, windows on
// it are drawn solid, windows on hidden desktops pale; minimised windows are listed below.
#pragma once

#include <string>
#include <vector>

#include "sim/panels.h"

namespace sim {

class Welt;

// The caller holds `Welt::sperre()` or no simulated thread runs. `panels` (the program's shown
// panels) are drawn on the shown desktop of their display, above its windows.
std::string bild_svg(const Welt& w, const std::string& titel, const std::vector<PanelBild>& panels = {});

}  // namespace sim
