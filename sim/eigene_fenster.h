// The program's own windows (its panels, the help window, the about panel, alerts) as the window
// server lists them: windows of the program's process (`ffi::sitzung::eigene_pid`) in the active
// world, at their level, on the desktop their display shows (or on every desktop), in the window
// list, the picture and the state file like any other application's.
//
// The caller holds no lock of the toolkit (`Ui::sperre()`): these take `Welt::sperre()`, which
// comes first.
#pragma once

#include <cstdint>
#include <string>

#include "ffi/geometrie.h"

namespace sim {

// Levels of the program's own windows.
inline constexpr int EBENE_MODAL = 8;  // alerts (kCGModalPanelWindowLevel)

// Shows the window `nummer` (0: a new one) with the toolkit's frame (bottom-left origin) in
// front of all others, with its level and title; a window shown before keeps its desktop. Its
// number, or 0 without an active world.
std::uint32_t eigenes_fenster_zeigen(std::uint32_t nummer, const CGRect& unten_links, int ebene,
                                     const std::string& titel, bool alle_desktops = false,
                                     bool maus_durchlaessig = false);
// The window is closed (nothing for 0 or a number no longer listed).
void eigenes_fenster_weg(std::uint32_t nummer);
// A frame of `groesse` centred on the main display's visible area, bottom-left origin.
CGRect mittig_auf_hauptdisplay(CGSize groesse);

}  // namespace sim
