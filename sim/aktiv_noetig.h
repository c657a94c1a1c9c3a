// The port's functions on the simulated Mac act on the active world, toolkit and operating side.
// A call made while the one it needs is not active is a fault of the driver (a test or tool that forgot to set up its stage,
// sim/buehne.h), not something the program could meet on a Mac: it stops the process with a
// message naming the call, instead of quietly doing nothing.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <source_location>

#include "sim/bedienung.h"
#include "sim/ui.h"
#include "sim/welt.h"

namespace sim {

[[noreturn]] inline void ohne_aktive(const char* was, const std::source_location& ort) {
    std::fprintf(stderr, "sim: %s ohne aktive %s\n", ort.function_name(), was);
    std::fflush(stderr);
    std::abort();
}

// The active world; `ort` is the port function that needs it.
inline Welt& aktive_welt(std::source_location ort = std::source_location::current()) {
    if (Welt* w = Welt::aktiv()) return *w;
    ohne_aktive("Welt", ort);
}

// The active toolkit; `ort` is the port function that needs it.
inline Ui& aktive_ui(std::source_location ort = std::source_location::current()) {
    if (Ui* u = Ui::aktiv()) return *u;
    ohne_aktive("Oberfläche (sim::Ui)", ort);
}

// The active operating side (accessibility, input, session); `ort` is the port function that
// needs it. Callers that act on the world too ask `aktive_welt` first.
inline Bedienung& aktive_bedienung(std::source_location ort = std::source_location::current()) {
    if (Bedienung* b = Bedienung::aktiv()) return *b;
    ohne_aktive("Bedienung (sim::Bedienung)", ort);
}

}  // namespace sim
