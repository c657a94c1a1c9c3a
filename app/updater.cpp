/*
 * Searches for a newer release, offers it, installs it and hands over to the new copy. The jobs
 * run on their own threads and open no dialog: they leave their outcome in `UPDATE_MELDUNG`, and
 * `update_meldungen` turns it into an alert, an offer or the restart on the main thread. Whoever
 * starts a job first takes `UPDATE_LAEUFT` with `exchange(true)`, and the job clears it when it
 * ends. The time of the last search, the skipped version and the automatic setting are kept
 * through `stand_laden` and `stand_sichern`.
 */
#include "updater.h"

#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "abgesichert.h"
#include "dialoge.h"
#include "ffi/laufzeit.h"
#include "ffi/prozess.h"
#include "ffi/ui.h"
#include "log.h"
#include "text.h"
#include "version.h"
#include "zustand.h"

namespace ui = ffi::appkit;
using namespace std::chrono_literals;

std::atomic<bool> UPDATE_LAEUFT{false};
// The newer release the last successful find reported. It is set for a skipped version too, so the
// menu can still offer that one.
Geteilt<std::optional<update::Version>> UPDATE_NEU;
UpdatePostfach UPDATE_MELDUNG;

void UpdatePostfach::posten(UpdateMeldung m) {
    std::lock_guard lk(m_);
    meldung_ = std::move(m);
}

std::optional<UpdateMeldung> UpdatePostfach::nehmen(bool frei) {
    std::lock_guard lk(m_);
    if (!meldung_) return std::nullopt;
    // A refused offer stays in the box and is tried again on the next tick, unless another message
    // replaces it meanwhile. A manual offer is handed out at once.
    if (auto* a = std::get_if<UpdateMeldung::Angebot>(&meldung_->art); a && !a->manuell && !frei) return std::nullopt;
    // `exchange` empties the box; a plain move would leave the optional engaged and the next tick
    // would deliver the message again.
    return std::exchange(meldung_, std::nullopt);
}

std::optional<UpdateMeldung> UpdatePostfach::lesen() const {
    std::lock_guard lk(m_);
    return meldung_;
}

