#include "automatik.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "abgesichert.h"
#include "layout.h"
#include "log.h"
#include "monitorliste.h"
#include "restore.h"
#include "restore_job.h"
#include "restore_lesen.h"
#include "sicherungshalt.h"
#include "snapshot.h"
#include "spaces.h"
#include "spaces_wechsel.h"
#include "status.h"
#include "szenen.h"
#include "zeit.h"
#include "zustand.h"

using namespace std::chrono_literals;

using zeit::ganze_sekunden;

namespace {

// The monitor-change wait: its poll, how long the monitors may take to be ready after the last
// reconfiguration, how long a scene with a profile may take to switch, and the pauses it waits
// for a running restore.
constexpr ffi::Dauer MONITORWECHSEL_TAKT = 500ms;
constexpr ffi::Dauer MONITORWECHSEL_AUFGEBEN = 60s;
constexpr ffi::Dauer SZENE_HOLT_AUF = 20s;
constexpr int MONITORWECHSEL_BUSY_PAUSEN = 30;

// A monitor-change wait runs (from the first reconfiguration of a change until it restored or
// gave up); its generation, which ends an older wait.
std::atomic<bool> MONITOR_WARTEN{false};
std::atomic<std::uint64_t> MONITOR_GEN{0};
// The last reconfiguration the wait had seen when it decided: a later one is a change of its own.
Geteilt<std::optional<ffi::Instant>> MONITOR_ENTSCHIEDEN;

double sekunden(ffi::Dauer d) { return std::chrono::duration<double>(d).count(); }

bool layout_vorhanden() {
    std::error_code ec;
    return std::filesystem::exists(layout::layout_path(), ec);
}

// Some scene names a profile that exists.
bool szenen_profil_nutzbar() {
    const auto alle = szenen::laden();
    return std::ranges::any_of(alle, [](const Szene& s) { return s.profil && layout::profile_exists(*s.profil); });
}
// The profile of the scene that fits the monitors in force.
std::optional<std::string> szenen_profil() {
    auto s = szenen::gueltige();
    return s ? s->profil : std::nullopt;
}
// The scene switch has caught up with the connected monitors.
bool aktive_szene_passt() {
    auto a = szenen::aktiv();
    return a && *a == Satz::aktuell();
}

std::optional<nlohmann::json> gespeichertes_layout() {
    auto l = layout::load();
    if (!l) return std::nullopt;
    return std::move(*l);
}

std::size_t fensterzahl() {
    auto w = snapshot::windows();
    return w.is_array() ? w.size() : 0;
}

// Automation was switched off while a wait ran: the wait ends, and says so once in the log and
// the status line (and on the label, when it shows the wait).
bool automatik_abgeschaltet(std::string_view grund) {
    if (AUTO.load()) return false;
    if (restore_phase()) set_phase(Phase::Fertig{ffi::mono_now(), "Abgebrochen: Automatik aus"});
    const auto zeile = fmt::format("{} Wiederherstellung ({}) abgebrochen: Automatik aus", now_hm(), grund);
    log(zeile);
    set_status(zeile);
    return true;
}

// The set of monitors connected now, as the layouts know it.
std::vector<std::string> monitorsatz_jetzt(const nlohmann::json& displays) {
    return layout::monitorsatz(nlohmann::json{{"displays", displays}});
}

// Makes layout.json the layout of the connected monitors when it is another set's and this set
// has one of its own; says so. False when no layout is there to restore for this set.
bool satz_der_monitore(std::string_view wer) {
    const auto displays = snapshot::displays();
    const auto namen = Satz::aus(displays).standardname();
    auto w = layout::satz_uebernehmen(monitorsatz_jetzt(displays));
    if (!w) {
        log(fmt::format("{}: Layout für {} nicht übernommen: {}", wer, namen, w.error()));
        return false;
    }
    if (*w == layout::Satzwechsel::Keins) {
        log(fmt::format("{}: für {} ist noch kein Layout gespeichert", wer, namen));
        return false;
    }
    if (*w == layout::Satzwechsel::Uebernommen) {
        log(fmt::format("{}: gespeichertes Layout für {} übernommen", wer, namen));
        if (auto s = letzte_sicherung(); !s.empty()) LAST_SAVE.setzen(std::move(s));
    }
    return layout_vorhanden();
}

// The scene of this set, when it has a profile that exists.
std::optional<Szene> szene_mit_profil(const Satz& s) {
    for (auto& sz : szenen::laden())
        if (sz.passt(s) && sz.profil && layout::profile_exists(*sz.profil)) return sz;
    return std::nullopt;
}

// The monitor-change wait gives way: to the wait after an unlock, or a newer change.
bool monitorwechsel_vorbei(std::uint64_t gen) {
    return MONITOR_GEN.load() != gen || GESPERRT.load() || ENTSPERR_WARTEN.load();
}

}  // namespace

