#include "restore_job.h"

#include <expected>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "abgesichert.h"
#include "ax.h"
#include "dateifehler.h"
#include "freigabe.h"
#include "ffi/laufzeit.h"
#include "layout.h"
#include "log.h"
#include "mission.h"
#include "monitorzuordnung.h"
#include "restore_lesen.h"
#include "restore.h"
#include "sicherungshalt.h"
#include "snapshot.h"
#include "spaces.h"
#include "starten.h"
#include "status.h"
#include "verlauf.h"
#include "zustand.h"
#include "zustandsdatei.h"

namespace {

using json = nlohmann::json;

// What is to be restored and why.
struct Auftrag {
    std::string grund;
    std::optional<std::string> profil;   // a profile, else a whole layout
    std::optional<std::string> verlauf;  // with no profile: this history entry, else layout.json
    bool apps_erlaubt = false;
    Anlass anlass = Anlass::Benutzer;
};

// Success with an optional summary, or an error text.
using Ausgang = std::expected<std::optional<std::string>, std::string>;

// What the job found beyond its outcome.
struct Befund {
    // Windows were left where they are or not found: failed, not tried, not visible, kept for
    // missing monitors, skipped for an unusable saved frame, or not open; or the job ended early.
    bool unvollstaendig = false;
    // There is no stored layout to keep (missing or not one).
    bool ohne_layout = false;
    // Ended because automation was switched off; the outcome's error is the reason.
    bool abgebrochen = false;
    // The fingerprint of the layout restored.
    std::string fingerabdruck;
};

constexpr std::size_t NAMEN_IM_ERGEBNIS = 3;

void zeile(const std::string& z) { log(fmt::format("  {}", z)); }

// Why an automatic restore must end now.
std::optional<std::string> automatik_aus() {
    if (AUTO.load()) return std::nullopt;
    return std::string("Automatik aus");
}

// ", {n} unsichtbar übersprungen ({the first three labels, …})"
std::string unsichtbar_notiz(const std::vector<std::string>& labels) {
    std::string namen;
    for (std::size_t i = 0; i < labels.size() && i < NAMEN_IM_ERGEBNIS; ++i) namen += (i ? ", " : "") + labels[i];
    if (labels.size() > NAMEN_IM_ERGEBNIS) namen += ", …";
    return fmt::format(", {} unsichtbar übersprungen ({})", labels.size(), namen);
}

std::expected<json, std::string> laden(const Auftrag& a) {
    if (a.profil) return layout::load_profile(*a.profil);
    if (a.verlauf) return verlauf::laden(*a.verlauf);
    return layout::load();
}

Ausgang job(const Auftrag& a, Befund& b) {
    if (!ax::is_trusted(false)) return std::unexpected(std::string("Bedienungshilfen-Berechtigung fehlt"));
    if (ax::freigabe_veraltet()) return std::unexpected(std::string(ax::FREIGABE_ERNEUERN));
    auto geladen = laden(a);
    b.ohne_layout = !geladen || !layout::ist_layout(*geladen);
    if (!geladen) return std::unexpected(geladen.error());
    const json& gespeichert = *geladen;
    if (!layout::ist_layout(gespeichert)) {
        const auto datei = a.profil ? layout::profil_datei(*a.profil).value_or(layout::profile_path(*a.profil))
                                    : layout::layout_path();
        return std::unexpected(fmt::format("{} ist kein gespeichertes Layout", datei.filename().string()));
    }
    b.fingerabdruck = verlauf::fingerabdruck(gespeichert);
    const restore::Abbrechen abbrechen =
        a.anlass == Anlass::Automatik || a.anlass == Anlass::Monitorwechsel ? restore::Abbrechen(automatik_aus)
                                                                             : restore::Abbrechen();
    const auto abbruch = [&]() -> std::optional<std::string> {
        if (!abbrechen) return std::nullopt;
        auto warum = abbrechen();
        if (warum) b.abgebrochen = b.unvollstaendig = true;
        return warum;
    };

    const json jetzt{{"displays", snapshot::displays()}, {"spaces", snapshot::managed_spaces()}};
    // Desktops are counted on the displays as they are connected now (one may be back under a new
    // UUID).
    const auto umgerechnet = monitorzuordnung::auf_jetzt(gespeichert, jetzt);
    if (auto luecken = mission::luecken(umgerechnet ? *umgerechnet : gespeichert, jetzt); !luecken.empty()) {
        set_status("Ergänze Arbeitsflächen …");
        if (auto n = mission::ergaenzen(luecken, zeile))
            log(fmt::format("Arbeitsflächen ({}): {} ergänzt", a.grund, *n));
        else
            log(fmt::format("Arbeitsflächen ({}): nicht ergänzt, {}", a.grund, n.error()));
    }

    if (a.apps_erlaubt && APPS_STARTEN.load()) starten::fehlende_starten(a.grund, gespeichert);
    if (auto warum = abbruch()) return std::unexpected(*warum);

    const bool nach_kennung = spaces::neu_anordnen();
    if (nach_kennung && !NEU_ANORDNEN_GEMELDET.exchange(true)) log(spaces::NEU_ANORDNEN_HINWEIS);
    const auto p = restore::plan(gespeichert, snapshot::take("restore-check"), nach_kennung);
    std::string vorne;
    if (nach_kennung) vorne = ", Arbeitsflächen nach Kennung (Spaces werden neu angeordnet)";
    if (!p.missing.empty()) {
        b.unvollstaendig = true;
        vorne += a.profil ? fmt::format(", {} nicht offen", p.missing.size())
                          : fmt::format(", {} gespeicherte Fenster nicht offen", p.missing.size());
    }
    // The windows of displays that are missing: as planned now, or as the restore's last plan
    // found them (a display may leave while the restore runs).
    const auto monitor_notiz = [&](std::size_t n) {
        if (n == 0) return std::string();
        b.unvollstaendig = true;
        return fmt::format(", {} für fehlende Monitore ausgelassen", n);
    };
    if (p.no_monitor > 0)
        log(fmt::format("Wiederherstellung ({}): {} Fenster gehören zu fehlenden Monitoren", a.grund, p.no_monitor));

    // Saved windows of which not one is open: nothing was put in place, and saying so is the truth.
    if (const auto n = restore::window_count(gespeichert); n > 0 && p.missing.size() == n) {
        b.unvollstaendig = true;
        return std::unexpected(fmt::format("keines der {} gespeicherten Fenster ist offen", n));
    }
    if (p.steps.empty()) {
        const std::string notiz = vorne + monitor_notiz(p.no_monitor);
        if (notiz.empty()) return std::optional<std::string>();
        return fmt::format("alles an seinem Platz{}", notiz);
    }
    set_phase(Phase::Wiederherstellen{});
    set_status("Stelle wieder her …");
    log(fmt::format("Wiederherstellung ({}): {} Schritte", a.grund, p.steps.size()));
    const auto bericht = restore::run(gespeichert, zeile, abbrechen);
    if (bericht.abgebrochen) {
        b.abgebrochen = b.unvollstaendig = true;
        return std::unexpected(*bericht.abgebrochen);
    }
    if (bericht.abort_reason || bericht.n_fail != 0 || bericht.n_unbrauchbar != 0 || !bericht.unsichtbar.empty())
        b.unvollstaendig = true;
    if (bericht.abort_reason) return std::unexpected(*bericht.abort_reason);
    std::string notiz;
    if (!bericht.unsichtbar.empty()) notiz += unsichtbar_notiz(bericht.unsichtbar);
    if (bericht.n_unbrauchbar != 0) notiz += fmt::format(", {} mit unbrauchbarem Rahmen übersprungen", bericht.n_unbrauchbar);
    notiz += vorne + monitor_notiz(bericht.n_ohne_monitor);
    if (bericht.n_fail != 0)
        return fmt::format("{} zurückgesetzt, {} fehlgeschlagen{}", bericht.n_ok, bericht.n_fail, notiz);
    return fmt::format("{} Fenster zurückgesetzt{}", bericht.n_ok, notiz);
}

// A whole layout came back completely: it is the one the history never deletes, and an earlier
// one becomes layout.json. Returns the status line with what went wrong added.
std::string vollstaendig(const Auftrag& a, const Befund& b, std::string z) {
    if (auto r = zustandsdatei::vollstaendig_setzen(b.fingerabdruck); !r)
        log(fmt::format("Vollständiges Layout nicht in zustand.json vermerkt: {}",
                        dateifehler::ohne_pfad(r.error(), zustandsdatei::pfad())));
    if (!a.verlauf) return z;
    if (auto r = verlauf::uebernehmen(*a.verlauf); !r) {
        log(fmt::format("Früheres Layout „{}“ nicht als gespeichertes Layout übernommen: {}", *a.verlauf, r.error()));
        return fmt::format("{} · nicht als Layout übernommen: {}", z, r.error());
    }
    log(fmt::format("Früheres Layout „{}“ ist jetzt das gespeicherte Layout", *a.verlauf));
    if (auto s = letzte_sicherung(); !s.empty()) LAST_SAVE.setzen(std::move(s));
    return z;
}

void annehmen(Auftrag a) {
    BusyHalter busy;
    if (!busy) return;
    ++WIEDERHERSTELLUNGEN;
    // The job's thread takes the flag over; it is released when that thread leaves, even when
    // the runtime unwinds it, or with the request when the thread never runs.
    auto uebergabe = std::make_shared<BusyHalter>(std::move(busy));
    ffi::spawn("wiederherstellung", [uebergabe, a = std::move(a)] {
        const BusyHalter busy = std::move(*uebergabe);
        Befund befund;
        auto ergebnis = abgesichert("der Wiederherstellung", [&] { return job(a, befund); });
        const Ausgang ausgang =
            ergebnis ? *ergebnis : Ausgang(std::unexpected(std::string("interner Fehler, Einzelheiten im Protokoll")));
        std::string z;
        if (!ausgang && befund.abgebrochen) {
            set_phase(Phase::Fertig{ffi::mono_now(), fmt::format("Abgebrochen: {}", ausgang.error())});
            z = fmt::format("{} Wiederherstellung ({}) abgebrochen: {}", now_hm(), a.grund, ausgang.error());
        } else if (!ausgang) {
            set_phase(Phase::Fertig{ffi::mono_now(), fmt::format("Fehler: {}", ausgang.error())});
            z = fmt::format("{} Fehler: {}", now_hm(), ausgang.error());
        } else if (!*ausgang) {
            set_phase(Phase::Ruhe{});
            z = fmt::format("{} Wiederhergestellt: alles an seinem Platz", now_hm());
        } else {
            set_phase(Phase::Fertig{ffi::mono_now(), **ausgang});
            z = fmt::format("{} Wiederhergestellt: {}", now_hm(), **ausgang);
        }
        log(z);
        // Only a whole layout that came back completely ends the hold; an automatic restore
        // that did not starts it, and any other (a profile's, a scene's) leaves it as it is.
        // Without a stored layout there is nothing to keep: holding would keep the first one
        // from ever being saved.
        const bool komplett = ausgang && !befund.unvollstaendig;
        if (komplett && !a.profil) {
            z = sichern_freigeben(vollstaendig(a, befund, z));
        } else if (!komplett && a.anlass != Anlass::Benutzer && !befund.ohne_layout) {
            z = sichern_anhalten(fmt::format("Wiederherstellung ({}) unvollständig", a.grund), z);
        }
        set_status(z);
        SICHERN_FREI = true;
    });
}

}  // namespace

void do_restore(std::string grund, std::optional<std::string> profil, bool apps_erlaubt, Anlass anlass) {
    annehmen(Auftrag{std::move(grund), std::move(profil), std::nullopt, apps_erlaubt, anlass});
}

void do_restore_frueher(std::string datei) {
    const auto n = verlauf::name_lesen(datei);
    std::string grund =
        n ? fmt::format("früheres Layout vom {}", verlauf::zeit_titel(*n, "", "")) : std::string("früheres Layout");
    annehmen(Auftrag{std::move(grund), std::nullopt, std::move(datei), true, Anlass::Benutzer});
}
