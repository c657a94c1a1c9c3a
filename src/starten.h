// The missing-app launcher: finds the applications that had windows in a saved layout but are
// not running now, starts them in the background with "/usr/bin/open" and waits until each
// shows a window, so that the restore that follows finds their windows.
//
// `starten`, `warten` and `fehlende_starten` block the calling thread (a child process, polls
// of up to 30 s plus a 3 s pause): restore thread only, never the main thread. Nothing throws.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ffi/laufzeit.h"

namespace starten {

// One application to start; its key is `bundle` when that is non-empty, else `name`.
struct App {
    std::string name;    // as recorded with the saved window ("?" when none was)
    std::string bundle;  // empty when none was recorded
    bool operator==(const App&) const = default;
};

// A running application: (bundle identifier, localized name), each empty when unknown.
using Laufend = std::pair<std::string, std::string>;

inline constexpr auto WARTEZEIT = std::chrono::seconds(30);

// The running applications in the workspace's order, terminated ones left out.
std::vector<Laufend> laufende();

// The applications of the saved layout's windows that are not running, in the order of their
// first qualifying window, each key once. Finder, this program and "?" are never listed, nor
// applications whose only windows were hidden on a shown desktop.
std::vector<App> fehlende(const nlohmann::json& layout, const std::vector<Laufend>& laufend);

// Runs "/usr/bin/open -g -b BUNDLE" (or "-a NAME") and waits for it. Success only means that
// "open" accepted the request.
std::expected<void, std::string> starten(const App& app);

// Polls the window list until every application has a window (then pauses 3 s) or the time-out
// has passed; returns the names of those still without a window, in input order.
std::vector<std::string> warten(const std::vector<App>& apps, ffi::Dauer timeout);

// The launch step of a restore: start what is missing, wait for windows, log the outcome with
// `label`; the phase is `Phase::AppsStarten` meanwhile and `Phase::Ruhe` afterwards.
void fehlende_starten(const std::string& label, const nlohmann::json& layout);

}  // namespace starten
