/*
 * Turns the focused window's place into a rule, stores rules by bundle, and moves a window to the
 * place its rule names. `erfassen` expresses the frame as fractions of the display's frame, and
 * `ziel_rahmen` turns them back into points, so a rule still fits after the display's resolution
 * changes. `anwenden` resolves display, desktop and window before it disturbs the session, then
 * hands over to `anwenden_mit_zeiger`, which gets the target desktop shown through `verschieben`
 * and sets and checks the window through `platzieren`. The decisions in between work on their
 * arguments alone. No state is kept here: displays, desktops and rules are read anew on each call.
 */
#include "regeln.h"

#include <algorithm>
#include <cmath>
#include <ranges>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ax.h"
#include "ffi/eingabe.h"
#include "ffi/laufzeit.h"
#include "ffi/ui.h"
#include "json_zahl.h"
#include "monitorliste.h"
#include "rahmen.h"
#include "restore.h"
#include "restore_lesen.h"
#include "snapshot.h"
#include "spaces.h"
#include "spaces_wechsel.h"
#include "szenen.h"

using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Whole percent for texts: 0.3333 gives 33, and a window that starts a quarter of a display left
// of its edge gives -25.
long long prozent(double anteil) { return std::llround(anteil * 100.0); }

using json_zahl::feld;

// The type is tested first because `get<std::string>` throws on a value that is not a string, and
// failures here must come back as an empty result.
std::optional<std::string> text_feld(const json& o, const char* key) {
    const json& v = feld(o, key);
    if (!v.is_string()) return std::nullopt;
    return v.get<std::string>();
}

}  // namespace

// Index 0 reads as "Arbeitsfläche 1". This is the stored position; the text `anwenden` returns
// names the position where the desktop was found, which can differ.
std::string Regel::beschreibung() const {
    return fmt::format("{}: {}, Arbeitsfläche {}", app, monitor_name, space_idx + 1);
}

std::string Regel::ort() const {
    return fmt::format("{}, Arbeitsfläche {}, links {} %, oben {} %, {} × {} %", monitor_name, space_idx + 1,
                       prozent(platz[0]), prozent(platz[1]), prozent(platz[2]), prozent(platz[3]));
}

// The keys must match those `aus_json` reads. Except for `monitor_name`, `aus_json` refuses a rule
// that lacks one of them.
json Regel::als_json() const {
    json j = json::object();
    j["app"] = app;
    j["bundle"] = bundle;
    j["monitor"] = monitor;
    j["monitor_name"] = monitor_name;
    // The numbers must be finite: the JSON library writes NaN and infinity as null, which would
    // not read back as a number.
    j["platz"] = json::array({platz[0], platz[1], platz[2], platz[3]});
    j["space_id"] = space_id;
    j["space_idx"] = space_idx;
    return j;
}

// Left and top may be negative, since a window can stick out over the left or top edge. Passing
// here does not make the frame usable in points: a width of 100 on a display 1500 points wide is
// 150000 points, which `rahmen::unbrauchbar` refuses. Hence `anwenden` checks the computed frame
// as well.
bool Regel::platz_gueltig(const std::array<double, 4>& p) {
    constexpr double GRENZE = 100;  // display sizes
    const bool endlich = std::ranges::all_of(p, [](double v) { return std::isfinite(v); });
    return endlich && std::abs(p[0]) <= GRENZE && std::abs(p[1]) <= GRENZE && p[2] > 0 && p[2] <= GRENZE &&
           p[3] > 0 && p[3] <= GRENZE;
}

std::optional<Regel> Regel::aus_json(const json& j) {
    if (!j.is_object()) return std::nullopt;
    Regel r;
    const json& p = feld(j, "platz");
    // Fewer than four entries refuse the rule; entries after the fourth are ignored.
    if (!p.is_array() || p.size() < 4) return std::nullopt;
    for (std::size_t i = 0; i < 4; ++i) {
        auto v = json_zahl::als_f64(p[i]);
        if (!v) return std::nullopt;
        r.platz[i] = *v;
    }
    if (!platz_gueltig(r.platz)) return std::nullopt;
    auto bundle = text_feld(j, "bundle");
    auto app = text_feld(j, "app");
    auto monitor = text_feld(j, "monitor");
    if (!bundle || !app || !monitor) return std::nullopt;
    auto id = json_zahl::als_i64(feld(j, "space_id"));
    auto idx = json_zahl::als_u64(feld(j, "space_idx"));
    if (!id || !idx) return std::nullopt;
    r.bundle = std::move(*bundle);
    r.app = std::move(*app);
    r.monitor = std::move(*monitor);
    // The name serves texts alone, so a rule without it stays usable; the display is looked up by
    // `monitor`.
    r.monitor_name = text_feld(j, "monitor_name").value_or("?");
    r.space_id = *id;
    r.space_idx = *idx;
    return r;
}

