/*
 * Turns a JSON scenario into a simulated desk of displays, desktops, applications and windows, and
 * answers what is shown where. `laden` parses a file and hands it to `aus_json`, which reads the
 * records in order, checks them against each other, adds the system processes and only then places
 * windows that named no desktop. The queries build on one another: a window leads to its display,
 * the display to the desktop in the picture, and that decides whether the window is on screen. The
 * JSON writers at the end use these queries for window lists and state. `Welt::Aktiv` makes one
 * world the active one under a process-wide recursive lock, and the world must outlive it.
 */
#include "sim/welt.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sim/laufzeit.h"
#include "sim/objekte.h"

namespace sim {

using json = nlohmann::json;

namespace {

// Not owned: it points to the world given to the innermost living `Welt::Aktiv`, and is null when
// there is none.
Welt* AKTIV = nullptr;

// A value, or the German reason beginning with the place in the scenario, such as
// `apps[2].windows[0]`.
template <class T>
using Gelesen = std::expected<T, std::string>;

// A missing key and an explicit null both give the default; a value of another type is an error
// instead of being converted.
Gelesen<double> zahl_von(const json& o, const char* key, double vorgabe, const std::string& wo) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return vorgabe;
    if (!it->is_number()) return std::unexpected(fmt::format("{}: \"{}\" ist keine Zahl", wo, key));
    return it->get<double>();
}

Gelesen<std::uint64_t> ganz_von(const json& o, const char* key, std::uint64_t vorgabe, const std::string& wo) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return vorgabe;
    if (!it->is_number_unsigned())
        return std::unexpected(fmt::format("{}: \"{}\" ist keine nicht-negative ganze Zahl", wo, key));
    return it->get<std::uint64_t>();
}

// Unlike `ganz_von` this accepts negative ids and has no default, so null is an error here.
// Callers for which null means something, such as a window's "desktop", sort it out before
// calling.
Gelesen<std::int64_t> id_von(const json& v, const std::string& wo) {
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= INT64_MAX)
        return static_cast<std::int64_t>(v.get<std::uint64_t>());
    if (v.is_number_integer()) return v.get<std::int64_t>();
    return std::unexpected(fmt::format("{}: Desktop-Id muss eine ganze Zahl sein", wo));
}

Gelesen<bool> bool_von(const json& o, const char* key, bool vorgabe, const std::string& wo) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return vorgabe;
    if (!it->is_boolean()) return std::unexpected(fmt::format("{}: \"{}\" ist kein Wahrheitswert", wo, key));
    return it->get<bool>();
}

// Keeps a missing text apart from an empty one, so that callers can put in a default with
// `value_or` only where nothing was written.
Gelesen<std::optional<std::string>> text_von(const json& o, const char* key, const std::string& wo) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return std::optional<std::string>();
    if (!it->is_string()) return std::unexpected(fmt::format("{}: \"{}\" ist kein Text", wo, key));
    return it->get<std::string>();
}

Gelesen<CGSize> groesse_von(const json& o, double w, double h, const std::string& wo) {
    auto bw = zahl_von(o, "w", w, wo);
    if (!bw) return std::unexpected(bw.error());
    auto bh = zahl_von(o, "h", h, wo);
    if (!bh) return std::unexpected(bh.error());
    return CGSize{*bw, *bh};
}

// The object itself is required, but each of its four fields falls back to 0. The key is added to
// the place, so a bad width of the first display is reported under `displays[0].bounds`.
Gelesen<CGRect> rect_von(const json& o, const char* key, const std::string& wo) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_object())
        return std::unexpected(fmt::format("{}: \"{}\" fehlt oder ist kein Objekt", wo, key));
    std::string w2 = wo + "." + key;
    auto x = zahl_von(*it, "x", 0, w2);
    if (!x) return std::unexpected(x.error());
    auto y = zahl_von(*it, "y", 0, w2);
    if (!y) return std::unexpected(y.error());
    auto g = groesse_von(*it, 0, 0, w2);
    if (!g) return std::unexpected(g.error());
    return CGRect{*x, *y, g->w, g->h};
}

json rect_json(const CGRect& r) {
    return json{{"x", objekte::zahl(r.x)},
                {"y", objekte::zahl(r.y)},
                {"w", objekte::zahl(r.w)},
                {"h", objekte::zahl(r.h)}};
}

// Reads the fields of one object in order into their targets; the first failure is kept and
// every read after it leaves its target alone, so a record is checked where its values are used.
class Felder {
public:
    // Holds a reference to the JSON object, which must therefore outlive the reader; the place is
    // kept as a copy.
    Felder(const json& o, std::string wo) : o_(o), wo_(std::move(wo)) {}

    void zahl(double& ziel, const char* key, double vorgabe) { nimm(ziel, zahl_von(o_, key, vorgabe, wo_)); }
    void ganz(std::uint64_t& ziel, const char* key, std::uint64_t vorgabe) {
        nimm(ziel, ganz_von(o_, key, vorgabe, wo_));
    }
    void wahr(bool& ziel, const char* key, bool vorgabe) { nimm(ziel, bool_von(o_, key, vorgabe, wo_)); }
    void text(std::optional<std::string>& ziel, const char* key) { nimm(ziel, text_von(o_, key, wo_)); }
    void rect(CGRect& ziel, const char* key) { nimm(ziel, rect_von(o_, key, wo_)); }
    // The first failure, or nothing.
    const std::optional<std::string>& fehler() const { return fehler_; }

private:
    // The value was already parsed when it arrives here, and after a failure it is simply dropped.
    // The order of the calls thus decides which of several errors the user sees.
    template <class T, class U>
    void nimm(T& ziel, Gelesen<U> wert) {
        if (fehler_) return;
        if (!wert) fehler_ = std::move(wert.error());
        else ziel = std::move(*wert);
    }

    const json& o_;
    std::string wo_;
    std::optional<std::string> fehler_;
};

