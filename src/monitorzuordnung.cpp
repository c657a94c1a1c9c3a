#include "monitorzuordnung.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json_zahl.h"
#include "log.h"
#include "restore_lesen.h"
#include "spaces.h"
#include "text.h"

namespace monitorzuordnung {

using json = nlohmann::json;
using monitorliste::Liste;
using monitorliste::Monitor;

namespace {

// Vendor, model and name of a display without a serial number; nothing when one is unknown or
// the display reports a serial.
using Baugleich = std::tuple<std::uint64_t, std::uint64_t, std::string>;
std::optional<Baugleich> baugleich(const Monitor& m) {
    if (!m.hersteller || !m.modell || !m.name || m.seriennummer.value_or(0) != 0) return std::nullopt;
    return Baugleich{*m.hersteller, *m.modell, *m.name};
}

// Vendor, model and serial of a display that reports a serial.
using Kennung = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;
std::optional<Kennung> kennung(const Monitor& m) {
    if (!m.hersteller || !m.modell || m.seriennummer.value_or(0) == 0) return std::nullopt;
    return Kennung{*m.hersteller, *m.modell, *m.seriennummer};
}

// The positions in `liste` sorted by place in the arrangement: left to right, then top to bottom.
void nach_ort(std::vector<std::size_t>& stellen, const Liste& liste) {
    std::ranges::stable_sort(stellen, [&](std::size_t a, std::size_t b) {
        return std::pair(liste[a].rahmen.x, liste[a].rahmen.y) < std::pair(liste[b].rahmen.x, liste[b].rahmen.y);
    });
}

struct Zuordnung {
    const Liste& gespeichert;
    const Liste& jetzt;
    std::vector<std::optional<std::size_t>> partner;  // by saved position
    std::vector<char> vergeben;                       // by connected position

    Zuordnung(const Liste& g, const Liste& j) : gespeichert(g), jetzt(j), partner(g.size()), vergeben(j.size()) {}

    void paaren(std::size_t s, std::size_t j) {
        partner[s] = j;
        vergeben[j] = 1;
    }
    // Saved displays without a partner yet that may match beyond their UUID: active, with a UUID.
    bool offen_gespeichert(std::size_t s) const { return !partner[s] && gespeichert[s].aktiv_mit_uuid(); }
    bool offen_jetzt(std::size_t j) const { return !vergeben[j] && jetzt[j].aktiv_mit_uuid(); }

