#include "restore_job.h"

#include <expected>
#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "abgesichert.h"
#include "ax.h"
#include "ffi/laufzeit.h"
#include "layout.h"
#include "log.h"
#include "mission.h"
#include "restore_lesen.h"
#include "restore.h"
#include "sicherungshalt.h"
#include "snapshot.h"
#include "spaces.h"
#include "starten.h"
#include "status.h"
#include "zustand.h"

namespace {

using json = nlohmann::json;

// Success with an optional summary, or an error text.
using Ausgang = std::expected<std::optional<std::string>, std::string>;

void zeile(const std::string& z) { log(fmt::format("  {}", z)); }

// `unvollstaendig` is set when windows were left where they are or not found: failed, not
// tried, kept for missing monitors, skipped for an unusable saved frame, or not open.
// `ohne_layout` is set when there is no stored layout to keep (missing or not one).
Ausgang job(const std::string& grund, const std::optional<std::string>& profil, bool apps_erlaubt,
            bool& unvollstaendig, bool& ohne_layout) {
    if (!ax::is_trusted(false)) return std::unexpected(std::string("Bedienungshilfen-Berechtigung fehlt"));
    auto geladen = profil ? layout::load_profile(*profil) : layout::load();
    ohne_layout = !geladen || !layout::ist_layout(*geladen);
    if (!geladen) return std::unexpected(geladen.error());
    const json& gespeichert = *geladen;
    if (!layout::ist_layout(gespeichert)) {
        const auto datei = profil ? layout::profil_datei(*profil).value_or(layout::profile_path(*profil))
                                  : layout::layout_path();
        return std::unexpected(fmt::format("{} ist kein gespeichertes Layout", datei.filename().string()));
    }

    const json jetzt{{"displays", snapshot::displays()}, {"spaces", snapshot::managed_spaces()}};
    if (auto luecken = mission::luecken(gespeichert, jetzt); !luecken.empty()) {
        set_status("Ergänze Arbeitsflächen …");
        if (auto n = mission::ergaenzen(luecken, zeile))
            log(fmt::format("Arbeitsflächen ({}): {} ergänzt", grund, *n));
        else
            log(fmt::format("Arbeitsflächen ({}): nicht ergänzt, {}", grund, n.error()));
    }

    if (apps_erlaubt && APPS_STARTEN.load()) starten::fehlende_starten(grund, gespeichert);

    const bool nach_kennung = spaces::neu_anordnen();
    if (nach_kennung && !NEU_ANORDNEN_GEMELDET.exchange(true)) log(spaces::NEU_ANORDNEN_HINWEIS);
    const auto p = restore::plan(gespeichert, snapshot::take("restore-check"), nach_kennung);
    std::string notiz;
    if (nach_kennung) notiz = ", Arbeitsflächen nach Kennung (Spaces werden neu angeordnet)";
    if (!p.missing.empty()) {
        unvollstaendig = true;
        notiz += profil ? fmt::format(", {} nicht offen", p.missing.size())
                        : fmt::format(", {} gespeicherte Fenster nicht offen", p.missing.size());
    }
    if (p.no_monitor > 0) {
        unvollstaendig = true;
        notiz += fmt::format(", {} für fehlende Monitore ausgelassen", p.no_monitor);
        log(fmt::format("Wiederherstellung ({}): {} Fenster gehören zu fehlenden Monitoren", grund, p.no_monitor));
    }

    // Saved windows of which not one is open: nothing was put in place, and saying so is the truth.
    if (const auto n = restore::window_count(gespeichert); n > 0 && p.missing.size() == n) {
        unvollstaendig = true;
        return std::unexpected(fmt::format("keines der {} gespeicherten Fenster ist offen", n));
    }
    if (p.steps.empty()) {
        if (notiz.empty()) return std::optional<std::string>();
        return fmt::format("alles an seinem Platz{}", notiz);
    }
    set_phase(Phase::Wiederherstellen{});
    set_status("Stelle wieder her …");
    log(fmt::format("Wiederherstellung ({}): {} Schritte", grund, p.steps.size()));
    const auto bericht = restore::run(gespeichert, zeile);
    if (bericht.abort_reason || bericht.n_fail != 0 || bericht.n_unbrauchbar != 0) unvollstaendig = true;
    if (bericht.abort_reason) return std::unexpected(*bericht.abort_reason);
    if (bericht.n_unbrauchbar != 0)
        notiz = fmt::format(", {} mit unbrauchbarem Rahmen übersprungen{}", bericht.n_unbrauchbar, notiz);
    if (bericht.n_fail != 0)
        return fmt::format("{} zurückgesetzt, {} fehlgeschlagen{}", bericht.n_ok, bericht.n_fail, notiz);
    return fmt::format("{} Fenster zurückgesetzt{}", bericht.n_ok, notiz);
}

}  // namespace

void do_restore(std::string grund, std::optional<std::string> profil, bool apps_erlaubt, bool automatisch) {
    BusyHalter busy;
    if (!busy) return;
    ++WIEDERHERSTELLUNGEN;
    // The job's thread takes the flag over; it is released when that thread leaves, even when
    // the runtime unwinds it, or with the request when the thread never runs.
    auto uebergabe = std::make_shared<BusyHalter>(std::move(busy));
    ffi::spawn("wiederherstellung", [uebergabe, grund = std::move(grund), profil = std::move(profil), apps_erlaubt,
                                     automatisch] {
        const BusyHalter busy = std::move(*uebergabe);
        bool unvollstaendig = false;
        bool ohne_layout = false;
        auto ergebnis = abgesichert("der Wiederherstellung",
                                    [&] { return job(grund, profil, apps_erlaubt, unvollstaendig, ohne_layout); });
        const Ausgang ausgang =
            ergebnis ? *ergebnis : Ausgang(std::unexpected(std::string("interner Fehler, Einzelheiten im Protokoll")));
        std::string z;
        if (!ausgang) {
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
        set_status(z);
        // Only a restore that brought every window back ends the hold; an automatic one that
        // did not starts it, and any other leaves it as it is. Without a stored layout there
        // is nothing to keep: holding would keep the first one from ever being saved.
        if (ausgang && !unvollstaendig)
            sichern_freigeben();
        else if (automatisch && !ohne_layout)
            sichern_anhalten(fmt::format("Wiederherstellung ({}) unvollständig", grund));
        SICHERN_FREI = true;
    });
}
