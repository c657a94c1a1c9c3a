// The program's reset between two runs in one process: every process-wide value a run leaves
// behind is back as a new process has it, so that one test's program cannot reach into the next.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "layout.h"
#include "overlay.h"
#include "programmstart.h"
#include "restore.h"
#include "status.h"
#include "szenen.h"
#include "szenenwache.h"
#include "update.h"
#include "updater.h"
#include "wache.h"
#include "zustand.h"

namespace {

// Drives a table of global values through disturb, reset and check. Each row pairs a function that
// moves one global off its starting value with a predicate that recognises that starting value.
// The test runs the disturbing functions, confirms through the predicates that they took effect,
// calls programmstart::zuruecksetzen() once and asks the same predicates again. The rows hold no
// state of their own; they act directly on the globals, so the order of these steps matters.
struct Wert {
    std::string name;
    std::function<void()> verstellen;
    // Has to be false after verstellen; otherwise the final check would pass even if the reset
    // skipped this value.
    std::function<bool()> wie_neu;
};

// A global without a row here goes unchecked. The disturbing value must differ from the starting
// one: AUTO starts true and is set to false, while BUSY starts false and is set to true.
std::vector<Wert> werte() {
    // Captured by copy in the UPDATE_NEU row, because that lambda runs after this function has
    // returned and the local is gone.
    const update::Version v{"9.9.9", "", "https://x/p.zip", "https://x/p.zip.sha256"};
    return {
        {"AUTO", [] { AUTO = false; }, [] { return AUTO.load(); }},
        {"GESPERRT", [] { GESPERRT = true; }, [] { return !GESPERRT.load(); }},
        {"BUSY", [] { BUSY = true; }, [] { return !BUSY.load(); }},
        {"UNLOCK_GEN", [] { UNLOCK_GEN = 7; }, [] { return UNLOCK_GEN.load() == 0; }},
        {"WIEDERHERSTELLUNGEN", [] { WIEDERHERSTELLUNGEN = 3; }, [] { return WIEDERHERSTELLUNGEN.load() == 0; }},
        {"APPS_STARTEN", [] { APPS_STARTEN = true; }, [] { return !APPS_STARTEN.load(); }},
        {"STATUS", [] { STATUS.setzen("12:00 Fehler: x"); }, [] { return STATUS.lesen().empty(); }},
        {"PHASE", [] { PHASE.setzen(Phase::Wiederherstellen{}); }, [] { return PHASE.lesen().ist<Phase::Ruhe>(); }},
        {"SICHERN_ANGEHALTEN", [] { SICHERN_ANGEHALTEN.setzen("unvollständig"); },
         [] { return !SICHERN_ANGEHALTEN.lesen(); }},
        {"VORFUEHRUNG", [] { VORFUEHRUNG.setzen(Vorfuehrung{Phase::Vorbereiten{}, std::nullopt, std::nullopt}); },
         [] { return !VORFUEHRUNG.lesen(); }},
        {"restore::PROGRESS", [] { restore::PROGRESS.setzen(restore::Progress{"Mail", 1, 2}); },
         [] { return !restore::PROGRESS.lesen(); }},
        {"restore::WARTEN", [] { restore::WARTEN.setzen(Warten{"Mail", ffi::Instant{}}); },
         [] { return !restore::WARTEN.lesen(); }},
        {"szenen::AKTIV", [] { szenen::aktiv_setzen(Satz{{"UUID-A"}, {"Eins"}}); }, [] { return !szenen::aktiv(); }},
        {"SZENE_TEXT", [] { SZENE_TEXT.setzen("Szene: Büro"); }, [] { return SZENE_TEXT.lesen().empty(); }},
        {"UPDATE_LAEUFT", [] { UPDATE_LAEUFT = true; }, [] { return !UPDATE_LAEUFT.load(); }},
        {"UPDATE_NEU", [v] { UPDATE_NEU.setzen(v); }, [] { return !UPDATE_NEU.lesen(); }},
        {"UPDATE_MELDUNG", [] { UPDATE_MELDUNG.posten({UpdateMeldung::Aktuell{}}); },
         [] { return !UPDATE_MELDUNG.lesen(); }},
        {"update::DOWNLOAD_HOST", [] { update::DOWNLOAD_HOST = "127.0.0.1:4443"; },
         [] { return update::DOWNLOAD_HOST == KAVOLIND_DOWNLOAD_HOST; }},
        {"update::RELEASE_HOST", [] { update::RELEASE_HOST = "127.0.0.1:4443"; },
         [] { return update::RELEASE_HOST == KAVOLIND_RELEASE_HOST; }},
        {"update::CURL_MAX_ZEIT", [] { update::CURL_MAX_ZEIT = "1"; }, [] { return update::CURL_MAX_ZEIT == "300"; }},
    };
}

}  // namespace

TEST(Zuruecksetzen, JederProzessweiteWertIstWieInEinemNeuenProzess) {
    const auto liste = werte();
    for (const auto& w : liste) w.verstellen();
    // EXPECT rather than ASSERT, so a failing row still lets the others report and the reset below
    // still runs.
    for (const auto& w : liste) EXPECT_FALSE(w.wie_neu()) << w.name << ": das Verstellen wirkt nicht";
    programmstart::zuruecksetzen();
    // For update::CURL_MAX_ZEIT, "1" failed the predicate above; only "300" passes here.
    for (const auto& w : liste) EXPECT_TRUE(w.wie_neu()) << w.name;
}
