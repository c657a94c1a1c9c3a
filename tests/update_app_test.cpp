// The update prompts and settings: the program on a simulated Mac with the release server on
// loopback; searches on demand and on the daily schedule (virtual time), held offers, one job
// at a time, the installation and the hand-over to the relauncher.
#include <gmock/gmock.h>

#include "app_umgebung.h"
#include "update_hilfe.h"
#include "updater.h"

namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

struct UpdateApp {
    app_test::Umgebung u;
    update_test::Welt w;
    std::vector<std::vector<std::string>> relauncher;

    explicit UpdateApp(const std::string& version = "1.0.2", const std::string& variante = "ok")
        : u(testwelt::einfach(1)), w(version, variante, &u.home.ordner, &u.ui) {
        UPDATE_LAEUFT = false;
        UPDATE_NEU.setzen(std::nullopt);
        (void)UPDATE_MELDUNG.nehmen(true);
        // The relauncher is not run for real here (tests of it run the real shell).
        w.prozesse.echte.erase("/bin/sh");
        w.prozesse.werkzeuge["/bin/sh"] = [this](const std::vector<std::string>& a) {
            relauncher.push_back(a);
            return std::expected<ffi::prozess::Ergebnis, std::string>(ffi::prozess::Ergebnis{});
        };
    }
    std::int64_t jetzt() {
        std::int64_t s = 0;
        auto r = u.rt->ausfuehren([&] {
            s = std::chrono::duration_cast<std::chrono::seconds>(ffi::wall_now().time_since_epoch()).count();
        });
        EXPECT_TRUE(r) << r.error();
        return s;
    }
    std::size_t suchen() const {
        std::size_t n = 0;
        for (const auto& a : w.prozesse.aufrufe())
            n += a.programm == "/usr/bin/curl" && a.argumente.back().ends_with("/latest.json");
        return n;
    }
    std::vector<std::string> alerts() {
        std::lock_guard lk(u.ui.sperre());
        std::vector<std::string> r;
        for (const auto& a : u.ui.alerts) r.push_back(a.alert.nachricht);
        return r;
    }
    sim::GezeigterAlert letzter_alert() {
        std::lock_guard lk(u.ui.sperre());
        return u.ui.alerts.back();
    }
    std::string titel() {
        std::lock_guard lk(u.ui.sperre());
        return u.ui.titel().at(21);
    }
    void warte_auf(const std::function<bool()>& b, ffi::Dauer max = 1h) {
        auto r = u.rt->laufe_bis(b, max);
        ASSERT_TRUE(r) << r.error();
    }
};

TEST(UpdateApp, SucheAufWunschOhneNeuereVersion) {
    UpdateApp t("1.0.1");
    t.u.starte();
    t.u.ui.antworten("OK");
    t.u.waehle({"Nach Updates suchen …"});
    t.warte_auf([&] { return !t.alerts().empty(); });
    const auto a = t.letzter_alert();
    EXPECT_EQ(a.alert.nachricht, "Kavolind ist aktuell");
    EXPECT_EQ(a.alert.info, "Version 1.0.1 ist die neueste.");
    EXPECT_EQ(t.u.zaehle("Update-Suche: 1.0.1 ist aktuell"), 1u);
    EXPECT_EQ(update::stand_laden().letzte_pruefung, t.jetzt());
    EXPECT_EQ(t.titel(), "Nach Updates suchen …");
}

TEST(UpdateApp, AutomatischeSucheOhneNeuereVersionBleibtStill) {
    UpdateApp t("1.0.1");
    t.u.starte();
    EXPECT_TRUE(UPDATE_AUTO.load());
    t.u.rt->laufe_fuer(178s);
    EXPECT_EQ(t.suchen(), 0u);
    t.u.rt->laufe_fuer(10s);
    EXPECT_EQ(t.suchen(), 1u);
    t.u.rt->laufe_fuer(60s);
    EXPECT_TRUE(t.alerts().empty());
    EXPECT_EQ(t.u.zaehle("ist aktuell"), 0u);
    EXPECT_GT(update::stand_laden().letzte_pruefung, 0);
}

