#include "sim/welt.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "sim/laufzeit.h"
#include "sim/objekte.h"

namespace sim {

using json = nlohmann::json;

namespace {

Welt* AKTIV = nullptr;

struct Fehler {
    std::string text;
};

[[noreturn]] void fehler(std::string text) { throw Fehler{std::move(text)}; }

double zahl_von(const json& o, const char* key, double vorgabe, const std::string& wo) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return vorgabe;
    if (!it->is_number()) fehler(fmt::format("{}: \"{}\" ist keine Zahl", wo, key));
    return it->get<double>();
}

std::uint64_t ganz_von(const json& o, const char* key, std::uint64_t vorgabe,
                       const std::string& wo) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return vorgabe;
    if (!it->is_number_unsigned())
        fehler(fmt::format("{}: \"{}\" ist keine nicht-negative ganze Zahl", wo, key));
    return it->get<std::uint64_t>();
}

std::int64_t id_von(const json& v, const std::string& wo) {
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= INT64_MAX)
        return static_cast<std::int64_t>(v.get<std::uint64_t>());
    if (v.is_number_integer()) return v.get<std::int64_t>();
    fehler(fmt::format("{}: Desktop-Id muss eine ganze Zahl sein", wo));
}

bool bool_von(const json& o, const char* key, bool vorgabe, const std::string& wo) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return vorgabe;
    if (!it->is_boolean()) fehler(fmt::format("{}: \"{}\" ist kein Wahrheitswert", wo, key));
    return it->get<bool>();
}

std::optional<std::string> text_von(const json& o, const char* key, const std::string& wo) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) fehler(fmt::format("{}: \"{}\" ist kein Text", wo, key));
    return it->get<std::string>();
}

CGRect rect_von(const json& o, const char* key, const std::string& wo) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_object())
        fehler(fmt::format("{}: \"{}\" fehlt oder ist kein Objekt", wo, key));
    std::string w2 = wo + "." + key;
    return CGRect{zahl_von(*it, "x", 0, w2), zahl_von(*it, "y", 0, w2), zahl_von(*it, "w", 0, w2),
                  zahl_von(*it, "h", 0, w2)};
}

json rect_json(const CGRect& r) {
    return json{{"x", objekte::zahl(r.x)},
                {"y", objekte::zahl(r.y)},
                {"w", objekte::zahl(r.w)},
                {"h", objekte::zahl(r.h)}};
}

Display lies_display(const json& d, std::size_t i) {
    std::string wo = fmt::format("displays[{}]", i);
    if (!d.is_object()) fehler(wo + ": kein Objekt");
    Display x;
    x.id = static_cast<std::uint32_t>(ganz_von(d, "id", i + 1, wo));
    x.uuid = text_von(d, "uuid", wo);
    x.name = text_von(d, "name", wo).value_or(fmt::format("Monitor {}", x.id));
    x.bounds = rect_von(d, "bounds", wo);
    x.pixel_breit = static_cast<std::uint64_t>(x.bounds.w * 2);
    x.pixel_hoch = static_cast<std::uint64_t>(x.bounds.h * 2);
    if (auto it = d.find("pixels"); it != d.end()) {
        if (!it->is_array() || it->size() != 2 || !(*it)[0].is_number_unsigned() ||
            !(*it)[1].is_number_unsigned())
            fehler(wo + ": \"pixels\" muss [breit, hoch] sein");
        x.pixel_breit = (*it)[0].get<std::uint64_t>();
        x.pixel_hoch = (*it)[1].get<std::uint64_t>();
    }
    x.rotation = zahl_von(d, "rotation", 0, wo);
    x.vendor = static_cast<std::uint32_t>(ganz_von(d, "vendor", 0x610, wo));
    x.model = static_cast<std::uint32_t>(ganz_von(d, "model", 0xa050 + i, wo));
    x.serial = static_cast<std::uint32_t>(ganz_von(d, "serial", 0, wo));
    x.online = bool_von(d, "online", true, wo);
    x.aktiv = bool_von(d, "active", x.online, wo);
    x.schlaeft = bool_von(d, "asleep", false, wo);
    x.main = bool_von(d, "main", false, wo);
    x.menueleiste = zahl_von(d, "menu_bar", 25, wo);
    x.dock = zahl_von(d, "dock", 0, wo);
    if (auto it = d.find("desktops"); it != d.end() && !it->is_null()) {
        if (!it->is_array()) fehler(wo + ": \"desktops\" ist keine Liste");
        for (std::size_t k = 0; k < it->size(); ++k) {
            const json& s = (*it)[k];
            std::string wo2 = fmt::format("{}.desktops[{}]", wo, k);
            if (!s.is_object() || !s.contains("id")) fehler(wo2 + ": braucht \"id\"");
            x.desktops.push_back(Desktop{id_von(s["id"], wo2), bool_von(s, "fullscreen", false, wo2)});
        }
    }
    if (auto it = d.find("shown"); it != d.end() && !it->is_null())
        x.gezeigt = id_von(*it, wo + ".shown");
    else if (!x.desktops.empty())
        x.gezeigt = x.desktops.front().id;
    return x;
}

