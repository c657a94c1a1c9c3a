// What a test binary does around each simulated Mac or world a test makes (tests/mac.h,
// tests/testwelt.h). The program's tests fill these in (tests/programmhaken.cpp): the private
// window-server functions are looked up afresh and the program's process-wide state starts anew.
// The simulator's own tests contain nothing of the program and leave them empty.
#pragma once

namespace testhaken {

inline void (*funktionen_vergessen)() = nullptr;
inline void (*zustand_zuruecksetzen)() = nullptr;

inline void vergessen() {
    if (funktionen_vergessen) funktionen_vergessen();
}
inline void zuruecksetzen() {
    if (zustand_zuruecksetzen) zustand_zuruecksetzen();
}

}  // namespace testhaken