// `i` is the position in the list. It appears in the messages and supplies defaults that differ
// between displays: the first one without an "id" gets 1, the second 2.
Gelesen<Display> lies_display(const json& d, std::size_t i) {
    std::string wo = fmt::format("displays[{}]", i);
    if (!d.is_object()) return std::unexpected(wo + ": kein Objekt");
    Display x;
    Felder f(d, wo);
    std::uint64_t id = 0, vendor = 0, model = 0, serial = 0;
    f.ganz(id, "id", i + 1);
    x.id = static_cast<std::uint32_t>(id);
    f.text(x.uuid, "uuid");
    std::optional<std::string> name;
    f.text(name, "name");
    x.name = name.value_or(fmt::format("Monitor {}", x.id));
    f.rect(x.bounds, "bounds");
    // Checked already here because the pixel size below is computed from the bounds.
    if (auto e = f.fehler()) return std::unexpected(*e);
    // Without "pixels" a display has two pixels per point in each direction: bounds of 1512 by 982
    // give 3024 by 1964.
    x.pixel_breit = static_cast<std::uint64_t>(x.bounds.w * 2);
    x.pixel_hoch = static_cast<std::uint64_t>(x.bounds.h * 2);
    if (auto it = d.find("pixels"); it != d.end()) {
        if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number_unsigned() ||
            !(*it)[1].is_number_unsigned())
            return std::unexpected(wo + ": \"pixels\" muss [breit, hoch] sein");
        x.pixel_breit = (*it)[0].get<std::uint64_t>();
        x.pixel_hoch = (*it)[1].get<std::uint64_t>();
    }
    f.zahl(x.rotation, "rotation", 0);
    f.ganz(vendor, "vendor", 0x610);
    f.ganz(model, "model", 0xa050 + i);
    f.ganz(serial, "serial", 0);
    f.wahr(x.online, "online", true);
    // Uses the value just read as its default, so "online" has to come first: a display that is
    // offline is also inactive unless the scenario says otherwise.
    f.wahr(x.aktiv, "active", x.online);
    f.wahr(x.schlaeft, "asleep", false);
    f.wahr(x.main, "main", false);
    f.zahl(x.menueleiste, "menu_bar", 25);
    f.zahl(x.dock, "dock", 0);
    f.wahr(x.eingebaut, "builtin", false);
    f.wahr(x.schlaf_trennt, "sleep_disconnects", false);
    double wach = 0;
    f.zahl(wach, "wake_delay", 0);
    std::optional<std::string> platz;
    f.text(platz, "replug_position");
    if (auto e = f.fehler()) return std::unexpected(*e);
    // The range is checked before the conversion, so the count of nanoseconds is certain to fit.
    // 1.5 seconds become 1,500,000,000.
    if (!std::isfinite(wach) || wach < 0 || wach > 3600)
        return std::unexpected(wo + ": \"wake_delay\" muss zwischen 0 und 3600 Sekunden liegen");
    x.wach_verzoegerung = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(wach));
    if (platz && *platz != "old" && *platz != "default")
        return std::unexpected(wo + ": \"replug_position\" ist \"old\" oder \"default\"");
    // An absent "replug_position" compares unequal to the text and so means the same as "old".
    x.neu_platzieren = platz == "default";
    x.vendor = static_cast<std::uint32_t>(vendor);
    x.model = static_cast<std::uint32_t>(model);
    x.serial = static_cast<std::uint32_t>(serial);
    if (auto it = d.find("desktops"); it != d.end() && !it->is_null()) {
        if (!it->is_array()) return std::unexpected(wo + ": \"desktops\" ist keine Liste");
        for (std::size_t k = 0; k < it->size(); ++k) {
            const json& s = (*it)[k];
            std::string wo2 = fmt::format("{}.desktops[{}]", wo, k);
            if (!s.is_object() || !s.contains("id")) return std::unexpected(wo2 + ": braucht \"id\"");
            auto id = id_von(s["id"], wo2);
            if (!id) return std::unexpected(id.error());
            auto vollbild = bool_von(s, "fullscreen", false, wo2);
            if (!vollbild) return std::unexpected(vollbild.error());
            x.desktops.push_back(Desktop{*id, *vollbild});
        }
    }
    // Takes the id as it stands; whether the display has such a desktop is checked in `pruefe`.
    // Without "shown" the first desktop of the list is used.
    if (auto it = d.find("shown"); it != d.end() && !it->is_null()) {
        auto gezeigt = id_von(*it, wo + ".shown");
        if (!gezeigt) return std::unexpected(gezeigt.error());
        x.gezeigt = *gezeigt;
    } else if (!x.desktops.empty()) {
        x.gezeigt = x.desktops.front().id;
    }
    return x;
}

// Checks what spans several records, and also completes the world: when no display is marked as
// main or built-in, the first one becomes it. It runs before the system processes are added and
// before windows without a desktop are placed, as both rely on a settled main display.
Gelesen<void> pruefe(Welt& w) {
    if (w.displays.empty()) return std::unexpected("Szenario: keine Displays");
    std::set<std::uint32_t> ids;
    // One set for all displays: a desktop id has to be unique across the whole world, because
    // `display_von_desktop` and `desktop` search by the id alone.
    std::set<std::int64_t> desktops;
    int mains = 0;
    for (const Display& d : w.displays) {
        if (!ids.insert(d.id).second) return std::unexpected(fmt::format("Display-Id {} doppelt", d.id));
        if (d.main) ++mains;
        for (const Desktop& s : d.desktops)
            if (!desktops.insert(s.id).second) return std::unexpected(fmt::format("Desktop-Id {} doppelt", s.id));
    }
    if (mains > 1) return std::unexpected("mehr als ein Haupt-Display");
    // Has to happen before the loop over the displays below, which asks each one whether it is the
    // main display.
    if (mains == 0) w.displays.front().main = true;
    // A Mac has at most one built-in display; unless the scenario names it, it is the first one.
    const auto eingebaute = std::ranges::count_if(w.displays, [](const Display& d) { return d.eingebaut; });
    if (eingebaute > 1) return std::unexpected("mehr als ein eingebautes Display");
    if (eingebaute == 0) w.displays.front().eingebaut = true;
    for (Display& d : w.displays) {
        // Without separate Spaces all displays share the main display's desktops, so a list on
        // another display would have no meaning.
        if (!w.getrennte_spaces && !d.main && !d.desktops.empty())
            return std::unexpected(
                fmt::format("Display {}: ohne getrennte Spaces hat nur das Haupt-Display Desktops", d.id));
        // Full-screen desktops do not count towards the limit.
        if (static_cast<std::size_t>(std::ranges::count_if(d.desktops, [](const Desktop& x) { return !x.vollbild; })) > HOECHSTENS_DESKTOPS)
            return std::unexpected(
                fmt::format("Display {}: mehr als {} gewöhnliche Arbeitsflächen", d.id, HOECHSTENS_DESKTOPS));
        // With separate Spaces every display needs a desktop, otherwise only the main one. The
        // remaining displays may be empty and have no shown desktop to check, hence the
        // `continue`.
        if (d.desktops.empty()) {
            if (w.getrennte_spaces || d.main)
                return std::unexpected(fmt::format("Display {}: braucht mindestens einen Desktop", d.id));
            continue;
        }
        bool gefunden = std::ranges::any_of(d.desktops, [&](const Desktop& s) { return s.id == d.gezeigt; });
        if (!gefunden) return std::unexpected(fmt::format("Display {}: gezeigter Desktop {} fehlt", d.id, d.gezeigt));
    }
    std::set<std::int32_t> pids;
    for (const App& a : w.apps)
        if (!pids.insert(a.pid).second) return std::unexpected(fmt::format("pid {} doppelt", a.pid));
    std::set<std::uint32_t> nummern;
    for (const Fenster& f : w.fenster) {
        if (!nummern.insert(f.nummer).second) return std::unexpected(fmt::format("Fenster {} doppelt", f.nummer));
        // A window that named no desktop passes; if it is an ordinary one, it gets its desktop
        // after this check.
        if (f.desktop && !desktops.contains(*f.desktop))
            return std::unexpected(fmt::format("Fenster {}: Desktop {} gibt es nicht", f.nummer, *f.desktop));
    }
    return {};
}