void pruefe(Welt& w) {
    if (w.displays.empty()) fehler("Szenario: keine Displays");
    std::set<std::uint32_t> ids;
    std::set<std::int64_t> desktops;
    int mains = 0;
    for (const Display& d : w.displays) {
        if (!ids.insert(d.id).second) fehler(fmt::format("Display-Id {} doppelt", d.id));
        if (d.main) ++mains;
        for (const Desktop& s : d.desktops)
            if (!desktops.insert(s.id).second) fehler(fmt::format("Desktop-Id {} doppelt", s.id));
    }
    if (mains > 1) fehler("mehr als ein Haupt-Display");
    if (mains == 0) w.displays.front().main = true;
    for (Display& d : w.displays) {
        if (!w.getrennte_spaces && !d.main && !d.desktops.empty())
            fehler(fmt::format(
                "Display {}: ohne getrennte Spaces hat nur das Haupt-Display Desktops", d.id));
        if (d.desktops.empty()) {
            if (w.getrennte_spaces || d.main)
                fehler(fmt::format("Display {}: braucht mindestens einen Desktop", d.id));
            continue;
        }
        bool gefunden = std::ranges::any_of(d.desktops, [&](const Desktop& s) { return s.id == d.gezeigt; });
        if (!gefunden) fehler(fmt::format("Display {}: gezeigter Desktop {} fehlt", d.id, d.gezeigt));
    }
    std::set<std::int32_t> pids;
    for (const App& a : w.apps)
        if (!pids.insert(a.pid).second) fehler(fmt::format("pid {} doppelt", a.pid));
    std::set<std::uint32_t> nummern;
    for (const Fenster& f : w.fenster) {
        if (!nummern.insert(f.nummer).second) fehler(fmt::format("Fenster {} doppelt", f.nummer));
        if (f.desktop && !desktops.contains(*f.desktop))
            fehler(fmt::format("Fenster {}: Desktop {} gibt es nicht", f.nummer, *f.desktop));
    }
}

