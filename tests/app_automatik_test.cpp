// The automation on virtual time: saves on lock and power-off, the saving guard, the unlock
// wait, the keyboard wait, the periodic saver, the start after login; and the start-up values
// and the timer's reconfiguration bookkeeping.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "app_umgebung.h"
#include "automatik.h"
#include "layout.h"
#include "sim/ui_aktionen.h"

using namespace app_test;

namespace {

// A missing layout and one without a reason both give an empty text, so a comparison with an
// expected reason fails in either case.
std::string grund_im_layout() {
    auto l = layout::load();
    return l ? l->value("reason", "") : "";
}

// ---- Saves triggered by events ----

struct SperrFall {
    // `vorher` runs after the start and before the lock; `erwartet` is a piece of the log that
    // must occur exactly once.
    const char* name;
    std::function<void(Umgebung&)> vorher;
    const char* erwartet;
};

// The lock itself is noted and sets its flag in each case; only the save depends on the
// circumstances.
TEST(AppAutomatik, SperrenSpeichertOderNenntDenGrund) {
    const SperrFall faelle[] = {
        {"frei", [](Umgebung&) {}, "Gespeichert (Sperren): 2 Fenster | "},
        {"wiederherstellung", [](Umgebung&) { BUSY = true; },
         "Speichern (Sperren) übersprungen: Wiederherstellung läuft"},
        {"display schläft",
         [](Umgebung& u) {
             std::lock_guard lk(sim::Welt::sperre());
             u.welt.displays[1].schlaeft = true;
         },
         "Speichern (Sperren) übersprungen: nicht alle Monitore aktiv"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        auto w = drei_displays();
        w.displays.pop_back();
        // The third display was taken away, so the windows on its desktops, those with ids from
        // 30, must go too. Cutting the rest to two gives the "2 Fenster" of the first case.
        std::erase_if(w.fenster, [](auto& x) { return x.desktop >= 30; });
        w.fenster.resize(2);
        Umgebung u(std::move(w));
        u.starte();
        f.vorher(u);
        sim::handlung::sperren();
        u.rt->laufe_fuer(2s);
        EXPECT_EQ(u.zaehle("Bildschirm gesperrt"), 1u);
        EXPECT_EQ(u.zaehle(f.erwartet), 1u) << u.protokoll();
        EXPECT_TRUE(GESPERRT.load());
        // Only the undisturbed case may leave a layout file; a skipped save writes none.
        EXPECT_EQ(std::filesystem::exists(layout::layout_path()), std::string(f.name) == "frei");
        // The second case set the flag without a holder, so nothing else here clears it.
        BUSY = false;
    }
}

// A power-off saves while the screen is open. Once it is locked, the layout from the lock is the
// one to keep, and the power-off is only logged.
TEST(AppAutomatik, AusschaltenSpeichertNurBeiOffenemBildschirm) {
    Umgebung u(testwelt::einfach(3));
    u.starte();
    sim::handlung::ausschalten();
    u.rt->laufe_fuer(1s);
    EXPECT_EQ(u.zaehle("Gespeichert (Ausschalten): 3 Fenster"), 1u);
    EXPECT_EQ(grund_im_layout(), "Ausschalten");

    sim::handlung::sperren();
    u.rt->laufe_fuer(1s);
    ASSERT_EQ(grund_im_layout(), "Sperren");
    sim::handlung::ausschalten();
    u.rt->laufe_fuer(1s);
    EXPECT_EQ(u.zaehle("Ausschalten, Neustart oder Abmelden"), 2u);
    // The closing bracket matters: it matches both a save and a skipped save with this reason, but
    // not the line that reports the event, which has a comma after the word. One hit is the save
    // from the open screen.
    EXPECT_EQ(u.zaehle("Ausschalten)"), 1u) << "kein zweites Speichern (Ausschalten)";
    EXPECT_EQ(grund_im_layout(), "Sperren");
}

// After a login the stored layout is still to be restored, so a save would overwrite it with
// windows that are not yet in place. Lock, power-off and the menu are all tried during that wait.
TEST(AppAutomatik, NachAnmeldungBleibtJedesSpeichernAus) {
    Umgebung u(testwelt::einfach(2));
    // Saved before the start, because without a layout the login has nothing to wait for and
    // saving stays free.
    ASSERT_TRUE(u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_geprueft("Sperren", false)); }));
    u.starte({"Kavolind", "--anmeldung"});
    EXPECT_FALSE(SICHERN_FREI.load());
    sim::handlung::sperren();
    u.rt->laufe_fuer(2s);
    sim::handlung::ausschalten();
    u.rt->laufe_fuer(1s);
    EXPECT_EQ(u.zaehle("Speichern (Sperren) übersprungen: Wiederherstellung nach dem Anmelden steht noch aus"), 1u);
    u.waehle({"Profil speichern …"});
    EXPECT_TRUE(STATUS.lesen().ends_with(" Nicht gespeichert: Wiederherstellung nach dem Anmelden steht noch aus"));
    // The refusal comes before any dialog opens.
    EXPECT_TRUE(u.ui.alerts.empty());
}

