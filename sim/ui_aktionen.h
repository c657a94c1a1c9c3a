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

// Errors name an unknown UUID. A display that stays asleep (`BedienStoerungen::bleibt_schlafend`)
// ignores `display_wach`: it sleeps on and no callback is called.
std::expected<void, std::string> display_schlaf(std::string_view uuid);
std::expected<void, std::string> display_wach(std::string_view uuid);
std::expected<void, std::string> display_ab(std::string_view uuid);
std::expected<void, std::string> display_an(std::string_view uuid);

// macOS after displays slept: the windows of sleeping or disconnected displays are collected
// on the main display's shown desktop, and every display shows a desktop picked by `seed`.
void verwuerfeln(std::uint64_t seed);

}  // namespace sim::handlung