// One window of an application; `ohne_desktop` when it goes on its display's shown desktop.
Fenster lies_fenster(const json& f, const std::string& wo, std::int32_t pid, std::uint32_t& naechste_nummer,
                     bool& ohne_desktop) {
    if (!f.is_object()) fehler(wo + ": kein Objekt");
    Fenster x;
    x.nummer = static_cast<std::uint32_t>(ganz_von(f, "id", naechste_nummer, wo));
    naechste_nummer = std::max(naechste_nummer, x.nummer + 1);
    x.pid = pid;
    if (auto e = f.find("layer"); e != f.end()) {
        if (!e->is_number_integer()) fehler(wo + ": \"layer\" ist keine ganze Zahl");
        x.ebene = e->get<int>();
    }
    x.bounds = rect_von(f, "bounds", wo);
    x.alpha = zahl_von(f, "alpha", 1, wo);
    x.titel = text_von(f, "title", wo);
    x.subrole = text_von(f, "subrole", wo).value_or("AXStandardWindow");
    x.minimiert = bool_von(f, "minimised", false, wo);
    ohne_desktop = false;
    auto d = f.find("desktop");
    if (d == f.end()) {
        ohne_desktop = x.ebene == EBENE_NORMAL && !bool_von(f, "desktop_element", false, wo);
    } else if (d->is_null()) {
        x.minimiert = true;
    } else if (d->is_string()) {
        if (*d != "all") fehler(wo + ": \"desktop\" ist eine Id, \"all\" oder null");
        x.alle = true;
    } else {
        x.desktop = id_von(*d, wo);
    }
    if (auto m = f.find("min_size"); m != f.end() && !m->is_null()) {
        if (!m->is_object()) fehler(wo + ": \"min_size\" ist kein Objekt");
        x.min_groesse = CGSize{zahl_von(*m, "w", 0, wo), zahl_von(*m, "h", 0, wo)};
    }
    x.feste_groesse = bool_von(f, "fixed_size", false, wo);
    x.zoom_knopf = bool_von(f, "zoom", !x.feste_groesse, wo);
    x.schreibtisch_element = bool_von(f, "desktop_element", false, wo);
    return x;
}

// One running application with its windows (appended to the world).
void lies_app(const json& a, std::size_t i, Welt& w, std::uint32_t& naechste_nummer,
              std::vector<std::size_t>& ohne_desktop) {
    std::string wo = fmt::format("apps[{}]", i);
    if (!a.is_object()) fehler(wo + ": kein Objekt");
    App app;
    app.pid = static_cast<std::int32_t>(ganz_von(a, "pid", 500 + i, wo));
    app.bundle = text_von(a, "bundle", wo);
    app.name = text_von(a, "name", wo).value_or(app.bundle.value_or("?"));
    app.versteckt = bool_von(a, "hidden", false, wo);
    app.im_workspace = bool_von(a, "workspace", true, wo);
    w.apps.push_back(app);
    auto fs = a.find("windows");
    if (fs == a.end() || fs->is_null()) return;
    if (!fs->is_array()) fehler(wo + ": \"windows\" ist keine Liste");
    for (std::size_t k = 0; k < fs->size(); ++k) {
        bool ohne = false;
        w.fenster.push_back(lies_fenster((*fs)[k], fmt::format("{}.windows[{}]", wo, k), app.pid, naechste_nummer, ohne));
        if (ohne) ohne_desktop.push_back(w.fenster.size() - 1);
    }
}

// One installed application that is not running.
Installiert lies_installiert(const json& a, std::size_t i) {
    std::string wo = fmt::format("installed[{}]", i);
    if (!a.is_object()) fehler(wo + ": kein Objekt");
    Installiert x;
    x.bundle = text_von(a, "bundle", wo).value_or("");
    x.name = text_von(a, "name", wo).value_or(x.bundle);
    if (x.bundle.empty() && x.name.empty()) fehler(wo + ": braucht \"bundle\" oder \"name\"");
    x.pfad = text_von(a, "path", wo).value_or("/Applications/" + x.name + ".app");
    const double verzoegerung = zahl_von(a, "launch_delay", 1, wo);
    if (!std::isfinite(verzoegerung) || verzoegerung < 0 || verzoegerung > 3600)
        fehler(wo + ": \"launch_delay\" muss zwischen 0 und 3600 Sekunden liegen");
    x.startdauer = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(verzoegerung));
    auto fs = a.find("windows");
    if (fs != a.end() && !fs->is_null()) {
        if (!fs->is_array()) fehler(wo + ": \"windows\" ist keine Liste");
        for (std::size_t k = 0; k < fs->size(); ++k) {
            const json& f = (*fs)[k];
            std::string wo2 = fmt::format("{}.windows[{}]", wo, k);
            if (!f.is_object()) fehler(wo2 + ": kein Objekt");
            StartFenster sf;
            sf.titel = text_von(f, "title", wo2);
            if (f.contains("bounds")) sf.bounds = rect_von(f, "bounds", wo2);
            if (auto g = f.find("size"); g != f.end() && !g->is_null()) {
                if (!g->is_object()) fehler(wo2 + ": \"size\" ist kein Objekt");
                sf.groesse = CGSize{zahl_von(*g, "w", 800, wo2), zahl_von(*g, "h", 600, wo2)};
            }
            x.fenster.push_back(std::move(sf));
        }
    }
    return x;
}

}  // namespace

