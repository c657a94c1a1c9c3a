// What a test binary does around a world it makes active by hand (`testwelt::AktiveWelt`): the
// program's tests forget the private window-server functions they looked up
// (tests/programmhaken.cpp); the simulator's own tests contain nothing of the program and leave
// it empty. The stages (sim/buehne.h, tests/programmbuehne.h) need no hook.
#pragma once

namespace testhaken {

inline void (*funktionen_vergessen)() = nullptr;

inline void vergessen() {
    if (funktionen_vergessen) funktionen_vergessen();
}

}  // namespace testhaken