// One window of an application; `ohne_desktop` when it goes on its display's shown desktop.
Gelesen<Fenster> lies_fenster(const json& f, const std::string& wo, std::int32_t pid, std::uint32_t& naechste_nummer,
                              bool& ohne_desktop) {
    if (!f.is_object()) return std::unexpected(wo + ": kein Objekt");
    Fenster x;
    Felder felder(f, wo);
    std::uint64_t nummer = 0;
    felder.ganz(nummer, "id", naechste_nummer);
    if (auto e = felder.fehler()) return std::unexpected(*e);
    x.nummer = static_cast<std::uint32_t>(nummer);
    // Keeps the default above every number seen so far. Starting at 100, a window without "id"
    // gets 100 and the next default is 101; after an explicit 250 it is 251, while an explicit 7
    // changes nothing. An explicit number that repeats an earlier one is caught in `pruefe`.
    naechste_nummer = std::max(naechste_nummer, x.nummer + 1);
    x.pid = pid;
    if (auto e = f.find("layer"); e != f.end()) {
        if (!e->is_number_integer()) return std::unexpected(wo + ": \"layer\" ist keine ganze Zahl");
        x.ebene = e->get<int>();
    }
    felder.rect(x.bounds, "bounds");
    felder.zahl(x.alpha, "alpha", 1);
    felder.text(x.titel, "title");
    std::optional<std::string> subrole;
    felder.text(subrole, "subrole");
    x.subrole = subrole.value_or("AXStandardWindow");
    felder.wahr(x.minimiert, "minimised", false);
    if (auto e = felder.fehler()) return std::unexpected(*e);
    // "desktop" has four forms: missing (the display's shown desktop), null (minimised), "all"
    // (every ordinary desktop of its display) and an id.
    ohne_desktop = false;
    auto d = f.find("desktop");
    if (d == f.end()) {
        bool element = false;
        felder.wahr(element, "desktop_element", false);
        if (auto e = felder.fehler()) return std::unexpected(*e);
        // The desktop cannot be filled in yet, because that needs the checked displays, so the
        // caller is told to remember the window. Windows on other levels and desktop elements stay
        // without one; `auf_bildschirm` shows them regardless of the desktop.
        ohne_desktop = x.ebene == EBENE_NORMAL && !element;
    } else if (d->is_null()) {
        x.minimiert = true;
    } else if (d->is_string()) {
        if (*d != "all") return std::unexpected(wo + ": \"desktop\" ist eine Id, \"all\" oder null");
        x.alle = true;
    } else {
        auto id = id_von(*d, wo);
        if (!id) return std::unexpected(id.error());
        x.desktop = *id;
    }
    if (auto m = f.find("min_size"); m != f.end() && !m->is_null()) {
        if (!m->is_object()) return std::unexpected(wo + ": \"min_size\" ist kein Objekt");
        auto g = groesse_von(*m, 0, 0, wo);
        if (!g) return std::unexpected(g.error());
        x.min_groesse = *g;
    }
    felder.wahr(x.feste_groesse, "fixed_size", false);
    // Read after "fixed_size", which supplies the default: a window of fixed size has no zoom
    // button unless the scenario gives it one.
    felder.wahr(x.zoom_knopf, "zoom", !x.feste_groesse);
    felder.wahr(x.schreibtisch_element, "desktop_element", false);
    if (auto e = felder.fehler()) return std::unexpected(*e);
    if (auto t = f.find("title_bar"); t != f.end() && !t->is_null()) {
        const std::string wo2 = wo + ".title_bar";
        if (!t->is_object()) return std::unexpected(wo2 + ": kein Objekt");
        if (auto d = t->find("drag"); d != t->end() && !d->is_null()) {
            if (!d->is_array()) return std::unexpected(wo2 + ": \"drag\" ist keine Liste von [x0, x1]");
            // Each entry is a pair with 0 ≤ x0 < x1, so [0, 70] is accepted while [70, 70] and
            // [-5, 20] are refused. The comparisons are negated so that a value that is not a
            // number would fail them too.
            for (const json& b : *d) {
                if (!b.is_array() || b.size() != 2 || !b[0].is_number() || !b[1].is_number() ||
                    !(b[0].get<double>() >= 0) || !(b[1].get<double>() > b[0].get<double>()))
                    return std::unexpected(wo2 + ": \"drag\" ist keine Liste von [x0, x1] mit 0 ≤ x0 < x1");
                x.zieh_bereiche.emplace_back(b[0].get<double>(), b[1].get<double>());
            }
        }
        if (auto a = t->find("tabs_from"); a != t->end() && !a->is_null()) {
            if (!a->is_number() || !(a->get<double>() >= 0)) return std::unexpected(wo2 + ": \"tabs_from\" ist keine Zahl ≥ 0");
            x.tabs_ab = a->get<double>();
        }
    }
    return x;
}

// One running application with its windows (appended to the world).
Gelesen<void> lies_app(const json& a, std::size_t i, Welt& w, std::uint32_t& naechste_nummer,
                       std::vector<std::size_t>& ohne_desktop) {
    std::string wo = fmt::format("apps[{}]", i);
    if (!a.is_object()) return std::unexpected(wo + ": kein Objekt");
    App app;
    Felder f(a, wo);
    std::uint64_t pid = 0;
    // Defaults follow the position in the list, so the third application gets 502. A clash with a
    // pid written out elsewhere is reported by `pruefe`.
    f.ganz(pid, "pid", 500 + i);
    app.pid = static_cast<std::int32_t>(pid);
    f.text(app.bundle, "bundle");
    std::optional<std::string> name;
    f.text(name, "name");
    app.name = name.value_or(app.bundle.value_or("?"));
    f.wahr(app.versteckt, "hidden", false);
    f.wahr(app.im_workspace, "workspace", true);
    f.wahr(app.regulaer, "regular", true);
    if (auto e = f.fehler()) return std::unexpected(*e);
    // The order of the scenario is kept, and it matters: `auf_buehne` takes the first application
    // as the one in front.
    w.apps.push_back(app);
    auto fs = a.find("windows");
    if (fs == a.end() || fs->is_null()) return {};
    if (!fs->is_array()) return std::unexpected(wo + ": \"windows\" ist keine Liste");
    for (std::size_t k = 0; k < fs->size(); ++k) {
        bool ohne = false;
        auto fenster = lies_fenster((*fs)[k], fmt::format("{}.windows[{}]", wo, k), app.pid, naechste_nummer, ohne);
        if (!fenster) return std::unexpected(fenster.error());
        w.fenster.push_back(std::move(*fenster));
        // Remembers the index, not a pointer, because `w.fenster` may move its elements while more
        // windows are added. The index stays right since windows are only appended until it is
        // used.
        if (ohne) ohne_desktop.push_back(w.fenster.size() - 1);
    }
    return {};
}