void monitore_geaendert() {
    if (!AUTO.load() || !programmstart::START.lesen() || GESPERRT.load() || ENTSPERR_WARTEN.load()) return;
    if (MONITOR_WARTEN.exchange(true)) return;
    const auto gen = ++MONITOR_GEN;
    ffi::spawn("warte-nach-monitorwechsel", [gen] {
        MONITOR_ENTSCHIEDEN.setzen(LAST_RECONFIG.lesen());
        warte_nach_monitorwechsel(gen);
        if (MONITOR_GEN.load() != gen) return;
        MONITOR_WARTEN = false;
        // A change that came after this wait decided gets a wait of its own.
        if (LAST_RECONFIG.lesen() != MONITOR_ENTSCHIEDEN.lesen()) monitore_geaendert();
    });
}

void monitorwechsel_zuruecksetzen() {
    ++MONITOR_GEN;
    MONITOR_WARTEN = false;
}

void warte_nach_monitorwechsel(std::uint64_t gen) {
    const auto start = ffi::mono_now();
    for (;;) {
        ffi::sleep(MONITORWECHSEL_TAKT);
        if (monitorwechsel_vorbei(gen)) return;
        if (automatik_abgeschaltet("nach Monitorwechsel")) return;
        const auto displays = snapshot::displays();
        const auto gespeichert = layout::layout_des_satzes(monitorsatz_jetzt(displays));
        const auto erwartet =
            erwartete_monitore(gespeichert ? std::optional<nlohmann::json>(*gespeichert) : std::nullopt);
        const auto bereit = anzahl_wacher_monitore();
        const auto letzte = std::max(start, LAST_RECONFIG.lesen().value_or(start));
        if (displays_ruhig() && bereit >= erwartet) {
            MONITOR_ENTSCHIEDEN.setzen(LAST_RECONFIG.lesen());
            const Satz s = Satz::aus(displays);
            log(fmt::format("Monitorwechsel: {} stabil nach {:.1f} s", s.standardname(),
                            sekunden(ffi::mono_now() - start)));
            wait_for_keyboard([gen] { return !monitorwechsel_vorbei(gen); });
            for (int i = 0; i < MONITORWECHSEL_BUSY_PAUSEN && BUSY.load() && AUTO.load(); ++i)
                ffi::sleep(MONITORWECHSEL_TAKT);
            if (monitorwechsel_vorbei(gen) || automatik_abgeschaltet("nach Monitorwechsel")) return;
            // A scene with a profile for these monitors takes precedence: the scene switch
            // restores it once it caught up; the saves wait until then.
            if (auto sz = szene_mit_profil(s)) {
                if (szenen::aktiv() == s) {
                    do_restore(fmt::format("Monitorwechsel, Profil „{}“", *sz->profil), *sz->profil, false,
                               Anlass::Monitorwechsel);
                    return;
                }
                log(fmt::format("Monitorwechsel: die Szene „{}“ stellt ihr Profil „{}“ wieder her", sz->name,
                                *sz->profil));
                const auto warten = ffi::mono_now();
                while (ffi::mono_now() - warten < SZENE_HOLT_AUF && !aktive_szene_passt() && !monitorwechsel_vorbei(gen))
                    ffi::sleep(MONITORWECHSEL_TAKT);
                for (int i = 0; i < MONITORWECHSEL_BUSY_PAUSEN && BUSY.load() && AUTO.load(); ++i)
                    ffi::sleep(MONITORWECHSEL_TAKT);
                return;
            }
            if (!satz_der_monitore("Monitorwechsel")) return;
            if (gespeichert)
                log(fmt::format("Monitorwechsel: stelle das Layout für {} wieder her ({} Fenster{})", s.standardname(),
                                restore::window_count(*gespeichert),
                                gespeichert->contains("ts") && (*gespeichert)["ts"].is_string()
                                    ? fmt::format(", gespeichert {}", (*gespeichert)["ts"].get<std::string>())
                                    : ""));
            do_restore("Monitorwechsel", std::nullopt, false, Anlass::Monitorwechsel);
            return;
        }
        if (ffi::mono_now() - letzte > MONITORWECHSEL_AUFGEBEN) {
            log(fmt::format("Monitorwechsel: nach {} s nur {} von {} Monitoren bereit, keine Wiederherstellung",
                            std::chrono::duration_cast<std::chrono::seconds>(MONITORWECHSEL_AUFGEBEN).count(), bereit,
                            erwartet));
            return;
        }
    }
}

