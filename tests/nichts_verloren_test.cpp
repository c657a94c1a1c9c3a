// Nothing lost by design: the hold on the automatic saves lasts (a profile or scene restore, a
// quit and a new start, a profile confirmed during a restore do not end it), every window is
// accounted for, settings stick or say why, automation switched off ends the waiting restore,
// the label demonstration never mixes into a restore, profile names get German reasons. Each
// test plays the sequence that found the fault, on the simulated Mac, and checks the world, the
// files and the exact text.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "anordnen.h"
#include "app_umgebung.h"
#include "layout.h"
#include "overlay.h"
#include "restore_job.h"
#include "sicherungshalt.h"
#include "sim/datei.h"
#include "sim/ui_aktionen.h"
#include "snapshot.h"
#include "verlauf.h"
#include "zustandsdatei.h"

using namespace app_test;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Two simulated seconds pass after the lock so that the save on lock has been written before a
// caller reads layout.json or counts log lines.
void sperren(Umgebung& u) {
    sim::handlung::sperren();
    u.rt->laufe_fuer(2s);
}

// Appended straight after the sentence of a status line, hence the leading separator. The tests
// compare whole status texts, so a line expected without this suffix also proves that no hold was
// announced.
const std::string HALT = " · Speichern angehalten, das gespeicherte Layout bleibt";

// Three displays locked and saved, the right one unplugged while locked, unlocked: after 60 s
// the wait gives up and holds the automatic saves. The good layout's bytes.
std::string ohne_rechten_monitor_entsperrt(Umgebung& u) {
    sperren(u);
    EXPECT_EQ(u.zaehle("Gespeichert (Sperren): 6 Fenster"), 1u) << u.protokoll();
    // Read before the unplug, while the layout still holds the windows of all three displays.
    // Callers compare against these bytes later, so one automatic save during the hold would show
    // up as a difference.
    const std::string gut = bytes(layout::layout_path());
    EXPECT_TRUE(sim::handlung::display_ab("UUID-RECHTS"));
    u.rt->laufe_fuer(11min);
    sim::handlung::entsperren();
    u.rt->laufe_fuer(61s);
    // The expected text calls now_hm() at the moment of the check, so the check has to run while
    // the clock still gives what the status was written with. Stopping just after the wait has
    // given up keeps the two equal.
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} Abgebrochen: nur 2 von 3 Monitoren aktiv{}", now_hm(), HALT));
    EXPECT_EQ(sichern_angehalten(), "nur 2 von 3 Monitoren aktiv");
    return gut;
}

// A profile of the windows of the two displays that stay ("Zwei"): restoring it after the
// unplug finds every one of its windows in place.
void profil_der_zwei(Umgebung& u) {
    json p;
    // A failing ASSERT leaves only this helper; the calling test is marked as failed but runs on.
    ASSERT_TRUE(u.rt->ausfuehren([&] { p = snapshot::take("profil"); }));
    auto& w = p["windows"];
    // Windows 100 to 103 stay and those from 104 up go, which are the ones on the right display.
    // An entry without an id counts as 0 and would stay. Only the window list is cut; the rest of
    // the snapshot is left as it was taken.
    w.erase(std::remove_if(w.begin(), w.end(), [](const json& f) { return f.value("id", 0) >= 104; }), w.end());
    p["profile"] = "Zwei";
    fs::create_directories(layout::support_dir() / "profiles");
    // Written directly rather than through layout::save_profile, because the window list has been
    // edited by hand and the file must hold exactly that.
    std::ofstream(layout::profile_path("Zwei")) << p.dump();
}

