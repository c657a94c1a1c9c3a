// What every simulated world must satisfy, whether read from a scenario or changed by a script.
#pragma once

#include <cmath>
#include <set>

#include "sim/welt.h"
#include "umgebung.h"

namespace fuzz {

// Walks a simulated world once and aborts at the first broken rule: ids are unique, frames are
// finite and references resolve. Displays and apps are visited before the windows, because the
// window checks look up the desktop ids and pids collected there.
inline bool endlich(const CGRect& r) {
    // NaN fails here as well as infinity; zero or negative sizes pass.
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h);
}

inline void pruefe_welt(const sim::Welt& w) {
    std::set<std::uint32_t> displays;
    std::set<std::int64_t> desktops;
    for (const sim::Display& d : w.displays) {
        verlangt(displays.insert(d.id).second, "Display-Nummern sind eindeutig");
        verlangt(endlich(d.bounds), "Display-Rahmen sind endlich");
        // One set spans all displays, so a desktop id repeated on another display fails too.
        for (const sim::Desktop& s : d.desktops) verlangt(desktops.insert(s.id).second, "Desktop-Nummern sind eindeutig");
    }
    std::set<std::int32_t> pids;
    for (const sim::App& a : w.apps) verlangt(pids.insert(a.pid).second, "Prozessnummern sind eindeutig");
    std::set<std::uint32_t> fenster;
    for (const sim::Fenster& f : w.fenster) {
        verlangt(fenster.insert(f.nummer).second, "Fensternummern sind eindeutig");
        verlangt(pids.contains(f.pid), "jedes Fenster gehört einer laufenden App");
        verlangt(endlich(f.bounds), "Fensterrahmen sind endlich");
        // A window may have no desktop; only a desktop it names must exist.
        if (f.desktop) verlangt(desktops.contains(*f.desktop), "der Desktop eines Fensters besteht");
    }
}

}  // namespace fuzz