std::expected<Welt, std::string> Welt::aus_json(const json& s) {
    try {
        if (!s.is_object()) fehler("Szenario: kein JSON-Objekt");
        Welt w;
        w.getrennte_spaces = bool_von(s, "separate_spaces", true, "Szenario");
        w.anstecken_behaelt_desktops = bool_von(s, "replug_keeps_desktops", false, "Szenario");
        auto ds = s.find("displays");
        if (ds == s.end() || !ds->is_array()) fehler("Szenario: \"displays\" fehlt");
        for (std::size_t i = 0; i < ds->size(); ++i) w.displays.push_back(lies_display((*ds)[i], i));
        std::uint32_t naechste_nummer = 100;
        std::vector<std::size_t> ohne_desktop;  // normal windows placed on their display's shown desktop
        if (auto as = s.find("apps"); as != s.end() && !as->is_null()) {
            if (!as->is_array()) fehler("Szenario: \"apps\" ist keine Liste");
            for (std::size_t i = 0; i < as->size(); ++i) lies_app((*as)[i], i, w, naechste_nummer, ohne_desktop);
        }
        if (auto is = s.find("installed"); is != s.end() && !is->is_null()) {
            if (!is->is_array()) fehler("Szenario: \"installed\" ist keine Liste");
            for (std::size_t i = 0; i < is->size(); ++i) {
                auto x = lies_installiert((*is)[i], i);
                const bool laeuft = std::ranges::any_of(w.apps, [&](const App& a) {
                    return x.bundle.empty() ? a.name == x.name : a.bundle == x.bundle;
                });
                if (laeuft) fehler(fmt::format("installed[{}]: {} läuft schon (steht unter \"apps\")", i, x.name));
                w.installiert.push_back(std::move(x));
            }
        }
        if (auto st = s.find("faults"); st != s.end() && !st->is_null()) {
            if (!st->is_object()) fehler("Szenario: \"faults\" ist kein Objekt");
            w.stoerungen.skylight_fehlt = bool_von(*st, "skylight_missing", false, "faults");
            if (auto fm = st->find("missing_functions"); fm != st->end()) {
                if (!fm->is_array()) fehler("faults: \"missing_functions\" ist keine Liste");
                for (const json& n : *fm) {
                    if (!n.is_string()) fehler("faults: Funktionsnamen sind Texte");
                    w.stoerungen.fehlende_funktionen.insert(n.get<std::string>());
                }
            }
            w.stoerungen.fensterliste_fehlt = bool_von(*st, "window_list_missing", false, "faults");
            w.stoerungen.online_liste_fehlt = bool_von(*st, "online_list_missing", false, "faults");
            w.stoerungen.aktive_liste_fehlt = bool_von(*st, "active_list_missing", false, "faults");
            w.stoerungen.spaces_unserialisierbar = bool_von(*st, "spaces_unserialisable", false, "faults");
            w.stoerungen.support_schreibgeschuetzt =
                bool_von(*st, "support_read_only", false, "faults");
        }
        pruefe(w);
        for (std::size_t i : ohne_desktop) {
            Fenster& f = w.fenster[i];
            if (const Display* d = w.display_fuer(f.bounds)) f.desktop = w.gezeigt_auf(*d);
        }
        const Display* m = w.main_display();
        w.zeiger = CGPoint{m->bounds.x + m->bounds.w / 2, m->bounds.y + m->bounds.h / 2};
        if (auto p = s.find("pointer"); p != s.end() && p->is_object())
            w.zeiger = CGPoint{zahl_von(*p, "x", 0, "pointer"), zahl_von(*p, "y", 0, "pointer")};
        return w;
    } catch (const Fehler& f) {
        return std::unexpected(f.text);
    } catch (const json::exception& e) {
        return std::unexpected(std::string("Szenario: ") + e.what());
    }
}

