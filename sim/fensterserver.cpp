// The window-server side of the port answered from the active world: the window list, the
// display functions, the private desktop functions behind the dynamic linker, running
// applications and screens. Without an active world every call gives the platform's empty
// answer.
#include <cstring>
#include <mutex>

#include <nlohmann/json.hpp>

#include "ffi/bildschirme.h"
#include "ffi/dl.h"
#include "ffi/dock.h"
#include "ffi/fensterserver.h"
#include "ffi/sitzung.h"
#include "ffi/skylight.h"
#include "ffi/workspace.h"
#include "sim/bedienung.h"
#include "sim/aktiv_noetig.h"
#include "sim/objekte.h"
#include "sim/welt.h"

namespace {

using sim::Welt;
using Sperre = std::lock_guard<std::recursive_mutex>;

// The two copy functions compare their first argument with this value and return an empty object
// for any other number, so a caller has to fetch it through `main_connection` first.
constexpr std::int32_t VERBINDUNG = 0x5a0b;
constexpr std::int32_t kCGErrorFailure = 1000;

// The default argument is evaluated at the call, so `aktive_welt` receives the place that asked
// and not this helper. The result points into the world and is null for an unknown id; callers
// hold `Sperre` for as long as they use it.
const sim::Display* anzeige(std::uint32_t id, std::source_location ort = std::source_location::current()) {
    return sim::aktive_welt(ort).display(id);
}

// The private functions as the simulated framework exports them.
std::int32_t main_connection() {
    Sperre lk(Welt::sperre());
    ++sim::aktive_welt().protokoll.verbindungen;
    return VERBINDUNG;
}

ffi::cf::Objekt copy_managed_display_spaces(std::int32_t verbindung) {
    Sperre lk(Welt::sperre());
    Welt* w = &sim::aktive_welt();
    if (verbindung != VERBINDUNG) return {};
    // This fault still hands back a non-empty object, but one holding an `Unserialisierbar`
    // instead of a property list, so callers can tell it from the empty answer to a wrong
    // connection.
    if (w->stoerungen.spaces_unserialisierbar)
        return sim::objekte::neu(sim::objekte::Unserialisierbar{"<__NSArrayM: managed spaces>"});
    return sim::objekte::neu(w->managed_display_spaces());
}

// Mask bits: 1 the shown desktops, 2 the others (4, user desktops, is implied here).
ffi::cf::Objekt copy_spaces_for_windows(std::int32_t verbindung, std::int32_t maske,
                                        const ffi::cf::Objekt& fensternummern) {
    // Collects the desktops of all listed windows into one flat array. With a window on desktop 5
    // (shown) and 7 (not shown), mask 1 gives [5], mask 2 gives [7] and mask 7 gives [5,7]; bit 4
    // alone selects nothing.
    Sperre lk(Welt::sperre());
    Welt* w = &sim::aktive_welt();
    if (verbindung != VERBINDUNG) return {};
    ++w->protokoll.spaces_fuer_fenster;
    w->protokoll.letzte_maske = maske;
    auto inhalt = sim::objekte::inhalt(fensternummern);
    const nlohmann::json* liste = inhalt ? std::get_if<sim::objekte::Plist>(&*inhalt) : nullptr;
    // Input that is not a list gives an empty object, while a list without any known window gives
    // an empty array.
    if (!liste || !liste->is_array()) return {};
    // Records the length as passed in, including entries the loop then skips as non-integers or
    // unknown windows.
    w->protokoll.letzte_fensteranzahl = liste->size();
    nlohmann::json r = nlohmann::json::array();
    for (const auto& n : *liste) {
        if (!n.is_number_integer()) continue;
        const sim::Fenster* f = w->fenster_nr(static_cast<std::uint32_t>(n.get<std::int64_t>()));
        if (!f) continue;
        for (std::int64_t id : w->desktops_von(*f)) {
            bool gezeigt = w->desktop_gezeigt(id);
            if ((gezeigt && (maske & 1)) || (!gezeigt && (maske & 2))) {
                // Several windows can share a desktop; its id is added once, at the place of its
                // first appearance.
                if (std::find(r.begin(), r.end(), nlohmann::json(id)) == r.end()) r.push_back(id);
            }
        }
    }
    return sim::objekte::neu(std::move(r));
}

// Only the address matters: it is the library handle that `oeffnen` gives out and `suchen`
// compares against.
int SKYLIGHT_HANDLE = 0;

struct Symbol {
    const char* name;
    void* adresse;
};

// The addresses lose their type here, so whoever looks one up must cast it back to the exact
// signature above; a changed parameter list has to be changed there too. Both spellings lead to
// the same function, yet `fehlende_funktionen` can hide each one separately.
const Symbol SYMBOLE[] = {
    {"SLSMainConnectionID", reinterpret_cast<void*>(&main_connection)},
    {"CGSMainConnectionID", reinterpret_cast<void*>(&main_connection)},
    {"SLSCopyManagedDisplaySpaces", reinterpret_cast<void*>(&copy_managed_display_spaces)},
    {"CGSCopyManagedDisplaySpaces", reinterpret_cast<void*>(&copy_managed_display_spaces)},
    {"SLSCopySpacesForWindows", reinterpret_cast<void*>(&copy_spaces_for_windows)},
    {"CGSCopySpacesForWindows", reinterpret_cast<void*>(&copy_spaces_for_windows)},
};

}  // namespace