// One window an installed application opens when it is started.
Gelesen<StartFenster> lies_startfenster(const json& f, const std::string& wo) {
    if (!f.is_object()) return std::unexpected(wo + ": kein Objekt");
    StartFenster sf;
    Felder felder(f, wo);
    felder.text(sf.titel, "title");
    CGRect bounds{};
    if (f.contains("bounds")) felder.rect(bounds, "bounds");
    if (auto e = felder.fehler()) return std::unexpected(*e);
    // The bounds are set only when the scenario has them, so a missing rectangle stays
    // distinguishable from one at 0, 0 with no size.
    if (f.contains("bounds")) sf.bounds = bounds;
    if (auto g = f.find("size"); g != f.end() && !g->is_null()) {
        if (!g->is_object()) return std::unexpected(wo + ": \"size\" ist kein Objekt");
        // The defaults apply inside a "size" object: {"w": 1000} gives 1000 by 600. Without the
        // object `groesse` is left as `StartFenster` initialises it.
        auto groesse = groesse_von(*g, 800, 600, wo);
        if (!groesse) return std::unexpected(groesse.error());
        sf.groesse = *groesse;
    }
    return sf;
}

// One installed application that is not running.
Gelesen<Installiert> lies_installiert(const json& a, std::size_t i) {
    std::string wo = fmt::format("installed[{}]", i);
    if (!a.is_object()) return std::unexpected(wo + ": kein Objekt");
    Installiert x;
    Felder f(a, wo);
    std::optional<std::string> bundle, name, pfad;
    f.text(bundle, "bundle");
    f.text(name, "name");
    if (auto e = f.fehler()) return std::unexpected(*e);
    x.bundle = bundle.value_or("");
    // The name falls back to the bundle id first, so the check below fails only when both are
    // empty. The default path is then built from the resulting name.
    x.name = name.value_or(x.bundle);
    if (x.bundle.empty() && x.name.empty()) return std::unexpected(wo + ": braucht \"bundle\" oder \"name\"");
    f.text(pfad, "path");
    x.pfad = pfad.value_or("/Applications/" + x.name + ".app");
    double verzoegerung = 0;
    f.zahl(verzoegerung, "launch_delay", 1);
    f.wahr(x.regulaer, "regular", true);
    if (auto e = f.fehler()) return std::unexpected(*e);
    if (!std::isfinite(verzoegerung) || verzoegerung < 0 || verzoegerung > 3600)
        return std::unexpected(wo + ": \"launch_delay\" muss zwischen 0 und 3600 Sekunden liegen");
    // The limit of 3600 seconds above keeps this conversion in range; a "launch_delay" of 0.25
    // becomes 250,000,000 nanoseconds.
    x.startdauer = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(verzoegerung));
    auto fs = a.find("windows");
    if (fs != a.end() && !fs->is_null()) {
        if (!fs->is_array()) return std::unexpected(wo + ": \"windows\" ist keine Liste");
        for (std::size_t k = 0; k < fs->size(); ++k) {
            auto sf = lies_startfenster((*fs)[k], fmt::format("{}.windows[{}]", wo, k));
            if (!sf) return std::unexpected(sf.error());
            x.fenster.push_back(std::move(*sf));
        }
    }
    return x;
}

// Every Mac runs the Dock (it owns Mission Control's elements) and the Window Server, which
// owns the menu bar's window; a scenario that lists neither gets them, unless it switches them off.
void systemprozesse(Welt& w, bool dock, bool menueleiste) {
    // Starts at the wanted number and counts up past those in use: if the scenario already has a
    // process 91, the Dock gets 92, and the WindowManager then moves on to 93.
    auto freie_pid = [&](std::int32_t ab) {
        while (w.app(ab)) ++ab;
        return ab;
    };
    auto freie_nummer = [&](std::uint32_t ab) {
        while (w.fenster_nr(ab)) ++ab;
        return ab;
    };
    if (dock && !w.app_mit_bundle("com.apple.dock")) {
        App a;
        a.pid = freie_pid(91);
        a.bundle = "com.apple.dock";
        a.name = "Dock";
        w.apps.push_back(a);
    }
    // From macOS 26 the WindowManager process holds Mission Control's elements.
    if (w.macos >= 26 && !w.app_mit_bundle("com.apple.WindowManager")) {
        // Depends on the version and on the scenario's own processes alone; "dock_process" does
        // not switch it off. Like the others it is appended, so it does not displace the
        // application in front.
        App a;
        a.pid = freie_pid(92);
        a.bundle = "com.apple.WindowManager";
        a.name = "WindowManager";
        a.regulaer = false;
        w.apps.push_back(a);
    }
    const bool hat_menueleiste = std::ranges::any_of(w.fenster, [](const Fenster& f) { return f.ebene == EBENE_MENUBAR; });
    // The pointer stays valid through the additions below, which extend the applications and
    // windows but not the displays.
    const Display* m = w.main_display();
    if (menueleiste && !hat_menueleiste && m && m->menueleiste > 0) {
        App a;
        a.pid = freie_pid(90);
        a.name = "Window Server";
        // Unlike the Dock, the Window Server is marked as not being part of the workspace's
        // applications.
        a.im_workspace = false;
        w.apps.push_back(a);
        Fenster f;
        f.nummer = freie_nummer(2);
        f.pid = a.pid;
        f.ebene = EBENE_MENUBAR;
        f.titel = "Menubar";
        // Lies across the full width at the top of the main display, as high as its menu bar; a
        // display whose menu bar has height 0 gets no such window.
        f.bounds = CGRect{m->bounds.x, m->bounds.y, m->bounds.w, m->menueleiste};
        w.fenster.push_back(f);
    }
}