std::expected<Welt, std::string> Welt::laden(const std::filesystem::path& datei) {
    std::ifstream in(datei, std::ios::binary);
    if (!in) return std::unexpected(fmt::format("{}: nicht lesbar", datei.string()));
    std::stringstream ss;
    ss << in.rdbuf();
    json j = json::parse(ss.str(), nullptr, false);
    if (j.is_discarded()) return std::unexpected(fmt::format("{}: kein gültiges JSON", datei.string()));
    auto w = aus_json(j);
    if (!w) return std::unexpected(fmt::format("{}: {}", datei.string(), w.error()));
    return w;
}

Welt* Welt::aktiv() { return AKTIV; }

Welt::Aktiv::Aktiv(Welt& w) : vorher_(AKTIV) {
    std::lock_guard lk(sperre());
    AKTIV = &w;
}

Welt::Aktiv::~Aktiv() {
    std::lock_guard lk(sperre());
    AKTIV = vorher_;
}

std::recursive_mutex& Welt::sperre() {
    static std::recursive_mutex m;
    return m;
}

Display* Welt::display(std::uint32_t id) {
    for (Display& d : displays)
        if (d.id == id) return &d;
    return nullptr;
}
const Display* Welt::display(std::uint32_t id) const { return const_cast<Welt*>(this)->display(id); }

Display* Welt::display_mit_uuid(std::string_view uuid) {
    for (Display& d : displays)
        if (d.uuid && *d.uuid == uuid) return &d;
    return nullptr;
}

Display* Welt::main_display() {
    for (Display& d : displays)
        if (d.main) return &d;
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

double Welt::ueberlappung(const CGRect& a, const CGRect& b) {
    double w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    double h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    return (w > 0 && h > 0) ? w * h : 0;
}

const Display* Welt::display_bei(CGPoint p) const {
    for (const Display& d : displays)
        if (d.online && p.x >= d.bounds.x && p.x < d.bounds.x + d.bounds.w && p.y >= d.bounds.y &&
            p.y < d.bounds.y + d.bounds.h)
            return &d;
    return nullptr;
}

const Display* Welt::display_fuer(const CGRect& r) const {
    const Display* best = nullptr;
    double max = 0;
    for (const Display& d : displays) {
        if (!d.online) continue;
        double u = ueberlappung(d.bounds, r);
        if (u > max) {
            max = u;
            best = &d;
        }
    }
    return best ? best : main_display();
}

const Display* Welt::display_von(const Fenster& f) const {
    if (getrennte_spaces && f.desktop)
        if (const Display* d = display_von_desktop(*f.desktop)) return d;
    return display_fuer(f.bounds);
}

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

CGRect Welt::bildschirm_frame(const Display& d) const {
    return CGRect{d.bounds.x, hoehe_primaer(*this) - d.bounds.y - d.bounds.h, d.bounds.w, d.bounds.h};
}

CGRect Welt::bildschirm_visible(const Display& d) const {
    CGRect v = visible_frame(d);
    return CGRect{v.x, hoehe_primaer(*this) - v.y - v.h, v.w, v.h};
}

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

bool Welt::desktop_gezeigt(std::int64_t id) const {
    const Display* d = display_von_desktop(id);
    return d && gezeigt_auf(*d) == id;
}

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

bool Welt::auf_bildschirm(const Fenster& f) const {
    const App* a = app(f.pid);
    if (f.minimiert || (a && a->versteckt)) return false;
    if (f.ebene != EBENE_NORMAL && !f.desktop && !f.alle) return true;  // menu bar, Dock, ...
    if (f.schreibtisch_element) return true;
    const Display* d = display_von(f);
    if (!d || !d->online) return false;
    if (f.alle) {
        const Desktop* s = desktop(gezeigt_auf(*d));
        return !(s && s->vollbild);
    }
    return f.desktop && gezeigt_auf(*d) == *f.desktop;
}

bool Welt::vollbild(const Fenster& f) const {
    if (!f.desktop) return false;
    const Desktop* s = desktop(*f.desktop);
    return s && s->vollbild;
}

std::uint32_t Welt::neue_fensternummer() {
    std::uint32_t n = std::max<std::uint32_t>(100, letzte_nummer_ + 1);
    for (const Fenster& f : fenster) n = std::max(n, f.nummer + 1);
    letzte_nummer_ = n;
    return n;
}

std::int32_t Welt::neue_pid() {
    std::int32_t n = std::max(1000, letzte_pid_ + 1);
    for (const App& a : apps) n = std::max(n, a.pid + 1);
    letzte_pid_ = n;
    return n;
}

std::int64_t Welt::neue_desktop_id() const {
    std::int64_t n = 1;
    for (const Display& d : displays)
        for (const Desktop& s : d.desktops) n = std::max(n, s.id + 1);
    return n;
}

void Welt::nach_vorne(std::uint32_t nummer) {
    auto it = std::ranges::find_if(fenster, [&](const Fenster& f) { return f.nummer == nummer; });
    if (it != fenster.end()) std::rotate(fenster.begin(), it, it + 1);
}

namespace {

json space_json(const Desktop& s, std::size_t index) {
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
        if (desktops[i].id == gezeigt) aktuell = spaces.back();
    }
    return json{{"Current Space", aktuell}, {"Display Identifier", kennung}, {"Spaces", spaces}};
}

}  // namespace

