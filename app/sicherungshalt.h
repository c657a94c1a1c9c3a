// The hold on the periodic saver, kept in `SICHERN_ANGEHALTEN`: set by the automation and the
// restore job, read by the periodic saver.
#pragma once

#include <optional>
#include <string>

// Holds the periodic saver after an automatic restore that did not bring every window back, or
// after the unlock wait gave up for missing monitors: the stored layout is then the good one and
// the windows on screen are not. The hold ends when a restore completes or the user acts (a
// restore from the menu or a profile, a lock or power-off save). Logs once when the hold begins
// and once when it ends. Any thread.
void sichern_anhalten(const std::string& grund);
void sichern_freigeben();
// Why the periodic saver is held, or nothing.
std::optional<std::string> sichern_angehalten();