// Scenes for all three displays and for the two that stay, the latter restoring "Zwei".
void szenen_drei_und_zwei(Umgebung& u) {
    // The display sets decide which scene applies: "Drei" fits until UUID-RECHTS is unplugged,
    // "Zwei" afterwards. "Drei" names no profile and "Zwei" does, so only the change to "Zwei"
    // brings a profile restore with it.
    const json szenen = json::array(
        {{{"name", "Drei"}, {"monitore", {"UUID-EINGEBAUT", "UUID-LINKS", "UUID-RECHTS"}},
          {"monitor_namen", {"Eingebaut", "Links", "Rechts"}}, {"profil", nullptr}, {"regeln", json::array()}},
         {{"name", "Zwei"}, {"monitore", {"UUID-EINGEBAUT", "UUID-LINKS"}}, {"monitor_namen", {"Eingebaut", "Links"}},
          {"profil", "Zwei"}, {"regeln", json::array()}}});
    // Both tests call this before starte, so the scenes are in place when the program comes up.
    fs::create_directories(u.support());
    std::ofstream(u.support() / "szenen.json") << szenen.dump();
}

// ---- 1. A skipped window counts as not restored, and is forgotten with its restore ----

TEST(NichtsVerloren, UnsichtbarUebersprungenesFensterMachtUnvollstaendig) {
    // The seed changes the order in which ready threads run; both orders have to give the same
    // counts, texts and desktops.
    for (std::uint64_t seed : {1, 2}) {
        SCOPED_TRACE(fmt::format("Seed {}", seed));
        Umgebung u(drei_displays(), seed);
        u.starte();
        sperren(u);
        const std::string gut = bytes(layout::layout_path());
        auf_desktop(u, 100, 11);  // Mail's window went to the built-in display's second desktop
        u.rt->laufe_fuer(11min);
        sim::handlung::entsperren();
        // While its step comes, the user drags it onto a desktop not shown.
        auto r = u.rt->laufe_bis([] {
            // The run stops at the moment the progress names window 100. The window was still
            // visible when the restore planned this step, so moving it now hits the gap between
            // planning and acting.
            auto p = restore::PROGRESS.lesen();
            return p && p->label == "Mail – Fenster 100";
        }, 5min);
        ASSERT_TRUE(r) << r.error();
        auf_desktop(u, 100, 21);
        bis_wiederhergestellt(u, 1);
        EXPECT_EQ(u.zaehle("  --- Mail – Fenster 100: unsichtbares Fenster, übersprungen"), 1u) << u.protokoll();
        // The skipped window is named and counted apart from the zero that were put back, and the
        // hold suffix follows: a skip makes the restore incomplete even though no step failed.
        EXPECT_EQ(STATUS.lesen(), fmt::format("{} Wiederhergestellt: 0 Fenster zurückgesetzt, 1 unsichtbar übersprungen "
                                              "(Mail – Fenster 100){}",
                                              now_hm(), HALT))
            << u.protokoll();
        EXPECT_EQ(sichern_angehalten(), "Wiederherstellung (nach Entsperren) unvollständig");
        // Eleven minutes leave the periodic saver time to write. Without the hold it would store
        // window 100 on desktop 21 as the good layout.
        u.rt->laufe_fuer(11min);
        EXPECT_EQ(bytes(layout::layout_path()), gut) << "das regelmäßige Speichern hält still";
        EXPECT_EQ(u.desktop_von(100), 21);

        // The next restore looks at the window anew: it was visible all along.
        u.waehle({"Letztes Layout wiederherstellen"});
        bis_wiederhergestellt(u, 2);
        // Desktop 10 is where the window stood at the lock. Neither 11, where it was moved while
        // locked, nor 21, where the user dragged it, may have found its way into layout.json.
        EXPECT_EQ(u.desktop_von(100), 10);
        // A complete restore of the last layout ends the hold, and the status says so. This is the
        // counterpart to the profile and scene restores below, which leave it in force.
        EXPECT_EQ(STATUS.lesen(),
                  fmt::format("{} Wiederhergestellt: 1 Fenster zurückgesetzt · Speichern wieder frei", now_hm()));
        EXPECT_FALSE(sichern_angehalten());
    }
}

// ---- 2. Profile and scene restores never end the hold ----

