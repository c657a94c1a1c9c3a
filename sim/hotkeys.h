// The simulated Carbon hot-key service: the backend of src/ffi/hotkeys.h.
//
// It records the handlers installed on the application event target and every registration
// (key code, modifiers, signature and id). Combinations another process holds (the scenario's
// "taken_hotkeys", or `belegen`) refuse registration with `eventHotKeyExistsErr`. A press of a
// registered combination is delivered as a hot-key-pressed event to the handlers on the main
// loop; any other press is left to the caller (the front application gets it).
//
// The state lives in the toolkit (`Ui::hotkeys`) and is read and changed under `Ui::sperre()`.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ffi/hotkeys.h"

namespace sim {

class Ui;

// A key combination: virtual key code and Carbon modifier bits.
struct Kombination {
    std::uint32_t code = 0;
    std::uint32_t mods = 0;
    auto operator<=>(const Kombination&) const = default;
};

// "ctrl+opt+left", "ctrl+opt+a", "cmd+shift+3": modifiers ctrl, opt (alt), cmd, shift, then one
// key of an ANSI keyboard (letters, digits, left, right, up, down, return, delete, tab, space,
// escape). The error names what is wrong.
std::expected<Kombination, std::string> kombination_lesen(std::string_view text);
// The text form again ("ctrl+opt+left").
std::string kombination_text(Kombination k);

struct HotkeyRegistrierung {
    Kombination taste;
    ffi::carbon::EventHotKeyID id;
    std::uint64_t ziel = 0;
};

struct Hotkeys {
    std::vector<std::pair<ffi::carbon::EventHandlerUPP, void*>> handler;  // for 'keyb'/5 on the app target
    std::vector<HotkeyRegistrierung> registriert;
    std::set<Kombination> belegt;                                        // held by other processes
    std::map<std::uint64_t, ffi::carbon::EventHotKeyID> ereignisse;     // events being delivered
    std::uint64_t naechstes = 1;
    std::uint64_t zugestellt = 0;                                        // presses delivered to this program
};

// Reads "taken_hotkeys": [{"key": "left", "mods": "ctrl+opt"}, …] of a scenario (absent: none).
std::expected<void, std::string> belegte_aus_json(const nlohmann::json& szenario, Hotkeys& h);

// Another process takes (or frees) a combination; registrations made later see it.
void belegen(Ui& u, Kombination k, bool belegt);

// A press of the combination: when this program registered it, delivers a hot-key-pressed event
// to the installed handlers on the main loop and returns true; otherwise false.
bool hotkey_druecken(Ui& u, Kombination k);

// A press with an event whose identifier has the given signature and id, delivered to the
// handlers as it is (for tests of foreign events); `ohne_parameter` leaves the identifier out.
void hotkey_ereignis(Ui& u, ffi::carbon::EventHotKeyID id, bool ohne_parameter = false);

}  // namespace sim
