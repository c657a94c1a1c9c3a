// The update prompts and settings: the program on a simulated Mac with the release server on
// loopback; searches on demand and on the daily schedule (virtual time), held offers, one job
// at a time, the installation and the hand-over to the relauncher.
#include <atomic>
#include <regex>

#include <gmock/gmock.h>

#include "app_umgebung.h"
#include "ffi/laufzeit.h"
#include "text.h"
#include "update_werkzeug.h"
#include "updater.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Test bench that joins the program on its simulated Mac (u) with the release server and fake
// tools (w). The order of the fields matters: w is built from pointers to u's home folder and UI,
// so u must be constructed first and destroyed last. The constructor also stores `this` in a
// callback inside w, so the object has to stay where it was created; the tests keep it as a plain
// local.
struct UpdateApp {
    app_test::Umgebung u;
    update_test::Welt w;
    // One argument list per call of /bin/sh, so its size tells how often a relaunch was requested.
    std::vector<std::vector<std::string>> relauncher;

    // `version` is what the release server offers, not what is installed: the installed app is
    // 1.0.1, so "1.0.1" means nothing newer and the default "1.0.2" means an update. `variante`
    // selects how the package is built, for example "fremd" for a foreign signature.
    explicit UpdateApp(const std::string& version = "1.0.2", const std::string& variante = "ok")
        : u(testwelt::einfach(1)), w(version, variante, &u.home.ordner, &u.ui) {
        // The relauncher is not run for real here (tests of it run the real shell).
        w.prozesse.echte.erase("/bin/sh");
        // Records the arguments and answers with a default result, which the program takes for a
        // successful start of the relauncher: it goes on to log "starte neu" and to quit.
        w.prozesse.werkzeuge["/bin/sh"] = [this](const std::vector<std::string>& a, std::optional<ffi::Dauer>) {
            relauncher.push_back(a);
            return std::expected<ffi::prozess::Ergebnis, std::string>(ffi::prozess::Ergebnis{});
        };
    }
    // Seconds since the epoch on the program's virtual clock. The clock is read inside the runtime
    // because that is where virtual time applies; the lambda fills the local `s`, so this relies
    // on ausfuehren having run it before returning. If that fails, the result is 0 and the test is
    // marked as failed.
    std::int64_t jetzt() {
        std::int64_t s = 0;
        auto r = u.rt->ausfuehren([&] {
            s = std::chrono::duration_cast<std::chrono::seconds>(ffi::wall_now().time_since_epoch()).count();
        });
        EXPECT_TRUE(r) << r.error();
        return s;
    }
    // Counts searches by their first request, the curl call whose last argument ends in
    // /latest.json. A search that goes on to the second source still counts once, and a failed one
    // counts too. The comparison with curl's path comes first, so the last argument is looked at
    // only for curl calls.
    std::size_t suchen() const {
        std::size_t n = 0;
        for (const auto& a : w.prozesse.aufrufe())
            n += a.programm == "/usr/bin/curl" && a.argumente.back().ends_with("/latest.json");
        return n;
    }
    // The headlines of the alerts shown so far, oldest first, copied under the UI's lock so that
    // the caller can compare them without holding it.
    std::vector<std::string> alerts() {
        std::lock_guard lk(u.ui.sperre());
        std::vector<std::string> r;
        for (const auto& a : u.ui.alerts) r.push_back(a.alert.nachricht);
        return r;
    }
    // Returns a copy of the newest alert. At least one must have been shown, since back() has no
    // meaning on an empty list; the tests therefore wait for an alert first.
    sim::GezeigterAlert letzter_alert() {
        std::lock_guard lk(u.ui.sperre());
        return u.ui.alerts.back();
    }
    // Entry 22 is the update item, whose title changes between searching, installing and a running
    // job. The index counts from the top of the menu, so a row added or removed above it shifts
    // the number here and in MenueWaehrendEinJobLaeuft.
    std::string titel() {
        std::lock_guard lk(u.ui.sperre());
        return u.ui.titel().at(22);
    }
    // Lets virtual time run until the condition holds, at most `max`, so the default hour costs no
    // real hour. It returns nothing because ASSERT_TRUE can only be used in a void function.
    void warte_auf(const std::function<bool()>& b, ffi::Dauer max = 1h) {
        auto r = u.rt->laufe_bis(b, max);
        ASSERT_TRUE(r) << r.error();
    }
};

// An equal version is not an update. A search the user asked for must still answer with an alert,
// unlike the automatic one in the next test.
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
    // Both sides are whole seconds of the virtual clock, so the search and this reading have to
    // fall within the same second.
    EXPECT_EQ(update::stand_laden().letzte_pruefung, t.jetzt());
    EXPECT_EQ(t.titel(), "Nach Updates suchen …");
}

TEST(UpdateApp, AutomatischeSucheOhneNeuereVersionBleibtStill) {
    UpdateApp t("1.0.1");
    t.u.starte();
    EXPECT_TRUE(UPDATE_AUTO.load());
    // The first check comes 180 s after the program's start, and starting already used one second:
    // 1 + 178 = 179 s is just before it, and the 10 s below lead past it.
    t.u.rt->laufe_fuer(178s);
    EXPECT_EQ(t.suchen(), 0u);
    t.u.rt->laufe_fuer(10s);
    EXPECT_EQ(t.suchen(), 1u);
    t.u.rt->laufe_fuer(60s);
    // The automatic search found nothing newer and leaves no alert and no log line; only the
    // stored time of the check shows that it ran to its end.
    EXPECT_TRUE(t.alerts().empty());
    EXPECT_EQ(t.u.zaehle("ist aktuell"), 0u);
    EXPECT_GT(update::stand_laden().letzte_pruefung, 0);
}