bool alle_monitore_wach() { return alle_monitore_wach(snapshot::displays()); }

bool alle_monitore_wach(const nlohmann::json& displays) {
    const auto ds = monitorliste::aus(displays).value_or(monitorliste::Liste{});
    // A mirroring display is online but inactive for good: its mirror set's active display stands
    // for it.
    return std::ranges::none_of(ds, [](const monitorliste::Monitor& d) {
        return d.schlafend == true || (d.aktiv == false && !d.spiegelnd());
    });
}

std::optional<std::string> cannot_save() {
    if (BUSY.load()) return "Wiederherstellung läuft";
    if (!SICHERN_FREI.load()) {
        auto start = programmstart::START.lesen();
        if (!start || ganze_sekunden(ffi::mono_now() - *start) < 600)
            return "Wiederherstellung nach dem Anmelden steht noch aus";
    }
    if (!alle_monitore_wach()) return "nicht alle Monitore aktiv";
    // The wait after an unlock or login runs: the windows are not back yet, and saving them now
    // would bury the layout the pending restore is to bring back.
    if (ENTSPERR_WARTEN.load()) return "Wiederherstellung nach dem Entsperren steht noch aus";
    // Between a display leaving or coming and the restore for the monitors then connected: the
    // windows macOS moved are no layout of anyone's.
    if (MONITOR_WARTEN.load()) return "Wiederherstellung nach dem Monitorwechsel steht noch aus";
    return std::nullopt;
}

void do_save(std::string_view grund) {
    if (auto g = cannot_save()) {
        log(fmt::format("Speichern ({}) übersprungen: {}", grund, *g));
        return;
    }
    // The stored layout is the good one while the hold lasts; the windows on screen are not.
    if (auto halt = sichern_angehalten()) {
        log(fmt::format("Speichern ({}) übersprungen: {}, das gespeicherte Layout bleibt", grund, *halt));
        return;
    }
    const BusyHalter busy(20, 50ms);
    if (!busy) {
        log(fmt::format("Speichern ({}) übersprungen: es läuft gerade etwas anderes", grund));
        return;
    }
    auto r = layout::save_geprueft(grund, grund == "Ausschalten");
    if (!r) {
        log(fmt::format("Speichern fehlgeschlagen: {}", r.error()));
    } else if (auto* g = std::get_if<layout::Sicherung::Gesichert>(&r->ergebnis)) {
        LAST_SAVE.setzen(fmt::format("{} ({} Fenster)", now_hm(), g->fenster));
        ZULETZT_GESPEICHERT.setzen(ffi::mono_now());
        log(fmt::format("Gespeichert ({}): {} Fenster | {}", grund, g->fenster, snapshot::summary(g->snapshot)));
    } else {
        log(fmt::format("Speichern ({}) übersprungen: {}", grund,
                        std::get<layout::Sicherung::Behalten>(r->ergebnis).meldung));
    }
}

void periodischer_speicherer() {
    for (;;) {
        ffi::sleep(60s);
        auto zuletzt = ZULETZT_GESPEICHERT.lesen();
        const bool faellig = !zuletzt || ganze_sekunden(ffi::mono_now() - *zuletzt) >= 600;
        if (restore_phase()) continue;
        if (!faellig || !AUTO.load() || GESPERRT.load() || ENTSPERR_WARTEN.load() || cannot_save()) continue;
        if (sichern_angehalten()) continue;
        const BusyHalter busy;
        if (!busy) continue;
        auto r = abgesichert("regelmäßigem Speichern", [] { return layout::save_geprueft("regelmäßig", false); });
        ZULETZT_GESPEICHERT.setzen(ffi::mono_now());
        if (!r) continue;
        if (!*r) {
            log(fmt::format("Speichern (regelmäßig) fehlgeschlagen: {}", r->error()));
        } else if (auto* g = std::get_if<layout::Sicherung::Gesichert>(&(*r)->ergebnis)) {
            LAST_SAVE.setzen(fmt::format("{} ({} Fenster)", now_hm(), g->fenster));
        }
    }
}

