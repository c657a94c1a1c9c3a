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
std::atomic<bool> APPS_STARTEN{false};
std::atomic<bool> UPDATE_AUTO{false};

Geteilt<std::optional<ffi::Instant>> LAST_RECONFIG;
Geteilt<std::optional<ffi::Instant>> ZULETZT_GESPEICHERT;

BusyHalter::BusyHalter(int versuche, ffi::Dauer pause) {
    for (int i = 0; i < versuche && !nehmen(); ++i) ffi::sleep(pause);
}