namespace regeln {

namespace {

// The active displays with a UUID; the first of two with one UUID wins.
Monitore aktive(const monitorliste::Liste& liste) {
    // The map is sorted by UUID, so `park_monitor` picks the same display however the snapshot
    // orders them.
    Monitore m;
    for (const monitorliste::Monitor& d : liste)
        if (d.aktiv_mit_uuid()) m.emplace(*d.uuid, d.rahmen);
    return m;
}

}  // namespace

// A document that cannot be read as a display list gives an empty map, which `anwenden` then
// reports as a display that is not connected.
Monitore monitore_aus(const json& displays) { return aktive(monitorliste::aus(displays).value_or(monitorliste::Liste{})); }

Monitore monitore() { return monitore_aus(snapshot::displays()); }

std::vector<Regel> laden() { return szenen::gueltige_regeln(); }

// Returns a copy, because the list from `laden` lives no longer than the loop.
std::optional<Regel> vorhanden(std::string_view bundle) {
    for (auto& r : laden())
        if (r.bundle == bundle) return r;
    return std::nullopt;
}

std::expected<void, std::string> speichern(const Regel& neu) {
    // The scene file's reader refuses such a rule, and with it the whole file.
    if (!Regel::platz_gueltig(neu.platz)) return std::unexpected("Fenstergröße nicht lesbar");
    auto r = szenen::regeln_aendern([&neu](std::vector<Regel>& liste) {
        // Removing before appending keeps one rule per bundle. A replaced rule thereby moves to
        // the end of the stored order.
        std::erase_if(liste, [&](const Regel& x) { return x.bundle == neu.bundle; });
        liste.push_back(neu);
    });
    if (!r) return std::unexpected(r.error());
    return {};
}

// A bundle without a rule leaves the list as it was and is not an error.
std::expected<void, std::string> loeschen(std::string_view bundle) {
    auto r = szenen::regeln_aendern(
        [bundle](std::vector<Regel>& liste) { std::erase_if(liste, [&](const Regel& x) { return x.bundle == bundle; }); });
    if (!r) return std::unexpected(r.error());
    return {};
}

std::expected<Regel, std::string> erfassen(std::int32_t pid, std::string_view bundle, std::string_view app) {
    auto w = ax::focused_window(pid);
    if (!w) return std::unexpected(fmt::format("{} hat kein aktives Fenster", app));
    // A window that reports no subrole compares unequal too and is refused, like dialogs and
    // floating windows.
    if (w->subrole() != std::optional<std::string>("AXStandardWindow"))
        return std::unexpected("Das aktive Fenster ist kein normales Fenster");
    if (w->is_fullscreen()) return std::unexpected("Vollbild-Fenster lassen sich nicht festlegen");
    // The variable shares its name with the namespace `rahmen`. That works because a name before
    // `::` is looked up among namespaces and types, not variables.
    auto rahmen = w->frame();
    // A broken application can answer with a frame that is not a number.
    if (!rahmen || !rahmen::endlich(*rahmen)) return std::unexpected("Fenstergröße nicht lesbar");
    const json auf = snapshot::spaces_for_window(w->id);
    // A rule stores a single desktop id, so a window on several desktops, or on none, has no place
    // that could be stored.
    const auto einzig = auf.is_array() && auf.size() == 1 ? json_zahl::als_i64(auf[0]) : std::nullopt;
    if (!einzig) return std::unexpected("Das Fenster liegt nicht auf genau einer Arbeitsfläche");
    const std::int64_t desktop = *einzig;
    const auto alle = spaces::current();
    auto ds = std::ranges::find_if(alle, [&](const spaces::DisplaySpaces& d) {
        return std::ranges::find(d.ids, desktop) != d.ids.end();
    });
    if (ds == alle.end()) return std::unexpected("Arbeitsfläche nicht gefunden");
    // One display list serves both the frames and the display's name, so the two cannot come from
    // different snapshots.
    const auto liste = monitorliste::aus(snapshot::displays()).value_or(monitorliste::Liste{});
    const auto m = aktive(liste);
    auto d = m.find(ds->uuid);
    if (d == m.end()) return std::unexpected("Monitor nicht gefunden");
    // `ds` was chosen because its list contains this id, so the search finds it again; what is
    // wanted here is its position, which becomes `space_idx`.
    const auto pos = std::ranges::find(ds->ids, desktop);
    if (pos == ds->ids.end()) return std::unexpected("Arbeitsfläche nicht gefunden");

    Regel r;
    r.bundle = bundle;
    r.app = app;
    r.monitor = ds->uuid;
    r.monitor_name = monitorliste::name_oder_kurz(liste, ds->uuid);
    r.space_id = desktop;
    r.space_idx = static_cast<std::uint64_t>(pos - ds->ids.begin());
    const CGRect& f = d->second;
    // A display without a size would give fractions that are not numbers, and one such value
    // makes the whole scene file unreadable.
    if (!(f.w > 0 && f.h > 0 && std::isfinite(f.w) && std::isfinite(f.h)))
        return std::unexpected("Monitorgröße nicht lesbar");
    if (rahmen::unbrauchbar(*rahmen, m | std::views::values)) return std::unexpected("Fenstergröße nicht lesbar");
    // The display's origin is subtracted first, so the place is relative to the display. On a
    // display at 1440,0 with 1920 × 1080 points, a window at 1920,270 with 960 × 540 points gives
    // 0.25, 0.25, 0.5, 0.5.
    r.platz = {(rahmen->x - f.x) / f.w, (rahmen->y - f.y) / f.h, rahmen->w / f.w, rahmen->h / f.h};
    // The check before this one judges points, this one fractions. On a display 90 points wide, a
    // window 9900 points to the right is still near enough in points, but its left fraction is
    // 110.
    if (!Regel::platz_gueltig(r.platz)) return std::unexpected("Fenstergröße nicht lesbar");

    // While displays are being changed, the scene in force may not include this display yet. A
    // rule stored then would land in a scene it does not belong to, so the capture is refused.
    const auto satz = szenen::gueltiger_satz();
    if (std::ranges::find(satz.monitore, r.monitor) == satz.monitore.end())
        return std::unexpected("Monitorwechsel läuft noch, bitte gleich noch einmal");
    return r;
}

// ---- Pure decisions ----

double runden(double v) { return std::round(v); }

// The reverse of the capture. The four values are rounded separately: half of a display 1511
// points wide is 755.5 and becomes 756.
CGRect ziel_rahmen(const Regel& r, const CGRect& d) {
    return {runden(d.x + r.platz[0] * d.w), runden(d.y + r.platz[1] * d.h), runden(r.platz[2] * d.w),
            runden(r.platz[3] * d.h)};
}

// The id goes first, so a desktop that was moved within the display is still found: with id 7,
// stored index 2 and the list 4, 7, 5 the result is 1. The stored position counts once the id is
// gone.
std::expected<std::size_t, std::string> ziel_index(const Regel& r, const spaces::DisplaySpaces& ds) {
    if (auto it = std::ranges::find(ds.ids, r.space_id); it != ds.ids.end())
        return static_cast<std::size_t>(it - ds.ids.begin());
    if (r.space_idx < ds.fullscreen.size() && !ds.fullscreen[r.space_idx]) return static_cast<std::size_t>(r.space_idx);
    return std::unexpected(fmt::format("Arbeitsfläche {} gibt es nicht mehr", r.space_idx + 1));
}

// Decides by where the window is now. With `ids` 1 and 2, a window on 5 gives `Wechseln`, as does
// one without a desktop. A window on 1 gives `Parken` if there is another display and carrying is
// not forced, else `Tragen`.
Weg weg_waehlen(const std::vector<std::int64_t>& w, const std::vector<std::int64_t>& ids, bool anderer_monitor,
                bool immer_tragen) {
    const bool hier = std::ranges::any_of(w, [&](std::int64_t s) { return std::ranges::find(ids, s) != ids.end(); });
    if (!hier) return Weg::Wechseln;
    if (anderer_monitor && !immer_tragen) return Weg::Parken;
    return Weg::Tragen;
}

std::optional<std::pair<std::string, CGRect>> park_monitor(const Monitore& m, std::string_view uuid) {
    for (const auto& [u, f] : m)
        if (u != uuid) return std::pair{u, f};
    return std::nullopt;
}

// ---- Acting ----

namespace {

// Brings the window onto desktop `i` of the rule's display and shows that desktop.
std::expected<void, std::string> verschieben(const Regel& r, const AxWindow& w, std::int32_t pid,
                                             const std::vector<std::int64_t>& auf, const spaces::DisplaySpaces& ds,
                                             const Monitore& m, const CGRect& d, std::size_t i, const CGRect& ziel) {
    // `weg_waehlen` is told whether a park display exists and answers `Parken` only if it does, so
    // `park` can be dereferenced in that case.
    const auto park = park_monitor(m, r.monitor);
    switch (weg_waehlen(auf, ds.ids, park.has_value(), spaces::immer_tragen())) {
        case Weg::Wechseln:
            break;
        case Weg::Parken: {
            if (auto p = restore::park(w, park->second, 0); !p)
                return std::unexpected(fmt::format("Parken fehlgeschlagen (AX {})", p.error()));
            // The window must have arrived on the park display before the desktop is switched,
            // since otherwise it could still belong to the desktop being left.
            if (!restore::wait_on_current(w.id, park->first)) return std::unexpected("Parken hat nicht gegriffen");
            break;
        }
        case Weg::Tragen: {
            auto g = w.griff(pid);
            if (!g) return std::unexpected(fmt::format("Tragen nicht möglich: {}", g.error()));
            if (auto t = spaces::tragen(r.monitor, i, g->x, g->y, w.id); !t)
                return std::unexpected(fmt::format("Tragen fehlgeschlagen: {}", t.error().meldung));
            break;
        }
    }
    // If the switch fails, the window still gets the target frame, so a parked one is not simply
    // left at its parking place.
    if (auto s = spaces::switch_to(r.monitor, d, i); !s) {
        (void)restore::apply_frame(w, ziel);
        return std::unexpected(fmt::format("Arbeitsfläche nicht erreichbar: {}", s.error().meldung));
    }
    return {};
}

// If no frontmost application is reported, the answer is false, and `platzieren` goes back to the
// earlier desktop.
bool ist_aktiv(std::int32_t pid) {
    auto a = ffi::appkit::frontmost_application();
    return a && a->pid == pid;
}

// Places the window on desktop `i` with frame `ziel`, then shows desktop `zurueck` again unless
// the application is the active one.
std::expected<void, std::string> platzieren(const Regel& r, const AxWindow& w, std::int32_t pid, const CGRect& d,
                                            std::size_t i, const CGRect& ziel, const std::string& beschreibung,
                                            std::optional<std::size_t> zurueck) {
    (void)w.set_size(ziel.w, ziel.h);
    // The results are dropped because the loop below checks where the window is, and `apply_frame`
    // reports what could not be set.
    if (w.set_position(ziel.x, ziel.y)) (void)w.set_size(ziel.w, ziel.h);
    int fehlschlaege = 0;
    while (!restore::wait_on_space(w.id, r.monitor, i)) {
        // A wait lasts up to 15 polls of 150 ms, about 2.25 s. The frame is set again after the
        // first and second failure; the third gives up after roughly 7 s.
        if (++fehlschlaege == 3) return std::unexpected(fmt::format("Fenster liegt nicht auf {}", beschreibung));
        (void)w.set_frame(ziel);
    }
    if (auto f = restore::apply_frame(w, ziel); !f) return std::unexpected(f.error());
    // Going back would take the active application's new window out of the user's sight, so the
    // target desktop then stays shown.
    if (zurueck && !ist_aktiv(pid)) {
        if (auto s = spaces::switch_to(r.monitor, d, *zurueck); !s)
            return std::unexpected(fmt::format("Rückkehr fehlgeschlagen: {}", s.error().meldung));
    }
    return {};
}

std::expected<std::string, std::string> anwenden_mit_zeiger(const Regel& r, std::int32_t pid, const AxWindow& w,
                                                            const Monitore& m, const CGRect& d,
                                                            const spaces::DisplaySpaces& ds, std::size_t i) {
    // `ziel_index` checks a stored position against the length of `fullscreen`, so the index is
    // checked here against the list it is used on.
    if (i >= ds.ids.size()) return std::unexpected("Arbeitsfläche nicht gefunden");
    const CGRect ziel = ziel_rahmen(r, d);
    const std::int64_t t = ds.ids[i];
    const std::string beschreibung = fmt::format("{}, Arbeitsfläche {}", r.monitor_name, i + 1);
    const auto auf = spaces::window_spaces(w.id);
    // Already on the target desktop and no other: setting the frame is enough, and no desktop is
    // switched.
    if (auf == std::vector<std::int64_t>{t}) {
        if (auto f = restore::apply_frame(w, ziel); !f) return std::unexpected(f.error());
    } else {
        std::optional<std::size_t> zurueck;
        bool direkt = false;
        if (ds.current) {
            // With desktops 4, 7, 9 and 7 shown, target index 1 is `direkt`, while target index 2
            // makes 1 the desktop to return to. If the shown desktop is unknown, the switch is
            // made but there is no return.
            if (auto j = std::ranges::find(ds.ids, *ds.current); j != ds.ids.end()) {
                const auto jj = static_cast<std::size_t>(j - ds.ids.begin());
                if (jj == i) direkt = true;
                else zurueck = jj;
            }
        }
        if (!direkt)
            if (auto v = verschieben(r, w, pid, auf, ds, m, d, i, ziel); !v) return std::unexpected(v.error());
        if (auto p = platzieren(r, w, pid, d, i, ziel, beschreibung, zurueck); !p) return std::unexpected(p.error());
    }
    // Looks once more after a pause and sets the frame again if it has drifted by more than the
    // tolerance. A window that reports no frame is left alone.
    ffi::sleep(600ms);
    if (auto ist = w.frame(); ist && !rahmen::nahe(*ist, ziel))
        if (auto f = restore::apply_frame(w, ziel); !f) return std::unexpected(f.error());
    return beschreibung;
}

}  // namespace

// Everything that can be refused by looking is refused before the pointer is read, so those errors
// leave desktops and windows as they were.
std::expected<std::string, std::string> anwenden(const Regel& r, std::int32_t pid, std::uint32_t nummer) {
    const auto m = monitore();
    auto d = m.find(r.monitor);
    if (d == m.end()) return std::unexpected(fmt::format("Monitor {} ist nicht angeschlossen", r.monitor_name));
    if (auto warum = rahmen::unbrauchbar(ziel_rahmen(r, d->second), m | std::views::values))
        return std::unexpected(fmt::format("Rahmen der Regel unbrauchbar ({})", *warum));
    const auto alle = spaces::current();
    auto ds = std::ranges::find_if(alle, [&](const spaces::DisplaySpaces& x) { return x.uuid == r.monitor; });
    if (ds == alle.end()) return std::unexpected("Arbeitsflächen des Monitors nicht lesbar");
    auto i = ziel_index(r, *ds);
    if (!i) return std::unexpected(i.error());
    auto w = ax::find_window(pid, nummer);
    if (!w) return std::unexpected("Fenster nicht mehr erreichbar");
    // Gives the window up to 10 × 100 ms to be assigned a desktop. If it still has none, the work
    // goes on, and `weg_waehlen` treats it as being elsewhere.
    for (int k = 0; k < 10; ++k) {
        if (!spaces::window_spaces(nummer).empty()) break;
        ffi::sleep(100ms);
    }
    // Read before acting, since carrying a window uses the mouse. The result is held in a variable
    // so that the pointer is put back after a failure too.
    const CGPoint zeiger = ffi::cg::pointer_position();
    auto ergebnis = anwenden_mit_zeiger(r, pid, *w, m, d->second, *ds, *i);
    ffi::cg::warp_mouse_cursor_position(zeiger);
    return ergebnis;
}

}  // namespace regeln
