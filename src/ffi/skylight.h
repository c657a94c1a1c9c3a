// The private window-server functions behind desktops (Spaces), found by name at run time.
//
// Contract:
// - `SL()` is filled once on first use (thread-safe) and read without locks afterwards; any
//   thread. An entry is null when its function was not found; callers degrade to the message
//   `FEHLT` instead of stopping.
// - Every use asks `main_connection` for the connection id anew (it is not cached).
// - `managed_display_spaces` and `spaces_for_windows` return owned objects (release them, e.g.
//   through `snapshot::cf_to_json_owned`); the window-number array passed to
//   `spaces_for_windows` stays owned by the caller.
#pragma once

#include <cstdint>

#include "ffi/cf.h"

namespace ffi::skylight {

inline constexpr const char* PFAD = "/System/Library/PrivateFrameworks/SkyLight.framework/SkyLight";
inline constexpr const char* FEHLT = "SkyLight-Funktion nicht verfügbar";

// Space mask for "all spaces" (current, others, user).
inline constexpr std::int32_t ALLE_SPACES = 7;

using MainConnectionID = std::int32_t (*)();
// One dictionary per display: "Display Identifier", "Spaces", "Current Space".
using CopyManagedDisplaySpaces = cf::Objekt (*)(std::int32_t verbindung);
// The ids (64-bit) of the desktops the listed windows belong to.
using CopySpacesForWindows = cf::Objekt (*)(std::int32_t verbindung, std::int32_t maske,
                                            const cf::Objekt& fensternummern);

struct Tabelle {
    MainConnectionID main_connection = nullptr;
    CopyManagedDisplaySpaces managed_display_spaces = nullptr;
    CopySpacesForWindows spaces_for_windows = nullptr;
};

// The process-wide table.
const Tabelle& SL();

// Looks the three functions up now: the library is opened lazily and each entry is searched
// under its SkyLight name, then its older CoreGraphics name.
Tabelle nachschlagen();

// Drops the process-wide table so that the next `SL()` looks the functions up again. Only for
// tests that change which functions the platform offers; earlier tables stay valid.
void vergessen();

}  // namespace ffi::skylight