TEST(NichtsVerloren, ProfilWiederherstellenBeendetDenHaltNicht) {
    Umgebung u(drei_displays());
    u.starte();
    // The profile has to be taken while all windows are still in place, so this comes before the
    // lock and the unplug.
    profil_der_zwei(u);
    const std::string gut = ohne_rechten_monitor_entsperrt(u);
    u.waehle({"Profil wiederherstellen", "Zwei"});
    bis_wiederhergestellt(u, 1);
    // The profile restore itself succeeds completely, and its status carries no hold suffix. The
    // hold must still survive, because this profile knows nothing of the right display's windows.
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} Wiederhergestellt: alles an seinem Platz", now_hm())) << u.protokoll();
    EXPECT_EQ(sichern_angehalten(), "nur 2 von 3 Monitoren aktiv");
    u.rt->laufe_fuer(11min);
    EXPECT_EQ(bytes(layout::layout_path()), gut) << "die Fenster des abgezogenen Monitors bleiben im Layout";
    EXPECT_EQ(u.zaehle("Regelmäßiges Speichern wieder frei"), 0u);
}

// The same rule as for a profile chosen in the menu, but here nobody asks for the restore: the
// display change selects the scene, and the scene starts it.
TEST(NichtsVerloren, SzenenwechselBeendetDenHaltNicht) {
    Umgebung u(drei_displays());
    szenen_drei_und_zwei(u);
    u.starte();
    profil_der_zwei(u);
    const std::string gut = ohne_rechten_monitor_entsperrt(u);
    // The scene check switches to "Zwei" and restores its profile.
    auto r = u.rt->laufe_bis([] { return WIEDERHERSTELLUNGEN.load() >= 1 && !BUSY.load(); }, 2min);
    ASSERT_TRUE(r) << r.error() << u.protokoll();
    EXPECT_EQ(u.zaehle("Szene: Zwei (nach Monitorwechsel: Eingebaut, Links)"), 1u) << u.protokoll();
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} Wiederhergestellt: alles an seinem Platz", now_hm())) << u.protokoll();
    EXPECT_EQ(sichern_angehalten(), "nur 2 von 3 Monitoren aktiv");
    u.rt->laufe_fuer(11min);
    EXPECT_EQ(bytes(layout::layout_path()), gut);
}

// A profile restore cannot end a hold, but it can begin one: here saving is free beforehand, and
// the scene's incomplete restore stops it.
TEST(NichtsVerloren, SzenenprofilMitVerweigertemFensterLaeuftDreiDurchgaengeUndHaelt) {
    Umgebung u(drei_displays());
    szenen_drei_und_zwei(u);
    u.starte();
    profil_der_zwei(u);
    sperren(u);
    sim::handlung::entsperren();
    u.rt->laufe_fuer(30s);
    // Makes sure saving is free at this point, so the hold found at the end can only come from the
    // scene's restore and not from the unlock.
    ASSERT_FALSE(sichern_angehalten()) << u.protokoll();
    const std::string gut = bytes(layout::layout_path());
    // Two windows of the profile off their place; Notizen refuses every position now.
    {
        // The simulation's threads share the world, so it is changed under its lock, and the block
        // releases the lock before anything runs on.
        std::lock_guard lk(sim::Welt::sperre());
        u.welt.fenster_nr(100)->bounds.x += 200;
        u.welt.fenster_nr(101)->bounds.x += 200;
    }
    // Window 100 belongs to another application and can be moved back, while 101 in Notizen
    // cannot. That gives the expected one put back and one failed.
    u.bedienung.apps["com.example.notes"].verweigert_position = true;
    // The unlock may already have counted a restore, so the wait below looks for a rise above this
    // value; a fixed "at least 1" could be true at once.
    const auto vorher = WIEDERHERSTELLUNGEN.load();
    ASSERT_TRUE(sim::handlung::display_ab("UUID-RECHTS"));
    auto r = u.rt->laufe_bis([&] { return WIEDERHERSTELLUNGEN.load() > vorher && !BUSY.load(); }, 2min);
    ASSERT_TRUE(r) << r.error() << u.protokoll();
    const auto p = u.protokoll();
    EXPECT_EQ(u.zaehle("Szene: Zwei (nach Monitorwechsel: Eingebaut, Links)"), 1u) << p;
    // Each of the three passes logs its own error for window 101, while the status counts the
    // window once.
    EXPECT_EQ(u.zaehle("  ERR Notizen – Fenster 101: "), 3u) << "drei Durchgänge\n" << p;
    EXPECT_EQ(STATUS.lesen(),
              fmt::format("{} Wiederhergestellt: 1 zurückgesetzt, 1 fehlgeschlagen{}", now_hm(), HALT))
        << p;
    EXPECT_EQ(sichern_angehalten(), "Wiederherstellung (Szene „Zwei“, Profil „Zwei“) unvollständig");
    u.rt->laufe_fuer(11min);
    EXPECT_EQ(bytes(layout::layout_path()), gut);
}

