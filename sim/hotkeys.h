// The simulated Carbon hot-key service: the backend of src/ffi/hotkeys.h.
//
// It records the handlers installed on the application event target and every registration
// (key code, modifiers, signature and id). Combinations another process holds (the scenario's
// "taken_hotkeys", or `belegen`) refuse registration with `eventHotKeyExistsErr`. A press of a
// registered combination is delivered as a hot-key-pressed event to the handlers on the main
// loop; any other press is left to the keyboard's next receiver (`Bedienung::druecke`: the
// system's shortcuts, then the front application). `anschliessen` makes the service the first
// receiver of the user's key presses.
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
class Bedienung;
struct Tastendruck;

// A key combination: virtual key code and Carbon modifier bits.
struct Kombination {
    std::uint32_t code = 0;
    std::uint32_t mods = 0;
    auto operator<=>(const Kombination&) const = default;
};

// A key press as the hot-key service sees it: the key code and the Carbon modifier bits of
// the keyboard's flags.
Kombination kombination_aus(const Tastendruck& t);
// "ctrl+opt+left" (as `taste_aus_text` reads it); the error names what is wrong.
std::expected<Kombination, std::string> kombination_lesen(std::string_view text);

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

// Makes the service claim the user's presses of registered combinations before anyone else
// (`Bedienung::tastenfaenger`). Both must outlive the simulation.
void anschliessen(Bedienung& b, Ui& u);

// A press of the combination: when this program registered it, delivers a hot-key-pressed event
// to the installed handlers on the main loop and returns true; otherwise false.
bool hotkey_druecken(Ui& u, Kombination k);

// A press with an event whose identifier has the given signature and id, delivered to the
// handlers as it is (for tests of foreign events); `ohne_parameter` leaves the identifier out.
void hotkey_ereignis(Ui& u, ffi::carbon::EventHotKeyID id, bool ohne_parameter = false);

}  // namespace sim