// ---- The unlock wait ----

TEST(AppAutomatik, ZweiEntsperrenKurzNacheinanderStellenEinmalHer) {
    // The outcome must be the same for each of the three seeds.
    for (std::uint64_t seed : {1, 2, 3}) {
        SCOPED_TRACE(seed);
        Umgebung u(testwelt::einfach(2), seed);
        u.starte();
        sim::handlung::sperren();
        u.rt->laufe_fuer(5s);
        sim::handlung::entsperren();
        u.rt->laufe_fuer(1s);
        EXPECT_EQ(STATUS.lesen(), "Warte auf stabile Monitore …");
        EXPECT_TRUE(ENTSPERR_WARTEN.load());
        // The second unlock comes 1 s after the first and starts the wait anew. At the next check
        // 3 s have passed since the first but only 2 s since the second, so nothing may be
        // restored yet.
        sim::handlung::entsperren();
        u.rt->laufe_fuer(2s);
        EXPECT_EQ(WIEDERHERSTELLUNGEN.load(), 0u) << "nicht vor 3 s nach dem Entsperren";
        u.rt->laufe_fuer(60s);
        EXPECT_EQ(WIEDERHERSTELLUNGEN.load(), 1u) << "Seed " << seed;
        // One such line for two unlocks: the first wait gave up without reporting. The generation
        // counter still counted both.
        EXPECT_EQ(u.zaehle("Monitore stabil nach 3.0 s"), 1u) << u.protokoll();
        EXPECT_EQ(UNLOCK_GEN.load(), 2u);
        EXPECT_FALSE(ENTSPERR_WARTEN.load());
    }
}

// The layout is saved with two displays and one is then unplugged, so the wait after the unlock
// can never be satisfied. It is still running at 59 s and has ended at 61 s.
TEST(AppAutomatik, ZuWenigeMonitoreBrechenNach60SekundenAb) {
    auto w = drei_displays();
    w.displays.pop_back();
    std::erase_if(w.fenster, [](auto& x) { return x.desktop >= 30; });
    Umgebung u(std::move(w));
    u.starte();
    sim::handlung::sperren();
    u.rt->laufe_fuer(2s);
    ASSERT_EQ(u.zaehle("Gespeichert (Sperren)"), 1u);
    ASSERT_TRUE(sim::handlung::display_ab("UUID-LINKS"));
    u.rt->laufe_fuer(10s);
    sim::handlung::entsperren();
    u.rt->laufe_fuer(59s);
    EXPECT_EQ(STATUS.lesen(), "Warte auf stabile Monitore …");
    u.rt->laufe_fuer(2s);
    const auto phase = PHASE.lesen();
    ASSERT_TRUE(phase.ist<Phase::Fertig>());
    EXPECT_EQ(std::get<Phase::Fertig>(phase.wert).text, "Abgebrochen: nur 1 von 2 Monitoren aktiv");
    const auto zeile = now_hm() + " Abgebrochen: nur 1 von 2 Monitoren aktiv";
    // The automatic saves hold from now on, and the status line says so once.
    EXPECT_EQ(STATUS.lesen(), zeile + " · Speichern angehalten, das gespeicherte Layout bleibt");
    // The newline directly after the message shows that the log has the plain line, without the
    // addition about held saves that the status line carries.
    EXPECT_EQ(u.zaehle(zeile + "\n"), 1u);
    EXPECT_EQ(WIEDERHERSTELLUNGEN.load(), 0u);
    EXPECT_FALSE(ENTSPERR_WARTEN.load());
}