TEST(UpdateApp, AngebotAufWunschSpaeterUndMenuetitel) {
    UpdateApp t;
    UPDATE_AUTO = false;
    // The state's fields are: automatic search off, time of the last check, skipped version. With
    // the schedule off, each search counted below comes from the menu.
    update::stand_sichern({true, 0, std::nullopt});
    t.u.starte();
    EXPECT_FALSE(UPDATE_AUTO.load());
    t.u.ui.antworten("Später");
    const auto aktivierungen = [&] {
        std::lock_guard lk(t.u.ui.sperre());
        return t.u.ui.aktivierungen;
    };
    // The comparison is relative because starting the program may already have activated it.
    const auto vorher = aktivierungen();
    t.u.waehle({"Nach Updates suchen …"});
    t.warte_auf([&] { return !t.alerts().empty(); });
    // The offer brings the program (an accessory without a Dock icon) to the front first.
    EXPECT_EQ(aktivierungen(), vorher + 1);
    const auto a = t.letzter_alert();
    EXPECT_EQ(a.alert.nachricht, "Kavolind 1.0.2 ist verfügbar");
    EXPECT_EQ(a.alert.info,
              "Installiert ist 1.0.1.\n\n- Fenster bleiben, wo sie waren auch nach dem Update\n\nKavolind lädt die "
              "neue Version, prüft Signatur und Notarisierung und startet danach neu.");
    EXPECT_EQ(a.alert.knoepfe, (std::vector<std::string>{"Jetzt installieren", "Später", "Diese Version überspringen"}));
    EXPECT_EQ(t.u.zaehle("Update gefunden: 1.0.2 (installiert 1.0.1)"), 1u);
    // "Später" drops nothing: the version stays known, so the menu item turns into the install
    // command, while no download has begun.
    t.u.rt->laufe_fuer(1s);
    EXPECT_EQ(t.titel(), "Update auf 1.0.2 installieren …");
    EXPECT_EQ(t.u.zaehle("wird geladen"), 0u);

    // The menu now offers the known version at once, without a new search.
    t.u.ui.antworten("Diese Version überspringen");
    t.u.waehle({"Update auf 1.0.2 installieren …"});
    EXPECT_EQ(t.suchen(), 1u);
    EXPECT_EQ(t.alerts().size(), 2u);
    // The choice is written to the state file, which is what lets it outlast the program; the next
    // test starts from such a file.
    EXPECT_EQ(update::stand_laden().uebersprungen, "1.0.2");
    EXPECT_EQ(t.u.zaehle("Update 1.0.2 wird übersprungen"), 1u);
}

// Skipping a version silences only the alert. The automatic search still runs, logs what it found
// and offers the version in the menu.
TEST(UpdateApp, UebersprungeneVersionNurImMenue) {
    UpdateApp t;
    // A last check at 0 is long overdue, so the first check at 180 s already searches, and the 200
    // s below include it.
    update::stand_sichern({false, 0, "1.0.2"});
    t.u.starte();
    t.u.rt->laufe_fuer(200s);
    EXPECT_EQ(t.suchen(), 1u);
    EXPECT_EQ(t.u.zaehle("Update gefunden: 1.0.2 (installiert 1.0.1)"), 1u);
    EXPECT_TRUE(t.alerts().empty());
    EXPECT_EQ(t.titel(), "Update auf 1.0.2 installieren …");
}

// An offer found by the automatic search is held back while the screen is locked or windows are
// being restored. The two conditions are lifted one after the other to show that each alone is
// enough to hold it.
TEST(UpdateApp, AngebotWartetAufRuheUndEntsperren) {
    UpdateApp t;
    t.u.starte();
    GESPERRT = true;
    set_phase(Phase::Wiederherstellen{});
    t.u.rt->laufe_fuer(200s);
    ASSERT_EQ(t.suchen(), 1u);
    EXPECT_TRUE(t.alerts().empty());
    // The offer waits in the message slot during this time; it is neither shown nor lost.
    ASSERT_TRUE(UPDATE_MELDUNG.lesen());
    GESPERRT = false;
    t.u.rt->laufe_fuer(10s);
    EXPECT_TRUE(t.alerts().empty());  // still restoring
    t.u.ui.antworten("Später");
    set_phase(Phase::Fertig{ffi::Instant{}, "fertig"});
    // The limit of one second is part of the check: with the default hour, an offer that came late
    // would pass unnoticed.
    t.warte_auf([&] { return !t.alerts().empty(); }, 1s);
    EXPECT_EQ(t.letzter_alert().alert.nachricht, "Kavolind 1.0.2 ist verfügbar");

    // An offer from a search on demand is shown at once, locked or not.
    GESPERRT = true;
    t.u.ui.antworten("Später");
    t.u.waehle({"Update auf 1.0.2 installieren …"});
    EXPECT_EQ(t.alerts().size(), 2u);
}