std::size_t erwartete_monitore(const std::optional<nlohmann::json>& gespeichert) {
    if (!gespeichert) return 1;
    const auto ds = monitorliste::lesen(*gespeichert);
    if (!ds) return 1;
    return static_cast<std::size_t>(std::ranges::count(*ds, std::optional<bool>(true), &monitorliste::Monitor::aktiv));
}

std::size_t anzahl_wacher_monitore() {
    const auto ds = monitorliste::aus(snapshot::displays()).value_or(monitorliste::Liste{});
    return static_cast<std::size_t>(
        std::ranges::count_if(ds, [](const monitorliste::Monitor& d) {
            return (d.aktiv == true || d.spiegelnd()) && d.schlafend == false;
        }));
}

bool displays_ruhig() {
    auto t = LAST_RECONFIG.lesen();
    return !t || ganze_sekunden(ffi::mono_now() - *t) >= 5;
}

void after_unlock() {
    if (!AUTO.load()) return;
    const auto gen = ++UNLOCK_GEN;
    const auto entsperrt = ffi::mono_now();
    set_status("Warte auf stabile Monitore …");
    ENTSPERR_WARTEN = true;
    ffi::spawn("warte-nach-entsperren", [gen, entsperrt] {
        warte_nach_entsperren(gen, entsperrt);
        if (UNLOCK_GEN.load() == gen) ENTSPERR_WARTEN = false;
    });
}

void warte_nach_entsperren(std::uint64_t gen, ffi::Instant entsperrt) {
    const auto gespeichert = gespeichertes_layout();
    const auto erwartet = erwartete_monitore(gespeichert);
    for (;;) {
        ffi::sleep(500ms);
        if (UNLOCK_GEN.load() != gen) return;
        if (automatik_abgeschaltet("nach Entsperren")) return;
        const auto bereit = anzahl_wacher_monitore();
        const bool ruhig = displays_ruhig();
        if (PHASE.lesen().ist<Phase::Ruhe>() && gespeichert) {
            auto plan = restore::plan(*gespeichert, snapshot::take("wait"), spaces::neu_anordnen());
            if (!plan.steps.empty()) set_phase(Phase::Vorbereiten{});
        }
        const auto seit = ffi::mono_now() - entsperrt;
        if (ruhig && bereit >= erwartet && ganze_sekunden(seit) >= 3) {
            log(fmt::format("Monitore stabil nach {:.1f} s", sekunden(seit)));
            wait_for_keyboard(gen);
            for (int i = 0; i < 30 && BUSY.load() && AUTO.load(); ++i) ffi::sleep(500ms);
            if (UNLOCK_GEN.load() != gen || automatik_abgeschaltet("nach Entsperren")) return;
            satz_der_monitore("Nach dem Entsperren");
            do_restore("nach Entsperren", std::nullopt, false, Anlass::Automatik);
            return;
        }
        if (seit > 60s) {
            const auto text = fmt::format("Abgebrochen: nur {} von {} Monitoren aktiv", bereit, erwartet);
            set_phase(Phase::Fertig{ffi::mono_now(), text});
            const auto zeile = fmt::format("{} {}", now_hm(), text);
            log(zeile);
            set_status(gespeichert ? sichern_anhalten(fmt::format("nur {} von {} Monitoren aktiv", bereit, erwartet), zeile)
                                   : zeile);
            return;
        }
    }
}

void wait_for_keyboard(std::uint64_t gen) {
    wait_for_keyboard([gen] { return UNLOCK_GEN.load() == gen; });
}

void wait_for_keyboard(const std::function<bool()>& aktuell) {
    const auto start = ffi::mono_now();
    std::optional<std::string> gesehen;
    for (;;) {
        auto app = spaces::secure_input_app();
        if (!app || !aktuell() || !AUTO.load() || ffi::mono_now() - start > 300s) break;
        if (app != gesehen) {
            log(fmt::format("Warte: {} hält die sichere Texteingabe", *app));
            gesehen = app;
        }
        set_phase(Phase::TastaturGesperrt{start + 300s, *app});
        ffi::sleep(500ms);
    }
    if (gesehen && AUTO.load()) {
        log(fmt::format("Tastatur wieder frei nach {:.0f} s", sekunden(ffi::mono_now() - start)));
        set_phase(Phase::Vorbereiten{});
    }
}

