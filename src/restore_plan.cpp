// Planning a restore: matching saved windows to current ones and deciding what each needs.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <string>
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

bool enthalten(const std::vector<Ort>& orte, const std::string& display, std::size_t index) {
    for (const auto& o : orte)
        if (o.index == index && o.display == display) return true;
    return false;
}

// A candidate pair within one relation: its cost, the saved and the current index.
struct Kandidat {
    double kosten;
    std::uint32_t s;
    std::uint32_t c;
};

// Sorts by cost; equal costs keep their order (the collection order), a cost that is not a
// number (from a frame that is not one) comes last. Costs are sums of absolute values, +0 to
// +inf, and the bit patterns of such doubles order like the numbers: a stable radix sort by
// byte, skipping the bytes all costs share (the low bytes of whole-numbered costs).
void nach_kosten(std::vector<Kandidat>& v, std::vector<Kandidat>& puffer) {
    auto schluessel = [](const Kandidat& k) {
        return std::isnan(k.kosten) ? ~std::uint64_t{0} : std::bit_cast<std::uint64_t>(k.kosten + 0.0);
    };
    puffer.resize(v.size());
    for (int stelle = 0; stelle < 64; stelle += 8) {
        std::array<std::size_t, 257> anfang{};
        for (const auto& k : v) ++anfang[((schluessel(k) >> stelle) & 0xFF) + 1];
        if (std::ranges::find(anfang, v.size()) != anfang.end()) continue;
        for (std::size_t i = 0; i < 256; ++i) anfang[i + 1] += anfang[i];
        for (const auto& k : v) puffer[anfang[(schluessel(k) >> stelle) & 0xFF]++] = k;
        v.swap(puffer);
    }
}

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
    const auto kandidaten = windows_of(jetzt);
    const auto aktiv = aktive_uuids(jetzt);
    const auto gespeichert_sichtbar = visible_desktops(saved);
    const auto gespeichert = windows_of(saved);

    // Window numbers in use, kept per distinct number: `nummer_von[c]` is the slot of candidate
    // c's number, so a damaged snapshot that lists one number twice blocks both entries at once.
    std::vector<std::size_t> nummer_von(kandidaten.size());
    std::unordered_map<std::uint32_t, std::vector<std::size_t>> nach_nummer;
    nach_nummer.reserve(kandidaten.size());
    for (std::size_t c = 0; c < kandidaten.size(); ++c) {
        auto& liste = nach_nummer[kandidaten[c].id];
        nummer_von[c] = liste.empty() ? c : liste.front();
        liste.push_back(c);
    }
    std::vector<char> benutzt(kandidaten.size());
    std::vector<std::optional<std::size_t>> partner(gespeichert.size());

    // The same window, still open: same number and process id.
    for (std::size_t s = 0; s < gespeichert.size(); ++s) {
        auto it = nach_nummer.find(gespeichert[s].id);
        if (it == nach_nummer.end()) continue;
        // A number is given out once, even if a damaged layout lists a window twice.
        if (benutzt[nummer_von[it->second.front()]]) continue;
        for (std::size_t c : it->second) {
            if (kandidaten[c].pid != gespeichert[s].pid) continue;
            partner[s] = c;
            benutzt[nummer_von[c]] = 1;
            break;
        }
    }

    // Displays as small numbers, so the relation of a pair compares integers, not UUIDs.
    std::unordered_map<std::string_view, int> display_nr;
    auto nr = [&](const std::string& uuid) {
        return display_nr.try_emplace(uuid, static_cast<int>(display_nr.size())).first->second;
    };
    std::vector<int> k_display(kandidaten.size()), s_display(gespeichert.size());
    for (std::size_t c = 0; c < kandidaten.size(); ++c) k_display[c] = nr(kandidaten[c].display);
    for (std::size_t s = 0; s < gespeichert.size(); ++s) s_display[s] = nr(gespeichert[s].display);
    // Titles likewise, for the strict pass.
    std::unordered_map<std::string_view, int> titel_nr;
    auto tnr = [&](const std::string& titel) {
        return titel_nr.try_emplace(titel, static_cast<int>(titel_nr.size())).first->second;
    };
    std::vector<int> k_titel(kandidaten.size()), s_titel(gespeichert.size());
    for (std::size_t c = 0; c < kandidaten.size(); ++c) k_titel[c] = tnr(kandidaten[c].title);
    for (std::size_t s = 0; s < gespeichert.size(); ++s) s_titel[s] = tnr(gespeichert[s].title);

    // Current windows by application, each list in current order, so a saved window only looks
    // at its own application's windows; the collection order stays saved order, then current.
    std::unordered_map<std::string_view, std::vector<std::size_t>> nach_app;
    for (std::size_t c = 0; c < kandidaten.size(); ++c) nach_app[kandidaten[c].app].push_back(c);

    // Candidate pairs by relation (0 same desktop, 1 same display, 2 other display); sorting
    // each list by cost and walking them in turn is the stable sort by relation, then cost.
    std::vector<Kandidat> paare[3];
    std::vector<Kandidat> puffer;
    std::vector<char> frei(kandidaten.size());
    for (int durchgang = 0; durchgang < 2; ++durchgang) {
        if (gespeichert.empty() || kandidaten.empty()) break;
        const bool streng = durchgang == 0;
        // Whether a current window may be taken at all in this pass (one HIDDEN look-up each).
        for (std::size_t c = 0; c < kandidaten.size(); ++c) {
            const auto& k = kandidaten[c];
            frei[c] = !benutzt[nummer_von[c]] && !HIDDEN.enthaelt(k.id) &&
                      (k.onscreen || !enthalten(jetzt_sichtbar, k.display, k.index));
        }
        for (auto& liste : paare) liste.clear();
        for (std::size_t s = 0; s < gespeichert.size(); ++s) {
            if (partner[s]) continue;
            const auto& sw = gespeichert[s];
            if (streng && sw.title.empty()) continue;
            auto it = nach_app.find(sw.app);
            if (it == nach_app.end()) continue;
            for (std::size_t c : it->second) {
                if (!frei[c]) continue;
                const auto& k = kandidaten[c];
                if (streng && k_titel[c] != s_titel[s]) continue;
                const int relation = k_display[c] == s_display[s] ? (k.index == sw.index ? 0 : 1) : 2;
                const double kosten = std::abs(k.rect.w - sw.rect.w) + std::abs(k.rect.h - sw.rect.h);
                paare[relation].push_back(
                    Kandidat{kosten, static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(c)});
            }
        }
        for (auto& liste : paare) {
            nach_kosten(liste, puffer);
            for (const auto& p : liste) {
                if (partner[p.s] || benutzt[nummer_von[p.c]]) continue;
                partner[p.s] = p.c;
                benutzt[nummer_von[p.c]] = 1;
            }
        }
    }

    Plan r;
    for (std::size_t s = 0; s < gespeichert.size(); ++s) {
        const auto& sw = gespeichert[s];
        if (!partner[s]) {
            if (!sw.onscreen && enthalten(gespeichert_sichtbar, sw.display, sw.index))
                ++r.unchanged;
            else
                r.missing.push_back(sw);
            continue;
        }
        const auto& k = kandidaten[*partner[s]];
        if (!k.onscreen && enthalten(jetzt_sichtbar, k.display, k.index)) mark_hidden(sw.id);
        if (HIDDEN.enthaelt(sw.id)) {
            ++r.unchanged;
        } else if (!aktiv.contains(sw.display)) {
            ++r.no_monitor;
        } else if (sw.fullscreen || k.fullscreen) {
            ++r.fullscreen;
        } else if (k.display == sw.display && k.index == sw.index) {
            if (rahmen::nahe(k.rect, sw.rect))
                ++r.unchanged;
            else
                r.steps.push_back(Step{Step::Rahmen, sw, k});
        } else {
            r.steps.push_back(Step{Step::Verschieben, sw, k});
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