// The scenario's "faults" object.
Gelesen<void> lies_stoerungen(const json& st, Welt& w) {
    if (!st.is_object()) return std::unexpected("Szenario: \"faults\" ist kein Objekt");
    Felder f(st, "faults");
    f.wahr(w.stoerungen.skylight_fehlt, "skylight_missing", false);
    if (auto e = f.fehler()) return std::unexpected(*e);
    // Checked by hand because `Felder` has no reader for lists. An explicit null is refused here,
    // and a name listed twice counts once.
    if (auto fm = st.find("missing_functions"); fm != st.end()) {
        if (!fm->is_array()) return std::unexpected("faults: \"missing_functions\" ist keine Liste");
        for (const json& n : *fm) {
            if (!n.is_string()) return std::unexpected("faults: Funktionsnamen sind Texte");
            w.stoerungen.fehlende_funktionen.insert(n.get<std::string>());
        }
    }
    f.wahr(w.stoerungen.fensterliste_fehlt, "window_list_missing", false);
    f.wahr(w.stoerungen.online_liste_fehlt, "online_list_missing", false);
    f.wahr(w.stoerungen.aktive_liste_fehlt, "active_list_missing", false);
    f.wahr(w.stoerungen.spaces_unserialisierbar, "spaces_unserialisable", false);
    f.wahr(w.stoerungen.support_schreibgeschuetzt, "support_read_only", false);
    if (auto e = f.fehler()) return std::unexpected(*e);
    return {};
}

// The scenario's world; the first failure in the order of the file.
Gelesen<Welt> lies_welt(const json& s) {
    // The order of the steps carries meaning. Applications are read before installed ones, which
    // must not be running; `pruefe` settles the main display before anything asks for it; system
    // processes come next, so that they can avoid the pids and window numbers in use; windows
    // without a desktop come last.
    if (!s.is_object()) return std::unexpected("Szenario: kein JSON-Objekt");
    Welt w;
    Felder f(s, "Szenario");
    f.wahr(w.getrennte_spaces, "separate_spaces", true);
    f.wahr(w.anstecken_holt_zurueck, "replug_moves_windows_back", false);
    f.wahr(w.spaces_neu_anordnen, "rearrange_spaces", false);
    f.wahr(w.rekonfiguration_in_schueben, "reconfiguration_bursts", false);
    std::optional<std::string> vereint;
    f.text(vereint, "unplug_merges");
    f.wahr(w.bildschirmaufnahme, "screen_recording", true);
    f.wahr(w.stage_manager, "stage_manager", false);
    f.ganz(w.macos, "macos", 15);
    if (auto e = f.fehler()) return std::unexpected(*e);
    if (w.macos < 11 || w.macos > 26)
        return std::unexpected("Szenario: \"macos\" muss zwischen 11 und 26 liegen");
    if (vereint) {
        if (*vereint == "first") w.abstecken_vereint = Vereinen::Erster;
        else if (*vereint == "shown") w.abstecken_vereint = Vereinen::Gezeigter;
        else return std::unexpected("Szenario: \"unplug_merges\" ist \"first\" oder \"shown\"");
    }
    auto ds = s.find("displays");
    if (ds == s.end() || !ds->is_array()) return std::unexpected("Szenario: \"displays\" fehlt");
    for (std::size_t i = 0; i < ds->size(); ++i) {
        auto d = lies_display((*ds)[i], i);
        if (!d) return std::unexpected(d.error());
        w.displays.push_back(std::move(*d));
    }
    // Passed on through all applications, so that default numbers do not repeat from one
    // application to the next.
    std::uint32_t naechste_nummer = 100;
    std::vector<std::size_t> ohne_desktop;  // normal windows placed on their display's shown desktop
    if (auto as = s.find("apps"); as != s.end() && !as->is_null()) {
        if (!as->is_array()) return std::unexpected("Szenario: \"apps\" ist keine Liste");
        for (std::size_t i = 0; i < as->size(); ++i)
            if (auto r = lies_app((*as)[i], i, w, naechste_nummer, ohne_desktop); !r) return std::unexpected(r.error());
    }
    if (auto is = s.find("installed"); is != s.end() && !is->is_null()) {
        if (!is->is_array()) return std::unexpected("Szenario: \"installed\" ist keine Liste");
        for (std::size_t i = 0; i < is->size(); ++i) {
            auto x = lies_installiert((*is)[i], i);
            if (!x) return std::unexpected(x.error());
            // The bundle id decides when there is one, otherwise the name. Two applications of the
            // same name but with different bundle ids may therefore be listed, one running and one
            // installed.
            const bool laeuft = std::ranges::any_of(w.apps, [&](const App& a) {
                return x->bundle.empty() ? a.name == x->name : a.bundle == x->bundle;
            });
            if (laeuft)
                return std::unexpected(fmt::format("installed[{}]: {} läuft schon (steht unter \"apps\")", i, x->name));
            w.installiert.push_back(std::move(*x));
        }
    }
    if (auto st = s.find("faults"); st != s.end() && !st->is_null())
        if (auto r = lies_stoerungen(*st, w); !r) return std::unexpected(r.error());
    if (auto r = pruefe(w); !r) return std::unexpected(r.error());
    bool dock = true, menueleiste = true;
    f.wahr(dock, "dock_process", true);
    f.wahr(menueleiste, "menu_bar_owner", true);
    if (auto e = f.fehler()) return std::unexpected(*e);
    systemprozesse(w, dock, menueleiste);
    // `display_fuer` picks the display the window overlaps most, or the main one if it overlaps
    // none. `gezeigt_auf` then gives the desktop shown there, which without separate Spaces is the
    // main display's.
    for (std::size_t i : ohne_desktop) {
        Fenster& fenster = w.fenster[i];
        if (const Display* d = w.display_fuer(fenster.bounds)) fenster.desktop = w.gezeigt_auf(*d);
    }
    const Display* m = w.main_display();
    // `pruefe` has refused a world without displays, so `m` is not null. The pointer starts in the
    // middle of the main display: 756, 491 for one of 1512 by 982 at the origin.
    w.zeiger = CGPoint{m->bounds.x + m->bounds.w / 2, m->bounds.y + m->bounds.h / 2};
    // Anything but an object, null included, keeps the centre; within the object a missing
    // coordinate is 0.
    if (auto p = s.find("pointer"); p != s.end() && p->is_object()) {
        Felder zeiger(*p, "pointer");
        double x = 0, y = 0;
        zeiger.zahl(x, "x", 0);
        zeiger.zahl(y, "y", 0);
        if (auto e = zeiger.fehler()) return std::unexpected(*e);
        w.zeiger = CGPoint{x, y};
    }
    return w;
}

}  // namespace

std::expected<Welt, std::string> Welt::aus_json(const json& s) {
    // The checks above leave the JSON library nothing to object to; should it throw anyway,
    // that is a failure of the scenario like any other.
    try {
        auto w = lies_welt(s);
        // Done only for a world that was read successfully, so that its first new window or
        // process already gets a number above all existing ones.
        if (w) w->vergebene_merken();
        return w;
    } catch (const json::exception& e) {
        return std::unexpected(std::string("Szenario: ") + e.what());
    }
}