TEST(UpdateApp, AngebotAufWunschSpaeterUndMenuetitel) {
    UpdateApp t;
    UPDATE_AUTO = false;
    update::stand_sichern({true, 0, std::nullopt});
    t.u.starte();
    EXPECT_FALSE(UPDATE_AUTO.load());
    t.u.ui.antworten("Später");
    t.u.waehle({"Nach Updates suchen …"});
    t.warte_auf([&] { return !t.alerts().empty(); });
    const auto a = t.letzter_alert();
    EXPECT_EQ(a.alert.nachricht, "Kavolind 1.0.2 ist verfügbar");
    EXPECT_EQ(a.alert.info,
              "Installiert ist 1.0.1.\n\n- Fenster bleiben, wo sie waren auch nach dem Update\n\nKavolind lädt die "
              "neue Version, prüft Signatur und Notarisierung und startet danach neu.");
    EXPECT_EQ(a.alert.knoepfe, (std::vector<std::string>{"Jetzt installieren", "Später", "Diese Version überspringen"}));
    EXPECT_EQ(t.u.zaehle("Update gefunden: 1.0.2 (installiert 1.0.1)"), 1u);
    t.u.rt->laufe_fuer(1s);
    EXPECT_EQ(t.titel(), "Update auf 1.0.2 installieren …");
    EXPECT_EQ(t.u.zaehle("wird geladen"), 0u);

    // The menu now offers the known version at once, without a new search.
    t.u.ui.antworten("Diese Version überspringen");
    t.u.waehle({"Update auf 1.0.2 installieren …"});
    EXPECT_EQ(t.suchen(), 1u);
    EXPECT_EQ(t.alerts().size(), 2u);
    EXPECT_EQ(update::stand_laden().uebersprungen, "1.0.2");
    EXPECT_EQ(t.u.zaehle("Update 1.0.2 wird übersprungen"), 1u);
}

TEST(UpdateApp, UebersprungeneVersionNurImMenue) {
    UpdateApp t;
    update::stand_sichern({false, 0, "1.0.2"});
    t.u.starte();
    t.u.rt->laufe_fuer(200s);
    EXPECT_EQ(t.suchen(), 1u);
    EXPECT_EQ(t.u.zaehle("Update gefunden: 1.0.2 (installiert 1.0.1)"), 1u);
    EXPECT_TRUE(t.alerts().empty());
    EXPECT_EQ(t.titel(), "Update auf 1.0.2 installieren …");
}

TEST(UpdateApp, AngebotWartetAufRuheUndEntsperren) {
    UpdateApp t;
    t.u.starte();
    GESPERRT = true;
    set_phase(Phase::Wiederherstellen{});
    t.u.rt->laufe_fuer(200s);
    ASSERT_EQ(t.suchen(), 1u);
    EXPECT_TRUE(t.alerts().empty());
    ASSERT_TRUE(UPDATE_MELDUNG.lesen());
    GESPERRT = false;
    t.u.rt->laufe_fuer(10s);
    EXPECT_TRUE(t.alerts().empty());  // still restoring
    t.u.ui.antworten("Später");
    set_phase(Phase::Fertig{ffi::Instant{}, "fertig"});
    t.warte_auf([&] { return !t.alerts().empty(); }, 1s);
    EXPECT_EQ(t.letzter_alert().alert.nachricht, "Kavolind 1.0.2 ist verfügbar");

    // An offer from a search on demand is shown at once, locked or not.
    GESPERRT = true;
    t.u.ui.antworten("Später");
    t.u.waehle({"Update auf 1.0.2 installieren …"});
    EXPECT_EQ(t.alerts().size(), 2u);
}

TEST(UpdateApp, ZweiMeldungenNurDieSpaetere) {
    UpdateApp t;
    t.u.starte();
    t.u.ui.antworten("OK");
    auto r = t.u.rt->ausfuehren([] {
        UPDATE_MELDUNG.posten({UpdateMeldung::Aktuell{}});
        UPDATE_MELDUNG.posten({UpdateMeldung::SucheFehlgeschlagen{"kaputt"}});
    });
    ASSERT_TRUE(r) << r.error();
    t.u.rt->laufe_fuer(2s);
    ASSERT_EQ(t.alerts(), (std::vector<std::string>{"Update-Suche fehlgeschlagen"}));
    EXPECT_EQ(t.letzter_alert().alert.info, "kaputt");
}

TEST(UpdateApp, JetztInstallierenZweimalEinJobDannNeustart) {
    UpdateApp t;
    t.u.starte();
    const update::Version v = t.w.version("1.0.2");
    // Two offers accepted one right after the other on the main thread: one job only.
    t.u.ui.antworten("Jetzt installieren");
    t.u.ui.antworten("Jetzt installieren");
    auto r = t.u.rt->ausfuehren([&] {
        update_anbieten(v);
        EXPECT_EQ(STATUS.lesen(), "Update 1.0.2 wird geladen …");
        update_anbieten(v);
    });
    ASSERT_TRUE(r) << r.error();
    t.warte_auf([&] { return t.u.zaehle("starte neu") > 0; });
    EXPECT_EQ(t.u.zaehle("Update 1.0.2 wird geladen"), 1u);
    std::size_t entpackt = 0;
    for (const auto& a : t.w.prozesse.aufrufe()) entpackt += a.programm == "/usr/bin/ditto" && a.argumente[0] == "-x";
    EXPECT_EQ(entpackt, 1u);
    EXPECT_EQ(t.u.zaehle("Update 1.0.2 geprüft: Signatur und Notarisierung in Ordnung"), 1u);
    EXPECT_EQ(t.u.zaehle("Update 1.0.2 installiert, starte neu"), 1u);
    EXPECT_EQ(update::plist_wert(t.w.installiert, "CFBundleShortVersionString"), "1.0.2");
    ASSERT_EQ(t.relauncher.size(), 1u);
    EXPECT_EQ(t.relauncher[0].at(4), t.w.installiert.string());
    EXPECT_EQ(t.relauncher[0].at(5), log_pfad().string());
    EXPECT_EQ(STATUS.lesen(), "");
    {
        std::lock_guard lk(t.u.ui.sperre());
        EXPECT_TRUE(t.u.ui.beendet);
    }
    // The normal termination ends every thread of the program, the watchdog with it: it never
    // has to end the process.
    t.u.rt->laufe_fuer(6s);
    EXPECT_EQ(t.u.zaehle("Beenden für das Update dauerte zu lange, Prozess wird beendet"), 0u);
    EXPECT_EQ(t.w.prozesse.beendet_mit.load(), -1);
}

