// The new-window watcher and the scene switch with the whole program on the simulated Mac: each
// case checks where the windows are afterwards, the log lines and the active scene.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "app_umgebung.h"
#include "layout.h"
#include "sim/prozess.h"
#include "sim/ui_aktionen.h"
#include "szenen.h"
#include "szenenwache.h"
#include "wache.h"

using json = nlohmann::json;
using app_test::Umgebung;
using namespace std::chrono_literals;

namespace {

// "Eins" (UUID-A, 1920 × 1080, desktops 1, 2), "Zwei" (UUID-B) unplugged; Notizen (600) runs
// with one window; Mail is installed with two windows.
sim::Welt welt(bool mail_regulaer = true) {
    // Mail's two windows start at different places, so a test can tell which of them was moved and
    // that the other kept its exact bounds.
    auto s = json::parse(R"({
      "displays": [
        {"id": 1, "uuid": "UUID-A", "name": "Eins", "bounds": {"x": 0, "y": 0, "w": 1920, "h": 1080},
         "desktops": [{"id": 1}, {"id": 2}]},
        {"id": 2, "uuid": "UUID-B", "name": "Zwei", "online": false,
         "bounds": {"x": 1920, "y": 0, "w": 2560, "h": 1440}, "desktops": [{"id": 11}]}],
      "apps": [
        {"pid": 600, "bundle": "com.example.notes", "name": "Notizen", "windows": [
          {"id": 300, "title": "Alt", "bounds": {"x": 100, "y": 100, "w": 500, "h": 400}, "desktop": 1}]}],
      "installed": [{"bundle": "com.example.mail", "name": "Mail", "launch_delay": 1,
        "windows": [{"title": "Erstes", "bounds": {"x": 100, "y": 100, "w": 600, "h": 400}},
                    {"title": "Zweites", "bounds": {"x": 150, "y": 150, "w": 600, "h": 400}}]}]})");
    // Decides whether Mail counts as a regular application or an agent; the fixed text above
    // cannot take the parameter, so it is set afterwards.
    s["installed"][0]["regular"] = mail_regulaer;
    auto w = sim::Welt::aus_json(s);
    // ADD_FAILURE is used because the fatal ASSERT macros need a function returning void. The
    // empty world lets the caller go on while the test is already marked as failed.
    if (!w) ADD_FAILURE() << w.error();
    return w ? std::move(*w) : sim::Welt{};
}

// On "Eins" these fractions give x 480, y 108, width 960 and height 864, the frame am_regelplatz
// expects. space_idx 0 appears in the log as "Arbeitsfläche 1".
json regel(const std::string& bundle, const std::string& app) {
    return {{"app", app}, {"bundle", bundle}, {"monitor", "UUID-A"}, {"monitor_name", "Eins"},
            {"platz", {0.25, 0.1, 0.5, 0.8}}, {"space_id", 1}, {"space_idx", 0}};
}

// One complete run of the program on its own simulated world. A test first writes the scenes, then
// calls u.starte(), and after that moves simulated time forward with u.rt; without that the
// planned actions do not run. prozesse refers into u, so u has to be declared before it.
struct WacheBuehne {
    Umgebung u;
    sim::Prozesse& prozesse = u.prozesse;
    explicit WacheBuehne(std::uint64_t seed = 1, bool mail_regulaer = true) : u(welt(mail_regulaer), seed) {}