// ---- 3. The hold outlasts the process ----

TEST(NichtsVerloren, HaltUeberstehtBeendenUndNeustart) {
    // The process number in the name keeps test processes that run side by side out of each
    // other's copy.
    const fs::path gesichert = fs::temp_directory_path() / fmt::format("kavolind-halt-{}", ::getpid());
    std::string gut;
    {
        Umgebung u(drei_displays());
        u.starte();
        gut = ohne_rechten_monitor_entsperrt(u);
        // The reason is already in the state file before the program quits, so the hold does not
        // depend on an orderly exit.
        EXPECT_EQ(zustandsdatei::laden()->halt->grund, "nur 2 von 3 Monitoren aktiv");
        u.waehle({"Kavolind beenden"});
        fs::remove_all(gesichert);
        // Copied while the first Umgebung still exists, so nothing depends on its folder outliving
        // it. Leftovers of an earlier run were removed just before.
        fs::copy(u.support(), gesichert, fs::copy_options::recursive);
    }
    // The same Mac, started again (as after an update): the display is still unplugged.
    auto w = drei_displays();
    // Builds the world as the first run left it: the last display is gone and its windows, on
    // desktops from 30 up, sit on desktop 10. A window without a desktop is left alone, since an
    // empty optional compares less than any number.
    w.displays.pop_back();
    for (auto& f : w.fenster)
        if (f.desktop >= 30) f.desktop = 10;
    Umgebung u(std::move(w));
    fs::create_directories(u.support());
    // The old files go in before starte, because the hold has to be picked up during the start.
    // Files the new environment has already created are overwritten.
    fs::copy(gesichert, u.support(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::remove_all(gesichert);
    u.starte();
    EXPECT_EQ(sichern_angehalten(), "nur 2 von 3 Monitoren aktiv");
    // The text searched for stops after the date, so the check does not depend on the time of day
    // at which the hold began.
    EXPECT_EQ(u.zaehle("Regelmäßiges Speichern bleibt angehalten seit 03.05. "), 1u) << u.protokoll();
    EXPECT_TRUE(STATUS.lesen().starts_with("Speichern angehalten seit 03.05. ")) << STATUS.lesen();
    u.rt->laufe_fuer(3min);
    EXPECT_EQ(bytes(layout::layout_path()), gut) << "kein Speichern 60 s nach dem Start";
    // The save on lock is a separate path from the periodic one and has to respect the inherited
    // hold as well.
    sperren(u);
    EXPECT_EQ(u.zaehle("Speichern (Sperren) übersprungen: nur 2 von 3 Monitoren aktiv, das gespeicherte Layout bleibt"),
              1u)
        << u.protokoll();
    EXPECT_EQ(bytes(layout::layout_path()), gut);
}

TEST(NichtsVerloren, UnlesbareZustandsdateiHaelt) {
    Umgebung u(testwelt::einfach(2));
    fs::create_directories(u.support());
    std::ofstream(u.support() / "zustand.json") << "{\"halt\":";
    u.starte();
    // Whether a hold was in force cannot be read from the broken file, so the program assumes one:
    // the layout is kept rather than overwritten.
    EXPECT_EQ(sichern_angehalten(), "zustand.json nicht lesbar");
    EXPECT_EQ(STATUS.lesen(), "Speichern angehalten: zustand.json nicht lesbar, das gespeicherte Layout bleibt");
    EXPECT_EQ(u.zaehle("zustand.json ist beschädigt (Zeile 1, Spalte 9): das automatische Speichern bleibt "
                       "angehalten"),
              1u)
        << u.protokoll();
    // Saving a profile ends it and writes the file anew.
    u.ui.antworten("Speichern", "Jetzt");
    u.waehle({"Profil speichern …"});
    EXPECT_FALSE(sichern_angehalten());
    // Equality with a default Inhalt shows two things: the file can be read again, and it holds no
    // halt.
    EXPECT_EQ(zustandsdatei::laden(), zustandsdatei::Inhalt{});
}

TEST(NichtsVerloren, AnmeldungOhneAlleMonitoreHaelt) {
    Umgebung u(drei_displays());
    // The inner ASSERT leaves only the lambda, though it still marks the test as failed; the outer
    // one checks that the simulated run itself came to its end.
    ASSERT_TRUE(u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_geprueft("Ausschalten", false)); }));
    const std::string gut = bytes(layout::layout_path());
    ASSERT_TRUE(sim::handlung::display_ab("UUID-RECHTS"));
    u.starte({"Kavolind", "--anmeldung"});
    // The login restore still runs with two of three displays. It may put back what it can, but
    // the layout on disk must keep the third display's windows.
    auto r = u.rt->laufe_bis([] { return WIEDERHERSTELLUNGEN.load() >= 1 && !BUSY.load(); }, 5min);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(u.zaehle("Nach dem Anmelden: 2 von 3 Monitoren bereit nach "), 1u) << u.protokoll();
    EXPECT_EQ(u.zaehle("Regelmäßiges Speichern angehalten: nur 2 von 3 Monitoren aktiv, das gespeicherte Layout "
                       "bleibt"),
              1u)
        << u.protokoll();
    EXPECT_EQ(sichern_angehalten(), "nur 2 von 3 Monitoren aktiv");
    u.rt->laufe_fuer(15min);
    EXPECT_EQ(bytes(layout::layout_path()), gut);
}

