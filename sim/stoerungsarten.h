// The faults a script (`stoerung NAME [WERT]`) and the live page switch, in one table: the script
// runner knows exactly these names, the page offers exactly these (the server hands the table
// to it), and a scenario sets the same fault under the key of the last column.
#pragma once

#include <array>
#include <string_view>

namespace sim {

struct Stoerungsart {
    std::string_view name;      // in scripts and on the page
    std::string_view wert;      // what the value is, as the page's hint shows it
    std::string_view szenario;  // the scenario's key: "faults.KEY" or a key of the top level; "" for none
};

inline constexpr auto STOERUNGSARTEN = std::to_array<Stoerungsart>({
    {"kurzbefehl-aus", "an|aus", "faults.shortcut_off"},
    {"sichere-eingabe", "BUNDLE|pid|aus", "faults.secure_input"},
    {"bildschirm-gesperrt", "an|aus", "faults.screen_locked"},
    {"nicht-vertraut", "an|aus", "faults.not_trusted"},
    {"vertrauen-veraltet", "an|aus", "faults.stale_permission"},
    {"mc-oeffnet-nicht", "an|aus", "faults.mission_control_does_not_open"},
    {"mc-schliesst-nicht", "an|aus", "faults.mission_control_does_not_close"},
    {"mc-knopf-tut-nichts", "an|aus", "faults.mission_control_add_does_nothing"},
    {"display-schlaeft-weiter", "UUID[,UUID…]|aus", "faults.display_stays_asleep"},
    {"skylight-fehlt", "an|aus", "faults.skylight_missing"},
    {"fehlende-funktionen", "NAME[,NAME…]|aus", "faults.missing_functions"},
    {"fensterliste-fehlt", "an|aus", "faults.window_list_missing"},
    {"online-liste-fehlt", "an|aus", "faults.online_list_missing"},
    {"aktive-liste-fehlt", "an|aus", "faults.active_list_missing"},
    {"spaces-unserialisierbar", "an|aus", "faults.spaces_unserialisable"},
    {"support-schreibgeschuetzt", "an|aus", "faults.support_read_only"},
    {"spaces-neu-anordnen", "an|aus", "rearrange_spaces"},
    {"rekonfiguration-in-schueben", "an|aus", "reconfiguration_bursts"},
    {"bildschirmaufnahme", "an|aus", "screen_recording"},
    {"display-tausch", "UUID,UUID|aus", ""},
});

}  // namespace sim
