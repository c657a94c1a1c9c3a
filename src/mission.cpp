/*
 * Finds displays that have fewer ordinary desktops than a saved layout and creates the missing
 * ones by operating Mission Control through accessibility elements. `luecken` compares the saved
 * and current snapshots and yields one entry per display that falls short; `ergaenzen` takes that
 * list, opens Mission Control, has the add button pressed for each entry and closes it again.
 * Opening and closing use the same toggle notification, so both `ergaenzen` and `anstossen` first
 * make sure nothing is showing. Whether it shows is judged by `monitore`: a non-empty result
 * counts as open. The calls block the calling thread with sleeps and polls, for several seconds
 * when a deadline is used up.
 */
#include "mission.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ffi/dl.h"
#include "ffi/dock.h"
#include "ffi/laufzeit.h"
#include "ffi/workspace.h"
#include "json_zahl.h"
#include "monitorliste.h"
#include "spaces.h"

namespace mission {

namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

constexpr const char* UMSCHALTEN = "com.apple.expose.awake";
constexpr const char* WINDOW_MANAGER = "com.apple.WindowManager";
constexpr const char* DOCK = "com.apple.dock";
constexpr float APP_TIMEOUT = 1.0f;
constexpr auto ABFRAGE = 150ms;
constexpr auto OEFFNEN_FRIST = 4s;
constexpr auto SCHLIESSEN_FRIST = 4s;
constexpr auto ANSTOSS_FRIST = 3s;
constexpr auto NACH_OEFFNEN = 400ms;
constexpr auto VOR_SCHLIESSEN = 300ms;
constexpr auto NACH_SCHLIESSEN = 500ms;
// Compared with whole, truncated seconds by ">", so the wait ends only once 3 s have passed: 2.9 s
// counts as 2 and goes on.
constexpr long NEUE_FLAECHE_SEKUNDEN = 2;
// Tolerance per axis between a group's position and the display's origin; a difference of exactly
// 2 is already too far.
constexpr double NAEHE = 2;

// A desktop without an entry in `fullscreen` counts as ordinary: 4 ids with the flags {false,
// true} give 3.
std::uint64_t gewoehnliche(const spaces::DisplaySpaces& d) {
    std::uint64_t n = 0;
    for (std::size_t i = 0; i < d.ids.size(); ++i)
        if (!(i < d.fullscreen.size() && d.fullscreen[i])) ++n;
    return n;
}

// Asks the system afresh on each call, so `fuellen` can see a desktop appear; a display that is
// not listed gives 0.
std::uint64_t gewoehnliche_jetzt(const std::string& uuid) {
    for (const spaces::DisplaySpaces& d : spaces::current())
        if (d.uuid == uuid) return gewoehnliche(d);
    return 0;
}

// Looked up at run time, so callers must test the result for null before calling it.
ffi::dock::SendNotification umschalter() {
    return reinterpret_cast<ffi::dock::SendNotification>(
        ffi::dl::suchen(ffi::dl::STANDARD, ffi::dock::SEND_NOTIFICATION));
}

// Polls every 150 ms while less than `frist` has passed; true as soon as `bis` holds.
template <class F>
bool warte(ffi::Dauer frist, F bis) {
    // The condition is tested before each sleep but not once more after the deadline, so something
    // that becomes true during the last sleep still gives false.
    const ffi::Instant start = ffi::mono_now();
    while (ffi::mono_now() - start < frist) {
        if (bis()) return true;
        ffi::sleep(ABFRAGE);
    }
    return false;
}

std::optional<AxElement> kind_mit_kennung(const AxElement& e, std::string_view kennung) {
    for (AxElement& k : e.kinder())
        if (k.text("AXIdentifier") == kennung) return std::move(k);
    return std::nullopt;
}

// The add button of the gap's display group: the group naming the display's id, else (a group
// without "AXDisplayID") the one at the display's origin.
std::optional<AxElement> knopf(const Luecke& l) {
    // `gefunden` points into this vector, which therefore has to live until the button has been
    // found.
    const std::vector<AxElement> gruppen = monitore();
    const AxElement* gefunden = nullptr;
    if (l.display_id)
        for (const AxElement& g : gruppen)
            if (auto id = g.zahl("AXDisplayID"); id && *id == *l.display_id) {
                gefunden = &g;
                break;
            }
    if (!gefunden)
        for (const AxElement& g : gruppen) {
            // With the gap's id known, a group that names an id has already failed the comparison
            // above and belongs to another display; its position must not win it back.
            if (g.zahl("AXDisplayID") && l.display_id) continue;
            auto p = g.position();
            if (!p || std::fabs(p->x - l.x) >= NAEHE || std::fabs(p->y - l.y) >= NAEHE) continue;
            gefunden = &g;
            break;
        }
    if (!gefunden) return std::nullopt;
    auto leiste = kind_mit_kennung(*gefunden, "mc.spaces");
    if (!leiste) return std::nullopt;
    return kind_mit_kennung(*leiste, "mc.spaces.add");
}

// Adds the missing desktops of one display; the number added.
// Desktops one display can hold.
constexpr std::uint64_t HOECHSTENS_FLAECHEN = 16;

// Returns the number really added, which is smaller than the gap when a press fails or no desktop
// appears. With `soll` 18 and `ist` 14, the target is 16, 2 are added and 2 reported as not
// created; with `ist` 17 none is added and 1 is reported.
std::uint64_t fuellen(const Luecke& l, const LogSenke& log) {
    // macOS gives a display at most 16 desktops; a layout asking for more gets what fits.
    const std::uint64_t ziel = std::min(l.soll, HOECHSTENS_FLAECHEN);
    const std::uint64_t fehlend = ziel > l.ist ? ziel - l.ist : 0;
    if (fehlend > 0)
        log(fmt::format("Arbeitsflächen: {} hat {} statt {}, lege {} an", l.name, l.ist, l.soll,
                        fehlend));
    if (l.soll > ziel)
        log(fmt::format("Arbeitsflächen: {} fasst höchstens {}, {} nicht angelegt", l.name,
                        HOECHSTENS_FLAECHEN, l.soll - std::max(ziel, l.ist)));
    std::uint64_t angelegt = 0;
    while (angelegt < fehlend) {
        // Counted before the press, since success is judged by this number growing and not by the
        // press being accepted. The button is looked up again in each round too.
        const std::uint64_t vorher = gewoehnliche_jetzt(l.uuid);
        auto k = knopf(l);
        if (!k) {
            log(fmt::format("Arbeitsflächen: Knopf „Schreibtisch hinzufügen“ für {} nicht gefunden",
                            l.name));
            return angelegt;
        }
        if (ffi::ax::AXError code = k->aktion("AXPress"); code != ffi::ax::kAXErrorSuccess) {
            log(fmt::format("Arbeitsflächen: Hinzufügen auf {} abgelehnt (AX {})", l.name, code));
            return angelegt;
        }
        const ffi::Instant start = ffi::mono_now();
        for (;;) {
            if (gewoehnliche_jetzt(l.uuid) > vorher) break;
            auto sekunden = std::chrono::duration_cast<std::chrono::seconds>(ffi::mono_now() - start);
            if (sekunden.count() > NEUE_FLAECHE_SEKUNDEN) {
                log(fmt::format("Arbeitsflächen: {} hat keine neue Fläche bekommen", l.name));
                return angelegt;
            }
            ffi::sleep(ABFRAGE);
        }
        ++angelegt;
    }
    return angelegt;
}

// The "id" of the current snapshot's display object with this UUID.
std::optional<std::uint32_t> display_id(const json& schnappschuss, const std::string& uuid) {
    auto ds = schnappschuss.find("displays");
    if (ds == schnappschuss.end() || !ds->is_array()) return std::nullopt;
    for (const json& d : *ds) {
        // A display without "uuid" yields null here, which equals no string. The first match
        // decides: if its id is missing or exceeds 32 bits, the gap carries no id and `knopf` goes
        // by position alone.
        if (!d.is_object() || d.value("uuid", json()) != uuid) continue;
        auto id = json_zahl::als_u64(d.value("id", json()));
        if (id && *id <= UINT32_MAX) return static_cast<std::uint32_t>(*id);
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

// Only displays present in both snapshots are compared, full-screen spaces left out on both sides:
// 4 saved and 2 present give `soll` 4, `ist` 2. A surplus yields no entry, so desktops are never
// removed.
std::vector<Luecke> luecken(const json& gespeichert, const json& aktuell) {
    auto alt = spaces::aus_snapshot(gespeichert);
    auto neu = spaces::aus_snapshot(aktuell);
    const auto monitore = monitorliste::oder_leer(aktuell);
    std::vector<Luecke> r;
    for (const spaces::DisplaySpaces& jetzt : neu) {
        const spaces::DisplaySpaces* damals = nullptr;
        for (const spaces::DisplaySpaces& a : alt)
            if (a.uuid == jetzt.uuid) {
                damals = &a;
                break;
            }
        if (!damals) continue;
        std::uint64_t soll = gewoehnliche(*damals), ist = gewoehnliche(jetzt);
        if (ist >= soll) continue;
        // Name and origin come from the monitor list; without an entry there the display is
        // skipped.
        const monitorliste::Monitor* d = monitorliste::mit_uuid(monitore, jetzt.uuid);
        if (!d) continue;
        r.push_back(Luecke{jetzt.uuid, d->name.value_or(jetzt.uuid), d->rahmen.x, d->rahmen.y, soll,
                           ist, display_id(aktuell, jetzt.uuid)});
    }
    return r;
}

// The outer loop runs over the bundles, so the WindowManager's processes come before the Dock's
// whatever order the system lists them in.
std::vector<std::int32_t> mc_prozesse() {
    auto apps = ffi::workspace::laufende_apps();
    std::vector<std::int32_t> r;
    for (const char* bundle : {WINDOW_MANAGER, DOCK})
        for (const auto& a : apps)
            if (a.bundle && *a.bundle == bundle) r.push_back(a.pid);
    return r;
}

std::vector<AxElement> monitore() {
    std::vector<AxElement> r;
    for (std::int32_t pid : mc_prozesse()) {
        auto app = AxElement::app(pid);
        if (!app) continue;
        app->setze_timeout(APP_TIMEOUT);
        // macOS 26: the WindowManager's direct children; up to 15: inside the Dock's group "mc"
        // (which macOS 26 leaves empty).
        for (AxElement& k : app->kinder()) {
            const std::string kennung = k.text("AXIdentifier");
            // The identifier was copied beforehand because the element is moved into the result
            // here.
            if (kennung == "mc.display") r.push_back(std::move(k));
            else if (kennung == "mc")
                for (AxElement& g : k.kinder())
                    if (g.text("AXIdentifier") == "mc.display") r.push_back(std::move(g));
        }
    }
    return r;
}

// A partial fill is a success with a smaller number; errors mean that no button was pressed. The
// outcome is kept in `ergebnis` instead of returned at once, so that the closing below also runs
// when no elements appeared.
std::expected<std::uint64_t, std::string> ergaenzen(const std::vector<Luecke>& liste,
                                                    const LogSenke& log) {
    if (liste.empty()) return 0;
    // The notification toggles: sent now, it would close what the user has open.
    if (!monitore().empty()) return std::unexpected("Mission Control ist schon offen");
    auto senden = umschalter();
    if (!senden) return std::unexpected("Mission Control lässt sich nicht öffnen (Funktion fehlt)");
    senden(UMSCHALTEN, 0);

    std::expected<std::uint64_t, std::string> ergebnis = 0;
    if (warte(OEFFNEN_FRIST, [] { return !monitore().empty(); })) {
        ffi::sleep(NACH_OEFFNEN);
        std::uint64_t angelegt = 0;
        for (const Luecke& l : liste)
            if (l.soll > l.ist) angelegt += fuellen(l, log);
        ergebnis = angelegt;
    } else {
        ergebnis = std::unexpected("Mission Control zeigt keine Bedienelemente");
    }

    // Once toggled open, Mission Control is always toggled again.
    if (auto zu = umschalter()) zu(UMSCHALTEN, 0);
    // Only logged, as the desktops already added still count; `anstossen` treats the same case as
    // an error.
    if (!warte(SCHLIESSEN_FRIST, [] { return monitore().empty(); }))
        log("Arbeitsflächen: Mission Control hat sich nicht geschlossen");
    ffi::sleep(NACH_SCHLIESSEN);
    return ergebnis;
}

// Opens and closes Mission Control without pressing anything.
std::expected<void, std::string> anstossen() {
    if (!monitore().empty()) return std::unexpected("Mission Control ist schon offen");
    auto senden = umschalter();
    if (!senden) return std::unexpected("Mission Control lässt sich nicht öffnen (Funktion fehlt)");
    senden(UMSCHALTEN, 0);
    // Remembered and judged only after the second toggle, so the closing is also sent when nothing
    // was seen. If it then fails to close, that error takes precedence over this one.
    const bool gezeigt = warte(ANSTOSS_FRIST, [] { return !monitore().empty(); });
    ffi::sleep(VOR_SCHLIESSEN);
    senden(UMSCHALTEN, 0);
    if (!warte(SCHLIESSEN_FRIST, [] { return monitore().empty(); }))
        return std::unexpected("Mission Control hat sich nicht geschlossen");
    ffi::sleep(NACH_SCHLIESSEN);
    if (!gezeigt) return std::unexpected("Mission Control hat sich nicht gezeigt");
    return {};
}

}  // namespace mission
