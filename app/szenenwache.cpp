/*
 * Notices when the connected monitors no longer match the active scene and switches once the new
 * set has settled. The timer calls `pruefen`, which keeps one candidate set and the time it was
 * first seen; `szene_wechseln` then makes the current set active, updates the text, has the app
 * watch compare its rules and may start a restore of the scene's profile.
 */
#include "szenenwache.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "automatik.h"
#include "layout.h"
#include "log.h"
#include "restore_job.h"
#include "snapshot.h"
#include "status.h"
#include "wache.h"
#include "zeit.h"
#include "zustand.h"

using zeit::ganze_sekunden;

Geteilt<std::string> SZENE_TEXT;

std::string keine_szene_text(std::size_t n) {
    return fmt::format("Keine Szene für diese {} Monitor{}", n, n == 1 ? "" : "e");
}

void Szenenwache::pruefen() {
    const auto jetzt = ffi::mono_now();
    if (zuletzt && ganze_sekunden(jetzt - *zuletzt) < 1) return;
    zuletzt = jetzt;
    // Dropping the candidate makes the 10 seconds start afresh afterwards, so time spent locked or
    // restoring does not count as stable.
    if (restore_phase() || GESPERRT.load() || BUSY.load() || ENTSPERR_WARTEN.load()) {
        kandidat.reset();
        return;
    }
    // One reading of the displays for the readiness test and the set: both see the same moment.
    const auto displays = snapshot::displays();
    if (!alle_monitore_wach(displays)) {
        kandidat.reset();
        return;
    }
    const Satz s = Satz::aus(displays);
    const auto aktiv = szenen::aktiv();
    // Returning to the active set also ends the wait: a monitor unplugged and back within 10
    // seconds causes no switch.
    if (s.monitore.empty() || (aktiv && *aktiv == s)) {
        kandidat.reset();
        return;
    }
    const auto letzte = LAST_RECONFIG.lesen();
    // With a set first seen at second 0 and the last reconfiguration at second 7, second 10 is too
    // early (3 quiet seconds); the switch comes at about second 12.
    const bool ruhig = !letzte || ganze_sekunden(jetzt - *letzte) >= 5;
    if (kandidat && *kandidat == s) {
        if (ruhig && ganze_sekunden(jetzt - seit) >= 10) {
            kandidat.reset();
            // With no active set this is the first switch, so it counts as the start: rules are
            // taken over and no profile is restored.
            szene_wechseln(!aktiv.has_value());
        }
        return;
    }
    kandidat = s;
    seit = jetzt;
}

void szene_wechseln(bool beim_start) {
    snapshot::refresh_screen_names();
    const Satz s = Satz::aktuell();
    if (beim_start) {
        auto u = szenen::umstellen(s);
        if (!u) log(fmt::format("App-Regeln nicht übernommen: {}", u.error()));
        else if (*u) log(fmt::format("{} App-Regeln in die Szene „{}“ übernommen", (*u)->anzahl, (*u)->name));
    }
    // Read before the new set replaces it; on the first switch it is empty and the status line
    // stays as it is.
    const auto vorher = szenen::aktiv();
    szenen::aktiv_setzen(s);
    const auto szene = szenen::gueltige();
    const std::string text = szene ? fmt::format("Szene: {}", szene->name) : keine_szene_text(s.monitore.size());
    SZENE_TEXT.setzen(text);
    log(fmt::format("{} ({}: {})", text, beim_start ? "beim Start" : "nach Monitorwechsel", fmt::join(s.namen, ", ")));
    if (vorher) set_status(fmt::format("{} {}", now_hm(), text));
    // Must follow `aktiv_setzen`, since the watch looks up the valid rules when it handles this.
    // `false` because these apps were not just launched.
    apps_abgleichen(false);
    if (beim_start || !szene || !szene->profil) return;
    const std::string& profil = *szene->profil;
    // An automatic restore: one that leaves windows behind holds the automatic saves.
    if (layout::profile_exists(profil))
        do_restore(fmt::format("Szene „{}“, Profil „{}“", szene->name, profil), profil, true, Anlass::Szene);
    else
        log(fmt::format("Szene „{}“: Profil „{}“ gibt es nicht mehr", szene->name, profil));
}

void szene_text_auffrischen() {
    const Satz s = szenen::gueltiger_satz();
    const auto szene = szenen::gueltige();
    SZENE_TEXT.setzen(szene ? fmt::format("Szene: {}", szene->name) : keine_szene_text(s.monitore.size()));
}