    void szenen(const json& liste) {
        // An ofstream does not create directories, and a failed open would pass unnoticed here.
        std::filesystem::create_directories(u.support());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the program can read it.
        std::ofstream(u.support() / "szenen.json") << liste.dump();
    }
    void regeln_fuer_eins() {
        // "Allein" fits the one display that is online at the start, and its rules cover both
        // applications. "Doppel" needs UUID-B as well and is there for the cases in which the set
        // of displays does not match.
        szenen(json::array({{{"name", "Allein"}, {"monitore", {"UUID-A"}}, {"monitor_namen", {"Eins"}},
                             {"profil", nullptr},
                             {"regeln", {regel("com.example.mail", "Mail"), regel("com.example.notes", "Notizen")}}},
                            {{"name", "Doppel"}, {"monitore", {"UUID-A", "UUID-B"}}, {"monitor_namen", {"Eins", "Zwei"}},
                             {"profil", nullptr}, {"regeln", {regel("com.example.notes", "Notizen")}}}}));
    }
    // The rules for "Eins", and Notizen hung (its calls fail at once) when the program starts.
    void mit_haengenden_notizen_starten() {
        regeln_fuer_eins();
        // With a longer timeout each failed call would use up simulated time and shift the moments
        // the tests measure. This and the hang must be set before the start, because the watcher
        // turns to running applications from then on.
        u.bedienung.zeiten.standard_timeout = 1ms;
        u.bedienung.apps["com.example.notes"].haengt = true;
        u.starte();
    }
    // Notizen's only window closes: the next window it opens is its first again.
    void erstes_fenster_schliessen() {
        u.rt->planen_in(0s, [this] { u.bedienung.fenster_schliessen(300); });
        // Gives the watcher time to notice the closing; a window opened after this counts as the
        // first one.
        u.rt->laufe_fuer(1s);
    }
    std::optional<sim::Fenster> fenster(const std::string& titel) {
        // The result is a copy, so callers can go on using it after the lock is released. With
        // equal titles the first window in the world's list wins.
        std::lock_guard lk(sim::Welt::sperre());
        for (const auto& f : u.welt.fenster)
            if (f.titel == titel) return f;
        return std::nullopt;
    }
    std::uint32_t oeffne(std::int32_t pid, const std::string& titel, const std::string& subrole = "AXStandardWindow") {
        std::uint32_t nr = 0;
        // nr is captured by reference, which is fine because the task runs within laufe_fuer
        // below, before this function returns. The other values are copied.
        u.rt->planen_in(0s, [&, pid, titel, subrole] {
            nr = u.bedienung.fenster_oeffnen(pid, {10, 20, 400, 300}, titel);
            std::lock_guard lk(sim::Welt::sperre());
            // The subrole is set in the same task that opens the window; a value such as
            // "AXDialog" makes it a window the watcher must leave alone.
            u.welt.fenster_nr(nr)->subrole = subrole;
        });
        // Five simulated seconds for the watcher to find the window and, if a rule applies, to
        // place it.
        u.rt->laufe_fuer(5s);
        return nr;
    }
    // True if the window sits at the frame from regel() on "Eins", with 3 points of leeway for
    // each value. A window that does not exist counts as not placed.
    bool am_regelplatz(const std::string& titel) {
        auto f = fenster(titel);
        return f && std::abs(f->bounds.x - 480) <= 3 && std::abs(f->bounds.y - 108) <= 3 &&
               std::abs(f->bounds.w - 960) <= 3 && std::abs(f->bounds.h - 864) <= 3;
    }
    // Added to failure messages so that the failing run can be repeated with the same seed.
    std::string seed() const { return fmt::format("Seed {}", u.rt->seed()); }
};

// A regular application and an agent one (whose launch the workspace does not announce).
TEST(RegelWache, GestarteteAppBekommtNurIhrErstesFensterPlatziert) {
    for (bool regulaer : {true, false}) {
        SCOPED_TRACE(regulaer ? "regulär" : "Agent");
        // A new stage for each pass, so that the log counts below start from zero.
        WacheBuehne b(1, regulaer);
        b.regeln_fuer_eins();
        b.u.starte();
        ASSERT_TRUE(sim::app_starten("com.example.mail"));
        // Mail opens its windows only after its launch delay of 1; the 20 s leave ample time for
        // both windows and the placing.
        b.u.rt->laufe_fuer(20s);
        EXPECT_TRUE(b.am_regelplatz("Erstes")) << b.seed() << "\n" << b.u.protokoll();
        ASSERT_TRUE(b.fenster("Zweites"));
        // Compared exactly, without the leeway of am_regelplatz: the second window must not have
        // been touched at all.
        EXPECT_EQ(b.fenster("Zweites")->bounds, (CGRect{150, 150, 600, 400}));
        EXPECT_EQ(b.u.zaehle("App-Regel Mail: Eins, Arbeitsfläche 1"), 1u) << b.u.protokoll();
        EXPECT_TRUE(STATUS.lesen().ends_with("App-Regel Mail: Eins, Arbeitsfläche 1"));
        // The job has to give the busy flag back, or later jobs would wait for it in vain.
        EXPECT_FALSE(BUSY.load());
    }
}