std::expected<Welt, std::string> Welt::laden(const std::filesystem::path& datei) {
    std::ifstream in(datei, std::ios::binary);
    if (!in) return std::unexpected(fmt::format("{}: nicht lesbar", datei.string()));
    std::stringstream ss;
    ss << in.rdbuf();
    // Parsing runs with exceptions switched off, so broken or empty text gives a discarded value,
    // not a throw. The file name is put in front of each message, because the readers know only
    // the place within the scenario.
    json j = json::parse(ss.str(), nullptr, false);
    if (j.is_discarded()) return std::unexpected(fmt::format("{}: kein gültiges JSON", datei.string()));
    auto w = aus_json(j);
    if (!w) return std::unexpected(fmt::format("{}: {}", datei.string(), w.error()));
    return w;
}

Welt* Welt::aktiv() { return AKTIV; }

// Remembers the world that was active before, so that activations can be nested. They must end in
// the reverse order of their start, or the destructor would bring back the wrong one.
Welt::Aktiv::Aktiv(Welt& w) : vorher_(AKTIV) {
    std::lock_guard lk(sperre());
    w.vergebene_merken();  // a world built by hand, too
    AKTIV = &w;
}

void Welt::vergebene_merken() {
    // Numbers and process ids handed out later start above every one the world holds now, so
    // that none comes back after its window closed or its application quit.
    for (const Fenster& f : fenster) letzte_nummer_ = std::max(letzte_nummer_, f.nummer);
    // Only ever raises the marks, so calling it again, as when a world read from JSON is made
    // active, does no harm.
    for (const App& a : apps) letzte_pid_ = std::max(letzte_pid_, a.pid);
}

Welt::Aktiv::~Aktiv() {
    std::lock_guard lk(sperre());
    AKTIV = vorher_;
}

// Recursive because code that already holds it calls functions that take it again. As a static
// local it is created on first use, which C++ makes sure happens once even with several threads.
std::recursive_mutex& Welt::sperre() {
    static std::recursive_mutex m;
    return m;
}

// Points into the vector, so the result must not be kept across an addition to or removal from
// `displays`. The same holds for the other lookups that return pointers.
Display* Welt::display(std::uint32_t id) {
    for (Display& d : displays)
        if (d.id == id) return &d;
    return nullptr;
}
// Shares the search with the version above by casting away const; that search only reads, and the
// result is const again.
const Display* Welt::display(std::uint32_t id) const { return const_cast<Welt*>(this)->display(id); }

// A display without a uuid does not match any text, not even an empty one.
Display* Welt::display_mit_uuid(std::string_view uuid) {
    for (Display& d : displays)
        if (d.uuid && *d.uuid == uuid) return &d;
    return nullptr;
}

Display* Welt::main_display() {
    for (Display& d : displays)
        if (d.main) return &d;
    // A world built by hand may have no display marked as main; the first one then stands in. Null
    // means that there are no displays at all.
    return displays.empty() ? nullptr : &displays.front();
}
const Display* Welt::main_display() const { return const_cast<Welt*>(this)->main_display(); }

App* Welt::app(std::int32_t pid) {
    for (App& a : apps)
        if (a.pid == pid) return &a;
    return nullptr;
}
const App* Welt::app(std::int32_t pid) const { return const_cast<Welt*>(this)->app(pid); }

App* Welt::app_mit_bundle(std::string_view bundle) {
    for (App& a : apps)
        if (a.bundle && *a.bundle == bundle) return &a;
    return nullptr;
}

// Goes through the list twice so that a bundle id wins over a name wherever they stand: an entry
// whose bundle id matches is found even if an earlier one has the same text as its name.
Installiert* Welt::installiert_mit(std::string_view bundle_oder_name) {
    for (Installiert& i : installiert)
        if (i.bundle == bundle_oder_name) return &i;
    for (Installiert& i : installiert)
        if (i.name == bundle_oder_name) return &i;
    return nullptr;
}

Fenster* Welt::fenster_nr(std::uint32_t nummer) {
    for (Fenster& f : fenster)
        if (f.nummer == nummer) return &f;
    return nullptr;
}
const Fenster* Welt::fenster_nr(std::uint32_t nummer) const {
    return const_cast<Welt*>(this)->fenster_nr(nummer);
}

// Relies on desktop ids being unique. Without separate Spaces the answer is the main display,
// which then holds all desktops.
const Display* Welt::display_von_desktop(std::int64_t id) const {
    for (const Display& d : displays)
        for (const Desktop& s : d.desktops)
            if (s.id == id) return &d;
    return nullptr;
}

const Desktop* Welt::desktop(std::int64_t id) const {
    for (const Display& d : displays)
        for (const Desktop& s : d.desktops)
            if (s.id == id) return &s;
    return nullptr;
}

// The area shared by two rectangles, 0 when they are apart or only touch. For 0, 0, 100, 100 and
// 80, 50, 100, 100 the shared part is 20 wide and 50 high, so the result is 1000. The test of both
// sides matters: two negative lengths would otherwise multiply to a positive area.
double Welt::ueberlappung(const CGRect& a, const CGRect& b) {
    double w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    double h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    return (w > 0 && h > 0) ? w * h : 0;
}

// The left and top edges belong to a display, the right and bottom ones do not. With displays side
// by side meeting at x = 1512, a point at 1512 lies on the right one alone. A point in a gap gives
// null; there is no fallback to the main display.
const Display* Welt::display_bei(CGPoint p) const {
    for (const Display& d : displays)
        if (d.online && !d.spiegelt && p.x >= d.bounds.x && p.x < d.bounds.x + d.bounds.w && p.y >= d.bounds.y &&
            p.y < d.bounds.y + d.bounds.h)
            return &d;
    return nullptr;
}

const Display* Welt::display_fuer(const CGRect& r) const {
    const Display* best = nullptr;
    double max = 0;
    for (const Display& d : displays) {
        if (!d.online || d.spiegelt) continue;  // a mirrored display shows another one's picture
        double u = ueberlappung(d.bounds, r);
        // A strict comparison: with equal areas the earlier display keeps the window, and an
        // overlap of 0 does not win, which leaves the main display as the answer.
        if (u > max) {
            max = u;
            best = &d;
        }
    }
    return best ? best : main_display();
}

// With separate Spaces the desktop decides, even if the window's bounds lie on another display.
// The bounds are used for windows without a desktop, for an unknown one and when Spaces are
// shared.
const Display* Welt::display_von(const Fenster& f) const {
    if (getrennte_spaces && f.desktop)
        if (const Display* d = display_von_desktop(*f.desktop)) return d;
    return display_fuer(f.bounds);
}

// In coordinates with the origin at the top left and y growing downwards. A display of 1512 by 982
// with a menu bar of 25 and a dock of 70 leaves y = 25 and a height of 887.
CGRect Welt::visible_frame(const Display& d) const {
    return CGRect{d.bounds.x, d.bounds.y + d.menueleiste, d.bounds.w,
                  d.bounds.h - d.menueleiste - d.dock};
}

namespace {
double hoehe_primaer(const Welt& w) {
    const Display* m = w.main_display();
    return m ? m->bounds.h : 0;
}
}  // namespace