// The unlock is at 0 s and the reconfiguration at 2 s, so five quiet seconds end at 7 s. The
// checks at 6 s and 8 s enclose that moment. Without the reconfiguration the wait would have ended
// after 3 s.
TEST(AppAutomatik, MonitoreMuessenFuenfSekundenRuhigSein) {
    Umgebung u(testwelt::einfach(2));
    u.starte();
    sim::handlung::sperren();
    u.rt->laufe_fuer(2s);
    sim::handlung::entsperren();
    u.rt->laufe_fuer(2s);
    ASSERT_TRUE(sim::handlung::display_wach("UUID-BUERO"));  // a reconfiguration 2 s after the unlock
    u.rt->laufe_fuer(4s);
    EXPECT_EQ(WIEDERHERSTELLUNGEN.load(), 0u);
    u.rt->laufe_fuer(2s);
    EXPECT_EQ(WIEDERHERSTELLUNGEN.load(), 1u);
    EXPECT_EQ(u.zaehle("Monitore stabil nach 7.0 s"), 1u) << u.protokoll();
}

TEST(AppAutomatik, TastaturwarteEndetNach300SekundenUndDieWiederherstellungLaeuft) {
    Umgebung u(testwelt::einfach(2));
    u.starte();
    sim::handlung::sperren();
    u.rt->laufe_fuer(2s);
    // Set after the save on lock, so only the restore meets the blocked keyboard.
    u.bedienung.stoerungen.sichere_eingabe = 500;
    sim::handlung::entsperren();
    u.rt->laufe_fuer(10s);
    EXPECT_EQ(u.zaehle("Warte: X hält die sichere Texteingabe"), 1u);
    ASSERT_TRUE(PHASE.lesen().ist<Phase::TastaturGesperrt>());
    // The monitors take 3 s of the 10 s, so about 293 s of the 300 remain. Comparing only the
    // leading "29" leaves room for how often the title is refreshed.
    EXPECT_TRUE(u.ui.titel()[0].starts_with("Warte auf X (Tastatur gesperrt) … 29")) << u.ui.titel()[0];
    // The keyboard wait begins about 3 s after the unlock and ends at about 303 s. The checks lie
    // at 300 s and 305 s; after the limit the restore runs although the input is still blocked.
    u.rt->laufe_fuer(290s);
    EXPECT_EQ(WIEDERHERSTELLUNGEN.load(), 0u);
    u.rt->laufe_fuer(5s);
    EXPECT_EQ(u.zaehle("Tastatur wieder frei nach 300 s"), 1u) << u.protokoll();
    EXPECT_EQ(u.zaehle("Warte: X hält"), 1u) << "derselbe Name wird nur einmal genannt";
    EXPECT_EQ(WIEDERHERSTELLUNGEN.load(), 1u);
}

// ---- Periodic saver ----

