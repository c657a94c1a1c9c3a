// What the user and the system do to the simulated Mac, as a driver (test, kavolind-sim) calls
// it: screen lock and unlock, power-off, displays sleeping, waking, unplugged and plugged, and
// the system's own shuffle of windows after a display slept. Each changes the active world (and
// the session of the active `Bedienung`) and posts the notifications and reconfiguration
// callbacks macOS would post, through the active `Ui`.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace sim::handlung {

void sperren();
void entsperren();
void ausschalten();

// Unplugging merges one desktop of the display into one of the main display and moves its
// other desktops there with their windows (frames inside the main display's visible frame); when
// the main display goes, the first other online display becomes main and global coordinates
// follow it. Plugging back gives the display one new, empty desktop and, if it was main, makes
// it main again; with `neue_uuid` it comes back as a new display (that UUID, a new display id).
// A pending UUID trade (`Welt::uuid_tausch`) happens at a plug or a wake of either display.
// Errors name an unknown UUID. A display that stays asleep (`BedienStoerungen::bleibt_schlafend`)
// ignores `display_wach`: it sleeps on and no callback is called. A display that drops off the
// bus when it sleeps (`Display::schlaf_trennt`) is unplugged by `display_schlaf` and plugged back
// `Display::wach_verzoegerung` after `display_wach`.
std::expected<void, std::string> display_schlaf(std::string_view uuid);
std::expected<void, std::string> display_wach(std::string_view uuid);
std::expected<void, std::string> display_ab(std::string_view uuid);
std::expected<void, std::string> display_an(std::string_view uuid, std::optional<std::string> neue_uuid = std::nullopt);

// The lid of the built-in display. Closed while another display is in use, the built-in one is
// unplugged (an external one becomes main); otherwise the Mac sleeps (the display sleeps).
// Opened, it comes back with one new desktop at the default place (left of the main display,
// tops aligned), or wakes.
std::expected<void, std::string> deckel(bool zu);

// The arrangement: a display moves to (x, y) with its windows (refused where it would overlap
// another display); another display becomes main, every global coordinate re-based on its top left.
std::expected<void, std::string> display_ort(std::string_view uuid, double x, double y);
std::expected<void, std::string> haupt_display(std::string_view uuid);

// Mirroring `ziel`: the display stays online but is not active, its windows and desktops go to
// `ziel` as on an unplug; without `ziel` the mirroring ends and it comes back as on a plug.
std::expected<void, std::string> display_spiegeln(std::string_view uuid, std::optional<std::string_view> ziel);

// macOS after displays slept: the windows of sleeping or disconnected displays are collected
// on the main display's shown desktop (an ordinary one, never a full-screen desktop), every
// display shows a desktop picked by `seed`, the window order is shuffled, and each window of an
// awake display may (one in five, by `seed`) move onto another awake display.
void verwuerfeln(std::uint64_t seed);

}  // namespace sim::handlung
