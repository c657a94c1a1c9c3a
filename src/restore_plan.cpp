// Planning a restore: matching saved windows to current ones and deciding what each needs.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <string>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "json_zahl.h"
#include "rahmen.h"
#include "restore.h"
#include "restore_lesen.h"
#include "spaces.h"
#include "text.h"

namespace restore {

using json = nlohmann::json;

Versteckt HIDDEN;

bool Versteckt::enthaelt(std::uint32_t nummer) const {
    std::lock_guard lk(m_);
    return nummern_.contains(nummer);
}

void Versteckt::hinzu(std::uint32_t nummer) {
    std::lock_guard lk(m_);
    nummern_.insert(nummer);
}

void Versteckt::leeren() {
    std::lock_guard lk(m_);
    nummern_.clear();
}

void mark_hidden(std::uint32_t nummer) { HIDDEN.hinzu(nummer); }

namespace {

using json_zahl::feld;

bool enthalten(const std::vector<Ort>& orte, std::string_view display, std::size_t index) {
    for (const auto& o : orte)
        if (o.index == index && o.display == display) return true;
    return false;
}

// A candidate pair within one relation: the sort key of its cost, the saved and the current
// index.
struct Kandidat {
    std::uint64_t schluessel;
    std::uint32_t s;
    std::uint32_t c;
};

// The sort key of a cost. Costs are sums of absolute values, +0 to +inf, and the bit patterns
// of such doubles order like the numbers; a cost that is not a number (from a frame that is not
// one) comes last.
std::uint64_t kosten_schluessel(double kosten) {
    return std::isnan(kosten) ? ~std::uint64_t{0} : std::bit_cast<std::uint64_t>(kosten + 0.0);
}

// Sorts by cost; equal costs keep their order (the collection order). A stable radix sort by
// byte over only the bytes in which the keys differ (whole-numbered costs share their low bytes).
void nach_kosten(std::vector<Kandidat>& v, std::vector<Kandidat>& puffer) {
    if (v.size() < 2) return;
    std::uint64_t verschieden = 0;
    for (const auto& k : v) verschieden |= k.schluessel ^ v.front().schluessel;
    puffer.resize(v.size());
    for (int stelle = 0; stelle < 64; stelle += 8) {
        if (((verschieden >> stelle) & 0xFF) == 0) continue;
        std::array<std::uint32_t, 257> anfang{};
        for (const auto& k : v) ++anfang[((k.schluessel >> stelle) & 0xFF) + 1];
        for (std::size_t i = 0; i < 256; ++i) anfang[i + 1] += anfang[i];
        for (const auto& k : v) puffer[anfang[(k.schluessel >> stelle) & 0xFF]++] = k;
        v.swap(puffer);
    }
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
    for (const auto& d : spaces::parse(feld(snap, "spaces"), feld(snap, "displays"))) {
        if (const auto gezeigt = spaces::gezeigter_index(d)) r.push_back(Ort{d.uuid, *gezeigt});
    }
    return r;
}

Plan plan(const json& saved, const json& jetzt) {
    const auto jetzt_sichtbar = visible_desktops(jetzt);
    // Matching works on views into both documents; only the plan's entries get their own strings.
    const auto jetzt_liste = fenster_sicht(jetzt);
    const auto& kandidaten = jetzt_liste.fenster;
    const auto aktiv = aktive_uuids(jetzt);
    auto aktiv_hat = [&](std::string_view uuid) {
        return std::ranges::any_of(aktiv, [&](const std::string& u) { return u == uuid; });
    };
    const auto gespeichert_sichtbar = visible_desktops(saved);
    const auto gespeichert_liste = fenster_sicht(saved);
    const auto& gespeichert = gespeichert_liste.fenster;
    const std::size_t nk = kandidaten.size(), ns = gespeichert.size();

    // Candidates by window number (then current order). `nummer_von[c]` is the first candidate
    // with c's number: window numbers in use are kept per distinct number, so a damaged snapshot
    // that lists one number twice blocks both entries at once.
    std::vector<std::uint32_t> nach_nummer(nk), nummer_von(nk);
    for (std::uint32_t c = 0; c < nk; ++c) nach_nummer[c] = c;
    std::ranges::stable_sort(nach_nummer, {}, [&](std::uint32_t c) { return kandidaten[c].id; });
    for (std::size_t i = 0; i < nk; ++i) {
        const bool neu = i == 0 || kandidaten[nach_nummer[i]].id != kandidaten[nach_nummer[i - 1]].id;
        nummer_von[nach_nummer[i]] = neu ? nach_nummer[i] : nummer_von[nach_nummer[i - 1]];
    }
    std::vector<char> benutzt(nk);
    std::vector<std::uint32_t> partner(ns, KEINER);

    // The same window, still open: same number and process id.
    for (std::size_t s = 0; s < ns; ++s) {
        const auto gleiche = std::ranges::equal_range(nach_nummer, gespeichert[s].id, {},
                                                      [&](std::uint32_t c) { return kandidaten[c].id; });
        if (gleiche.empty()) continue;
        // A number is given out once, even if a damaged layout lists a window twice.
        if (benutzt[gleiche.front()]) continue;
        for (std::uint32_t c : gleiche) {
            if (kandidaten[c].pid != gespeichert[s].pid) continue;
            partner[s] = c;
            benutzt[nummer_von[c]] = 1;
            break;
        }
    }

    // Displays and applications as small numbers, so pairs compare integers.
    Nummern displays(8), apps(64);
    std::vector<int> k_display(nk), s_display(ns), k_app(nk), s_app(ns);
    for (std::size_t c = 0; c < nk; ++c) {
        k_display[c] = displays.nummer(kandidaten[c].display);
        k_app[c] = apps.nummer(kandidaten[c].app);
    }
    for (std::size_t s = 0; s < ns; ++s) {
        s_display[s] = displays.nummer(gespeichert[s].display);
        s_app[s] = apps.gesehen(gespeichert[s].app);
    }

    // Current windows by application, each application's run in current order, so a saved
    // window only looks at its own application's windows and the collection order stays saved
    // order, then current. A second copy orders each run by title (stably), so the strict pass
    // finds a title's windows, still in current order, as one range.
    std::vector<std::uint32_t> app_anfang(static_cast<std::size_t>(apps.anzahl()) + 1);
    for (std::size_t c = 0; c < nk; ++c) ++app_anfang[static_cast<std::size_t>(k_app[c]) + 1];
    for (std::size_t a = 0; a + 1 < app_anfang.size(); ++a) app_anfang[a + 1] += app_anfang[a];
    std::vector<std::uint32_t> nach_app(nk);
    {
        auto stelle = app_anfang;
        for (std::uint32_t c = 0; c < nk; ++c) nach_app[stelle[static_cast<std::size_t>(k_app[c])]++] = c;
    }
    auto titel_von = [&](std::uint32_t c) { return kandidaten[c].title; };
    auto nach_app_titel = nach_app;
    for (std::size_t a = 0; a + 1 < app_anfang.size(); ++a)
        std::ranges::stable_sort(nach_app_titel.begin() + app_anfang[a], nach_app_titel.begin() + app_anfang[a + 1],
                                 {}, titel_von);

    // A current window that is not on screen although its desktop is shown: hidden by the user.
    std::vector<char> verdeckt(nk);
    for (std::size_t c = 0; c < nk; ++c)
        verdeckt[c] = !kandidaten[c].onscreen && enthalten(jetzt_sichtbar, kandidaten[c].display, kandidaten[c].index);

    // Candidate pairs by relation (0 same desktop, 1 same display, 2 other display); sorting
    // each list by cost and walking them in turn is the stable sort by relation, then cost.
    // The pair lists are the largest buffers here; each thread keeps its own between plans, so a
    // plan does not fetch fresh pages from the system for them every time.
    thread_local std::vector<Kandidat> paare[3];
    thread_local std::vector<Kandidat> puffer;
    std::vector<char> frei(nk);
    for (int durchgang = 0; durchgang < 2; ++durchgang) {
        if (ns == 0 || nk == 0) break;
        const bool streng = durchgang == 0;
        // Whether a current window may be taken at all in this pass (one HIDDEN look-up each).
        for (std::size_t c = 0; c < nk; ++c)
            frei[c] = !benutzt[nummer_von[c]] && !verdeckt[c] && !HIDDEN.enthaelt(kandidaten[c].id);
        for (auto& liste : paare) liste.clear();
        for (std::uint32_t s = 0; s < ns; ++s) {
            if (partner[s] != KEINER || s_app[s] < 0) continue;
            const auto& sw = gespeichert[s];
            if (streng && sw.title.empty()) continue;
            const auto a = static_cast<std::size_t>(s_app[s]);
            auto von = nach_app.begin() + app_anfang[a], bis = nach_app.begin() + app_anfang[a + 1];
            if (streng) {
                const auto gleich = std::ranges::equal_range(nach_app_titel.begin() + app_anfang[a],
                                                             nach_app_titel.begin() + app_anfang[a + 1],
                                                             sw.title, {}, titel_von);
                von = gleich.begin();
                bis = gleich.end();
            }
            for (auto it = von; it != bis; ++it) {
                const std::uint32_t c = *it;
                if (!frei[c]) continue;
                const auto& k = kandidaten[c];
                const int relation = k_display[c] == s_display[s] ? (k.index == sw.index ? 0 : 1) : 2;
                const double kosten = std::abs(k.rect.w - sw.rect.w) + std::abs(k.rect.h - sw.rect.h);
                paare[relation].push_back(Kandidat{kosten_schluessel(kosten), s, c});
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
            if (!sw.onscreen && enthalten(gespeichert_sichtbar, sw.display, sw.index))
                ++r.unchanged;
            else
                r.missing.push_back(sw.voll());
            continue;
        }
        const auto& k = kandidaten[partner[s]];
        if (verdeckt[partner[s]]) mark_hidden(sw.id);
        if (HIDDEN.enthaelt(sw.id)) {
            ++r.unchanged;
        } else if (!aktiv_hat(sw.display)) {
            ++r.no_monitor;
        } else if (sw.fullscreen || k.fullscreen) {
            ++r.fullscreen;
        } else if (k.display == sw.display && k.index == sw.index) {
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
    const json& ds = feld(snap, "displays");
    if (ds.is_array()) {
        for (const json& d : ds) {
            const json& u = feld(d, "uuid");
            if (!u.is_string() || u.get_ref<const std::string&>() != uuid) continue;
            const json& n = feld(d, "name");
            if (n.is_string()) return n.get<std::string>();
            break;
        }
    }
    return text::kuerzen(uuid, 8);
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