void anmeldung_starten() {
    if (!layout_vorhanden() && !szenen_profil_nutzbar()) {
        log("Nach dem Anmelden: noch kein Layout gespeichert");
        return;
    }
    SICHERN_FREI = false;
    const auto gen = ++UNLOCK_GEN;
    set_status("Warte auf Monitore und Fenster …");
    ENTSPERR_WARTEN = true;
    const auto c = WIEDERHERSTELLUNGEN.load();
    ffi::spawn("warte-nach-anmeldung", [gen, c] {
        const bool ok = warte_nach_anmeldung(gen);
        if (UNLOCK_GEN.load() != gen) return;
        ENTSPERR_WARTEN = false;
        if (ok) anmeldung_wiederherstellen(gen);
        if (WIEDERHERSTELLUNGEN.load() == c) SICHERN_FREI = true;
    });
}

bool warte_nach_anmeldung(std::uint64_t gen) {
    const auto start = ffi::mono_now();
    const auto gespeichert = gespeichertes_layout();
    const auto erwartet = erwartete_monitore(gespeichert);
    auto anzahl = fensterzahl();
    auto ruhig_seit = ffi::mono_now();
    bool angenommen = false;
    auto vergangen = [&] { return ffi::mono_now() - start; };
    if (vergangen() >= 120s) {
        log(fmt::format("Nach dem Anmelden: nach {} s geht es mit {} Fenstern weiter", 120, anzahl));
    } else {
        for (;;) {
            ffi::sleep(1s);
            if (UNLOCK_GEN.load() != gen) return false;
            if (automatik_abgeschaltet("nach Anmeldung")) return false;
            if (!angenommen) {
                const auto bereit = anzahl_wacher_monitore();
                if (displays_ruhig() && vergangen() >= 15s && (bereit >= erwartet || vergangen() >= 60s)) {
                    log(fmt::format("Nach dem Anmelden: {} von {} Monitoren bereit nach {:.0f} s", bereit, erwartet,
                                    sekunden(vergangen())));
                    angenommen = true;
                    // Going on without all monitors: their windows cannot come back, and the
                    // saves must not drop them from the stored layout.
                    if (bereit < erwartet && gespeichert)
                        set_status(sichern_anhalten(fmt::format("nur {} von {} Monitoren aktiv", bereit, erwartet), ""));
                }
            }
            if (auto jetzt = fensterzahl(); jetzt != anzahl) {
                anzahl = jetzt;
                ruhig_seit = ffi::mono_now();
            }
            if (angenommen && ganze_sekunden(ffi::mono_now() - ruhig_seit) >= 10) {
                log(fmt::format("Nach dem Anmelden: {} Fenster, ruhig nach {:.0f} s", anzahl, sekunden(vergangen())));
                break;
            }
            if (vergangen() >= 120s) {
                log(fmt::format("Nach dem Anmelden: nach {} s geht es mit {} Fenstern weiter", 120, anzahl));
                break;
            }
        }
    }
    wait_for_keyboard(gen);
    if (UNLOCK_GEN.load() != gen || automatik_abgeschaltet("nach Anmeldung")) return false;
    return true;
}

void anmeldung_wiederherstellen(std::uint64_t gen) {
    const auto c0 = WIEDERHERSTELLUNGEN.load();
    const auto start = ffi::mono_now();
    while (ganze_sekunden(ffi::mono_now() - start) < 20 && AUTO.load()) {
        if (aktive_szene_passt()) break;
        ffi::sleep(500ms);
    }
    for (int i = 0; i < 60 && BUSY.load() && AUTO.load(); ++i) ffi::sleep(500ms);
    if (UNLOCK_GEN.load() != gen || WIEDERHERSTELLUNGEN.load() != c0) return;
    if (automatik_abgeschaltet("nach Anmeldung")) return;
    if (auto profil = szenen_profil(); profil && layout::profile_exists(*profil)) {
        do_restore(fmt::format("nach Anmeldung, Profil „{}“", *profil), *profil, true, Anlass::Automatik);
        return;
    }
    if (layout_vorhanden()) do_restore("nach Anmeldung", std::nullopt, true, Anlass::Automatik);
    else log("Nach dem Anmelden: Szene ohne Profil und kein Layout gespeichert");
}
