// One desk of the sweep: the whole program on the simulated Mac saves it at the lock, the system
// scrambles it while the screen is locked, the program restores it after the unlock. The
// verdict reads the simulated world itself, never the program's readers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "schreibtisch.h"

namespace sweep {

// A window the desk's rules say cannot come back, or that a fault kept away, and why.
struct Verfehlt {
    std::string fenster;  // "Mail – Dokument 2 (1004)"
    std::string grund;
};

struct Ergebnis {
    std::uint64_t seed = 0;
    std::size_t fenster = 0;   // restorable windows of the saved desk
    std::size_t an_ort = 0;    // of those, back on their display, desktop and frame
    std::vector<Verfehlt> nicht_wiederherstellbar;
    std::vector<std::string> fehler;  // faults of the program: the seed fails
    std::string status;               // the status line at the end
    std::vector<std::string> stoerungen;  // the faults and their times
    std::string mac;                      // the settings of this Mac the seed picked
    double sekunden = 0;              // wall time of the desk
    double virtuell_s = 0;            // virtual time from the unlock to the end
};

// `mit_stoerungen`: the fault sweep (faults at seeded times; no crash, no hang, files whole,
// every miss named, status truthful, the layout saved before the faults still layout.json or in
// the history byte for byte) instead of the desk sweep (every restorable window in place).
// `alltag`: with the display's everyday life while the screen is locked (`Alltag`).
Ergebnis durchlaufe(std::uint64_t seed, bool mit_stoerungen, bool ausfuehrlich, bool alltag = false);

}  // namespace sweep