// ---- 4. A profile confirmed while a restore runs is not saved ----

TEST(NichtsVerloren, ProfilBestaetigtWaehrendEinerWiederherstellungWirdNichtGespeichert) {
    Umgebung u(testwelt::einfach(2));
    u.starte();
    ASSERT_TRUE(u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_geprueft("Sperren", false)); }));
    // Gives the restore something to do; with every window in place it could be over before the
    // dialog is answered.
    auf_desktop(u, 101, 2);
    u.bedienung.stoerungen.kurzbefehl_aus = true;  // the restore waits and retries for minutes
    u.waehle({"Profil speichern …"});
    ASSERT_TRUE(u.ui.alert_offen());
    // While the name dialog is open, a restore begins.
    ASSERT_TRUE(u.rt->ausfuehren([] { do_restore("manuell", std::nullopt, true); }));
    u.rt->laufe_fuer(5s);
    // Without a restore running at this moment the answer below would simply save the profile, and
    // the test would prove nothing.
    ASSERT_TRUE(BUSY.load());
    u.ui.antworten("Speichern", "Mitten drin");
    u.rt->laufe_fuer(1s);
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} Nicht gespeichert: Wiederherstellung läuft", now_hm()));
    EXPECT_FALSE(layout::profile_exists("Mitten drin"));

    // Overwriting: the question answered while the restore runs writes nothing either.
    bis_wiederhergestellt(u, 1);
    u.bedienung.stoerungen.kurzbefehl_aus = false;
    // The file to be overwritten has to be saved while nothing is being restored, so the
    // disturbance is lifted for it and switched on again afterwards.
    ASSERT_TRUE(u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_profile("Alt")); }));
    const std::string alt = bytes(layout::profile_path("Alt"));
    u.bedienung.stoerungen.kurzbefehl_aus = true;
    u.waehle({"Profil überschreiben", "Alt"});
    ASSERT_TRUE(u.ui.alert_offen());
    ASSERT_TRUE(u.rt->ausfuehren([] { do_restore("manuell", std::nullopt, true); }));
    u.rt->laufe_fuer(5s);
    u.ui.antworten("Überschreiben");
    u.rt->laufe_fuer(1s);
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} Nicht gespeichert: Wiederherstellung läuft", now_hm()));
    // The bytes decide here: the status could still be the first refusal's, as both use the same
    // sentence.
    EXPECT_EQ(bytes(layout::profile_path("Alt")), alt);
}