namespace {

constexpr std::int64_t TAG = 86'400;

// Text from the release server or the package, as alerts, the menu and the status line show it:
// one line each, nothing that reorders or hides what is shown, bounded. A version is a few
// characters; an error names a tool's answer or an entry of the package.
constexpr std::size_t VERSION_ZEICHEN = 40;
constexpr std::size_t FEHLER_ZEICHEN = 400;
// The change notes keep their lines: each shown as one line, at most this many.
constexpr std::size_t NOTIZ_ZEILE_ZEICHEN = 300;
constexpr std::size_t NOTIZ_ZEILEN = 30;

std::string version_anzeige(std::string_view v) { return text::anzeigbar(v, VERSION_ZEICHEN); }
std::string fehler_anzeige(std::string_view f) { return text::anzeigbar(f, FEHLER_ZEICHEN); }

// Cleans the notes line by line, drops leading empty lines and folds a run of empty lines into
// one: "\n\nA\n\n\nB" becomes "A\n\nB". Empty notes give an empty string, and the offer then
// leaves the block out.
std::string notizen_anzeige(std::string_view notizen) {
    std::string aus;
    std::size_t zeilen = 0, start = 0;
    bool vorige_leer = false;
    while (start <= notizen.size()) {
        auto ende = notizen.find('\n', start);
        if (ende == std::string_view::npos) ende = notizen.size();
        const std::string zeile = text::anzeigbar(notizen.substr(start, ende - start), NOTIZ_ZEILE_ZEICHEN);
        start = ende + 1;
        if (!(zeile.empty() && (vorige_leer || zeilen == 0))) {
            // Tested only when a further line would be added, so exactly 30 kept lines end without
            // the ellipsis and the 31st brings it. Kept empty lines count as well.
            if (zeilen == NOTIZ_ZEILEN) {
                aus += "\n…";
                break;
            }
            if (zeilen++) aus += '\n';
            aus += zeile;
        }
        vorige_leer = zeile.empty();
        if (ende == notizen.size()) break;
    }
    return aus;
}

std::int64_t jetzt_sekunden() {
    return std::chrono::duration_cast<std::chrono::seconds>(ffi::wall_now().time_since_epoch()).count();
}

// Job body; the caller has already taken `UPDATE_LAEUFT`. An automatic search reports nothing but
// a new version, while a manual one answers in each case.
void suche(bool manuell) {
    abgesichert("Update-Suche", [manuell] {
        auto r = update::neueste();
        auto stand = update::stand_laden();
        // Returns before `letzte_pruefung` is set, so after a failure the schedule tries again on
        // its next hourly round and not a day later.
        if (!r) {
            log(fmt::format("Update-Suche fehlgeschlagen: {}", r.error()));
            if (manuell) UPDATE_MELDUNG.posten({UpdateMeldung::SucheFehlgeschlagen{r.error()}});
            return;
        }
        stand.letzte_pruefung = jetzt_sekunden();
        update::stand_sichern(stand);
        if (*r && update::neuer((*r)->version, VERSION)) {
            const update::Version& v = **r;
            log(fmt::format("Update gefunden: {} (installiert {})", v.version, VERSION));
            UPDATE_NEU.setzen(v);
            // Skipping silences only the automatic offer; a manual search still shows the version.
            if (!manuell && stand.uebersprungen == v.version) return;
            UPDATE_MELDUNG.posten({UpdateMeldung::Angebot{v, manuell}});
        } else if (manuell) {
            log(fmt::format("Update-Suche: {} ist aktuell", VERSION));
            UPDATE_MELDUNG.posten({UpdateMeldung::Aktuell{}});
        }
    });
    // Stands after the lambda so that its early returns reach it too. Left set, the flag would
    // block further searches and installations.
    UPDATE_LAEUFT = false;
}

// Job body with three steps, each needing the one before: find the own bundle, load the new one,
// replace the old. The first failure fills `fehler` and falls through to the common report at the
// end. The own bundle comes first, so nothing is loaded when it cannot be determined.
void installieren(const update::Version& v) {
    abgesichert("Update-Installation", [&v] {
        std::string fehler;
        if (auto eigen = update::eigenes_paket(); !eigen) {
            fehler = eigen.error();
        } else if (auto neu = update::laden(v); !neu) {
            fehler = neu.error();
        } else {
            log(fmt::format("Update {} geprüft: Signatur und Notarisierung in Ordnung", v.version));
            if (auto ok = update::installieren(*neu, *eigen, v.version); !ok) {
                fehler = ok.error();
            } else {
                set_status("");
                UPDATE_MELDUNG.posten({UpdateMeldung::Installiert{*eigen, v.version}});
                return;
            }
        }
        set_status("");
        log(fmt::format("Update {} nicht installiert: {}", v.version, fehler));
        UPDATE_MELDUNG.posten({UpdateMeldung::InstallFehlgeschlagen{fehler}});
    });
    UPDATE_LAEUFT = false;
}

// Runs on the main thread after a successful installation. If the restart cannot be arranged, the
// program keeps running and asks the user to reopen it.
void uebergeben(const UpdateMeldung::Installiert& i) {
    if (auto r = update::neu_starten_nach_ende(i.bundle, log_pfad()); !r) {
        log(fmt::format("Update {} installiert, Neustart fehlgeschlagen: {}", i.version, r.error()));
        hinweis("Update installiert", "Bitte Kavolind beenden und neu öffnen.");
        return;
    }
    log(fmt::format("Update {} installiert, starte neu", i.version));
    // Started before `terminate`, because an orderly quit can hang. If the process is still there
    // after 5 seconds it is ended hard; if it quits in time, this thread ends with it.
    ffi::spawn("update-waechter", [] {
        ffi::sleep(5s);
        log("Beenden für das Update dauerte zu lange, Prozess wird beendet");
        ffi::prozess::sofort_beenden(0);
    });
    ui::terminate();
}

}  // namespace

void update_suchen(bool manuell) {
    // `exchange` tests and takes the flag in one step, so two callers cannot both start a job.
    if (UPDATE_LAEUFT.exchange(true)) return;
    ffi::spawn("update-suche", [manuell] { suche(manuell); });
}