// Walks through what counts as a first window: one that was open at the start does not, nor does a
// second one beside it, but the first standard window after all have closed does.
TEST(RegelWache, LaufendeAppErstNachDemSchliessenAllerFenster) {
    WacheBuehne b;
    b.regeln_fuer_eins();
    b.u.starte();
    b.u.rt->laufe_fuer(2s);
    EXPECT_EQ(b.fenster("Alt")->bounds, (CGRect{100, 100, 500, 400}));
    b.oeffne(600, "Zweites");
    EXPECT_FALSE(b.am_regelplatz("Zweites")) << b.seed();
    // A dialog is never placed nor recorded.
    b.u.rt->planen_in(0s, [&] {
        b.u.bedienung.fenster_schliessen(300);
        b.u.bedienung.fenster_schliessen(b.fenster("Zweites")->nummer);
    });
    b.u.rt->laufe_fuer(1s);
    b.oeffne(600, "Dialog", "AXDialog");
    EXPECT_FALSE(b.am_regelplatz("Dialog"));
    // The dialog is still open here. It does not count as Notizen's first window, so "Neu" is
    // still treated as the first and is placed.
    b.oeffne(600, "Neu");
    EXPECT_TRUE(b.am_regelplatz("Neu")) << b.seed() << "\n" << b.u.protokoll();
    // Counted over the whole test: neither "Alt", "Zweites" nor the dialog produced a line of its
    // own.
    EXPECT_EQ(b.u.zaehle("App-Regel Notizen: "), 1u) << b.u.protokoll();
}

