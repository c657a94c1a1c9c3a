/*
 * Defines the process-wide flags, counters and locked instants with their start values, and puts
 * them back as a group. The start values stand twice, in the definitions and in the reset, and the
 * two must agree. The reset stores one value after another, not in one step.
 */
#include "zustand.h"

namespace programmstart {
Geteilt<std::optional<ffi::Instant>> START;
}

std::atomic<bool> AUTO{true};
std::atomic<bool> GESPERRT{false};
std::atomic<bool> BUSY{false};
std::atomic<std::uint64_t> UNLOCK_GEN{0};
std::atomic<bool> ENTSPERR_WARTEN{false};
std::atomic<std::uint64_t> WIEDERHERSTELLUNGEN{0};
std::atomic<bool> SICHERN_FREI{true};
std::atomic<bool> NEU_ANORDNEN_GEMELDET{false};
std::atomic<bool> APPS_STARTEN{false};
std::atomic<bool> UPDATE_AUTO{false};

Geteilt<std::optional<ffi::Instant>> LAST_RECONFIG;
Geteilt<std::optional<ffi::Instant>> ZULETZT_GESPEICHERT;
Geteilt<std::optional<std::string>> SICHERN_ANGEHALTEN;

void zustand_zuruecksetzen() {
    AUTO = true;
    GESPERRT = false;
    BUSY = false;
    UNLOCK_GEN = 0;
    ENTSPERR_WARTEN = false;
    WIEDERHERSTELLUNGEN = 0;
    SICHERN_FREI = true;
    APPS_STARTEN = false;
    UPDATE_AUTO = false;
    NEU_ANORDNEN_GEMELDET = false;
    LAST_RECONFIG.setzen(std::nullopt);
    ZULETZT_GESPEICHERT.setzen(std::nullopt);
    programmstart::START.setzen(std::nullopt);
    STATUS.setzen("");
    PHASE.setzen(Phase{});
    LAST_SAVE.setzen("");
    SICHERN_ANGEHALTEN.setzen(std::nullopt);
}

// With `versuche` 3 and the flag held throughout, there are three tries and three pauses, the last
// pause included; 0 or less makes no try.
BusyHalter::BusyHalter(int versuche, ffi::Dauer pause) {
    for (int i = 0; i < versuche && !nehmen(); ++i) ffi::sleep(pause);
}