namespace ffi::dl {

void* oeffnen(const char* pfad, int) {
    Sperre lk(Welt::sperre());
    // `aktiv()` may be null here, and then no fault applies: the library opens and its symbols
    // resolve even without a world. The world is needed once a resolved function is called.
    Welt* w = Welt::aktiv();
    if (!pfad || std::strcmp(pfad, skylight::PFAD) != 0) return nullptr;
    if (w && w->stoerungen.skylight_fehlt) return nullptr;
    return &SKYLIGHT_HANDLE;
}

void* suchen(void* bibliothek, const char* name) {
    Sperre lk(Welt::sperre());
    if (!name || (bibliothek != &SKYLIGHT_HANDLE && bibliothek != STANDARD)) return nullptr;
    Welt* w = Welt::aktiv();
    if (bibliothek == &SKYLIGHT_HANDLE && w && w->stoerungen.skylight_fehlt) return nullptr;
    // Checked before the table and before the Dock's function, so a scenario can make either kind
    // disappear by name.
    if (w && w->stoerungen.fehlende_funktionen.contains(name)) return nullptr;
    for (const Symbol& s : SYMBOLE)
        if (std::strcmp(s.name, name) == 0) return s.adresse;
    // The Dock's function lives in an image already loaded, not in SkyLight.
    if (bibliothek == STANDARD && std::strcmp(name, ffi::dock::SEND_NOTIFICATION) == 0)
        return sim::dock_funktion();
    return nullptr;
}

}  // namespace ffi::dl