// ---- 5. Settings stick or say why ----

TEST(NichtsVerloren, EinstellungenDieNichtGeschriebenWerdenBleibenWieSieWaren) {
    Umgebung u(testwelt::einfach(1));
    u.starte();
    fs::create_directories(u.support());
    sim::datei::Fehlerplan p;
    p.schreibgeschuetzt = u.support();
    sim::datei::setzen(p);
    struct Fall {
        const char* eintrag;
        // A function rather than a value, so that the setting is read afresh before and after the
        // click.
        std::function<bool()> wert;
        const char* text;
    };
    const Fall faelle[] = {
        {"Automatik (Sperren/Aufwachen)", [] { return AUTO.load(); },
         "Automatik bleibt an: nicht gespeichert (auto-disabled: keine Berechtigung)"},
        {"Fehlende Apps starten", [] { return APPS_STARTEN.load(); },
         "Fehlende Apps starten bleibt aus: nicht gespeichert (apps-starten: keine Berechtigung)"},
        {"Automatisch nach Updates suchen", [] { return UPDATE_AUTO.load(); },
         "Automatische Update-Suche bleibt an: nicht gespeichert (update.json: keine Berechtigung)"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.eintrag);
        const bool vorher = f.wert();
        u.waehle({f.eintrag});
        EXPECT_EQ(f.wert(), vorher);
        EXPECT_EQ(STATUS.lesen(), fmt::format("{} {}", now_hm(), f.text));
        EXPECT_EQ(u.zaehle(f.text), 1u) << u.protokoll();
        // The menu's check mark has to follow the setting that is really in force, not the click.
        EXPECT_EQ(u.ui.finde({f.eintrag})->zustand, vorher ? 1 : 0) << "das Häkchen bleibt";
    }
    // The log must not announce a change that did not happen; the refusal reads "Automatik bleibt
    // an" and so does not match this text.
    EXPECT_EQ(u.zaehle("Automatik aus"), 0u);
    EXPECT_FALSE(u.datei("auto-disabled"));

    // Removing the marker fails: automation stays off, and says so.
    sim::datei::zuruecksetzen();
    u.waehle({"Automatik (Sperren/Aufwachen)"});
    // The marker file stands for "off": with writing possible again the click creates it.
    // Switching back on means deleting it, which is the step made to fail next.
    ASSERT_FALSE(AUTO.load());
    ASSERT_TRUE(u.datei("auto-disabled"));
    sim::datei::Fehlerplan loeschen;
    loeschen.schritt = sim::datei::Schritt::Loeschen;
    loeschen.code = EACCES;
    sim::datei::setzen(loeschen);
    u.waehle({"Automatik (Sperren/Aufwachen)"});
    EXPECT_FALSE(AUTO.load());
    EXPECT_EQ(STATUS.lesen(),
              fmt::format("{} Automatik bleibt aus: nicht gespeichert (auto-disabled: keine Berechtigung)", now_hm()));
    // The fault plan is set through free functions and not through u, so it is cleared here to
    // keep it from reaching the next test.
    sim::datei::zuruecksetzen();
}

// ---- 6. Automation switched off ends the waiting restore ----

TEST(NichtsVerloren, AutomatikAusWaehrendDerWartezeitBeendetSie) {
    for (std::uint64_t seed : {1, 2}) {
        SCOPED_TRACE(fmt::format("Seed {}", seed));
        Umgebung u(testwelt::einfach(2), seed);
        u.starte();
        sperren(u);
        auf_desktop(u, 101, 2);
        u.rt->laufe_fuer(11min);
        sim::handlung::entsperren();
        u.rt->laufe_fuer(1s);
        // One second after the unlock the restore is still waiting to begin, so the click ends the
        // wait and not a running restore. That is why the restore count stays at 0 and window 101
        // stays on desktop 2.
        u.waehle({"Automatik (Sperren/Aufwachen)"});
        u.rt->laufe_fuer(2min);
        EXPECT_EQ(WIEDERHERSTELLUNGEN.load(), 0u) << u.protokoll();
        EXPECT_EQ(u.desktop_von(101), 2);
        EXPECT_EQ(u.zaehle("Wiederherstellung (nach Entsperren) abgebrochen: Automatik aus"), 1u) << u.protokoll();
        // Only the end is compared: the status was written about two minutes earlier, so now_hm()
        // would no longer give its time.
        EXPECT_TRUE(STATUS.lesen().ends_with(" Wiederherstellung (nach Entsperren) abgebrochen: Automatik aus"));
        EXPECT_FALSE(ENTSPERR_WARTEN.load());
    }
}