// Flips the rectangle into screen coordinates with the origin at the bottom left of the main
// display. With a main display 982 high, one of height 1080 placed above it at y = -1080 gets 982
// + 1080 - 1080 = 982, directly on the main display's upper edge.
CGRect Welt::bildschirm_frame(const Display& d) const {
    return CGRect{d.bounds.x, hoehe_primaer(*this) - d.bounds.y - d.bounds.h, d.bounds.w, d.bounds.h};
}

// The same flip for the usable area: y = 25 and height 887 on a main display 982 high give 982 -
// 25 - 887 = 70, the height of the dock below it.
CGRect Welt::bildschirm_visible(const Display& d) const {
    CGRect v = visible_frame(d);
    return CGRect{v.x, hoehe_primaer(*this) - v.y - v.h, v.w, v.h};
}

// Without separate Spaces every display answers with the main display's list. The reference points
// into the world and ends with a change of its displays.
const std::vector<Desktop>& Welt::desktops_von(const Display& d) const {
    if (!getrennte_spaces) {
        if (const Display* m = main_display()) return m->desktops;
    }
    return d.desktops;
}

std::int64_t Welt::gezeigt_auf(const Display& d) const {
    if (!getrennte_spaces) {
        if (const Display* m = main_display()) return m->gezeigt;
    }
    return d.gezeigt;
}

// An unknown desktop counts as not shown.
bool Welt::desktop_gezeigt(std::int64_t id) const {
    const Display* d = display_von_desktop(id);
    return d && gezeigt_auf(*d) == id;
}

// `bild_von`, while set, takes precedence over the shown desktop, so what is in the picture can
// differ from `gezeigt`. `auf_bildschirm` goes by this value, whereas `zustand` reports the shown
// desktop.
std::int64_t Welt::im_bild_auf(const Display& d) const {
    const Display* traeger = getrennte_spaces ? &d : main_display();
    if (!traeger) traeger = &d;
    return traeger->bild_von.value_or(traeger->gezeigt);
}

// Without separate Spaces the switch is made on the main display, whichever display was asked. An
// id that is not in the list there changes nothing and returns false.
bool Welt::zeige(Display& d, std::int64_t id) {
    Display* traeger = getrennte_spaces ? &d : main_display();
    if (!traeger) return false;
    auto& liste = traeger->desktops;
    auto neu = std::ranges::find(liste, id, &Desktop::id);
    if (neu == liste.end()) return false;
    auto alt = std::ranges::find(liste, traeger->gezeigt, &Desktop::id);
    if (spaces_neu_anordnen && alt != liste.end() && neu != alt) {
        // Neighbours and the desktop already shown keep the order. From further away the new one
        // moves: with 1, 2, 3, 4 and 1 shown, choosing 3 gives 1, 3, 2, 4; with 4 shown, choosing
        // 1 gives 2, 3, 4, 1.
        const auto abstand = std::abs(neu - alt);
        if (abstand > 1) {
            // Taken out and put back right after the desktop shown before.
            const Desktop d2 = *neu;
            // Kept by id because `erase` invalidates iterators behind the removed element, `alt`
            // possibly among them; the position is therefore looked up again afterwards.
            const std::int64_t vorher = alt->id;
            liste.erase(neu);
            auto hinter = std::ranges::find(liste, vorher, &Desktop::id);
            liste.insert(hinter + 1, d2);
        }
    }
    traeger->gezeigt = id;
    return true;
}

// Empty for a minimised window and for one of a hidden application, although the window keeps its
// own `desktop` for later. A window on all desktops lists the ordinary ones of its display and
// leaves out full-screen ones.
std::vector<std::int64_t> Welt::desktops_von(const Fenster& f) const {
    std::vector<std::int64_t> r;
    const App* a = app(f.pid);
    if (f.minimiert || (a && a->versteckt)) return r;
    if (f.alle) {
        if (const Display* d = display_von(f))
            for (const Desktop& s : desktops_von(*d))
                if (!s.vollbild) r.push_back(s.id);
        return r;
    }
    if (f.desktop) r.push_back(*f.desktop);
    return r;
}

bool Welt::auf_buehne(const Fenster& f) const {
    if (!stage_manager || f.ebene != EBENE_NORMAL || f.schreibtisch_element) return true;
    // With Stage Manager on, only windows of the first application in the list are on stage. The
    // test above exempts other levels and desktop elements from this.
    return !apps.empty() && apps.front().pid == f.pid;
}

// The order of the tests matters: minimised, hidden and off-stage windows are ruled out before the
// exceptions for other levels and desktop elements, which are shown without looking at a display.
bool Welt::auf_bildschirm(const Fenster& f) const {
    const App* a = app(f.pid);
    if (f.minimiert || (a && a->versteckt)) return false;
    if (!auf_buehne(f)) return false;
    if (f.ebene != EBENE_NORMAL && !f.desktop && !f.alle) return true;  // menu bar, Dock, ...
    if (f.schreibtisch_element) return true;
    const Display* d = display_von(f);
    if (!d || !d->online) return false;
    if (f.alle) {
        // A window on all desktops disappears while a full-screen desktop is in the picture.
        const Desktop* s = desktop(im_bild_auf(*d));
        return !(s && s->vollbild);
    }
    return f.desktop && im_bild_auf(*d) == *f.desktop;
}

bool Welt::vollbild(const Fenster& f) const {
    if (!f.desktop) return false;
    const Desktop* s = desktop(*f.desktop);
    return s && s->vollbild;
}

// Starts at 100 and stays above both the highest number given out and every window now present. If
// 120 was the last and that window has closed, the next is 121, not 120. The loop also covers
// windows added with a number of their own.
std::uint32_t Welt::neue_fensternummer() {
    std::uint32_t n = std::max<std::uint32_t>(100, letzte_nummer_ + 1);
    for (const Fenster& f : fenster) n = std::max(n, f.nummer + 1);
    letzte_nummer_ = n;
    return n;
}

// Same scheme as for window numbers, starting at 1000 and thus apart from the defaults from 500
// that a scenario uses, unless it lists very many applications.
std::int32_t Welt::neue_pid() {
    std::int32_t n = std::max(1000, letzte_pid_ + 1);
    for (const App& a : apps) n = std::max(n, a.pid + 1);
    letzte_pid_ = n;
    return n;
}

// One above the highest id present: desktops 1, 2 and 5 give 6. No mark is kept as for windows and
// pids, so the result depends on the present desktops alone.
std::int64_t Welt::neue_desktop_id() const {
    std::int64_t n = 1;
    for (const Display& d : displays)
        for (const Desktop& s : d.desktops) n = std::max(n, s.id + 1);
    return n;
}

std::uint32_t Welt::neue_display_id() const {
    std::uint32_t n = 1;
    for (const Display& d : displays) n = std::max(n, d.id + 1);
    return n;
}