TEST(AppAutomatik, RegelmaessigNieWaehrendWiederherstellenAberBeiFertig) {
    // The 15 minutes are longer than the saver's ten-minute interval, so a save would have been
    // due; only the phase holds it back. Once the phase is finished, a save follows within about a
    // minute.
    Umgebung u(testwelt::einfach(2));
    u.starte();
    set_phase(Phase::Wiederherstellen{});
    u.rt->laufe_fuer(15min);
    EXPECT_FALSE(std::filesystem::exists(layout::layout_path()));
    set_phase(Phase::Fertig{ffi::mono_now(), "2 Fenster zurückgesetzt"});
    u.rt->laufe_fuer(61s);
    EXPECT_EQ(grund_im_layout(), "regelmäßig");
    EXPECT_TRUE(LAST_SAVE.lesen().ends_with("(2 Fenster)"));
    EXPECT_EQ(u.zaehle("Gespeichert (regelmäßig)"), 0u) << "ohne Protokollzeile";
    // The next save comes ten minutes later.
    std::filesystem::remove(layout::layout_path());
    // The save fell somewhere in the 61 s before. After 8 minutes it is at most 9 min 1 s old and
    // no new one is due; after 3 more it is at least 11 minutes old.
    u.rt->laufe_fuer(8min);
    EXPECT_FALSE(std::filesystem::exists(layout::layout_path()));
    u.rt->laufe_fuer(3min);
    EXPECT_TRUE(std::filesystem::exists(layout::layout_path()));
}

// ---- Start after login ----

struct AnmeldeFall {
    const char* name;
    // Called before the program starts, so timed changes count from the beginning of the virtual
    // clock.
    std::function<void(Umgebung&)> welt;  // scheduled world changes
    std::vector<std::string> zeilen;
    std::chrono::seconds restore_frueh, restore_spaet;  // no restore before, one by
};

// The restore waits for awake monitors and for a window list that has stopped changing, each with
// an upper limit. The cases cover the shortest wait, one delayed by a late window, and both
// limits.
TEST(AppAutomatik, AnmeldungWartetAufMonitoreUndRuhigeFenster) {
    const AnmeldeFall faelle[] = {
        {"ruhig", [](Umgebung&) {},
         {"Nach dem Anmelden: 1 von 1 Monitoren bereit nach 15 s", "Nach dem Anmelden: 2 Fenster, ruhig nach 15 s"},
         14s, 16s},
        {"ein neues Fenster",
         [](Umgebung& u) {
             u.rt->planen_in(10500ms, [&u] { u.bedienung.fenster_oeffnen(500, {50, 50, 600, 400}, "Neu"); });
         },
         {"Nach dem Anmelden: 1 von 1 Monitoren bereit nach 15 s", "Nach dem Anmelden: 3 Fenster, ruhig nach 21 s"},
         20s, 22s},
        {"immer neue Fenster",
         [](Umgebung& u) {
             // Windows open at 4.5 s, 9.5 s and so on, every 5 s, until 194.5 s, well past the
             // limit. By 120 s there are 24 of them, the last at 119.5 s; with the two from the
             // start that makes 26.
             for (int i = 1; i < 40; ++i)
                 u.rt->planen_in(std::chrono::seconds(5 * i) - 500ms, [&u] {
                     u.bedienung.fenster_oeffnen(500, {50, 50, 600, 400}, "Neu");
                 });
         },
         {"Nach dem Anmelden: nach 120 s geht es mit 26 Fenstern weiter"}, 119s, 121s},
        {"ein Display schläft",
         [](Umgebung& u) {
             std::lock_guard lk(sim::Welt::sperre());
             // The display never wakes, so the monitor wait runs out at 60 s. Here the restore
             // comes only about 20 s after that, not right away as in the other cases.
             u.welt.displays[0].schlaeft = true;
         },
         {"Nach dem Anmelden: 0 von 1 Monitoren bereit nach 60 s", "Nach dem Anmelden: 2 Fenster, ruhig nach 60 s"},
         79s, 81s},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        Umgebung u(testwelt::einfach(2));
        ASSERT_TRUE(u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_geprueft("Sperren", false)); }));
        f.welt(u);
        u.starte({"Kavolind", "--anmeldung"});
        EXPECT_EQ(u.zaehle("Gestartet beim Anmelden, Automatik an"), 1u);
        EXPECT_EQ(STATUS.lesen(), "Warte auf Monitore und Fenster …");
        EXPECT_TRUE(ENTSPERR_WARTEN.load());
        // This takes a point on the virtual clock, not a duration, so the two bounds are not added
        // together.
        u.rt->laufe_bis(ffi::Instant{} + f.restore_frueh);
        EXPECT_EQ(WIEDERHERSTELLUNGEN.load(), 0u);
        u.rt->laufe_bis(ffi::Instant{} + f.restore_spaet);
        EXPECT_EQ(WIEDERHERSTELLUNGEN.load(), 1u);
        for (const auto& z : f.zeilen) EXPECT_EQ(u.zaehle(z), 1u) << z << "\n" << u.protokoll();
        EXPECT_FALSE(ENTSPERR_WARTEN.load());
    }
}