// Here the restore has already begun and pauses between two attempts, because the desktop switch
// does not react. Switching automation off must end that pause instead of letting the next attempt
// start.
TEST(NichtsVerloren, AutomatikAusInDerPauseBeendetDieWiederherstellung) {
    Umgebung u(testwelt::einfach(2));
    u.starte();
    sperren(u);
    auf_desktop(u, 101, 2);
    u.bedienung.stoerungen.kurzbefehl_aus = true;
    u.rt->laufe_fuer(11min);
    sim::handlung::entsperren();
    // WARTEN holds a value while the restore pauses, which makes it the signal that the click
    // falls into the pause.
    auto r = u.rt->laufe_bis([] { return restore::WARTEN.lesen().has_value(); }, 5min);
    ASSERT_TRUE(r) << r.error();
    u.waehle({"Automatik (Sperren/Aufwachen)"});
    bis_wiederhergestellt(u, 1);
    EXPECT_EQ(u.zaehle("Wechsel reagiert noch nicht, neuer Versuch in "), 1u) << "keine zweite Pause\n" << u.protokoll();
    EXPECT_EQ(u.zaehle("      Abgebrochen: Automatik aus"), 1u) << u.protokoll();
    // Unlike an end during the wait before the restore, this one leaves a restore half done, so
    // the status carries the hold suffix.
    EXPECT_EQ(STATUS.lesen(),
              fmt::format("{} Wiederherstellung (nach Entsperren) abgebrochen: Automatik aus{}", now_hm(), HALT));
}

// ---- 7. The label demonstration never runs into a restore ----

TEST(NichtsVerloren, VorfuehrungNieWaehrendEinerWiederherstellung) {
    Umgebung u(testwelt::einfach(2));
    u.starte();
    ASSERT_TRUE(u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_geprueft("Sperren", false)); }));
    auf_desktop(u, 101, 2);
    // The demonstration first, the restore two seconds later.
    u.waehle({"Hinweis vorführen"});
    u.rt->laufe_fuer(2s);
    u.waehle({"Letztes Layout wiederherstellen"});
    bool fremd = false;
    // Samples the shared state every 50 ms for up to 20 s (400 × 50 ms) and stops at the first
    // trace of the demonstration, since a mix-up could be visible for a moment only.
    for (int i = 0; i < 400 && !fremd; ++i) {
        u.rt->laufe_fuer(50ms);
        const auto p = PHASE.lesen();
        const auto* f = std::get_if<Phase::Fertig>(&p.wert);
        const auto w = restore::WARTEN.lesen();
        const auto g = restore::PROGRESS.lesen();
        // "Signal", "Kalender" and "Vorführung" come from the demonstration's texts. They are
        // looked for in the phase, the pause, the progress and the finished status line, the
        // places where a restore shows itself.
        fremd = (f && f->text.find("Vorführung") != std::string::npos) || (w && w->was == "Signal") ||
                (g && (g->label == "Kalender" || g->label == "Signal")) ||
                status_zeile(&restore::WARTEN).find("Signal") != std::string::npos;
    }
    EXPECT_FALSE(fremd);
    bis_wiederhergestellt(u, 1);
    // Another 20 s give a demonstration that was still running in the background time to overwrite
    // the restore's status.
    u.rt->laufe_fuer(20s);
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} Wiederhergestellt: 1 Fenster zurückgesetzt", now_hm()));
    EXPECT_FALSE(VORFUEHRUNG.lesen());

    // Asked for while a restore runs: refused with a note.
    u.bedienung.stoerungen.kurzbefehl_aus = true;
    auf_desktop(u, 101, 2);
    u.waehle({"Letztes Layout wiederherstellen"});
    u.rt->laufe_fuer(1s);
    ASSERT_TRUE(BUSY.load());
    EXPECT_FALSE(u.ui.finde({"Hinweis vorführen"})->an) << "grau während der Wiederherstellung";
    // Called directly because the greyed menu entry cannot be chosen; this tests the function's
    // own refusal.
    ASSERT_TRUE(u.rt->ausfuehren([] { demo_overlay_starten(); }));
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} Hinweis nicht vorgeführt: eine Wiederherstellung läuft", now_hm()));
    u.rt->laufe_fuer(3s);
    EXPECT_FALSE(VORFUEHRUNG.lesen());
}

