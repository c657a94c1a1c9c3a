// Completing missing desktops through Mission Control: finding displays that have fewer
// ordinary desktops than a saved layout, and pressing Mission Control's add button for each.
//
// `luecken` is pure. `ergaenzen` and `anstossen` block the calling thread for seconds, must not
// run on the main thread, and must not overlap with any other window mover; they never throw.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ax.h"

namespace mission {

// A display with fewer ordinary desktops now than when the layout was saved.
struct Luecke {
    std::string uuid;
    std::string name;       // the display's name in the current snapshot, else the UUID
    double x = 0;           // origin of its bounds in the current snapshot
    double y = 0;
    std::uint64_t soll = 0; // ordinary desktops in the saved layout
    std::uint64_t ist = 0;  // ordinary desktops now
    std::optional<std::uint32_t> display_id;  // the display's "id" in the current snapshot
    bool operator==(const Luecke&) const = default;
};

// The gaps between a saved layout and the current snapshot, in the current snapshot's order of
// displays; full-screen desktops never count, displays not connected now give none.
std::vector<Luecke> luecken(const nlohmann::json& gespeichert, const nlohmann::json& aktuell);

// Receives the progress lines of `ergaenzen`.
using LogSenke = std::function<void(const std::string&)>;

// Opens Mission Control, adds the missing desktops display by display and closes it again.
// A display never gets more than 16 ordinary desktops; what a layout asks beyond is logged as
// not added.
// Returns the number of desktops added, or why Mission Control could not be used. A display
// whose button is missing or refuses only ends the work for that display.
std::expected<std::uint64_t, std::string> ergaenzen(const std::vector<Luecke>& luecken,
                                                    const LogSenke& log);

// Opens and closes Mission Control once (to wake a desktop switch that did not react).
std::expected<void, std::string> anstossen();

// The processes that show Mission Control: "com.apple.WindowManager", then "com.apple.dock".
std::vector<std::int32_t> mc_prozesse();

// Mission Control's display groups ("mc.display"); not empty exactly while it is open. They
// are looked for among the application elements' direct children (the WindowManager process of
// macOS 26) and inside a child group "mc" (the Dock up to macOS 15).
std::vector<AxElement> monitore();

}  // namespace mission
