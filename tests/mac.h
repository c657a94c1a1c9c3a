// The test Mac (tests/mac_welt.h) on the program stage with a bare main loop: for tests of the
// program's modules that call them on simulated threads without starting the program.
#pragma once

#include <cstdint>

#include "mac_welt.h"
#include "programmbuehne.h"

namespace testmac {

struct Mac : testwelt::Programmbuehne {
    explicit Mac(sim::Welt w = baue(), std::uint64_t seed = 1) : Programmbuehne(std::move(w), seed) {
        hauptschleife();
    }
};

}  // namespace testmac