// The message slot holds one message, so a later one replaces an earlier one that has not been
// shown yet.
TEST(UpdateApp, ZweiMeldungenNurDieSpaetere) {
    UpdateApp t;
    t.u.starte();
    t.u.ui.antworten("OK");
    // Both messages are posted within one call, so that the first is still waiting when the second
    // arrives.
    auto r = t.u.rt->ausfuehren([] {
        UPDATE_MELDUNG.posten({UpdateMeldung::Aktuell{}});
        UPDATE_MELDUNG.posten({UpdateMeldung::SucheFehlgeschlagen{"kaputt"}});
    });
    ASSERT_TRUE(r) << r.error();
    t.u.rt->laufe_fuer(2s);
    ASSERT_EQ(t.alerts(), (std::vector<std::string>{"Update-Suche fehlgeschlagen"}));
    EXPECT_EQ(t.letzter_alert().alert.info, "kaputt");
}

// Covers the whole path from accepted offer to quitting: download, checks, exchange of the bundle,
// relauncher, termination. It also shows that accepting twice does not start a second job.
TEST(UpdateApp, JetztInstallierenZweimalEinJobDannNeustart) {
    UpdateApp t;
    t.u.starte();
    const update::Version v = t.w.version("1.0.2");
    // Two offers accepted one right after the other on the main thread: one job only.
    t.u.ui.antworten("Jetzt installieren");
    t.u.ui.antworten("Jetzt installieren");
    // The closure passed to run_on_main may run after ausfuehren has returned. The flag tells the
    // test that both offers were made, and waiting for it also keeps `v` alive for as long as the
    // closure refers to it.
    std::atomic<bool> angeboten{false};
    auto r = t.u.rt->ausfuehren([&] {
        ffi::run_on_main([&] {
            update_anbieten(v);
            // The status is already set when the first call returns, so the second offer meets a
            // job that is under way.
            EXPECT_EQ(STATUS.lesen(), "Update 1.0.2 wird geladen …");
            update_anbieten(v);
            angeboten = true;
        });
    });
    ASSERT_TRUE(r) << r.error();
    t.warte_auf([&] { return angeboten.load() && t.u.zaehle("starte neu") > 0; });
    EXPECT_EQ(t.u.zaehle("Update 1.0.2 wird geladen"), 1u);
    std::size_t geladen = 0;
    // Only the package's own address counts here; the checksum is fetched from a different address
    // and would otherwise raise the number to two.
    for (const auto& a : t.w.prozesse.aufrufe()) geladen += a.programm == "/usr/bin/curl" && a.argumente.back() == v.paket_url;
    EXPECT_EQ(geladen, 1u);
    EXPECT_EQ(t.u.zaehle("Update 1.0.2 geprüft: Signatur und Notarisierung in Ordnung"), 1u);
    EXPECT_EQ(t.u.zaehle("Update 1.0.2 installiert, starte neu"), 1u);
    EXPECT_EQ(update::plist_wert(t.w.installiert, "CFBundleShortVersionString"), "1.0.2");
    ASSERT_EQ(t.relauncher.size(), 1u);
    // Arguments 4 and 5 of the shell call are the path of the installed bundle and the log file. A
    // change in how the relauncher is called has to keep these positions or change them here too.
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
    // -1 stands for a process the watchdog has not ended; WaechterBeendetNachFuenfSekunden shows
    // the other outcome, 0.
    EXPECT_EQ(t.w.prozesse.beendet_mit.load(), -1);
}

// The package is intact but signed by someone else, so the refusal comes from the signature check,
// after the download and before the installed bundle is touched.
TEST(UpdateApp, FehlgeschlageneInstallationBehaeltAlteVersion) {
    UpdateApp t("1.0.2", "fremd");
    const auto vorher = update_test::baum(t.w.installiert);
    t.u.starte();
    // Answers are used in the order they are queued: the first for the offer, the second for the
    // notice of failure.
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
    // The job flag must be released on failure as well, since a set flag keeps further searches
    // from starting.
    EXPECT_FALSE(UPDATE_LAEUFT.load());
    EXPECT_EQ(STATUS.lesen(), "");
    EXPECT_TRUE(t.relauncher.empty());
}