TEST(RegelWache, AuftraegeUebersprungen) {
    struct Fall {
        const char* name;
        std::function<void(WacheBuehne&)> vorher;
        std::string zeile;
    };
    // Each case sets one obstacle and names the one log line it must cause. Locked screen,
    // sleeping display and every phase tested share a message; a pending scene switch and a taken
    // busy flag have their own. The phases with a deadline get one hour, so they cannot run out
    // during the test.
    const Fall faelle[] = {
        {"gesperrt", [](WacheBuehne&) { GESPERRT = true; },
         "App-Regel Notizen übersprungen: Bildschirm gesperrt oder Monitore nicht bereit"},
        {"Display schläft",
         [](WacheBuehne& b) {
             std::lock_guard lk(sim::Welt::sperre());
             b.u.welt.displays[0].schlaeft = true;
         },
         "App-Regel Notizen übersprungen: Bildschirm gesperrt oder Monitore nicht bereit"},
        {"Wiederherstellungsphase", [](WacheBuehne&) { set_phase(Phase::Wiederherstellen{}); },
         "App-Regel Notizen übersprungen: Bildschirm gesperrt oder Monitore nicht bereit"},
        {"Vorbereitungsphase", [](WacheBuehne&) { set_phase(Phase::Vorbereiten{}); },
         "App-Regel Notizen übersprungen: Bildschirm gesperrt oder Monitore nicht bereit"},
        {"Tastatur gesperrt",
         [](WacheBuehne&) { set_phase(Phase::TastaturGesperrt{ffi::mono_now() + 1h, "1Password"}); },
         "App-Regel Notizen übersprungen: Bildschirm gesperrt oder Monitore nicht bereit"},
        {"Apps starten", [](WacheBuehne&) { set_phase(Phase::AppsStarten{ffi::mono_now() + 1h, {"Mail"}}); },
         "App-Regel Notizen übersprungen: Bildschirm gesperrt oder Monitore nicht bereit"},
        {"Szenenwechsel ausstehend", [](WacheBuehne&) { szenen::aktiv_setzen(Satz{{"UUID-A", "UUID-B"}, {"Eins", "Zwei"}}); },
         "App-Regel Notizen übersprungen: Monitore haben sich geändert, Szene wechselt noch"},
        {"BUSY 30 s", [](WacheBuehne&) { BUSY = true; }, "App-Regel Notizen übersprungen: Wiederherstellung läuft"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        WacheBuehne b;
        b.regeln_fuer_eins();
        b.u.starte();
        // After this the next window is a first one and would be placed; only the obstacle set by
        // vorher can prevent it.
        b.erstes_fenster_schliessen();
        f.vorher(b);
        b.oeffne(600, "Neu");
        // Together with the 5 s in oeffne this makes 45 s, enough for the busy case, which gives
        // up only after about 30 s.
        b.u.rt->laufe_fuer(40s);
        EXPECT_FALSE(b.am_regelplatz("Neu")) << b.seed();
        // The window must still have the bounds it was opened with, so a skipped job has not moved
        // it even partly.
        EXPECT_EQ(b.fenster("Neu")->bounds, (CGRect{10, 20, 400, 300}));
        EXPECT_EQ(b.u.zaehle(f.zeile), 1u) << b.u.protokoll();
        // These are global and would outlive the stage; left set, they would block the next case.
        GESPERRT = false;
        set_phase(Phase::Ruhe{});
    }
}

// A failure while handling a message is caught and logged; the watcher goes on with the next.
TEST(RegelWache, InternerFehlerWirdProtokolliertUndDieWacheLebtWeiter) {
    WacheBuehne b;
    b.regeln_fuer_eins();
    b.u.starte();
    b.erstes_fenster_schliessen();
    {
        std::lock_guard lk(sim::Welt::sperre());
        // From here on calls to Notizen fail with this text, which must turn up in the log
        // unchanged.
        b.u.bedienung.apps["com.example.notes"].wirft = "Zugriff verweigert";
    }
    b.oeffne(600, "Erstes");
    EXPECT_EQ(b.u.zaehle("Interner Fehler bei App-Regel: Zugriff verweigert\n"), 1u) << b.u.protokoll();
    // The failed window is not placed later either; the job is lost, but not the watcher.
    EXPECT_FALSE(b.am_regelplatz("Erstes"));
    {
        std::lock_guard lk(sim::Welt::sperre());
        b.u.bedienung.apps["com.example.notes"].wirft.reset();
    }
    // "Erstes" has to go first: while it is open, the next window would be a second one and would
    // stay where it is for that reason alone.
    b.u.rt->planen_in(0s, [&] { b.u.bedienung.fenster_schliessen(b.fenster("Erstes")->nummer); });
    b.u.rt->laufe_fuer(1s);
    b.oeffne(600, "Zweites");
    EXPECT_TRUE(b.am_regelplatz("Zweites")) << b.seed() << "\n" << b.u.protokoll();
}

// A window that closes at once is never found: nothing is logged or placed, and the next first
// window is placed.
TEST(RegelWache, SofortGeschlossenesFensterErgibtNichts) {
    WacheBuehne b;
    b.regeln_fuer_eins();
    b.u.starte();
    b.erstes_fenster_schliessen();
    // Opening and closing happen in one task, so the window is already gone when the watcher looks
    // for it.
    b.u.rt->planen_in(0s, [&] {
        const auto nr = b.u.bedienung.fenster_oeffnen(600, {10, 20, 400, 300}, "Kurz");
        b.u.bedienung.fenster_schliessen(nr);
    });
    b.u.rt->laufe_fuer(5s);
    // Without a colon the pattern matches both a placement and a skipped job, so neither was
    // logged.
    EXPECT_EQ(b.u.zaehle("App-Regel Notizen"), 0u) << b.u.protokoll();
    b.oeffne(600, "Bleibt");
    EXPECT_TRUE(b.am_regelplatz("Bleibt")) << b.seed() << "\n" << b.u.protokoll();
}

// The application answers nothing for 600 ms after its window opened: the window is looked up
// again every 100 ms, up to ten times, and then placed.
TEST(RegelWache, FensterErstNachEinerWeileErreichbar) {
    WacheBuehne b;
    b.regeln_fuer_eins();
    // Hung calls then fail almost at once, and the attempts stay about 100 ms apart instead of
    // waiting for a long timeout.
    b.u.bedienung.zeiten.standard_timeout = 1ms;
    b.u.starte();
    b.erstes_fenster_schliessen();
    b.u.rt->planen_in(0s, [&] {
        (void)b.u.bedienung.fenster_oeffnen(600, {10, 20, 400, 300}, "Spaet");
        std::lock_guard lk(sim::Welt::sperre());
        // The hang begins in the same task as the opening, so the first lookup already fails.
        b.u.bedienung.apps["com.example.notes"].haengt = true;
    });
    // 600 ms lies well within the ten attempts at 100 ms, which together cover about one second.
    b.u.rt->planen_in(600ms, [&] {
        std::lock_guard lk(sim::Welt::sperre());
        b.u.bedienung.apps["com.example.notes"].haengt = false;
    });
    b.u.rt->laufe_fuer(10s);
    EXPECT_TRUE(b.am_regelplatz("Spaet")) << b.seed() << "\n" << b.u.protokoll();
}

// An application that quits while its observer is still being made: given up without a line.
TEST(RegelWache, AppBeendetWaehrendDerBeobachterEntsteht) {
    WacheBuehne b;
    b.mit_haengenden_notizen_starten();
    // After 5 s the watcher is still in its quick attempts, so the application quits in the middle
    // of them.
    b.u.rt->laufe_fuer(5s);
    ASSERT_TRUE(sim::app_beenden("com.example.notes"));
    // Six minutes reach past the 330 s after which a silent application is given up, so a late
    // message would show up here. The pattern with the colon right after "App-Regel" matches the
    // messages about observers.
    b.u.rt->laufe_fuer(6min);
    EXPECT_EQ(b.u.zaehle("App-Regel:"), 0u) << b.u.protokoll();
}

// The busy flag is tried 60 times 500 ms apart: the job is skipped 30 s after the window opened.
TEST(RegelWache, BusyGibtNachDreissigSekundenAuf) {
    WacheBuehne b;
    b.regeln_fuer_eins();
    b.u.starte();
    b.erstes_fenster_schliessen();
    BUSY = true;
    const auto start = b.u.rt->seit_start();
    b.u.rt->planen_in(0s, [&] { b.u.bedienung.fenster_oeffnen(600, {10, 20, 400, 300}, "Neu"); });
    auto r = b.u.rt->laufe_bis([&] { return b.u.zaehle("Wiederherstellung läuft") > 0; }, 2min);
    ASSERT_TRUE(r) << r.error();
    const auto gewartet = b.u.rt->seit_start() - start;
    // 60 attempts have 59 pauses between them: 59 × 500 ms = 29.5 s. The upper limit leaves room
    // for finding the window before the first attempt.
    EXPECT_GE(gewartet, 29500ms) << b.seed();
    EXPECT_LE(gewartet, 32s) << b.seed();
    // The flag is global, so it is handed back for the tests that follow.
    BUSY = false;
}

TEST(RegelWache, BusyFreiInnerhalbDreissigSekunden) {
    WacheBuehne b;
    b.regeln_fuer_eins();
    b.u.starte();
    b.erstes_fenster_schliessen();
    BUSY = true;
    // 20 s is inside the 30 s the job keeps trying, so it gets the flag on a later attempt and
    // still places the window.
    b.u.rt->planen_in(20s, [] { BUSY = false; });
    b.oeffne(600, "Neu");
    b.u.rt->laufe_fuer(30s);
    EXPECT_TRUE(b.am_regelplatz("Neu")) << b.seed() << "\n" << b.u.protokoll();
}

TEST(RegelWache, AppDieLangeNichtAntwortet) {
    // The first 120 attempts count 250 ms each and later ones 5 s: 120 × 0.25 = 30, plus 2 × 5 =
    // 40. Three attempts are 0.75 s, cut down to 0.
    EXPECT_EQ(gewartete_sekunden(122), 40);
    EXPECT_EQ(gewartete_sekunden(120), 30);
    EXPECT_EQ(gewartete_sekunden(3), 0);
    WacheBuehne b;
    b.mit_haengenden_notizen_starten();
    auto r = b.u.rt->laufe_bis([&] { return b.u.zaehle("antwortet noch nicht") > 0; }, 2min);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(b.u.zaehle("App-Regel: com.example.notes antwortet noch nicht, Kavolind wartet weiter"), 1u);
    // The notice comes when the 120 quick attempts are used up after about 30 s, so 29.5 to 32.5 s
    // is accepted.
    EXPECT_NEAR(std::chrono::duration<double>(b.u.rt->seit_start()).count(), 31, 1.5);
    // The 121st attempt fails at 35 s, the 122nd succeeds at 40 s.
    b.u.rt->laufe_fuer(7s);
    b.u.bedienung.apps["com.example.notes"].haengt = false;
    b.u.rt->laufe_fuer(10s);
    EXPECT_EQ(b.u.zaehle("App-Regel: com.example.notes antwortet nach 40 Sekunden"), 1u) << b.u.protokoll();
    // Shows that the late observer really works: it notices the closing, and the next window is
    // placed as a first one.
    b.erstes_fenster_schliessen();
    b.oeffne(600, "Neu");
    EXPECT_TRUE(b.am_regelplatz("Neu")) << b.seed();
}

TEST(RegelWache, AppDieNieAntwortetWirdAufgegeben) {
    WacheBuehne b;
    b.mit_haengenden_notizen_starten();
    // 120 attempts 250 ms apart, then 60 attempts 5 s apart: given up after 330 s.
    auto r = b.u.rt->laufe_bis([&] { return b.u.zaehle("antwortet nicht,") > 0; }, 7min);
    ASSERT_TRUE(r) << r.error();
    EXPECT_GE(b.u.rt->seit_start(), 329s) << b.seed();
    EXPECT_LE(b.u.rt->seit_start(), 333s) << b.seed();
    // One more minute shows that the message is not repeated and that no further attempt succeeds.
    b.u.rt->laufe_fuer(1min);
    EXPECT_EQ(b.u.zaehle("App-Regel: com.example.notes antwortet nicht, Fenster werden nicht beobachtet"), 1u)
        << b.u.protokoll();
    EXPECT_EQ(b.u.zaehle("antwortet nach"), 0u);
}

// ---- Scene switching ----

json zwei_szenen(std::optional<std::string> profil) {
    // Neither scene has rules, so no placement mixes with the switch. Only "Doppel" can have a
    // profile; without one the field is null.
    return json::array({{{"name", "Allein"}, {"monitore", {"UUID-A"}}, {"monitor_namen", {"Eins"}}, {"profil", nullptr},
                         {"regeln", json::array()}},
                        {{"name", "Doppel"}, {"monitore", {"UUID-A", "UUID-B"}}, {"monitor_namen", {"Eins", "Zwei"}},
                         {"profil", profil ? json(*profil) : json(nullptr)}, {"regeln", json::array()}}});
}

TEST(SzenenWechsel, AnstecktenMonitorNachZehnRuhigenSekunden) {
    WacheBuehne b;
    b.szenen(zwei_szenen("Abend"));
    // The profile has to exist before the switch restores it. The inner ASSERT only leaves the
    // lambda, while the outer one checks that the call itself ran.
    ASSERT_TRUE(b.u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_profile("Abend")); }));
    b.u.starte();
    EXPECT_EQ(b.u.zaehle("Szene: Allein (beim Start: Eins)"), 1u) << b.u.protokoll();
    EXPECT_EQ(SZENE_TEXT.lesen(), "Szene: Allein");
    // Taken before the display is plugged in, so the comparison below counts just the restores
    // caused by the switch.
    const auto n = WIEDERHERSTELLUNGEN.load();
    const auto angesteckt = b.u.rt->seit_start();
    ASSERT_TRUE(sim::handlung::display_an("UUID-B"));
    b.u.rt->laufe_fuer(9s);
    // One second before the ten quiet seconds are over the old scene must still be active.
    EXPECT_EQ(SZENE_TEXT.lesen(), "Szene: Allein");
    auto r = b.u.rt->laufe_bis([&] { return b.u.zaehle("nach Monitorwechsel") > 0; }, 10s);
    ASSERT_TRUE(r) << r.error();
    EXPECT_GE(b.u.rt->seit_start() - angesteckt, 10s) << b.seed();
    EXPECT_EQ(b.u.zaehle("Szene: Doppel (nach Monitorwechsel: Eins, Zwei)"), 1u) << b.u.protokoll();
    EXPECT_EQ(SZENE_TEXT.lesen(), "Szene: Doppel");
    EXPECT_EQ(szenen::aktiv()->monitore, (std::vector<std::string>{"UUID-A", "UUID-B"}));
    EXPECT_EQ(WIEDERHERSTELLUNGEN.load(), n + 1);
    // Another minute shows that the switch restores once and sets off no second restore.
    b.u.rt->laufe_fuer(60s);
    EXPECT_EQ(b.u.zaehle("Wiederhergestellt"), 1u) << b.u.protokoll();
}