namespace ffi::cg {

// The second argument is ignored. A failed list is an empty object, which differs from an empty
// array for a world with no matching windows.
cf::Objekt window_list_copy(std::uint32_t option, std::uint32_t) {
    Sperre lk(Welt::sperre());
    Welt* w = &sim::aktive_welt();
    ++w->protokoll.fensterlisten;
    if (w->stoerungen.fensterliste_fehlt) return {};
    nlohmann::json liste = w->fensterliste(option);
    // Without the Screen Recording permission only the caller's own windows keep their names.
    if (!w->bildschirmaufnahme) {
        // An entry without an owner pid reads as -1 and so counts as foreign: its name is removed.
        // The key is erased rather than blanked, so readers must cope with its absence.
        const std::int32_t selbst = ffi::sitzung::eigene_pid();
        for (nlohmann::json& e : liste)
            if (e.value("kCGWindowOwnerPID", std::int64_t{-1}) != selbst) e.erase("kCGWindowName");
    }
    return sim::objekte::neu(std::move(liste));
}

namespace {
// Shared by both display lists and ordered as in the world. The limit applies after filtering:
// with displays offline, A, B (both usable) and `max` 1 the result is [A], and `max` 0 gives an
// empty list, not an error.
std::expected<std::vector<std::uint32_t>, CGError> liste(std::uint32_t max, bool nur_aktive,
                                                        const std::source_location& ort) {
    Sperre lk(Welt::sperre());
    Welt* w = &sim::aktive_welt(ort);
    if (nur_aktive ? w->stoerungen.aktive_liste_fehlt : w->stoerungen.online_liste_fehlt)
        return std::unexpected(kCGErrorFailure);
    std::vector<std::uint32_t> r;
    for (const sim::Display& d : w->displays) {
        if (r.size() >= max) break;
        if (!d.online) continue;
        // A sleeping display drops out of the active list but stays in the online one.
        if (nur_aktive && (!d.aktiv || d.schlaeft)) continue;
        r.push_back(d.id);
    }
    return r;
}
}  // namespace

std::expected<std::vector<std::uint32_t>, CGError> active_display_list(std::uint32_t max) {
    return liste(max, true, std::source_location::current());
}
std::expected<std::vector<std::uint32_t>, CGError> online_display_list(std::uint32_t max) {
    return liste(max, false, std::source_location::current());
}

std::uint32_t main_display_id() {
    Sperre lk(Welt::sperre());
    const sim::Display* d = sim::aktive_welt().main_display();
    return d ? d->id : 0;
}

// Each expansion holds the lock until the value is copied out, since `d` points into the world. An
// unknown id yields `leer`, so a 0 does not tell an unknown display from one whose value is 0.
#define DISPLAY_WERT(name, typ, ausdruck, leer)  \
    typ name(std::uint32_t id) {                 \
        Sperre lk(Welt::sperre());               \
        const sim::Display* d = anzeige(id);     \
        return d ? (ausdruck) : (leer);          \
    }

DISPLAY_WERT(display_bounds, CGRect, d->bounds, CGRect{})
DISPLAY_WERT(display_pixels_wide, std::uint64_t, d->pixel_breit, 0)
DISPLAY_WERT(display_pixels_high, std::uint64_t, d->pixel_hoch, 0)
DISPLAY_WERT(display_rotation, double, d->rotation, 0.0)
DISPLAY_WERT(display_vendor_number, std::uint32_t, d->vendor, 0u)
DISPLAY_WERT(display_model_number, std::uint32_t, d->model, 0u)
DISPLAY_WERT(display_serial_number, std::uint32_t, d->serial, 0u)
DISPLAY_WERT(display_is_asleep, bool, d->schlaeft, false)
DISPLAY_WERT(display_is_online, bool, d->online, false)
DISPLAY_WERT(display_mirrors_display, std::uint32_t, d->spiegelt.value_or(0u), 0u)

#undef DISPLAY_WERT

cf::Objekt display_create_uuid(std::uint32_t id) {
    Sperre lk(Welt::sperre());
    const sim::Display* d = anzeige(id);
    // An unknown display and a display without a UUID give the same empty object.
    if (!d || !d->uuid) return {};
    return sim::objekte::neu(sim::objekte::Uuid{d->uuid});
}

}  // namespace ffi::cg

namespace ffi::workspace {

namespace {
LaufendeApp als_laufende(const sim::App& a) {
    return LaufendeApp{a.pid, a.bundle, a.name, a.versteckt, false};
}
}  // namespace

std::optional<LaufendeApp> app_mit_pid(std::int32_t pid) {
    Sperre lk(Welt::sperre());
    Welt* w = &sim::aktive_welt();
    // Counted before the lookup, so queries for pids that do not exist show up in the record as
    // well.
    ++w->protokoll.app_anfragen[pid];
    const sim::App* a = w->app(pid);
    // An app can exist in the world and still be hidden from the workspace; it is then reported
    // like an unknown pid, and `laufende_apps` leaves it out too.
    if (!a || !a->im_workspace) return std::nullopt;
    return als_laufende(*a);
}

std::vector<LaufendeApp> laufende_apps() {
    Sperre lk(Welt::sperre());
    std::vector<LaufendeApp> r;
    for (const sim::App& a : sim::aktive_welt().apps)
        if (a.im_workspace) r.push_back(als_laufende(a));
    return r;
}

}  // namespace ffi::workspace

namespace ffi::appkit {

// The primary screen (the main display) first, then the others in the display order.
std::vector<Bildschirm> screens() {
    Sperre lk(Welt::sperre());
    std::vector<Bildschirm> r;
    Welt* w = &sim::aktive_welt();
    ++w->protokoll.bildschirm_abfragen;
    auto hinzu = [&](const sim::Display& d) {
        r.push_back(Bildschirm{d.name, w->bildschirm_frame(d), w->bildschirm_visible(d), d.id});
    };
    const sim::Display* m = w->main_display();
    // An offline or inactive main display is left out entirely, and the first entry is then an
    // ordinary screen. Sleep is not tested here, unlike in `active_display_list`.
    if (m && m->online && m->aktiv) hinzu(*m);
    for (const sim::Display& d : w->displays)
        if (&d != m && d.online && d.aktiv) hinzu(d);
    return r;
}

}  // namespace ffi::appkit
