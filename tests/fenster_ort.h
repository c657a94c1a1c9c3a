// Where a window of the simulated world is: its display's UUID and its desktop's index there,
// for the checks of the desk sweep and of the monitor-change scenarios.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "sim/welt.h"

namespace testwelt {

struct Ort {
    std::string uuid;
    std::size_t index = 0;
};

// Nothing for a window on no desktop or on several, or on a display without a UUID.
inline std::optional<Ort> ort(const sim::Welt& w, const sim::Fenster& f) {
    const auto ds = w.desktops_von(f);
    if (ds.size() != 1) return std::nullopt;
    const sim::Display* d = w.display_von_desktop(ds[0]);
    if (!d || !d->uuid) return std::nullopt;
    const auto& liste = w.desktops_von(*d);
    for (std::size_t i = 0; i < liste.size(); ++i)
        if (liste[i].id == ds[0]) return Ort{*d->uuid, i};
    return std::nullopt;
}

}  // namespace testwelt
