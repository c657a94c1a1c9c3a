// The program's tests: every simulated Mac and world starts with the private functions looked up
// afresh and the program's process-wide state anew (tests/testhaken.h).
#include "ffi/skylight.h"
#include "testhaken.h"
#include "zustand.h"

namespace {

const bool EINGETRAGEN = [] {
    testhaken::funktionen_vergessen = &ffi::skylight::vergessen;
    testhaken::zustand_zuruecksetzen = &zustand_zuruecksetzen;
    return true;
}();

}  // namespace
