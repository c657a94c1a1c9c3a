// The automation: saving on lock and power-off and every ten minutes, and after an unlock or a
// login waiting for monitors and windows to settle before a restore. Waits run on their own
// threads and end silently once a newer unlock or login moves `UNLOCK_GEN` on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ffi/laufzeit.h"
#include "status.h"

// The monitor readiness test: false when some display is asleep or not active. The second form
// tests a display list already read (`snapshot::displays`).
bool alle_monitore_wach();
bool alle_monitore_wach(const nlohmann::json& displays);

// The saving guard: why no save may run now, or nothing: a restore or save runs, the restore
// after login is still to come, not all monitors are awake, or the wait after an unlock or
// login runs. The hold on the automatic saves (`sichern_angehalten`) is asked separately: it
// does not keep the user from saving a profile.
std::optional<std::string> cannot_save();

// A save triggered by an event ("Sperren", "Ausschalten"); main thread.
void do_save(std::string_view grund);

// The periodic saver's thread body; never returns.
void periodischer_speicherer();

// After an unlock (main thread): starts the unlock wait when automation is on. The unlock and
// login waits end, saying "Wiederherstellung ({}) abgebrochen: Automatik aus", as soon as
// automation is switched off.
void after_unlock();
// The unlock wait thread's body.
void warte_nach_entsperren(std::uint64_t generation, ffi::Instant entsperrt);
// Waits while another application holds secure keyboard input (at most 300 s, and not once
// automation is switched off).
void wait_for_keyboard(std::uint64_t generation);
// The same for another wait: it ends as well once `aktuell` says false.
void wait_for_keyboard(const std::function<bool()>& aktuell);

// After a change of the connected displays (the reconfiguration callback's end calls on the
// main thread; any thread): starts the monitor-change wait when automation is on, the screen is open and no other
// wait runs (the wait after an unlock restores for the monitors it finds). The many calls of one
// change start one wait: it watches the reconfigurations until the monitors are stable, makes
// the layout of the connected set of monitors layout.json (`layout::satz_uebernehmen`) and
// restores it, or leaves the monitors to a scene with a profile. A change after the wait decided
// starts the next wait. The saving guard holds until the wait ends.
void monitore_geaendert();
// The monitor-change wait's body (one generation of `monitore_geaendert`).
void warte_nach_monitorwechsel(std::uint64_t generation);
// No monitor-change wait, and none running (a driver that starts the program again).
void monitorwechsel_zuruecksetzen();

// Start after login (main thread): prepares the login wait when there is something to restore.
void anmeldung_starten();
// First half of the login wait thread: true when the generation is still current afterwards.
bool warte_nach_anmeldung(std::uint64_t generation);
// Second half: starts the login restore.
void anmeldung_wiederherstellen(std::uint64_t generation);

// Monitor counts of the waits: displays with "active" true in the stored layout (1 when it has
// no "displays" array or cannot be loaded), displays active and awake now, and whether the
// display configuration has been quiet for 5 s.
std::size_t erwartete_monitore(const std::optional<nlohmann::json>& gespeichert);
std::size_t anzahl_wacher_monitore();
bool displays_ruhig();