json Welt::managed_display_spaces() const {
    json r = json::array();
    if (!getrennte_spaces) {
        if (const Display* m = main_display()) r.push_back(display_spaces("Main", m->desktops, m->gezeigt));
        return r;
    }
    for (const Display& d : displays) {
        if (!d.online) continue;
        r.push_back(display_spaces(d.uuid.value_or(""), d.desktops, d.gezeigt));
    }
    return r;
}

json Welt::fensterliste(std::uint32_t option) const {
    json r = json::array();
    for (const Fenster& f : fenster) {
        bool sichtbar = auf_bildschirm(f);
        if ((option & 1u) && !sichtbar) continue;
        if ((option & 16u) && f.schreibtisch_element) continue;
        const App* a = app(f.pid);
        json e{{"kCGWindowAlpha", objekte::zahl(f.alpha)},
               {"kCGWindowBounds",
                {{"Height", objekte::zahl(f.bounds.h)},
                 {"Width", objekte::zahl(f.bounds.w)},
                 {"X", objekte::zahl(f.bounds.x)},
                 {"Y", objekte::zahl(f.bounds.y)}}},
               {"kCGWindowLayer", f.ebene},
               {"kCGWindowMemoryUsage", 1264},
               {"kCGWindowNumber", f.nummer},
               {"kCGWindowOwnerPID", f.pid},
               {"kCGWindowSharingState", 1},
               {"kCGWindowStoreType", 1}};
        if (a) e["kCGWindowOwnerName"] = a->name;
        if (f.titel) e["kCGWindowName"] = *f.titel;
        if (sichtbar) e["kCGWindowIsOnscreen"] = true;
        r.push_back(std::move(e));
    }
    return r;
}

json Welt::zustand() const {
    double zeit = 0;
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
    }
    json fs = json::array();
    for (const Fenster& f : fenster) {
        if (f.ebene != EBENE_NORMAL || f.schreibtisch_element) continue;
        const App* a = app(f.pid);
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
    }
    return json{{"time", zeit},
                {"pointer", {{"x", objekte::zahl(zeiger.x)}, {"y", objekte::zahl(zeiger.y)}}},
                {"displays", ds},
                {"windows", fs}};
}

}  // namespace sim