void starte_update_suche() {
    ffi::spawn("update-zeitplan", [] {
        // An installation that was stopped halfway is put right before anything else.
        abgesichert("Update-Aufräumen", [] {
            for (const std::string& zeile : update::nach_abbruch_aufraeumen()) log(zeile);
        });
        // The first look comes three minutes after the clean-up, then one every hour. A search is
        // due only when the last successful one is at least 86,400 seconds old.
        ffi::sleep(180s);
        while (true) {
            // Loaded afresh each round, since searches and the menu change it. In the condition
            // below the flag must be taken last: taken while no search is due, it would stay set
            // with no job to clear it.
            const auto stand = update::stand_laden();
            // Compared this way round so that no stored value can overflow the difference.
            if (stand.letzte_pruefung <= jetzt_sekunden() - TAG && UPDATE_AUTO.load() && !UPDATE_LAEUFT.exchange(true))
                ffi::spawn("update-suche", [] { suche(false); });
            ffi::sleep(3600s);
        }
    });
}

void update_meldungen() {
    const Phase phase = PHASE.lesen();
    // Holds back only automatic offers, until the screen is unlocked and no other phase is
    // running. Other messages appear at once.
    const bool frei = !GESPERRT.load() && (phase.ist<Phase::Ruhe>() || phase.ist<Phase::Fertig>());
    auto m = UPDATE_MELDUNG.nehmen(frei);
    if (!m) return;
    if (std::holds_alternative<UpdateMeldung::Aktuell>(m->art)) {
        hinweis("Kavolind ist aktuell", fmt::format("Version {} ist die neueste.", VERSION));
    } else if (auto* f = std::get_if<UpdateMeldung::SucheFehlgeschlagen>(&m->art)) {
        hinweis("Update-Suche fehlgeschlagen", fehler_anzeige(f->text));
    } else if (auto* a = std::get_if<UpdateMeldung::Angebot>(&m->art)) {
        update_anbieten(a->version);
    } else if (auto* i = std::get_if<UpdateMeldung::InstallFehlgeschlagen>(&m->art)) {
        hinweis("Update nicht installiert",
                fmt::format("{}\n\nDie bisherige Version läuft weiter.", fehler_anzeige(i->text)));
    } else if (auto* i = std::get_if<UpdateMeldung::Installiert>(&m->art)) {
        uebergeben(*i);
    }
}

void update_anbieten(const update::Version& v) {
    ui::activate_ignoring_other_apps();
    ui::Alert a;
    a.nachricht = fmt::format("Kavolind {} ist verfügbar", version_anzeige(v.version));
    a.info = fmt::format("Installiert ist {}.", VERSION);
    if (auto n = notizen_anzeige(v.notizen); !n.empty()) a.info += fmt::format("\n\n{}", n);
    a.info += "\n\nKavolind lädt die neue Version, prüft Signatur und Notarisierung und startet danach neu.";
    a.knoepfe = {"Jetzt installieren", "Später", "Diese Version überspringen"};
    // The button index follows the order in `knoepfe`: 0 installs, 2 skips. 1 stores nothing, so a
    // later automatic search offers the version again.
    const long knopf = ui::run_modal(a).knopf - ui::NSAlertFirstButtonReturn;
    if (knopf == 0) {
        // A scheduled search may have taken the flag while the dialog was open; the click then
        // starts nothing.
        if (UPDATE_LAEUFT.exchange(true)) return;
        set_status(fmt::format("Update {} wird geladen …", version_anzeige(v.version)));
        log(fmt::format("Update {} wird geladen", v.version));
        // Captures a copy of `v`, because the thread outlives the reference it was passed by.
        ffi::spawn("update-installation", [v] { installieren(v); });
    } else if (knopf == 2) {
        auto stand = update::stand_laden();
        stand.uebersprungen = v.version;
        update::stand_sichern(stand);
        log(fmt::format("Update {} wird übersprungen", v.version));
    }
}

void check_update() {
    // A version already found is offered without asking the server again.
    if (auto v = UPDATE_NEU.lesen()) update_anbieten(*v);
    else update_suchen(true);
}

// The schedule reads `UPDATE_AUTO` on its hourly round, so switching on starts no search at once
// and switching off does not stop a running one. The state stores the opposite, `auto_aus`.
void toggle_update_auto() {
    const bool an = !UPDATE_AUTO.load();
    UPDATE_AUTO = an;
    auto stand = update::stand_laden();
    stand.auto_aus = !an;
    update::stand_sichern(stand);
    log(fmt::format("Automatische Update-Suche {}", an ? "an" : "aus"));
}

std::string update_titel() {
    if (UPDATE_LAEUFT.load()) return "Update läuft …";
    if (auto v = UPDATE_NEU.lesen()) return fmt::format("Update auf {} installieren …", version_anzeige(v->version));
    return "Nach Updates suchen …";
}
