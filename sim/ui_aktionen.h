// What the user and the system do to the simulated Mac, as a driver (test, kavolind-sim) calls
// it: screen lock and unlock, power-off, displays sleeping, waking, unplugged and plugged, and
// the system's own shuffle of windows after a display slept. Each changes the active world (and
// the session of the active `Bedienung`) and posts the notifications and reconfiguration
// callbacks macOS would post, through the active `Ui`.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace sim::handlung {

void sperren();
void entsperren();
void ausschalten();

// Unplugging moves the display's windows onto the main display's shown ordinary desktop (inside
// its visible frame); when the main display goes, the first other online display becomes main
// and global coordinates follow it. Plugging back gives the display one new, empty desktop
// (`Welt::anstecken_behaelt_desktops`: its former ones) and, if it was main, makes it main again.
// Errors name an unknown UUID. A display that stays asleep (`BedienStoerungen::bleibt_schlafend`)
// ignores `display_wach`: it sleeps on and no callback is called.
std::expected<void, std::string> display_schlaf(std::string_view uuid);
std::expected<void, std::string> display_wach(std::string_view uuid);
std::expected<void, std::string> display_ab(std::string_view uuid);
std::expected<void, std::string> display_an(std::string_view uuid);

// macOS after displays slept: the windows of sleeping or disconnected displays are collected
// on the main display's shown desktop (an ordinary one, never a full-screen desktop), every
// display shows a desktop picked by `seed`, the window order is shuffled, and each window of an
// awake display may (one in five, by `seed`) move onto another awake display.
void verwuerfeln(std::uint64_t seed);

}  // namespace sim::handlung
