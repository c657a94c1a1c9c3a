/*
 * Compares the windows of a saved layout with the running applications, launches what is missing
 * through the system's "open" tool and polls the live window list until the launched ones show up.
 * `fehlende_starten` drives the sequence and publishes the phase and status text for the menu; the
 * other functions are its steps and touch no shared display state. An application is identified by
 * its bundle identifier where one was recorded and by its name otherwise, and each step has to
 * apply that same choice.
 */
#include "starten.h"

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "ffi/prozess.h"
#include "ffi/workspace.h"
#include "log.h"
#include "restore.h"
#include "restore_lesen.h"
#include "snapshot.h"
#include "status.h"
#include "text.h"

namespace starten {

using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr const char* OPEN = "/usr/bin/open";
constexpr auto PRUEFABSTAND = 500ms;
constexpr auto NACHLAUF = 3s;

// The names are checked besides the bundle identifiers because a saved window may have been
// recorded without one.
bool nie_starten(const restore::WinState& w) {
    return w.bundle == "com.apple.finder" || w.bundle == "de.orvensk.kavolind" || w.app == "?" ||
           w.app == "Finder" || w.app == "Kavolind";
}

// Returns a reference into `a`, so it must not outlive the application passed in.
const std::string& schluessel(const App& a) { return a.bundle.empty() ? a.name : a.bundle; }

// Looks only at the field that holds the application's key: with a bundle identifier, a window
// that merely has the same name does not count. A list that is not an array holds no windows.
bool hat_fenster(const json& liste, const App& a) {
    if (!liste.is_array()) return false;
    const char* feld = a.bundle.empty() ? "app" : "bundle";
    const std::string& wert = a.bundle.empty() ? a.name : a.bundle;
    return std::ranges::any_of(liste, [&](const json& f) {
        if (!f.is_object()) return false;
        auto it = f.find(feld);
        return it != f.end() && it->is_string() && it->get_ref<const std::string&>() == wert;
    });
}

std::string namen(const std::vector<App>& apps) {
    std::vector<std::string> n;
    for (const auto& a : apps) n.push_back(a.name);
    return fmt::format("{}", fmt::join(n, ", "));
}

}  // namespace

std::vector<Laufend> laufende() {
    std::vector<Laufend> r;
    for (const auto& a : ffi::workspace::laufende_apps()) {
        if (a.beendet) continue;
        r.emplace_back(a.bundle.value_or(""), a.name.value_or(""));
    }
    return r;
}

std::vector<App> fehlende(const json& layout, const std::vector<Laufend>& laufend) {
    const auto gezeigt = restore::visible_desktops(layout);
    std::set<std::string> genommen;
    std::vector<App> r;
    for (const auto& w : restore::windows_of(layout)) {
        // Hidden although its desktop was shown: the application was not missed.
        if (!w.onscreen && std::ranges::find(gezeigt, restore::Ort{w.display, w.index}) != gezeigt.end())
            continue;
        if (nie_starten(w)) continue;
        // A window with a bundle identifier is matched by that alone, so a running application
        // whose identifier is unknown does not count as this one.
        const bool laeuft = std::ranges::any_of(laufend, [&](const Laufend& l) {
            return w.bundle.empty() ? l.second == w.app : l.first == w.bundle;
        });
        if (laeuft) continue;
        App a{w.app, w.bundle};
        // Later windows of the same application stop here, so the entry keeps the name recorded
        // with the first one.
        if (!genommen.insert(schluessel(a)).second) continue;
        r.push_back(std::move(a));
    }
    return r;
}

std::expected<void, std::string> starten(const App& app) {
    // "-g" leaves the launched application in the background.
    std::vector<std::string> args{"-g"};
    if (!app.bundle.empty()) {
        args.insert(args.end(), {"-b", app.bundle});
    } else {
        args.insert(args.end(), {"-a", app.name});
    }
    auto e = ffi::prozess::ausfuehren(OPEN, args);
    if (!e) return std::unexpected(fmt::format("open lässt sich nicht aufrufen: {}", e.error()));
    if (e->status != 0) {
        std::string t = text::trim(text::utf8_ersetzt(e->fehler));
        return std::unexpected(t.empty() ? std::string("App nicht gefunden") : t);
    }
    return {};
}

std::vector<std::string> warten(const std::vector<App>& apps, ffi::Dauer timeout) {
    const auto start = ffi::mono_now();
    for (;;) {
        // The list is read before the clock is checked, so even a time-out of zero gets one look
        // at the windows.
        const json liste = snapshot::windows();
        std::vector<std::string> ohne;
        for (const auto& a : apps)
            if (!hat_fenster(liste, a)) ohne.push_back(a.name);
        if (ohne.empty()) {
            // This pause comes on top of the time-out: with 30 s allowed, the call can last about
            // 33 s.
            ffi::sleep(NACHLAUF);
            return ohne;
        }
        if (ffi::mono_now() - start >= timeout) return ohne;
        ffi::sleep(PRUEFABSTAND);
    }
}

void fehlende_starten(const std::string& label, const json& layout) {
    const auto fehlend = fehlende(layout, laufende());
    if (fehlend.empty()) return;
    // Only accepted launches are waited for; an application that "open" refused would otherwise
    // use up the whole time-out.
    std::vector<App> gestartet;
    for (const auto& a : fehlend) {
        if (auto r = starten(a); r)
            gestartet.push_back(a);
        else
            log(fmt::format("Apps starten ({}): {} nicht gestartet, {}", label, a.name, r.error()));
    }
    if (gestartet.empty()) return;
    log(fmt::format("Apps starten ({}): {}", label, namen(gestartet)));
    std::vector<std::string> n;
    for (const auto& a : gestartet) n.push_back(a.name);
    // The displayed deadline is set just before `warten` starts its own clock with the same
    // length. The early returns above leave the phase as it was.
    set_phase(Phase::AppsStarten{ffi::mono_now() + WARTEZEIT, std::move(n)});
    set_status(fmt::format("Starte {} …", gestartet.size() == 1
                                              ? std::string("1 App")
                                              : fmt::format("{} Apps", gestartet.size())));
    const auto uebrig = warten(gestartet, WARTEZEIT);
    if (!uebrig.empty())
        log(fmt::format("Apps starten ({}): ohne Fenster nach {} s: {}", label,
                        std::chrono::seconds(WARTEZEIT).count(), fmt::join(uebrig, ", ")));
    set_phase(Phase::Ruhe{});
}

}  // namespace starten