    // Pairs the open displays of both lists that share a key, by place in the arrangement; with
    // `nur_gleich_viele`, only groups of two or more with as many on each side.
    template <class Schluessel>
    void nach_gruppen(Schluessel schluessel, bool nur_gleich_viele) {
        using K = typename decltype(schluessel(std::declval<const Monitor&>()))::value_type;
        std::map<K, std::pair<std::vector<std::size_t>, std::vector<std::size_t>>> gruppen;
        for (std::size_t s = 0; s < gespeichert.size(); ++s)
            if (offen_gespeichert(s))
                if (auto k = schluessel(gespeichert[s])) gruppen[*k].first.push_back(s);
        for (std::size_t j = 0; j < jetzt.size(); ++j)
            if (offen_jetzt(j))
                if (auto k = schluessel(jetzt[j])) gruppen[*k].second.push_back(j);
        for (auto& [k, g] : gruppen) {
            auto& [ss, js] = g;
            if (nur_gleich_viele && (ss.size() < 2 || ss.size() != js.size())) continue;
            nach_ort(ss, gespeichert);
            nach_ort(js, jetzt);
            for (std::size_t i = 0; i < std::min(ss.size(), js.size()); ++i) paaren(ss[i], js[i]);
        }
    }
};

json rahmen_json(const CGRect& r) { return json{{"h", r.h}, {"w", r.w}, {"x", r.x}, {"y", r.y}}; }

// Moves [anfang, anfang + laenge) into [min, min + platz): first the start so that the end fits,
// then, if it still does not, the length.
void hinein(double& anfang, double& laenge, double min, double platz) {
    if (anfang + laenge > min + platz) anfang = min + platz - laenge;
    if (anfang < min) anfang = min;
    if (laenge > platz) laenge = platz;
}

}  // namespace

std::vector<Paar> zuordnen(const Liste& gespeichert, const Liste& jetzt) {
    Zuordnung z(gespeichert, jetzt);
    // A UUID counts once on each side: a damaged list that repeats one keeps its first record.
    auto erste = [](const Liste& l, std::size_t i) {
        for (std::size_t k = 0; k < i; ++k)
            if (l[k].uuid == l[i].uuid) return false;
        return true;
    };
    for (std::size_t s = 0; s < gespeichert.size(); ++s)
        if (!gespeichert[s].uuid || !erste(gespeichert, s)) z.partner[s] = jetzt.size();  // takes no part
    for (std::size_t j = 0; j < jetzt.size(); ++j)
        if (!jetzt[j].uuid || !erste(jetzt, j)) z.vergeben[j] = 1;

    z.nach_gruppen(baugleich, true);
    for (std::size_t s = 0; s < gespeichert.size(); ++s) {
        if (z.partner[s]) continue;
        for (std::size_t j = 0; j < jetzt.size(); ++j)
            if (!z.vergeben[j] && jetzt[j].uuid == gespeichert[s].uuid) {
                z.paaren(s, j);
                break;
            }
    }
    for (std::size_t s = 0; s < gespeichert.size(); ++s) {
        if (!z.offen_gespeichert(s)) continue;
        const auto k = kennung(gespeichert[s]);
        if (!k) continue;
        for (std::size_t j = 0; j < jetzt.size(); ++j)
            if (z.offen_jetzt(j) && kennung(jetzt[j]) == k) {
                z.paaren(s, j);
                break;
            }
    }
    z.nach_gruppen(baugleich, false);

    std::vector<Paar> r;
    for (std::size_t s = 0; s < gespeichert.size(); ++s) {
        if (!z.partner[s] || *z.partner[s] >= jetzt.size()) continue;
        const std::string& alt = *gespeichert[s].uuid;
        const std::string& neu = *jetzt[*z.partner[s]].uuid;
        r.push_back(Paar{alt, neu, alt != neu});
    }
    return r;
}

CGRect verlegen(const CGRect& rahmen, const CGRect& von, const CGRect& nach, const CGRect& sichtbar) {
    CGRect r{nach.x + (rahmen.x - von.x), nach.y + (rahmen.y - von.y), rahmen.w, rahmen.h};
    if (nach.w < von.w) hinein(r.x, r.w, sichtbar.x, sichtbar.w);
    if (nach.h < von.h) hinein(r.y, r.h, sichtbar.y, sichtbar.h);
    return r;
}

std::optional<json> auf_jetzt(const json& gespeichert, const json& jetzt, std::vector<Paar>* paare) {
    const Liste alt = monitorliste::oder_leer(gespeichert);
    const Liste neu = monitorliste::oder_leer(jetzt);
    auto gefunden = zuordnen(alt, neu);
    if (paare) *paare = gefunden;
    // Saved UUID -> (saved display, connected display).
    std::map<std::string, std::pair<const Monitor*, const Monitor*>, std::less<>> weg;
    for (const Paar& p : gefunden) {
        const Monitor* a = monitorliste::mit_uuid(alt, p.gespeichert);
        const Monitor* n = monitorliste::mit_uuid(neu, p.jetzt);
        if (p.neue_kennung || !(a->rahmen == n->rahmen)) weg.emplace(p.gespeichert, std::pair(a, n));
    }
    if (weg.empty()) return std::nullopt;

    json r = gespeichert;
    // The windows' displays, read before the UUIDs change.
    std::map<std::int64_t, std::string> desktop_display;
    for (const spaces::DisplaySpaces& d : spaces::aus_snapshot(gespeichert))
        for (const std::int64_t id : d.ids) desktop_display.try_emplace(id, d.uuid);

    for (json& d : r["displays"]) {
        if (!d.is_object()) continue;
        const json& u = json_zahl::feld(d, "uuid");
        if (!u.is_string()) continue;
        auto it = weg.find(u.get_ref<const std::string&>());
        if (it == weg.end()) continue;
        const Monitor& n = *it->second.second;
        d["uuid"] = *n.uuid;
        d["bounds"] = rahmen_json(n.rahmen);
        if (n.sichtbar) d["visible"] = rahmen_json(*n.sichtbar);
        else d.erase("visible");
        if (n.name) d["name"] = *n.name;
    }
    if (auto sp = r.find("spaces"); sp != r.end() && sp->is_array()) {
        for (json& e : *sp) {
            if (!e.is_object()) continue;
            auto kennung_it = e.find("Display Identifier");
            if (kennung_it == e.end() || !kennung_it->is_string()) continue;
            if (auto it = weg.find(kennung_it->get_ref<const std::string&>()); it != weg.end())
                *kennung_it = *it->second.second->uuid;
        }
    }
    if (auto fenster = r.find("windows"); fenster != r.end() && fenster->is_array()) {
        for (json& f : *fenster) {
            if (!f.is_object()) continue;
            const json& sp = json_zahl::feld(f, "spaces");
            if (!sp.is_array() || sp.size() != 1) continue;
            const auto desktop = json_zahl::als_i64(sp.front());
            if (!desktop) continue;
            auto d = desktop_display.find(*desktop);
            if (d == desktop_display.end()) continue;
            auto it = weg.find(d->second);
            if (it == weg.end()) continue;
            const Monitor& a = *it->second.first;
            const Monitor& n = *it->second.second;
            const CGRect alt_rahmen = restore::rect(json_zahl::feld(f, "bounds"));
            f["bounds"] = rahmen_json(verlegen(alt_rahmen, a.rahmen, n.rahmen, n.sichtbar.value_or(n.rahmen)));
        }
    }
    return r;
}

namespace {

// The recognitions named so far, as (saved UUID, connected UUID).
struct Gemeldet {
    std::mutex m;
    std::set<std::pair<std::string, std::string>> paare;
};
Gemeldet GEMELDET;

}  // namespace

std::vector<std::string> melden(const std::vector<Paar>& paare, const Liste& jetzt) {
    std::vector<std::string> r;
    for (const Paar& p : paare) {
        if (!p.neue_kennung) continue;
        {
            std::lock_guard lk(GEMELDET.m);
            if (!GEMELDET.paare.emplace(p.gespeichert, p.jetzt).second) continue;
        }
        r.push_back(fmt::format("{} unter neuer Kennung erkannt", monitorliste::name_oder_kurz(jetzt, p.jetzt)));
        log(r.back());
    }
    return r;
}

void zuruecksetzen() {
    std::lock_guard lk(GEMELDET.m);
    GEMELDET.paare.clear();
}

}  // namespace monitorzuordnung