TEST(AppAutomatik, AnmeldungMitAutomatikAusBereitetNichtsVor) {
    Umgebung u(testwelt::einfach(2));
    ASSERT_TRUE(u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_geprueft("Sperren", false)); }));
    // An empty file is enough, since it is created without content; it must exist before the
    // start, which reads the setting.
    std::ofstream(u.support() / "auto-disabled");
    u.starte({"Kavolind", "--anmeldung"});
    u.rt->laufe_fuer(3min);
    EXPECT_EQ(u.zaehle("Gestartet beim Anmelden, Automatik aus"), 1u);
    EXPECT_EQ(u.zaehle("Nach dem Anmelden"), 0u);
    // No wait was begun, so the generation is untouched, and saving need not be held for a restore
    // that will not come.
    EXPECT_EQ(UNLOCK_GEN.load(), 0u);
    EXPECT_TRUE(SICHERN_FREI.load());
    EXPECT_EQ(WIEDERHERSTELLUNGEN.load(), 0u);
    EXPECT_EQ(u.ui.finde({"Automatik (Sperren/Aufwachen)"})->zustand, 0);
}

// With nothing to restore, the login start ends its preparation at once and leaves saving free,
// unlike the start with a stored layout.
TEST(AppAutomatik, AnmeldungOhneLayout) {
    Umgebung u(testwelt::einfach(2));
    u.starte({"Kavolind", "--anmeldung"});
    u.rt->laufe_fuer(3min);
    EXPECT_EQ(u.zaehle("Nach dem Anmelden: noch kein Layout gespeichert"), 1u);
    EXPECT_TRUE(SICHERN_FREI.load());
    EXPECT_EQ(UNLOCK_GEN.load(), 0u);
}

// ---- Start-up values ----

TEST(AppStart, LetzteSicherungAusDemGespeichertenLayout) {
    // The first text goes into the JSON as it stands, so the strings bring their own quotes and 17
    // is a number. An unreadable date and a value that is no text both count as no save, and
    // neither stops the start.
    const std::pair<const char*, const char*> faelle[] = {
        {R"("2024-05-03T14:05:09+02:00")", "Zuletzt gespeichert: 03.05. 14:05 (0 Fenster)"},
        {R"("3. Mai")", "Noch kein Layout gespeichert"},
        {"17", "Noch kein Layout gespeichert"},
    };
    for (auto [ts, zeile] : faelle) {
        Umgebung u(testwelt::einfach(1));
        std::filesystem::create_directories(u.support());
        // The unnamed stream closes at the end of the statement, so the file is complete before
        // the program reads it.
        std::ofstream(u.support() / "layout.json")
            << R"({"displays":[],"kind":"kavolind-layout","reason":"x","spaces":[],"ts":)" << ts << R"(,"windows":[]})";
        u.starte();
        EXPECT_EQ(u.ui.titel()[2], zeile) << ts;
        EXPECT_EQ(u.zaehle("Gestartet, Automatik an"), 1u);
    }
}

TEST(AppStart, OhneBerechtigungStatusUndProtokoll) {
    Umgebung u(testwelt::einfach(1));
    u.bedienung.stoerungen.nicht_vertraut = true;
    u.starte();
    EXPECT_EQ(u.ui.titel()[0], "Bitte Bedienungshilfen-Berechtigung erteilen");
    EXPECT_EQ(u.zaehle("Bedienungshilfen-Berechtigung fehlt"), 1u);
    // Start-up goes on: the observers are registered.
    sim::handlung::sperren();
    u.rt->laufe_fuer(1s);
    EXPECT_EQ(u.zaehle("Bildschirm gesperrt"), 1u);
}

