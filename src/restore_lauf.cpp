// Repeating a restore: passes while single windows fail, retries while desktop switches do not
// react, with Mission Control poked in between.
#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "freigabe.h"
#include "ffi/laufzeit.h"
#include "ffi/sitzung.h"
#include "json_zahl.h"
#include "mission.h"
#include "monitorliste.h"
#include "monitorzuordnung.h"
#include "restore.h"
#include "restore_lesen.h"
#include "snapshot.h"
#include "spaces.h"
#include "spaces_wechsel.h"

namespace restore {

using json = nlohmann::json;

namespace {

bool bildschirm_gesperrt() {
    const json s = snapshot::cf_to_json_owned(ffi::sitzung::copy_current_dictionary());
    if (!s.is_object()) return false;
    auto it = s.find("CGSSessionScreenIsLocked");
    if (it == s.end()) return false;
    if (it->is_boolean()) return it->get<bool>();
    return json_zahl::ist_ganzzahl(*it) && json_zahl::als_i64(*it) == 1;
}

// Removes the progress and the pending wait when the run ends, also when an internal failure
// unwinds it: the status line and the on-screen label must not show a restore that is over.
struct Aufraeumen {
    Aufraeumen() = default;
    Aufraeumen(const Aufraeumen&) = delete;
    Aufraeumen& operator=(const Aufraeumen&) = delete;
    ~Aufraeumen() {
        PROGRESS.setzen(std::nullopt);
        WARTEN.setzen(std::nullopt);
    }
};

}  // namespace

Report run(const json& saved, Zeilen sink, const Abbrechen& abbrechen) {
    Aufraeumen aufraeumen;
    Report r;
    r.sink = sink;
    const bool nach_kennung = spaces::neu_anordnen();
    // The windows found hidden in this restore: not moved again in its later passes.
    Versteckt versteckt;
    // Whether to end now; says so in the report.
    auto abbruch = [&] {
        if (!abbrechen) return false;
        auto warum = abbrechen();
        if (!warum) return false;
        r.abgebrochen = *warum;
        r.info(fmt::format("Abgebrochen: {}", *warum));
        return true;
    };
    int durchgang = 1;
    std::size_t versuche = 0;
    std::size_t ok_summe = 0;
    // Each window's latest outcome over all passes, its saved display, and what the latest plan
    // still found to do or missing, with the displays active then.
    std::map<std::uint32_t, Report::Ausgang> stand;
    std::map<std::uint32_t, std::string> ziel;
    std::map<std::uint32_t, std::string> namen;
    std::set<std::uint32_t> offen;
    std::set<std::string> aktiv;
    std::vector<std::uint32_t> ohne_monitor;
    for (;;) {
        const json snap = snapshot::take("restore-check");
        // The layout as it lies on the displays connected now; plan, report and execution all
        // speak of these displays.
        std::vector<monitorzuordnung::Paar> paare;
        const auto umgerechnet = monitorzuordnung::auf_jetzt(saved, snap, &paare);
        monitorzuordnung::melden(paare, monitorliste::oder_leer(snap));
        const json& gesichert = umgerechnet ? *umgerechnet : saved;
        const Plan p = plan(gesichert, snap, nach_kennung, &versteckt);
        offen.clear();
        for (const auto& s : p.steps) {
            offen.insert(s.target.id);
            ziel[s.target.id] = s.target.display;
            namen[s.target.id] = s.target.label();
        }
        for (const auto& m : p.missing) offen.insert(m.id);
        aktiv = aktive_uuids(snap);
        ohne_monitor = p.ohne_monitor;
        PROGRESS.setzen(Progress{"", 0, p.steps.size()});
        if (p.steps.empty()) {
            r.n_fail = 0;
            r.abort_reason.reset();
            break;
        }
        if (abbruch()) break;
        // A stale permission: no window can be reached and no key arrives; no pass or retry helps.
        if (ax::freigabe_veraltet()) {
            r = Report{};
            r.sink = sink;
            r.abort_reason = std::string(ax::FREIGABE_ERNEUERN);
            r.info(fmt::format("Abbruch vor dem Start: {}", *r.abort_reason));
            r.n_fail = p.steps.size();
            for (const auto& s : p.steps) stand[s.target.id] = Report::Ausgang::Fehler;
            break;
        }
        if (auto app = spaces::secure_input_app()) {
            r = Report{};
            r.sink = sink;
            r.abort_reason = spaces::tastatur_blockiert(*app);
            r.info(fmt::format("Abbruch vor dem Start: {}", *r.abort_reason));
            r.n_fail = p.steps.size();
            for (const auto& s : p.steps) stand[s.target.id] = Report::Ausgang::Fehler;
            break;
        }
        ausgeben(fmt::format("Durchgang {}:\n{}", durchgang, describe(p, gesichert, snap)));
        Report e = execute(p, gesichert, sink, &versteckt);
        ok_summe += e.n_ok;
        for (const auto& [id, a] : e.je_fenster) stand[id] = a;
        r = std::move(e);
        if ((r.abort_reason || r.n_fail != 0) && r.abort_reason != ax::FREIGABE_ERNEUERN && ax::freigabe_veraltet()) {
            r.abort_reason = std::string(ax::FREIGABE_ERNEUERN);
            r.info(fmt::format("Abbruch: {}", *r.abort_reason));
        }
        if (r.abort_reason == ax::FREIGABE_ERNEUERN) break;
        if (!r.abort_reason) {
            if (r.n_fail == 0 || ++durchgang > MAX_DURCHGAENGE) break;
            continue;
        }
        // A desktop switch did not react.
        if (spaces::secure_input_app()) break;
        if (versuche == std::size(PAUSEN_S)) break;
        const int pause = PAUSEN_S[versuche++];
        r.info(fmt::format("Wechsel reagiert noch nicht, neuer Versuch in {} s ({}/{})", pause, versuche,
                           std::size(PAUSEN_S)));
        const auto fortschritt = PROGRESS.lesen();
        WARTEN.setzen(Warten{fortschritt ? fortschritt->label : std::string(),
                             ffi::mono_now() + std::chrono::seconds(pause)});
        ffi::sleep(std::chrono::seconds(pause));
        WARTEN.setzen(std::nullopt);
        if (abbruch()) break;
        if (bildschirm_gesperrt()) {
            r.info("Bildschirm wieder gesperrt, keine weiteren Versuche");
            break;
        }
        if (auto m = mission::anstossen())
            r.info("Mission Control kurz geöffnet, um den Wechsel anzustoßen");
        else
            r.info(fmt::format("Mission Control anstoßen ging nicht: {}", m.error()));
        if (durchgang > MAX_DURCHGAENGE) break;
    }
    r.n_ok = ok_summe;
    // A window that failed and is not in place now counts, also when a later plan no longer
    // had a step for it because it is missing or its display is gone.
    std::size_t fehler = 0;
    for (const auto& [id, a] : stand)
        if (a == Report::Ausgang::Fehler && (offen.contains(id) || !aktiv.contains(ziel[id]))) ++fehler;
    r.n_fail = std::max(r.n_fail, fehler);
    // Windows whose saved frame could not be set in their latest pass, once each.
    r.n_unbrauchbar = static_cast<std::size_t>(
        std::ranges::count_if(stand, [](const auto& e) { return e.second == Report::Ausgang::Unbrauchbar; }));
    // Windows whose latest step found them not on screen: not put in place, named once each.
    r.unsichtbar.clear();
    for (const auto& [id, a] : stand)
        if (a == Report::Ausgang::Unsichtbar) r.unsichtbar.push_back(namen[id]);
    // Windows of displays that are gone now, unless they count as failed already.
    r.n_ohne_monitor = static_cast<std::size_t>(std::ranges::count_if(ohne_monitor, [&](std::uint32_t id) {
        auto it = stand.find(id);
        return it == stand.end() || it->second != Report::Ausgang::Fehler;
    }));
    r.je_fenster = std::move(stand);
    return r;
}

}  // namespace restore
