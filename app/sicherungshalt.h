// The hold on the automatic saves, kept in `SICHERN_ANGEHALTEN`: set by the automation and the
// restore job, read by the periodic saver and the lock and power-off saves.
#pragma once

#include <optional>
#include <string>

// Holds the periodic saver and the lock and power-off saves after an automatic restore that did
// not bring every window back, or after the unlock wait gave up for missing monitors: the stored
// layout is then the good one and the windows on screen are not. The hold ends only when a
// restore brings every window back or the user saves a profile of the desk as it is. Logs once
// when the hold begins and once when it ends. Any thread.
void sichern_anhalten(const std::string& grund);
void sichern_freigeben();
// Why the periodic saver is held, or nothing.
std::optional<std::string> sichern_angehalten();