TEST(NichtsVerloren, VorfuehrungOhneWiederherstellungZeigtDenHinweis) {
    Umgebung u(testwelt::einfach(1));
    u.starte();
    u.waehle({"Hinweis vorführen"});
    u.rt->laufe_fuer(2s);
    ASSERT_TRUE(VORFUEHRUNG.lesen());
    EXPECT_TRUE(PHASE.lesen().ist<Phase::Ruhe>()) << "die Phase der Wiederherstellung bleibt unberührt";
    // The demonstration keeps its phase in VORFUEHRUNG, apart from PHASE, so its end has to be
    // awaited there.
    auto r = u.rt->laufe_bis([] {
        auto v = VORFUEHRUNG.lesen();
        return v && v->phase.ist<Phase::Fertig>();
    }, 30s);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(std::get<Phase::Fertig>(VORFUEHRUNG.lesen()->phase.wert).text, "5 Fenster zurückgesetzt (Vorführung)");
    u.rt->laufe_fuer(4s);
    EXPECT_FALSE(VORFUEHRUNG.lesen()) << "nach 3 s wieder weg";
    // The demonstration leaves no line in the status, which would otherwise read like the result
    // of a real restore.
    EXPECT_EQ(STATUS.lesen(), "");
}

// ---- 8. Profile names get German reasons without the path ----

TEST(NichtsVerloren, ProfilnamenZuLangOderLeerMitGrund) {
    Umgebung u(testwelt::einfach(2));
    u.starte();
    u.ui.antworten("Speichern", std::string(300, 'a'));
    u.waehle({"Profil speichern …"});
    // The limit is counted in bytes, not characters, which is why the message explains the
    // umlauts. Here 300 times "a" is 300 bytes.
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} Nicht gespeichert: Profilname zu lang: höchstens 195 Bytes, dieser hat 300 "
                                          "(ä, ö, ü und ß zählen doppelt)",
                                          now_hm()));
    // "ü" takes two bytes in UTF-8, so these 99 characters make 98 + 2 = 100 bytes.
    u.ui.antworten("Speichern", std::string(98, 'a') + "ü");  // 100 bytes: fits
    u.waehle({"Profil speichern …"});
    EXPECT_TRUE(STATUS.lesen().ends_with(" gespeichert (2 Fenster)")) << STATUS.lesen();
    u.ui.antworten("Speichern", "   ");
    u.waehle({"Profil speichern …"});
    // A name of blanks alone counts as no name and is refused before any file is written.
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} Nicht gespeichert: Profilname fehlt", now_hm()));

    // A folder that refuses the file: the reason in German, the file's name without its path.
    sim::datei::Fehlerplan p;
    // Only the profiles folder refuses writing, so the error comes from the profile's own file.
    p.schreibgeschuetzt = layout::support_dir() / "profiles";
    sim::datei::setzen(p);
    u.ui.antworten("Speichern", "Büro");
    u.waehle({"Profil speichern …"});
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} Fehler: Büro.json: keine Berechtigung", now_hm()));
    EXPECT_EQ(STATUS.lesen().find(layout::support_dir().string()), std::string::npos);
    sim::datei::zuruecksetzen();
}

}  // namespace