// The order of `fenster` is front to back. The rotation moves one window to the start and keeps
// the order of the others: 5, 7, 9 becomes 9, 5, 7 for number 9. An unknown number changes
// nothing.
void Welt::nach_vorne(std::uint32_t nummer) {
    auto it = std::ranges::find_if(fenster, [&](const Fenster& f) { return f.nummer == nummer; });
    if (it != fenster.end()) std::rotate(fenster.begin(), it, it + 1);
}

namespace {

json space_json(const Desktop& s, std::size_t index) {
    // The type is 4 for a full-screen desktop and 0 for an ordinary one. The uuid is derived from
    // the id, so it stays the same from call to call: id 10 in second place gives
    // 0000000A-SIM-SPACE-000000000010.
    json j{{"ManagedSpaceID", s.id},
           {"id64", s.id},
           {"type", s.vollbild ? 4 : 0},
           {"uuid", index == 0 ? std::string() : fmt::format("{:08X}-SIM-SPACE-{:012d}", s.id, s.id)},
           {"wsid", s.id}};
    if (s.vollbild) j["TileLayoutManager"] = json::object();
    return j;
}

json display_spaces(const std::string& kennung, const std::vector<Desktop>& desktops,
                    std::int64_t gezeigt) {
    json spaces = json::array();
    json aktuell;
    for (std::size_t i = 0; i < desktops.size(); ++i) {
        spaces.push_back(space_json(desktops[i], i));
        // Repeats the whole entry as the current one. If the shown id is not in the list, "Current
        // Space" stays null.
        if (desktops[i].id == gezeigt) aktuell = spaces.back();
    }
    return json{{"Current Space", aktuell}, {"Display Identifier", kennung}, {"Spaces", spaces}};
}

}  // namespace

json Welt::managed_display_spaces() const {
    json r = json::array();
    // Shared Spaces give a single entry under the identifier "Main" in place of one per display
    // with its uuid.
    if (!getrennte_spaces) {
        if (const Display* m = main_display()) r.push_back(display_spaces("Main", m->desktops, m->gezeigt));
        return r;
    }
    for (const Display& d : displays) {
        if (!d.online || d.spiegelt) continue;  // a mirroring display has no desktops of its own
        r.push_back(display_spaces(d.uuid.value_or(""), d.desktops, d.gezeigt));
    }
    return r;
}

// Lists windows front to back. Bit 1 of `option` leaves out those not on screen, bit 16 the
// desktop elements; 17 does both.
json Welt::fensterliste(std::uint32_t option) const {
    json r = json::array();
    std::map<std::uint32_t, int> streifen;  // thumbnails so far per display
    for (const Fenster& f : fenster) {
        bool sichtbar = auf_bildschirm(f);
        if ((option & 1u) && !sichtbar) continue;
        if ((option & 16u) && f.schreibtisch_element) continue;
        const App* a = app(f.pid);
        // Off stage, the window server shows a thumbnail in the strip, one below the other.
        CGRect rahmen = f.bounds;
        // Reached only when bit 1 is not set, since windows off stage do not count as on screen.
        // Minimised and hidden ones get no thumbnail and keep their own bounds.
        if (!auf_buehne(f) && !f.minimiert && !(a && a->versteckt)) {
            if (const Display* d = display_von(f)) {
                const CGRect v = visible_frame(*d);
                // Counts per display, so each strip starts at the top: the first thumbnail lies 20
                // below the upper edge of the usable area, the second 130.
                const int platz = streifen[d->id]++;
                rahmen = CGRect{v.x + 10, v.y + 20 + 110.0 * platz, 80, 100};
            }
        }
        json e{{"kCGWindowAlpha", objekte::zahl(f.alpha)},
               {"kCGWindowBounds",
                {{"Height", objekte::zahl(rahmen.h)},
                 {"Width", objekte::zahl(rahmen.w)},
                 {"X", objekte::zahl(rahmen.x)},
                 {"Y", objekte::zahl(rahmen.y)}}},
               {"kCGWindowLayer", f.ebene},
               {"kCGWindowMemoryUsage", 1264},
               {"kCGWindowNumber", f.nummer},
               {"kCGWindowOwnerPID", f.pid},
               {"kCGWindowSharingState", 1},
               {"kCGWindowStoreType", 1}};
        // Optional keys are left out instead of being written as null or false: the owner's name
        // without a known application, the title when there is none, the on-screen mark when the
        // window is not visible.
        if (a) e["kCGWindowOwnerName"] = a->name;
        if (f.titel) e["kCGWindowName"] = *f.titel;
        if (sichtbar) e["kCGWindowIsOnscreen"] = true;
        r.push_back(std::move(e));
    }
    return r;
}

json Welt::zustand() const {
    double zeit = 0;
    // Without an active runtime there is no virtual clock, and the time stays 0.
    if (Laufzeit* l = Laufzeit::aktiv())
        zeit = std::chrono::duration<double>(l->seit_start()).count();
    json ds = json::array();
    for (const Display& d : displays) {
        json desks = json::array();
        for (const Desktop& s : d.desktops) desks.push_back({{"id", s.id}, {"fullscreen", s.vollbild}});
        ds.push_back({{"id", d.id},
                      {"uuid", d.uuid ? json(*d.uuid) : json()},
                      {"name", d.name},
                      {"bounds", rect_json(d.bounds)},
                      {"online", d.online},
                      {"active", d.aktiv},
                      {"asleep", d.schlaeft},
                      {"main", d.main},
                      {"desktops", desks},
                      {"shown", gezeigt_auf(d)}});
        if (d.spiegelt) ds.back()["mirrors"] = *d.spiegelt;
    }
    json fs = json::array();
    for (const Fenster& f : fenster) {
        // Menu bar, Dock and desktop elements are left out here; `fensterliste` is where they
        // appear.
        if (f.ebene != EBENE_NORMAL || f.schreibtisch_element) continue;
        const App* a = app(f.pid);
        // An unknown application, bundle or title is written as null, so these keys are present
        // for every window. "desktops" is an empty list for a minimised or hidden window.
        fs.push_back({{"id", f.nummer},
                      {"pid", f.pid},
                      {"app", a ? json(a->name) : json()},
                      {"bundle", a && a->bundle ? json(*a->bundle) : json()},
                      {"title", f.titel ? json(*f.titel) : json()},
                      {"bounds", rect_json(f.bounds)},
                      {"desktops", desktops_von(f)},
                      {"onscreen", auf_bildschirm(f)},
                      {"minimised", f.minimiert},
                      {"subrole", f.subrole}});
        if (f.tab_aus) fs.back()["tab_of"] = *f.tab_aus;
    }
    return json{{"time", zeit},
                {"pointer", {{"x", objekte::zahl(zeiger.x)}, {"y", objekte::zahl(zeiger.y)}}},
                {"displays", ds},
                {"windows", fs}};
}

}  // namespace sim