// Follows the schedule through a day's limit: a first check 180 s after the start, then one every
// hour, each searching only if the last search is at least 24 hours old.
TEST(UpdateApp, TaeglicherZeitplanAufVirtuellerZeit) {
    UpdateApp t("1.0.1");
    t.u.starte();
    const std::int64_t start = t.jetzt();
    // At the first check the last search is 23 h and 179 s old, 82,979 s and below 86,400; an hour
    // later it is 86,579 s old and due. The state is written after the start, so this also shows
    // that the check reads the file afresh.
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
    const auto aus = update::stand_laden();
    EXPECT_TRUE(aus.auto_aus);
    // The raw text is compared as well, because reading the state back through the program would
    // not notice a changed key in the file.
    EXPECT_THAT(update_test::lies(update::stand_pfad()), HasSubstr("\"auto_aus\": true,"));
    EXPECT_EQ(t.u.zaehle("Automatische Update-Suche aus"), 1u);
    // The last search a day and more ago instead of waiting a day for it: the next hourly
    // check finds a search due and still starts none.
    update::stand_sichern({true, aus.letzte_pruefung - 86'400 - 3600, std::nullopt});
    t.u.rt->laufe_fuer(3600s);
    EXPECT_EQ(t.suchen(), 1u);
    t.u.ui.antworten("OK");
    // The switch concerns the schedule only; the search from the menu runs regardless and brings
    // the count to two.
    t.u.waehle({"Nach Updates suchen …"});
    t.warte_auf([&] { return !t.alerts().empty(); });
    EXPECT_EQ(t.suchen(), 2u);
}

// A failed automatic search is logged without an alert and does not count as a check. The stored
// time stays 0, so the next hourly check tries again instead of waiting a day.
TEST(UpdateApp, ServerNichtErreichbarWiederholungNachEinerStunde) {
    UpdateApp t;
    t.w.server_aus();
    t.u.starte();
    t.u.rt->laufe_fuer(200s);
    EXPECT_EQ(t.u.zaehle("Update-Suche fehlgeschlagen: Update-Server nicht erreichbar (curl: (7)"), 1u);
    EXPECT_TRUE(t.alerts().empty());
    EXPECT_EQ(update::stand_laden().letzte_pruefung, 0);
    t.w.server_starten();
    t.u.ui.antworten("Später");
    // The second check is due 180 + 3600 = 3780 s after the start. The 200 s already passed and
    // these 3600 s go beyond it, and the extra minute leaves room for the download and the alert.
    t.u.rt->laufe_fuer(3600s);
    t.warte_auf([&] { return !t.alerts().empty(); }, 1min);
    EXPECT_EQ(t.letzter_alert().alert.nachricht, "Kavolind 1.0.2 ist verfügbar");
}

TEST(UpdateApp, MenueWaehrendEinJobLaeuft) {
    UpdateApp t("1.0.1");
    t.u.starte();
    // Setting the flag by hand stands for a running job, without needing a download that lasts
    // long enough to look at the menu.
    UPDATE_LAEUFT = true;
    t.u.rt->laufe_fuer(1s);
    {
        std::lock_guard lk(t.u.ui.sperre());
        EXPECT_EQ(t.u.ui.titel().at(22), "Update läuft …");
        EXPECT_FALSE(t.u.ui.finde({"Update läuft …"})->an);
    }
    update_suchen(true);  // a job runs: nothing starts
    t.u.rt->laufe_fuer(1s);
    EXPECT_EQ(t.suchen(), 0u);
    // The flag is a global of the program and not part of `t`, so the test takes back what it set.
    UPDATE_LAEUFT = false;
}

// A skipped version is withheld only from automatic alerts; asking for a search offers it again.
// Answering "Später" leaves the stored skip in place.
TEST(UpdateApp, UebersprungeneVersionBeiSucheAufWunschAngeboten) {
    UpdateApp t;
    update::stand_sichern({true, 0, "1.0.2"});
    UPDATE_AUTO = false;
    t.u.starte();
    t.u.ui.antworten("Später");
    t.u.waehle({"Nach Updates suchen …"});
    t.warte_auf([&] { return !t.alerts().empty(); });
    EXPECT_EQ(t.letzter_alert().alert.nachricht, "Kavolind 1.0.2 ist verfügbar");
    EXPECT_EQ(update::stand_laden().uebersprungen, "1.0.2");
}

// Checks the limit to the second: a last search exactly 86,400 s before the check is due, one
// 86,399 s before it is not.
TEST(UpdateApp, ZeitplanGenauEinTagIstFaellig) {
    // The first check runs 180 s after the start (one second before `jetzt` after starting).
    for (const std::int64_t spaeter : {0, 1}) {
        // A new program for each round, so that the count of searches starts at zero and the first
        // check lies ahead again.
        UpdateApp t("1.0.1");
        t.u.starte();
        const std::int64_t pruefung = t.jetzt() - 1 + 180;
        update::stand_sichern({false, pruefung - 86'400 + spaeter, std::nullopt});
        t.u.rt->laufe_fuer(185s);
        EXPECT_EQ(t.suchen(), spaeter == 0 ? 1u : 0u) << "letzte Prüfung einen Tag und " << -spaeter << " s vorher";
    }
}

// If the normal termination hangs, the watchdog ends the process after five seconds, because the
// relauncher can only replace a program that is gone.
TEST(UpdateApp, WaechterBeendetNachFuenfSekunden) {
    UpdateApp t;
    t.u.starte();
    {
        std::lock_guard lk(t.u.ui.sperre());
        t.u.ui.beenden_haengt = true;
    }
    t.u.ui.antworten("Jetzt installieren");
    t.u.waehle({"Nach Updates suchen …"});
    t.warte_auf([&] { return t.u.zaehle("Update 1.0.2 installiert, starte neu") > 0; });
    const std::string zu_lange = "Beenden für das Update dauerte zu lange, Prozess wird beendet";
    // The two runs enclose the limit: nothing may have happened after 4.9 s, and after 5.1 s the
    // process must have been ended, with exit code 0.
    t.u.rt->laufe_fuer(4900ms);
    EXPECT_EQ(t.u.zaehle(zu_lange), 0u);
    EXPECT_EQ(t.w.prozesse.beendet_mit.load(), -1);
    t.u.rt->laufe_fuer(200ms);
    EXPECT_EQ(t.u.zaehle(zu_lange), 1u);
    EXPECT_EQ(t.w.prozesse.beendet_mit.load(), 0);
}

// The exchange of the bundle has succeeded and only the relaunch fails. So the alert reports an
// installed update and asks the user to restart, and the program keeps running, since nothing
// would open it again.
TEST(UpdateApp, NeustartNichtVorbereitetHinweisUpdateInstalliert) {
    UpdateApp t;
    t.w.prozesse.werkzeuge.erase("/bin/sh");  // no shell: the relauncher cannot start
    t.u.starte();
    t.u.ui.antworten("Jetzt installieren");
    t.u.ui.antworten("OK");
    t.u.waehle({"Nach Updates suchen …"});
    t.warte_auf([&] { return t.alerts().size() == 2; });
    const auto a = t.letzter_alert();
    EXPECT_EQ(t.alerts(), (std::vector<std::string>{"Kavolind 1.0.2 ist verfügbar", "Update installiert"}));
    EXPECT_EQ(a.alert.nachricht, "Update installiert");
    EXPECT_EQ(a.alert.info, "Bitte Kavolind beenden und neu öffnen.");
    EXPECT_EQ(t.u.zaehle("Update 1.0.2 installiert, Neustart fehlgeschlagen: Neustart nicht vorbereitet: No such file "
                         "or directory"),
              1u);
    EXPECT_EQ(update::plist_wert(t.w.installiert, "CFBundleShortVersionString"), "1.0.2");
    // `lk` is declared after `t`, so the lock is released before the bench is taken down.
    std::lock_guard lk(t.u.ui.sperre());
    EXPECT_FALSE(t.u.ui.beendet);
}

// Starting the program repairs an installation that was cut off: the bundle moved aside returns to
// its place and the unfinished new one is deleted.
TEST(UpdateApp, StartLegtUnterbrocheneInstallationZurueck) {
    UpdateApp t;
    const auto vorher = update_test::baum(t.w.installiert);
    // A stop between moving the installed bundle aside and putting the new one in place.
    fs::rename(t.w.installiert, t.w.programme / ".Kavolind-alt.app");
    // An empty Contents folder is enough to look like a new bundle that was never completed.
    fs::create_directories(t.w.programme / ".Kavolind-neu.app/Contents");
    t.u.starte();
    t.u.rt->laufe_fuer(1s);
    EXPECT_EQ(update_test::baum(t.w.installiert), vorher);
    EXPECT_FALSE(fs::exists(t.w.programme / ".Kavolind-alt.app"));
    EXPECT_FALSE(fs::exists(t.w.programme / ".Kavolind-neu.app"));
    EXPECT_EQ(t.u.zaehle("Update-Reste entfernt: " + (t.w.programme / ".Kavolind-neu.app").string()), 1u);
    EXPECT_EQ(t.u.zaehle("Update unterbrochen: vorige Version nach " + t.w.installiert.string() + " zurückgelegt"), 1u);
}

// spctl gives no answer. After 600 s of virtual time this must count as a refusal and not as a
// pass, and the installed app stays as it is. The 20 minutes below leave room beyond that limit.
TEST(UpdateApp, NotarisierungHaengtBisZumZeitlimit) {
    UpdateApp t;
    t.w.werkzeuge->spctl_haengt = true;
    const auto vorher = update_test::baum(t.w.installiert);
    t.u.starte();
    t.u.ui.antworten("Jetzt installieren");
    t.u.ui.antworten("OK");
    t.u.waehle({"Nach Updates suchen …"});
    t.warte_auf([&] { return t.alerts().size() == 2; }, 20min);
    EXPECT_EQ(t.letzter_alert().alert.info,
              "nicht von Apple notarisiert (spctl: Zeitüberschreitung nach 600 s)\n\nDie bisherige Version läuft weiter.");
    EXPECT_EQ(update_test::baum(t.w.installiert), vorher);
    EXPECT_FALSE(UPDATE_LAEUFT.load());
}

// The release server or the package as an attacker. Whatever it tries: the installed app stays
// byte for byte, nothing is written in HOME outside the program's own folder, the test's
// temporary folder stays empty, the work folder is gone, and log and alert carry the exact text.
struct Angriff {
    // Becomes part of the test's name, so it must be unique and consist of letters, digits or
    // underscores.
    std::string name;
    std::string variante;                                   // how the package is built
    std::function<void(update_test::Welt&)> vorbereiten;    // what the server does
    bool bei_suche;                                         // refused by the search, not the installation
    // A function instead of a string, because some texts contain the server's host, a path or a
    // file size that exists only once the world is built.
    std::function<std::string(const update_test::Welt&)> fehler;
    bool muster = false;                                    // `fehler` is a regular expression
    // The alert's text when it is not `fehler` itself: one line, at most 400 characters.
    std::function<std::string()> im_alert = {};
};

// The package's directory with an entry name written to mislead: line breaks, a right-to-left
// override and 20,000 characters.
const std::string BOESER_NAME = "Kavolind.app/../\nBitte geben Sie Ihr Passwort ein:\u202E" + std::string(20000, 'x');

// Returns the release description of the second source with each occurrence of `von` replaced;
// writing it back is left to the caller. The search continues behind the inserted text, so a
// replacement that itself contains `von` does not loop.
std::string api_ersetzt(const update_test::Welt& w, const std::string& von, const std::string& nach) {
    std::string api = update_test::lies(w.api());
    for (auto p = api.find(von); p != std::string::npos; p = api.find(von, p + nach.size())) api.replace(p, von.size(), nach);
    return api;
}

// Begins with a slash because it serves both as the path in addresses and, behind "www", as the
// path of the file the server delivers.
const std::string ZIP = "/kavolind/1.0.2/Kavolind.macos-x86_64.zip";

// One row per case. Rows with a special variant change the package itself; the others change the
// server or its answers. Rows that rewrite the second source, api(), delete latest() so that the
// search has to use the rewritten text.
std::vector<Angriff> angriffe() {
    using W = update_test::Welt;
    return {
        {"Optionsadresse", "ok",
         [](W& w) {
             // The checksum's address names the package just downloaded as curl's config file.
             const std::string a = "-K" + (update::arbeitsordner() / "Kavolind.macos-x86_64.zip").string();
             // The config file is served in place of the package and names Angriff.txt as its
             // output. If curl ever took the checksum's address for an option, that file would
             // appear, and the scan at the end of the test would find it.
             std::ofstream(w.quelle / "www/kavolind/1.0.2/angriff.cfg")
                 << "url = \"https://" << w.server->host() << ZIP << "\"\noutput = \"" << (w.wurzel / "Angriff.txt").string() << "\"\n";
             std::string api = api_ersetzt(w, "https://{HOST}" + ZIP + ".sha256", a);
             const std::string paket = "https://{HOST}" + ZIP + "\"";
             // The closing quote belongs to the search text so that only the package's complete
             // address matches, not a longer one with the same beginning.
             api.replace(api.find(paket), paket.size(), "https://{HOST}/kavolind/1.0.2/angriff.cfg\"");
             std::ofstream(w.api()) << api;
             fs::remove(w.latest());
         },
         true,
         [](const W&) {
             return "unerwartete Adresse „-K" + (update::arbeitsordner() / "Kavolind.macos-x86_64.zip").string() + "“";
         }},
        {"HttpAdresse", "ok",
         [](W& w) {
             const std::string api = api_ersetzt(w, "https://{HOST}", "http://{HOST}");
             std::ofstream(w.api()) << api;
             fs::remove(w.latest());
         },
         true, [](const W& w) { return "unerwartete Adresse „http://" + w.server->host() + ZIP + "“"; }},
        {"UmleitungAufHttp", "ok",
         [](W& w) { w.verhalten(R"({")" + ZIP + R"(": {"umleitung": "http://{HOST})" + ZIP + R"("}})"); }, false,
         [](const W&) {
             // Here the refusal comes from curl, which was told which protocols to accept. The
             // address in the release description is correct, so the program's own check of it
             // passes.
             return std::string("Download fehlgeschlagen (curl: (1) Protocol \"http\" not supported or disabled in libcurl)");
         }},
        {"UmleitungEndlos", "ok",
         [](W& w) { w.verhalten(R"({")" + ZIP + R"(": {"umleitung": "https://{HOST})" + ZIP + R"("}})"); }, false,
         [](const W&) { return std::string("Download fehlgeschlagen (curl: (47) Maximum (5) redirects followed)"); }},
        {"UmleitungAufAnderenHost", "ok",
         [](W& w) {
             // Another host (the same server as "localhost") with a package signed by someone else.
             update_test::paket_bauen(w.wurzel / "anders", "1.0.2", "fremd");
             fs::create_directories(w.quelle / "www/anders");
             for (const char* d : {"Kavolind.macos-x86_64.zip", "Kavolind.macos-x86_64.zip.sha256"})
                 fs::copy_file(w.wurzel / "anders/www/kavolind/1.0.2" / d, w.quelle / "www/anders" / d);
             fs::remove_all(w.wurzel / "anders");
             const std::string ziel = "https://localhost:" + std::to_string(w.server->port) + "/anders/";
             // Package and checksum are both redirected, so they match each other and the checksum
             // raises no objection. What remains to refuse the package is the signature.
             w.verhalten(R"({")" + ZIP + R"(": {"umleitung": ")" + ziel + R"(Kavolind.macos-x86_64.zip"}, ")" + ZIP +
                         R"(.sha256": {"umleitung": ")" + ziel + R"(Kavolind.macos-x86_64.zip.sha256"}})");
         },
         false,
         [](const W&) {
             return std::string("Signatur ungültig oder fremd (codesign: test-requirement: code failed to satisfy "
                                "specified code requirement(s))");
         }},
        {"PaketZuGross", "ok",
         [](W& w) { w.verhalten(R"({")" + ZIP + R"(": {"groesse": 268435457}})"); }, false,
         [](const W&) { return std::string("Download fehlgeschlagen (curl: (63) Maximum file size exceeded)"); }},
        {"PruefsummeZuGross", "ok",
         [](W& w) { w.verhalten(R"({")" + ZIP + R"(.sha256": {"groesse": 5000}})"); }, false,
         [](const W&) { return std::string("curl: (63) Maximum file size exceeded"); }},
        {"JsonOhneLaengeZuGross", "ok",
         [](W& w) {
             // Twice the limit of 1,048,576 bytes and sent without a length. curl cannot refuse it
             // in advance, so the program has to stop while reading, which is why the expected
             // text is its own and not curl's error 63.
             w.verhalten(R"({"/kavolind/latest.json": {"groesse": 2097152, "ohne_laenge": true}})");
             fs::remove(w.api());
         },
         true,
         [](const W&) {
             return std::string("Update-Server nicht erreichbar (curl: Ausgabe größer als 1048576 Bytes; Gitea: "
                                "curl: (22) The requested URL returned error: 404)");
         }},
        {"JsonEndlos", "ok",
         [](W& w) {
             // Both sources are endless, so the message must give the reason for each of them.
             w.verhalten(R"({"/kavolind/latest.json": {"endlos": true}, "/api/v1/repos/tolmar/Kavolind-Releases/releases/latest": {"endlos": true}})");
         },
         true,
         [](const W&) {
             return std::string("Update-Server nicht erreichbar (curl: Ausgabe größer als 1048576 Bytes; Gitea: "
                                "curl: Ausgabe größer als 1048576 Bytes)");
         }},
        {"PruefsummeEndlos", "ok", [](W& w) { w.verhalten(R"({")" + ZIP + R"(.sha256": {"endlos": true}})"); }, false,
         [](const W&) { return std::string("curl: Ausgabe größer als 4096 Bytes"); }},
        {"PaketEndlos", "ok", [](W& w) { w.verhalten(R"({")" + ZIP + R"(": {"endlos": true}})"); }, false,
         [](const W&) { return std::string("Download fehlgeschlagen (curl: Ausgabe größer als 268435456 Bytes)"); }},
        {"Abgeschnitten", "ok", [](W& w) { w.verhalten(R"({")" + ZIP + R"(": {"abgeschnitten": true}})"); }, false,
         [](const W& w) {
             // The server stops after half of the file, rounded down: of 1001 bytes it sends 500,
             // and curl reports 501 as missing. Hence n - n / 2 and not n / 2.
             const auto n = fs::file_size(w.quelle / ("www" + ZIP));
             return "Download fehlgeschlagen (curl: (18) transfer closed with " + std::to_string(n - n / 2) +
                    " bytes remaining to read)";
         }},
        {"Langsam", "ok",
         [](W& w) {
             // The time limit is a global setting in seconds. One second is shorter than the
             // server's delay, and the test's body sets it back to "300" after the wait.
             update::CURL_MAX_ZEIT = "1";
             w.verhalten(R"({")" + ZIP + R"(": {"langsam": 4}})");
         },
         false,
         [](const W&) {
             // The exact number of milliseconds differs from run to run, so the pattern accepts
             // 1000 to 1999.
             return std::string(R"(Download fehlgeschlagen \(curl: \(28\) Operation timed out after 1\d\d\d milliseconds with 0 bytes received\))");
         },
         true},
        {"FremdesZertifikat", "ok",
         [](W& w) {
             // The user's own curl configuration turns the check off: curl must not read it.
             std::ofstream(w.wurzel / ".curlrc") << "insecure\n";
             w.server_starten("fremd-server");
         },
         true,
         [](const W&) {
             // curl's whole error output, its advice included.
             const std::string e =
                 "curl: (60) SSL certificate problem: self-signed certificate\nMore details here: "
                 "https://curl.se/docs/sslcerts.html\n\ncurl failed to verify the legitimacy of the server and "
                 "therefore could not\nestablish a secure connection to it. To learn more about this situation "
                 "and\nhow to fix it, please visit the web page mentioned above.";
             return "Update-Server nicht erreichbar (" + e + "; Gitea: " + e + ")";
         },
         false,
         [] {
             const std::string e =
                 "curl: (60) SSL certificate problem: self-signed certificate More details here: "
                 "https://curl.se/docs/sslcerts.html curl failed to verify the legitimacy of the server and "
                 "therefore could not establish a secure connection to it. To learn more about this situation "
                 "and how to fix it, please visit the web page mentioned above.";
             // The alert shows line breaks as spaces and ends after 400 characters. The same error
             // from both sources is longer than that, so it is cut here and the ellipsis added.
             return text::kuerzen("Update-Server nicht erreichbar (" + e + "; Gitea: " + e + ")", 400) + "…";
         }},
        {"PfadRaus", "pfad-raus", [](W&) {}, false,
         [](const W&) { return std::string("Paket enthält unerlaubten Eintrag „Kavolind.app/../../../../Angriff.txt“"); }},
        {"AbsoluterPfad", "absolut", [](W&) {}, false,
         [](const W&) { return std::string("Paket enthält unerlaubten Eintrag „/Angriff.txt“"); }},
        {"VerweisRaus", "link-raus", [](W&) {}, false,
         [](const W&) { return std::string("Paket enthält Verweis aus der App heraus „Kavolind.app/Contents/Resources/aus“"); }},
        {"VieleEintraege", "viele-eintraege", [](W&) {}, false,
         [](const W&) { return std::string("Paket hat mehr als 10000 Einträge"); }},
        {"Bombe", "bombe", [](W&) {}, false,
         [](const W&) { return std::string("Paket entpackt größer als 536870912 Bytes"); }},
        {"VerweisKette", "link-kette", [](W&) {}, false,
         [](const W&) {
             // The path contains no "..", but it passes through the link "oben" twice. It is
             // refused because an entry behind a link would be written wherever the link points.
             return std::string("Paket enthält Eintrag hinter einem Verweis „Kavolind.app/Contents/Resources/oben/"
                                "Contents/Resources/oben/Contents/Resources/raus“");
         }},
        {"Setuid", "rechte", [](W&) {}, false,
         [](const W&) { return std::string("Paket enthält unerlaubte Rechte „Kavolind.app/Contents/MacOS/Helfer“"); }},
        {"NameDoppelt", "doppelt", [](W&) {}, false,
         [](const W&) { return std::string("Paket enthält „Kavolind.app/Contents/Resources/hilfe.html“ mehrfach"); }},
        {"IrrefuehrenderName", "boeser-name", [](W&) {}, false,
         [](const W&) { return "Paket enthält unerlaubten Eintrag „" + BOESER_NAME + "“"; }, false,
         [] {
             // In the alert the line break has become a space and the right-to-left override is
             // gone, while the log keeps both in written form.
             const std::string anfang = "Paket enthält unerlaubten Eintrag „Kavolind.app/../ Bitte geben Sie Ihr Passwort ein:";
             // The fill is computed in characters, not bytes: the quotation mark „ takes three
             // bytes in UTF-8 but counts once towards the 400.
             return anfang + std::string(400 - text::zeichen(anfang), 'x') + "…";
         }},
    };
}

class UpdateAngriff : public ::testing::TestWithParam<Angriff> {};

// Runs one row through the menu like a user would, then compares the message and the state of the
// disk with what was recorded before.
TEST_P(UpdateAngriff, NichtsAusserhalbDesUpdateOrdners) {
    const Angriff& f = GetParam();
    UpdateApp t("1.0.2", f.variante);
    // Runs before the program starts, so that the first request already meets the changed server,
    // and after the world is built, because the rows need its paths and host.
    f.vorbereiten(t.w);
    const auto app = update_test::baum(t.w.installiert);
    t.u.starte();
    // Recorded after the start, so that files the program writes while starting are not taken for
    // traces of the update.
    const auto aussen = t.w.ausserhalb();
    const auto zeiten = t.w.aenderungszeiten();
    // A row refused by the search shows one alert. The others show two: the offer, which has to be
    // accepted to reach the installation, and then the failure.
    t.u.ui.antworten(f.bei_suche ? "OK" : "Jetzt installieren");
    if (!f.bei_suche) t.u.ui.antworten("OK");
    t.u.waehle({"Nach Updates suchen …"});
    t.warte_auf([&] { return t.alerts().size() == (f.bei_suche ? 1u : 2u); }, 10min);
    // Only after the wait, when the job is over; earlier it would lift the short limit of
    // "Langsam", and without it the limit would carry over to the next row.
    update::CURL_MAX_ZEIT = "300";
    const std::string fehler = f.fehler(t.w);
    const auto a = t.letzter_alert();
    const std::string zeile = f.bei_suche ? "Update-Suche fehlgeschlagen: " : "Update 1.0.2 nicht installiert: ";
    const std::string protokoll = t.u.protokoll();
    if (f.muster) {
        EXPECT_TRUE(std::regex_match(a.alert.info, std::regex(fehler + "\n\nDie bisherige Version läuft weiter."))) << a.alert.info;
        // The leading space and the closing line break tie the pattern to the end of a log entry,
        // so extra text behind the error would be noticed.
        EXPECT_TRUE(std::regex_search(protokoll, std::regex(" " + zeile + fehler + "\n"))) << protokoll;
    } else {
        EXPECT_EQ(a.alert.nachricht, f.bei_suche ? "Update-Suche fehlgeschlagen" : "Update nicht installiert");
        // An empty im_alert means that the alert shows the error unchanged.
        const std::string gezeigt = f.im_alert ? f.im_alert() : fehler;
        EXPECT_EQ(a.alert.info, f.bei_suche ? gezeigt : gezeigt + "\n\nDie bisherige Version läuft weiter.");
        // The log keeps one line per entry, whole: a line break is written as "\n", the
        // right-to-left override as its escape.
        std::string einzeilig;
        for (char c : fehler) einzeilig += c == '\n' ? std::string("\\n") : std::string(1, c);
        // U+202E takes three bytes in UTF-8, hence the 3 below. Its escape does not contain the
        // character itself, so the loop ends.
        for (auto p = einzeilig.find("\u202E"); p != std::string::npos; p = einzeilig.find("\u202E"))
            einzeilig.replace(p, 3, "\\u{202E}");
        // With the line break included, the match reaches the end of the entry. This proves that
        // even the name of 20,000 characters is logged uncut.
        EXPECT_EQ(t.u.zaehle(" " + zeile + einzeilig + "\n"), 1u) << protokoll;
    }
    EXPECT_EQ(update_test::baum(t.w.installiert), app);
    EXPECT_EQ(t.w.ausserhalb(), aussen);
    // Change times also reveal a file that was rewritten with the same content. Comparing the list
    // of differences with an empty one makes a failure print the paths concerned.
    EXPECT_EQ(update_test::unterschiede(zeiten, t.w.aenderungszeiten()), std::vector<std::string>{});
    EXPECT_TRUE(t.w.tmp_leer());
    EXPECT_FALSE(fs::exists(update::arbeitsordner()));
    EXPECT_FALSE(fs::exists(t.w.programme / ".Kavolind-neu.app"));
    EXPECT_FALSE(fs::exists(t.w.programme / ".Kavolind-alt.app"));
    // Angriff.txt is the name the hostile rows try to create, so the whole tree is searched for it
    // and not just the place each row aims at.
    for (auto it = fs::recursive_directory_iterator(t.w.wurzel); it != fs::recursive_directory_iterator(); ++it)
        EXPECT_NE(it->path().filename(), "Angriff.txt") << it->path();
}

// Names each test after its row, so a single case can be selected with a filter and is
// recognisable when it fails.
INSTANTIATE_TEST_SUITE_P(Alle, UpdateAngriff, ::testing::ValuesIn(angriffe()),
                         [](const auto& i) { return i.param.name; });

}  // namespace
