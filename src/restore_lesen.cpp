/*
 * Turns a snapshot document into window records that planning can compare, and drops entries that
 * cannot be tied to one desktop. The desktop list is read first, because each window's display,
 * index and fullscreen state come from looking up its desktop id there. The walk yields views into
 * the document and that list. Full records with their own strings are made from these views in a
 * second step, so listing and counting windows share one filter.
 */
#include "restore_lesen.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json_zahl.h"
#include "monitorliste.h"
#include "spaces.h"
#include "text.h"

namespace restore {

using json = nlohmann::json;

namespace {

constexpr std::size_t LABEL_ZEICHEN = 40;

using json_zahl::feld;

// The result views into `v` or into `sonst`, so whichever is used must outlive it.
std::string_view text_oder(const json& v, std::string_view sonst) {
    return v.is_string() ? std::string_view(v.get_ref<const std::string&>()) : sonst;
}

}  // namespace

std::string WinState::label() const {
    if (title.empty()) return app;
    return fmt::format("{} – {}", app, text::kuerzen(title, LABEL_ZEICHEN));
}

CGRect rect(const json& bounds) {
    CGRect r;
    if (!bounds.is_object()) return r;
    // One walk over the members instead of a search per key.
    for (auto it = bounds.begin(); it != bounds.end(); ++it) {
        const std::string& k = it.key();
        // Only one-character keys can match, and this check also makes `k[0]` valid for an empty
        // key.
        if (k.size() != 1) continue;
        double* ziel = k[0] == 'x' ? &r.x : k[0] == 'y' ? &r.y : k[0] == 'w' ? &r.w : k[0] == 'h' ? &r.h : nullptr;
        if (ziel) *ziel = json_zahl::als_f64(*it).value_or(0);
    }
    return r;
}

std::set<std::string> aktive_uuids(const json& snap) {
    std::set<std::string> r;
    // `aktiv_mit_uuid` has to be tested before `uuid` is dereferenced.
    for (const monitorliste::Monitor& m : monitorliste::oder_leer(snap))
        if (m.aktiv_mit_uuid()) r.insert(*m.uuid);
    return r;
}

WinState FensterSicht::voll() const {
    WinState w;
    w.app = app;
    w.bundle = bundle;
    w.title = title;
    w.display = display;
    w.index = index;
    w.rect = rect;
    w.id = id;
    w.pid = pid;
    w.fullscreen = fullscreen;
    w.onscreen = onscreen;
    return w;
}

namespace {

// Appends each window that sits on exactly one known desktop of `desktops` (the snapshot's), in
// the order of "windows".
void fenster_lesen(const json& fenster, const std::vector<spaces::DisplaySpaces>& desktops,
                   std::vector<FensterSicht>& aus) {
    // Every desktop id with its display and position; the first display that lists an id owns it.
    struct Platz {
        std::int64_t id;
        std::size_t display;
        std::size_t index;
    };
    // Filled in display order, so the search below meets the first owner of an id. With ids {3, 5}
    // and {7} the entries are (3,0,0), (5,0,1), (7,1,0); a window whose "spaces" is [7] gets
    // display 1, index 0.
    std::vector<Platz> plaetze;
    for (std::size_t d = 0; d < desktops.size(); ++d)
        for (std::size_t i = 0; i < desktops[d].ids.size(); ++i) plaetze.push_back({desktops[d].ids[i], d, i});
    // A shared null value stands in for absent members, so the pointers below can be dereferenced
    // without a check and the type tests treat absent and null alike.
    static const json nichts;
    for (const json& f : fenster) {
        if (!f.is_object()) continue;
        // The members a window record needs, found in one walk over the object (sorted keys).
        const json *sp = &nichts, *id = &nichts, *pid = &nichts, *app = &nichts, *bundle = &nichts,
                   *title = &nichts, *onscreen = &nichts, *bounds = &nichts;
        for (auto it = f.begin(); it != f.end(); ++it) {
            const std::string_view k = it.key();
            const json* v = &*it;
            // `front()` on an empty key would be undefined, so such a key goes to the default
            // case.
            switch (k.empty() ? '\0' : k.front()) {
                case 'a': if (k == "app") app = v; break;
                case 'b': if (k == "bounds") bounds = v; else if (k == "bundle") bundle = v; break;
                case 'i': if (k == "id") id = v; break;
                case 'o': if (k == "onscreen") onscreen = v; break;
                case 'p': if (k == "pid") pid = v; break;
                case 's': if (k == "spaces") sp = v; break;
                case 't': if (k == "title") title = v; break;
                default: break;
            }
        }
        // A window on no desktop or on several has no single place to restore to.
        if (!sp->is_array() || sp->size() != 1) continue;
        const auto desktop = json_zahl::als_i64(sp->front());
        if (!desktop) continue;
        auto platz = std::ranges::find(plaetze, *desktop, &Platz::id);
        if (platz == plaetze.end()) continue;
        const auto nummer = json_zahl::als_u64(*id);
        if (!nummer) continue;
        const auto prozess = json_zahl::als_i64(*pid);
        if (!prozess) continue;
        FensterSicht w;
        w.index = platz->index;
        w.display = desktops[platz->display].uuid;
        w.display_platz = platz->display;
        // `fullscreen` is read at the same position as `ids`, so both lists must run in parallel.
        w.fullscreen = desktops[platz->display].fullscreen[platz->index];
        w.id = static_cast<std::uint32_t>(*nummer);
        w.pid = static_cast<std::int32_t>(*prozess);
        w.app = text_oder(*app, "?");
        w.bundle = text_oder(*bundle, "");
        w.title = text_oder(*title, "");
        // A missing or non-boolean value counts as not on screen.
        w.onscreen = onscreen->is_boolean() && onscreen->get<bool>();
        w.rect = rect(*bounds);
        aus.push_back(w);
    }
}

}  // namespace

Fensterliste fenster_sicht(const json& snap) {
    Fensterliste liste;
    // Must be complete before the windows are read and stay unchanged afterwards, since each
    // window's `display` views into these entries. Moving the list keeps the views valid; a copy's
    // views would still point into the original.
    liste.desktops = spaces::aus_snapshot(snap);
    const json& fenster = feld(snap, "windows");
    // Without a window array the desktops are still returned.
    if (!fenster.is_array()) return liste;
    liste.fenster.reserve(fenster.size());
    fenster_lesen(fenster, liste.desktops, liste.fenster);
    return liste;
}

std::vector<WinState> windows_of(const json& snap) {
    // Has to stay alive until `voll` has copied the texts out of the views.
    const auto liste = fenster_sicht(snap);
    std::vector<WinState> r;
    r.reserve(liste.fenster.size());
    for (const auto& w : liste.fenster) r.push_back(w.voll());
    return r;
}

std::size_t window_count(const json& snap) { return fenster_sicht(snap).fenster.size(); }

}  // namespace restore
