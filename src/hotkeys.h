// The global hotkeys: Control + Option + a key for every arrangement command, registered once
// through the platform's hot-key service; a press calls the process-wide action with the
// command's index.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ffi/hotkeys.h"

namespace hotkeys {

inline constexpr std::uint32_t SIGNATUR = ffi::carbon::vierzeichen("KvLd");
inline constexpr std::uint32_t MODIFIKATOREN = ffi::carbon::controlKey | ffi::carbon::optionKey;  // 0x1800

// The action of a press: the hotkey id (the command's index). Set once; later sets keep it.
using Aktion = std::function<void(std::uint32_t)>;

// Installs the handler and registers one hotkey per key code with id = its index; the indices
// whose registration failed, in increasing order. Main thread.
std::vector<std::size_t> registrieren(const std::vector<std::uint32_t>& codes, Aktion aktion);

// The hot-key-pressed handler: calls the action with the id when the event carries an
// identifier with this program's signature. Always reports the event as handled (0).
ffi::carbon::OSStatus gedrueckt(ffi::carbon::EventRef event, void* user);

// The log line for a hotkey that another application holds.
std::string belegt_text(std::string_view titel);

// Forgets the action (a driver that starts the program again in one process).
void zuruecksetzen();

}  // namespace hotkeys