TEST(SzenenWechsel, AbUndWiederAnInnerhalbZehnSekundenWechseltNicht) {
    WacheBuehne b;
    b.szenen(zwei_szenen(std::nullopt));
    b.u.starte();
    ASSERT_TRUE(sim::handlung::display_an("UUID-B"));
    // The display goes away again after 6 s, before the ten quiet seconds are over. The displays
    // then match "Allein" again, and the 30 s below would reveal a switch that was merely late.
    b.u.rt->laufe_fuer(6s);
    ASSERT_TRUE(sim::handlung::display_ab("UUID-B"));
    b.u.rt->laufe_fuer(30s);
    EXPECT_EQ(b.u.zaehle("nach Monitorwechsel"), 0u) << b.u.protokoll();
    EXPECT_EQ(SZENE_TEXT.lesen(), "Szene: Allein");
}

TEST(SzenenWechsel, RekonfigurationAlleDreiSekundenVerzoegert) {
    WacheBuehne b;
    // The profile "Fehlt" is never saved: the scene must switch all the same and only log that the
    // profile is gone.
    b.szenen(zwei_szenen("Fehlt"));
    b.u.starte();
    ASSERT_TRUE(sim::handlung::display_an("UUID-B"));
    const auto start = b.u.rt->seit_start();
    // Reconfigurations at 3, 6, … 24 s, each before the display set has been quiet for long
    // enough. Without them the switch would come about 10 s after plugging in.
    for (int i = 1; i <= 8; ++i) b.u.rt->planen_in(std::chrono::seconds(3 * i), [&] { b.u.ui.rekonfiguration(2, 0); });
    // The last reconfiguration comes at 24 s: the switch follows the first check at least 5 whole
    // seconds later (the check runs about once a second), not before.
    auto r = b.u.rt->laufe_bis([&] { return b.u.zaehle("nach Monitorwechsel") > 0; }, 40s);
    ASSERT_TRUE(r) << r.error() << "\n" << b.u.protokoll();
    const auto gewechselt = b.u.rt->seit_start() - start;
    // 24 s for the last reconfiguration plus 5 quiet seconds gives 29 s; the upper limit allows
    // for the check running only about once a second.
    EXPECT_GE(gewechselt, 29s) << b.seed();
    EXPECT_LT(gewechselt, 31s) << b.seed();
    EXPECT_EQ(b.u.zaehle("Szene: Doppel (nach Monitorwechsel: Eins, Zwei)"), 1u) << b.u.protokoll();
    EXPECT_EQ(b.u.zaehle("Szene „Doppel“: Profil „Fehlt“ gibt es nicht mehr"), 1u) << b.u.protokoll();
}

