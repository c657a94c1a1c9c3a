// Planning a restore: matching saved windows to current ones and deciding what each needs.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <string>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json_zahl.h"
#include "monitorliste.h"
#include "monitorzuordnung.h"
#include "rahmen.h"
#include "restore.h"
#include "restore_lesen.h"
#include "spaces.h"
#include "text.h"

namespace restore {

using json = nlohmann::json;

bool Versteckt::enthaelt(std::uint32_t nummer) const {
    std::lock_guard lk(m_);
    return nummern_.contains(nummer);
}

void Versteckt::hinzu(std::uint32_t nummer) {
    std::lock_guard lk(m_);
    nummern_.insert(nummer);
}

std::unordered_set<std::uint32_t> Versteckt::alle() const {
    std::lock_guard lk(m_);
    return nummern_;
}


namespace {

using json_zahl::feld;

// A desktop as (display number, index).
struct OrtNr {
    int display;
    std::size_t index;
};

bool enthalten(const std::vector<OrtNr>& orte, int display, std::size_t index) {
    for (const auto& o : orte)
        if (o.index == index && o.display == display) return true;
    return false;
}

// Numbers the displays of a window list, by their position in it; a UUID met before (in this
// list or an earlier one) keeps its number.
std::vector<int> display_nummern(const Fensterliste& liste, std::vector<std::string_view>& uuids) {
    std::vector<int> r;
    r.reserve(liste.desktops.size());
    for (const auto& d : liste.desktops) {
        const auto it = std::ranges::find(uuids, std::string_view(d.uuid));
        r.push_back(static_cast<int>(it - uuids.begin()));
        if (it == uuids.end()) uuids.push_back(d.uuid);
    }
    return r;
}

// The shown desktop of each display of the list.
std::vector<OrtNr> sichtbar(const Fensterliste& liste, const std::vector<int>& display_nr) {
    std::vector<OrtNr> r;
    for (std::size_t d = 0; d < liste.desktops.size(); ++d)
        if (const auto gezeigt = spaces::gezeigter_index(liste.desktops[d])) r.push_back({display_nr[d], *gezeigt});
    return r;
}

// Indices grouped by a small key (a counting sort): group g is
// `glieder[anfang[g]] .. glieder[anfang[g + 1] - 1]`, in index order.
struct Gruppen {
    std::vector<std::uint32_t> anfang;
    std::vector<std::uint32_t> glieder;
    std::span<const std::uint32_t> glieder_von(int g) const {
        const auto i = static_cast<std::size_t>(g);
        return {glieder.data() + anfang[i], glieder.data() + anfang[i + 1]};
    }
};

Gruppen gruppieren(const std::vector<int>& schluessel, int anzahl) {
    Gruppen g;
    g.anfang.assign(static_cast<std::size_t>(anzahl) + 1, 0);
    for (const int k : schluessel) ++g.anfang[static_cast<std::size_t>(k) + 1];
    for (std::size_t i = 0; i + 1 < g.anfang.size(); ++i) g.anfang[i + 1] += g.anfang[i];
    g.glieder.resize(schluessel.size());
    auto stelle = g.anfang;
    for (std::uint32_t i = 0; i < schluessel.size(); ++i)
        g.glieder[stelle[static_cast<std::size_t>(schluessel[i])]++] = i;
    return g;
}

// An application number with a title: the strict pass's group of a current window.
struct AppTitel {
    int app;
    std::string_view titel;
    bool operator==(const AppTitel&) const = default;
};

struct AppTitelHash {
    std::size_t operator()(const AppTitel& k) const noexcept {
        return std::hash<std::string_view>{}(k.titel) ^ (static_cast<std::size_t>(k.app) * 0x9E3779B97F4A7C15u);
    }
};

// A candidate pair within one relation: the sort keys of its cost and of its distance, the saved
// and the current index.
struct Kandidat {
    std::uint64_t schluessel;
    std::uint64_t abstand;
    std::uint32_t s;
    std::uint32_t c;
};

// The sort key of a cost. Costs are sums of absolute values, +0 to +inf, and the bit patterns
// of such doubles order like the numbers; a cost that is not a number (from a frame that is not
// one) comes last.
std::uint64_t kosten_schluessel(double kosten) {
    return std::isnan(kosten) ? ~std::uint64_t{0} : std::bit_cast<std::uint64_t>(kosten + 0.0);
}

// Sorts stably by one key: a radix sort by byte over only the bytes in which the keys differ
// (whole-numbered costs share their low bytes).
template <std::uint64_t Kandidat::*Schluessel>
void stabil_nach(std::vector<Kandidat>& v, std::vector<Kandidat>& puffer) {
    if (v.size() < 2) return;
    std::uint64_t verschieden = 0;
    for (const auto& k : v) verschieden |= k.*Schluessel ^ v.front().*Schluessel;
    puffer.resize(v.size());
    for (int stelle = 0; stelle < 64; stelle += 8) {
        if (((verschieden >> stelle) & 0xFF) == 0) continue;
        std::array<std::uint32_t, 257> anfang{};
        for (const auto& k : v) ++anfang[((k.*Schluessel >> stelle) & 0xFF) + 1];
        for (std::size_t i = 0; i < 256; ++i) anfang[i + 1] += anfang[i];
        for (const auto& k : v) puffer[anfang[(k.*Schluessel >> stelle) & 0xFF]++] = k;
        v.swap(puffer);
    }
}

// Sorts by cost; among equal costs the nearer pair comes first, and equal distances keep their
// order (the collection order).
void nach_kosten(std::vector<Kandidat>& v, std::vector<Kandidat>& puffer) {
    stabil_nach<&Kandidat::abstand>(v, puffer);
    stabil_nach<&Kandidat::schluessel>(v, puffer);
}

// Gives each distinct text a small number, in order of first appearance.
class Nummern {
public:
    explicit Nummern(std::size_t erwartet) { nr_.reserve(erwartet); }
    int nummer(std::string_view text) {
        return nr_.try_emplace(text, static_cast<int>(nr_.size())).first->second;
    }
    // The number of a text seen before, or -1.
    int gesehen(std::string_view text) const {
        auto it = nr_.find(text);
        return it == nr_.end() ? -1 : it->second;
    }
    int anzahl() const { return static_cast<int>(nr_.size()); }

private:
    std::unordered_map<std::string_view, int> nr_;
};

constexpr std::uint32_t KEINER = ~std::uint32_t{0};

}  // namespace

std::vector<Ort> visible_desktops(const json& snap) {
    std::vector<Ort> r;
    for (const auto& d : spaces::aus_snapshot(snap)) {
        if (const auto gezeigt = spaces::gezeigter_index(d)) r.push_back(Ort{d.uuid, *gezeigt});
    }
    return r;
}

Plan plan(const json& gesichert, const json& jetzt, bool nach_kennung, Versteckt* gemerkt) {
    // The saved layout on the displays connected now: frames count from their display's top
    // left, and a display back under another UUID is the one it was.
    const auto umgerechnet = monitorzuordnung::auf_jetzt(gesichert, jetzt);
    const json& saved = umgerechnet ? *umgerechnet : gesichert;
    // Matching works on views into both documents; only the plan's entries get their own strings.
    const auto jetzt_liste = fenster_sicht(jetzt);
    auto gespeichert_liste = fenster_sicht(saved);
    // The saved positions, for what was shown then.
    std::vector<std::size_t> gespeichert_platz(gespeichert_liste.fenster.size());
    for (std::size_t s = 0; s < gespeichert_platz.size(); ++s) gespeichert_platz[s] = gespeichert_liste.fenster[s].index;
    if (nach_kennung) {
        for (auto& w : gespeichert_liste.fenster) {
            const std::int64_t id = gespeichert_liste.desktops[w.display_platz].ids[w.index];
            for (const auto& d : jetzt_liste.desktops) {
                if (d.uuid != w.display) continue;
                if (auto it = std::ranges::find(d.ids, id); it != d.ids.end())
                    w.index = static_cast<std::size_t>(it - d.ids.begin());
                break;
            }
        }
    }
    const auto& kandidaten = jetzt_liste.fenster;
    const auto& gespeichert = gespeichert_liste.fenster;
    const std::size_t nk = kandidaten.size(), ns = gespeichert.size();

    // Displays as small numbers across both documents, so pairs compare integers.
    std::vector<std::string_view> uuids;
    const auto jetzt_displays = display_nummern(jetzt_liste, uuids);
    const auto gespeichert_displays = display_nummern(gespeichert_liste, uuids);
    const auto aktiv = aktive_uuids(jetzt);
    std::vector<char> aktiv_nr(uuids.size());
    for (std::size_t d = 0; d < uuids.size(); ++d)
        aktiv_nr[d] = std::ranges::any_of(aktiv, [&](const std::string& u) { return u == uuids[d]; });
    const auto jetzt_sichtbar = sichtbar(jetzt_liste, jetzt_displays);
    const auto gespeichert_sichtbar = sichtbar(gespeichert_liste, gespeichert_displays);
    std::vector<int> k_display(nk), s_display(ns);
    for (std::size_t c = 0; c < nk; ++c) k_display[c] = jetzt_displays[kandidaten[c].display_platz];
    for (std::size_t s = 0; s < ns; ++s) s_display[s] = gespeichert_displays[gespeichert[s].display_platz];

    // Current windows by window number, then current order (number << 32 | index). `nummer_von[c]`
    // is the first candidate with c's number: window numbers in use are kept per distinct
    // number, so a damaged snapshot that lists one number twice blocks both entries at once.
    std::vector<std::uint64_t> nach_nummer(nk);
    for (std::uint32_t c = 0; c < nk; ++c) nach_nummer[c] = std::uint64_t{kandidaten[c].id} << 32 | c;
    std::ranges::sort(nach_nummer);
    std::vector<std::uint32_t> nummer_von(nk);
    for (std::size_t i = 0, erster = 0; i < nk; ++i) {
        if ((nach_nummer[i] >> 32) != (nach_nummer[erster] >> 32)) erster = i;
        nummer_von[static_cast<std::uint32_t>(nach_nummer[i])] = static_cast<std::uint32_t>(nach_nummer[erster]);
    }
    std::vector<char> benutzt(nk);
    std::vector<std::uint32_t> partner(ns, KEINER);

    // The same window, still open: same number and process id.
    for (std::size_t s = 0; s < ns; ++s) {
        const std::uint64_t nummer = gespeichert[s].id;
        auto it = std::ranges::lower_bound(nach_nummer, nummer << 32);
        if (it == nach_nummer.end() || (*it >> 32) != nummer) continue;
        // A number is given out once, even if a damaged layout lists a window twice.
        if (benutzt[static_cast<std::uint32_t>(*it)]) continue;
        for (; it != nach_nummer.end() && (*it >> 32) == nummer; ++it) {
            const auto c = static_cast<std::uint32_t>(*it);
            if (kandidaten[c].pid != gespeichert[s].pid) continue;
            partner[s] = c;
            benutzt[nummer_von[c]] = 1;
            break;
        }
    }

    // Current windows grouped by application, and by application and title for the strict
    // pass; each group in current order, so the collection order stays saved order, then current.
    Nummern apps(64);
    std::vector<int> k_app(nk), s_app(ns), k_titel(nk), s_titel(ns, -1);
    std::unordered_map<AppTitel, int, AppTitelHash> titel;
    titel.reserve(nk);
    for (std::size_t c = 0; c < nk; ++c) {
        k_app[c] = apps.nummer(kandidaten[c].app);
        k_titel[c] = titel.try_emplace(AppTitel{k_app[c], kandidaten[c].title}, static_cast<int>(titel.size()))
                         .first->second;
    }
    for (std::size_t s = 0; s < ns; ++s) {
        s_app[s] = apps.gesehen(gespeichert[s].app);
        if (s_app[s] < 0 || gespeichert[s].title.empty()) continue;
        if (auto it = titel.find(AppTitel{s_app[s], gespeichert[s].title}); it != titel.end()) s_titel[s] = it->second;
    }
    const auto nach_app = gruppieren(k_app, apps.anzahl());
    const auto nach_titel = gruppieren(k_titel, static_cast<int>(titel.size()));

    // Windows found hidden in this restore so far; the plan adds to its copy what it notes.
    auto versteckt = gemerkt ? gemerkt->alle() : std::unordered_set<std::uint32_t>{};
    // A current window that is not on screen although its desktop is shown: hidden by the user.
    std::vector<char> verdeckt(nk);
    for (std::size_t c = 0; c < nk; ++c)
        verdeckt[c] = !kandidaten[c].onscreen && enthalten(jetzt_sichtbar, k_display[c], kandidaten[c].index);

    // Candidate pairs by relation (0 same desktop, 1 same display, 2 other display); sorting
    // each list by cost and walking them in turn is the stable sort by relation, then cost.
    // A saved window without a title (listed without the Screen Recording permission on a desktop
    // not shown) is told apart by its size alone: its pairs with a window of the same size come
    // first (lists 0–2), before where the window is now (the system moves windows between
    // displays, and an application started again opens them where they last were).
    // The pair lists are the largest buffers here; each thread keeps its own between plans, so a
    // plan does not fetch fresh pages from the system for them every time.
    thread_local std::vector<Kandidat> paare[6];
    thread_local std::vector<Kandidat> puffer;
    std::vector<char> frei(nk);
    for (int durchgang = 0; durchgang < 2; ++durchgang) {
        if (ns == 0 || nk == 0) break;
        const bool streng = durchgang == 0;
        // Whether a current window may be taken at all in this pass.
        for (std::size_t c = 0; c < nk; ++c)
            frei[c] = !benutzt[nummer_von[c]] && !verdeckt[c] && !versteckt.contains(kandidaten[c].id);
        for (auto& liste : paare) liste.clear();
        for (std::uint32_t s = 0; s < ns; ++s) {
            if (partner[s] != KEINER) continue;
            const int gruppe = streng ? s_titel[s] : s_app[s];
            if (gruppe < 0) continue;
            const auto& sw = gespeichert[s];
            for (const std::uint32_t c : (streng ? nach_titel : nach_app).glieder_von(gruppe)) {
                if (!frei[c]) continue;
                const auto& k = kandidaten[c];
                int relation = k_display[c] == s_display[s] ? (k.index == sw.index ? 0 : 1) : 2;
                const double kosten = std::abs(k.rect.w - sw.rect.w) + std::abs(k.rect.h - sw.rect.h);
                const bool gleich_gross = std::abs(k.rect.w - sw.rect.w) <= rahmen::TOLERANZ &&
                                          std::abs(k.rect.h - sw.rect.h) <= rahmen::TOLERANZ;
                if (!(sw.title.empty() && gleich_gross)) relation += 3;
                // Among windows of one size, the one nearest the saved place: an application
                // started again opens its windows where they were when it quit, and without
                // titles (no Screen Recording permission, a desktop not shown) the place is what
                // tells them apart.
                const double abstand = std::abs(k.rect.x - sw.rect.x) + std::abs(k.rect.y - sw.rect.y);
                paare[relation].push_back(Kandidat{kosten_schluessel(kosten), kosten_schluessel(abstand), s, c});
            }
        }
        for (auto& liste : paare) {
            nach_kosten(liste, puffer);
            for (const auto& p : liste) {
                if (partner[p.s] != KEINER || benutzt[nummer_von[p.c]]) continue;
                partner[p.s] = p.c;
                benutzt[nummer_von[p.c]] = 1;
            }
        }
    }

    // Room for every step at once: growing the list would move it several times.
    Plan r;
    r.steps.reserve(ns);
    for (std::size_t s = 0; s < ns; ++s) {
        const auto& sw = gespeichert[s];
        if (partner[s] == KEINER) {
            if (!sw.onscreen && enthalten(gespeichert_sichtbar, s_display[s], gespeichert_platz[s]))
                ++r.unchanged;
            else
                r.missing.push_back(sw.voll());
            continue;
        }
        const auto& k = kandidaten[partner[s]];
        if (verdeckt[partner[s]]) {
            if (gemerkt) gemerkt->hinzu(sw.id);
            versteckt.insert(sw.id);
        }
        if (versteckt.contains(sw.id)) {
            ++r.unchanged;
        } else if (!aktiv_nr[static_cast<std::size_t>(s_display[s])]) {
            ++r.no_monitor;
            r.ohne_monitor.push_back(sw.id);
        } else if (sw.fullscreen || k.fullscreen) {
            ++r.fullscreen;
        } else if (k_display[partner[s]] == s_display[s] && k.index == sw.index) {
            if (rahmen::nahe(k.rect, sw.rect))
                ++r.unchanged;
            else
                r.steps.push_back(Step{Step::Rahmen, sw.voll(), k.voll()});
        } else {
            r.steps.push_back(Step{Step::Verschieben, sw.voll(), k.voll()});
        }
    }
    return r;
}

std::string display_name(const json& snap, std::string_view uuid) {
    return monitorliste::name_oder_kurz(monitorliste::oder_leer(snap), uuid);
}

std::string describe(const Plan& p, const json& saved, const json& jetzt) {
    constexpr std::size_t SPALTE = 18;
    auto ort = [](const json& snap, const WinState& w) {
        return fmt::format("{} #{}", display_name(snap, w.display), w.index + 1);
    };
    std::string r;
    for (const auto& s : p.steps) {
        if (s.kind == Step::Verschieben)
            r += fmt::format("  VERSCHIEBEN  {} -> {} {}\n",
                             text::links(ort(jetzt, s.current), SPALTE),
                             text::links(ort(saved, s.target), SPALTE), s.target.label());
        else
            r += fmt::format("  RAHMEN       {}    {} {}\n", text::links(ort(saved, s.target), SPALTE),
                             text::links("", SPALTE), s.target.label());
    }
    for (const auto& m : p.missing)
        r += fmt::format("  NICHT OFFEN  {}    {} {}\n", text::links(ort(saved, m), SPALTE),
                         text::links("", SPALTE), m.label());
    r += fmt::format(
        "  {} Schritte, {} unverändert, {} Vollbild übersprungen, {} für fehlende Monitore "
        "übersprungen, {} Fenster existieren nicht mehr\n",
        p.steps.size(), p.unchanged, p.fullscreen, p.no_monitor, p.missing.size());
    return r;
}

}  // namespace restore