TEST(AppStart, DisplaysAusWirdNurProtokolliert) {
    Umgebung u(testwelt::einfach(1));
    u.starte();
    ASSERT_TRUE(sim::handlung::display_schlaf("UUID-BUERO"));
    u.rt->laufe_fuer(1s);
    EXPECT_EQ(u.zaehle("Displays aus"), 1u);
    // Sleep also counts as a finished reconfiguration, although the log mentions only the
    // displays.
    EXPECT_TRUE(LAST_RECONFIG.lesen().has_value());
}

// A call with the begin flag only announces a change, even together with other flags, and must not
// set the instant. The call without it marks the end.
TEST(AppStart, RekonfigurationUndNamenscache) {
    sim::Laufzeit rt;
    zustand_zuruecksetzen();
    auto r = rt.ausfuehren([] {
        display_reconfigured(1, ffi::cg::kCGDisplayBeginConfigurationFlag, nullptr);
        EXPECT_FALSE(LAST_RECONFIG.lesen());
        display_reconfigured(1, ffi::cg::kCGDisplayBeginConfigurationFlag | ffi::cg::kCGDisplayAddFlag, nullptr);
        EXPECT_FALSE(LAST_RECONFIG.lesen());
        display_reconfigured(1, ffi::cg::kCGDisplayAddFlag, nullptr);
        // Exact equality works because the virtual clock does not move between the two calls.
        ASSERT_EQ(LAST_RECONFIG.lesen(), ffi::mono_now());

        // First seen young: one refresh at once, one more at 2 s, then none.
        TimerZustand z;
        // `z` remembers what was done for the latest reconfiguration. The second refresh is due at
        // exactly 2000 ms: at 1999 ms there is none yet, 1 ms later there is.
        EXPECT_TRUE(namen_auffrischen(z));
        EXPECT_FALSE(namen_auffrischen(z));
        ffi::sleep(1999ms);
        EXPECT_FALSE(namen_auffrischen(z));
        ffi::sleep(1ms);
        EXPECT_TRUE(namen_auffrischen(z));
        ffi::sleep(10s);
        EXPECT_FALSE(namen_auffrischen(z));

        // A new reconfiguration first seen when already old: a single refresh.
        display_reconfigured(2, 0, nullptr);
        // At 3 s both refreshes are already due, and they fold into one.
        ffi::sleep(3s);
        EXPECT_TRUE(namen_auffrischen(z));
        EXPECT_FALSE(namen_auffrischen(z));
    });
    ASSERT_TRUE(r) << r.error();
}

TEST(AppStart, MonitorBereitschaft) {
    sim::Laufzeit rt;
    testwelt::AktiveWelt w(drei_displays());
    auto bereit = [&] {
        // Starts as false, so a call that did not run reads as not ready.
        bool b = false;
        EXPECT_TRUE(rt.ausfuehren([&] { b = alle_monitore_wach(); }));
        return b;
    };
    EXPECT_TRUE(bereit());
    w.welt.displays[1].schlaeft = true;
    EXPECT_FALSE(bereit());
    // Woken again, so that the next failure comes from the inactive display alone.
    w.welt.displays[1].schlaeft = false;
    w.welt.displays[2].aktiv = false;
    EXPECT_FALSE(bereit());
    std::optional<nlohmann::json> ohne;
    // Without a usable display list one monitor is expected, not zero.
    EXPECT_EQ(erwartete_monitore(ohne), 1u);
    EXPECT_EQ(erwartete_monitore(nlohmann::json::parse(R"({"displays":"x"})")), 1u);
    // Of the four entries only the one with a true boolean counts; false, a text and a missing key
    // do not.
    EXPECT_EQ(erwartete_monitore(nlohmann::json::parse(
                  R"({"displays":[{"active":true},{"active":false},{"active":"ja"},{}]})")),
              1u);
}

}  // namespace