TEST(SzenenWechsel, BeschaedigteSzenendateiBleibtUnveraendert) {
    WacheBuehne b;
    // Valid JSON, but an object instead of a list, so the shape of the file is refused and not its
    // syntax.
    b.szenen(json::object({{"name", "kein Array"}}));
    b.u.starte();
    EXPECT_EQ(SZENE_TEXT.lesen(), "Keine Szene für diese 1 Monitor");
    b.u.oeffne();
    {
        // The menu says the file is damaged, and offers no new scene that could not be stored.
        std::lock_guard lk(b.u.ui.sperre());
        EXPECT_TRUE(b.u.ui.finde({"Szenen", "szenen.json ist beschädigt (keine Liste) und bleibt unverändert"}));
        EXPECT_FALSE(b.u.ui.finde({"Szenen", "Noch keine Szenen"}));
        // The entry exists but is disabled. It is read under the lock taken above, since the menu
        // belongs to the running program.
        EXPECT_FALSE(b.u.ui.finde({"Szenen", "Neue Szene für diese Monitore …"})->an);
    }
    const std::string datei = (b.u.support() / "szenen.json").string();
    // Creating a scene directly is refused too, not just in the menu; this message carries the
    // full path, the menu only the file name.
    EXPECT_EQ(szenen::anlegen(Satz{{"UUID-A"}, {"Eins"}}, "Neu"),
              std::unexpected(fmt::format("{} ist beschädigt (keine Liste) und bleibt unverändert", datei)));
    // The refused call must not have overwritten the file, so the user's content is still there to
    // repair.
    std::ifstream f(b.u.support() / "szenen.json");
    EXPECT_EQ(json::parse(f), json::object({{"name", "kein Array"}}));
}

}  // namespace
