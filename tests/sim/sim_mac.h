// The simulator's own tests on the simulator's stage (sim/buehne.h): the test Mac
// (tests/mac_welt.h) with a bare main loop, and a driver that fails the test with the seed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include <gtest/gtest.h>

#include "../mac_welt.h"
#include "sim/buehne.h"

namespace simtest {

struct Mac : sim::Buehne {
    explicit Mac(sim::Welt w = testmac::baue(), std::uint64_t seed = 1)
        : sim::Buehne(std::move(w), sim::Laufzeit::Optionen{.seed = seed}) {
        hauptschleife();
    }

    // Runs `fn` on a simulated thread until it returns; a failure names the seed.
    void ausfuehren(std::function<void()> fn, ffi::Dauer hoechstens = std::chrono::minutes(10)) {
        auto r = rt->ausfuehren(std::move(fn), hoechstens);
        ASSERT_TRUE(r) << r.error();
    }
};

}  // namespace simtest
