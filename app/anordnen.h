// The arrangement entry of the shell: the arranger's queue `ANORDNER` and its worker thread,
// `anordnen` for the menu and the hotkeys, the arrange submenu and its monitor items, the
// registration of the global hotkeys at start-up, and the label demonstration.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ffi/ui.h"

// Creates the arranger's queue, stores its sending end in `ANORDNER` and starts the worker.
void anordner_starten();
// Empties `ANORDNER` and the demonstration's state (a driver that starts the program again in
// one process).
void anordnen_zuruecksetzen();

// Hands command `index` of the arrange table for the frontmost application to the worker. Main
// thread; does nothing elsewhere, while a restore runs, or without a frontmost application.
void anordnen(std::uint32_t index);

// Fills the arrange submenu from the arrange table; returns the monitor items in table order.
std::vector<ffi::appkit::Eintrag> anordnen_menue(ffi::appkit::Menue sub, const ffi::appkit::Ziel& ziel);

// Hides the monitor items beyond the connected displays and titles the others
// "Auf Monitor {} ({})". Main thread.
void monitor_eintraege(const std::vector<ffi::appkit::Eintrag>& items);

// Registers the global hotkeys of the arrangement table with `anordnen` as their action and logs every one that
// another application holds; the indices that failed, for the help window. Main thread.
std::vector<std::size_t> hotkeys_anmelden();

// The label demonstration: a thread plays phases and progress for about 11 s in the label's own
// demonstration state (`VORFUEHRUNG`) and ends with "Fertig". Moves no window and never touches
// a restore's phase, progress or status line. Refused, with a note in the status line, while a
// restore is at work; ends at once when one begins.
void demo_overlay_starten();