TEST(UpdateApp, FehlgeschlageneInstallationBehaeltAlteVersion) {
    UpdateApp t("1.0.2", "fremd");
    const auto vorher = update_test::baum(t.w.installiert);
    t.u.starte();
    t.u.ui.antworten("Jetzt installieren");
    t.u.ui.antworten("OK");
    t.u.waehle({"Nach Updates suchen …"});
    t.warte_auf([&] { return t.alerts().size() == 2; });
    const auto a = t.letzter_alert();
    EXPECT_EQ(a.alert.nachricht, "Update nicht installiert");
    EXPECT_EQ(a.alert.info, "Signatur ungültig oder fremd (codesign: test-requirement: code failed to satisfy "
                            "specified code requirement(s))\n\nDie bisherige Version läuft weiter.");
    EXPECT_EQ(t.u.zaehle("Update 1.0.2 nicht installiert: Signatur ungültig oder fremd"), 1u);
    EXPECT_EQ(update_test::baum(t.w.installiert), vorher);
    EXPECT_FALSE(UPDATE_LAEUFT.load());
    EXPECT_EQ(STATUS.lesen(), "");
    EXPECT_TRUE(t.relauncher.empty());
}

TEST(UpdateApp, TaeglicherZeitplanAufVirtuellerZeit) {
    UpdateApp t("1.0.1");
    t.u.starte();
    const std::int64_t start = t.jetzt();
    update::stand_sichern({false, start - 23 * 3600, std::nullopt});
    t.u.rt->laufe_fuer(200s);
    EXPECT_EQ(t.suchen(), 0u);  // 23 hours ago: not yet
    t.u.rt->laufe_fuer(3600s);
    EXPECT_EQ(t.suchen(), 1u);  // the hourly check after the 24th hour
    // The program started one second before `start`.
    EXPECT_EQ(update::stand_laden().letzte_pruefung, start - 1 + 180 + 3600);

    // Switched off: "auto_aus" written, no more automatic searches; on demand still works.
    t.u.waehle({"Automatisch nach Updates suchen"});
    EXPECT_FALSE(UPDATE_AUTO.load());
    EXPECT_TRUE(update::stand_laden().auto_aus);
    EXPECT_THAT(update_test::lies(update::stand_pfad()), HasSubstr("\"auto_aus\": true,"));
    EXPECT_EQ(t.u.zaehle("Automatische Update-Suche aus"), 1u);
    t.u.rt->laufe_fuer(25h);
    EXPECT_EQ(t.suchen(), 1u);
    t.u.ui.antworten("OK");
    t.u.waehle({"Nach Updates suchen …"});
    t.warte_auf([&] { return !t.alerts().empty(); });
    EXPECT_EQ(t.suchen(), 2u);
}

TEST(UpdateApp, ServerNichtErreichbarWiederholungNachEinerStunde) {
    UpdateApp t;
    t.w.server_aus();
    t.u.starte();
    t.u.rt->laufe_fuer(200s);
    EXPECT_EQ(t.u.zaehle("Update-Suche fehlgeschlagen: Update-Server nicht erreichbar (curl: curl: (7)"), 1u);
    EXPECT_TRUE(t.alerts().empty());
    EXPECT_EQ(update::stand_laden().letzte_pruefung, 0);
    t.w.server_starten();
    t.u.ui.antworten("Später");
    t.u.rt->laufe_fuer(3600s);
    t.warte_auf([&] { return !t.alerts().empty(); }, 1min);
    EXPECT_EQ(t.letzter_alert().alert.nachricht, "Kavolind 1.0.2 ist verfügbar");
}

TEST(UpdateApp, MenueWaehrendEinJobLaeuft) {
    UpdateApp t("1.0.1");
    t.u.starte();
    UPDATE_LAEUFT = true;
    t.u.rt->laufe_fuer(1s);
    {
        std::lock_guard lk(t.u.ui.sperre());
        EXPECT_EQ(t.u.ui.titel().at(21), "Update läuft …");
        EXPECT_FALSE(t.u.ui.finde({"Update läuft …"})->an);
    }
    update_suchen(true);  // a job runs: nothing starts
    t.u.rt->laufe_fuer(1s);
    EXPECT_EQ(t.suchen(), 0u);
    UPDATE_LAEUFT = false;
}

}  // namespace
