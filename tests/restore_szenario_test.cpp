// The restore engine on the simulated Mac, on virtual time: every scenario checks the world
// afterwards, not only the report.
#include "restore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "automatik.h"
#include "ax.h"
#include "layout.h"
#include "log.h"
#include "mac.h"
#include "sim/prozess.h"
#include "restore_buehne.h"
#include "restore_job.h"
#include "restore_lesen.h"
#include "snapshot.h"
#include "sicherungshalt.h"
#include "spaces_wechsel.h"
#include "status.h"
#include "testwelt.h"
#include "sim/ui_aktionen.h"
#include "zustand.h"

using namespace std::chrono_literals;
using json = nlohmann::json;

namespace {

using restore_test::Buehne;

// Compares position and size value by value with an inclusive tolerance of 3, so x 103 against 100
// still passes and 104 does not. A window that an application places a little off its target
// therefore counts as back in place.
bool nahe(const CGRect& a, const CGRect& b) {
    return std::abs(a.x - b.x) <= 3 && std::abs(a.y - b.y) <= 3 && std::abs(a.w - b.w) <= 3 &&
           std::abs(a.h - b.h) <= 3;
}

std::string rahmen(const CGRect& r) { return fmt::format("({}, {}, {}×{})", r.x, r.y, r.w, r.h); }

// Every restorable window of `saved` is back on its display, desktop and frame in `jetzt`, and
// every display shows the desktop it showed when saved.
void alles_an_seinem_platz(const json& saved, const json& jetzt, const std::string& seed) {
    // Windows are matched by number alone, so this check suits scenarios in which the windows stay
    // open. A reopened window has a new number and would be reported as missing.
    std::map<std::uint32_t, restore::WinState> nun;
    for (auto& w : restore::windows_of(jetzt)) nun[w.id] = w;
    std::size_t geprueft = 0;
    for (const auto& s : restore::windows_of(saved)) {
        auto it = nun.find(s.id);
        if (it == nun.end()) {
            // A non-fatal failure followed by continue: one lost window does not hide the state of
            // the others, and the iterator is not dereferenced at the end of the map.
            ADD_FAILURE() << s.label() << " fehlt, " << seed;
            continue;
        }
        ++geprueft;
        // The desktop is compared by its index within the display, not by its identifier, so a
        // desktop that was created anew at the same place counts as the right one.
        EXPECT_EQ(it->second.display, s.display) << s.label() << ", " << seed;
        EXPECT_EQ(it->second.index, s.index) << s.label() << ", " << seed;
        EXPECT_TRUE(nahe(it->second.rect, s.rect))
            << s.label() << ": " << rahmen(it->second.rect) << " statt " << rahmen(s.rect) << ", " << seed;
    }
    // Without this count an empty layout, or one whose windows are all gone, would run through the
    // loop without a single comparison of places.
    EXPECT_GT(geprueft, 0u);
    EXPECT_EQ(restore::visible_desktops(jetzt), restore::visible_desktops(saved)) << seed;
}

// Three displays with three, three and two desktops (plus a full-screen one) and 36 windows of
// eight applications, many with equal titles.
sim::Welt grosser_schreibtisch() {
    struct Mon {
        const char* uuid;
        const char* name;
        CGRect b;
        std::vector<int> desktops;
        int shown;
    };
    const Mon mons[] = {{"UUID-L", "Eingebaut", {0, 0, 1512, 982}, {11, 12, 13}, 11},
                        {"UUID-M", "Mitte", {1512, -200, 2560, 1440}, {21, 22, 23}, 22},
                        {"UUID-R", "Rechts", {4072, 0, 1920, 1080}, {31, 32}, 31}};
    json s{{"displays", json::array()}, {"apps", json::array()}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& m = mons[i];
        json ds = json::array();
        for (int d : m.desktops) ds.push_back({{"id", static_cast<unsigned>(d)}});
        // The full-screen desktop is added only to the JSON and not to the list in `mons`. The
        // window loop below draws from that list, so no window is ever placed on desktop 39.
        if (i == 2) ds.push_back({{"id", 39}, {"fullscreen", true}});
        s["displays"].push_back({{"id", i + 1},
                                 {"uuid", m.uuid},
                                 {"name", m.name},
                                 {"main", i == 0},
                                 {"menu_bar", 25u},
                                 {"bounds", {{"x", m.b.x}, {"y", m.b.y}, {"w", m.b.w}, {"h", m.b.h}}},
                                 {"desktops", ds},
                                 {"shown", static_cast<unsigned>(m.shown)}});
    }
    const char* namen[] = {"Mail", "Safari", "Pages", "Notizen", "Terminal", "Xcode", "Vorschau", "Musik"};
    std::vector<json> apps;
    for (int a = 0; a < 8; ++a)
        apps.push_back({{"pid", static_cast<unsigned>(501 + a)}, {"bundle", fmt::format("com.example.app{}", a)}, {"name", namen[a]},
                        {"windows", json::array()}});
    for (int i = 0; i < 36; ++i) {
        const auto& m = mons[i % 3];
        // The remainder by 3 picks the display and the quotient walks through its desktops. Window
        // 10 goes to display 1 and, with 10 / 3 = 3 and 3 % 3 = 0, to desktop 21; window 11 goes
        // to display 2 and, with 3 % 2 = 1, to desktop 32.
        const int d = m.desktops[static_cast<std::size_t>(i / 3) % m.desktops.size()];
        // Widths run from 500 to 799 and heights from 400 to 599, with offsets of at most 439 and
        // 349. The far corner is thus at most 1238 × 948 from the display's origin, which fits
        // even the smallest display of 1512 × 982. Larger ranges could produce windows hanging
        // over an edge.
        const double w = 500 + (i * 13) % 300, h = 400 + (i * 7) % 200;
        const double x = m.b.x + 40 + (i * 37) % 400, y = m.b.y + 50 + (i * 23) % 300;
        // Titles repeat across applications, but not within one: 8 and 5 have no common factor and
        // 36 is below 40, so each pair of application and title occurs once.
        apps[static_cast<std::size_t>(i % 8)]["windows"].push_back(
            {{"id", static_cast<unsigned>(1000 + i)},
             {"title", fmt::format("Dokument {}", i % 5)},
             {"bounds", {{"x", x}, {"y", y}, {"w", w}, {"h", h}}},
             {"desktop", d}});
    }
    for (auto& a : apps) s["apps"].push_back(a);
    // A process without windows, added after the eight applications so that the index i % 8 above
    // cannot reach it.
    s["apps"].push_back({{"pid", 600u}, {"bundle", "com.apple.dock"}, {"name", "Dock"}});
    return testmac::baue(s);
}

// Saves a layout, disturbs it thoroughly, restores it and checks places, pointer, status line and
// phase. A second restore then has to find nothing left to do, which shows that the first one
// reached a stable state.
TEST(RestoreSzenario, VerwuerfelterSchreibtischMitDreiMonitoren) {
    for (std::uint64_t seed : {1u, 7u}) {
        Buehne b(grosser_schreibtisch(), seed);
        const json saved = b.sichern();
        ASSERT_GE(restore::windows_of(saved).size(), 36u);

        // The displays sleep; macOS collects their windows on the main display and shows other
        // desktops; on the main display some windows have wandered too.
        ASSERT_TRUE(sim::handlung::display_schlaf("UUID-M"));
        // Both outer displays are asleep before the scrambling and are woken after it, so the
        // restore starts with all displays active but with their windows and shown desktops
        // changed.
        ASSERT_TRUE(sim::handlung::display_schlaf("UUID-R"));
        sim::handlung::verwuerfeln(seed);
        ASSERT_TRUE(sim::handlung::display_wach("UUID-M"));
        ASSERT_TRUE(sim::handlung::display_wach("UUID-R"));
        b.welt([](sim::Welt& w) {
            int n = 0;
            for (auto& f : w.fenster) {
                // Of the numbers from 1000 to 1035, the twelve divisible by three are shifted:
                // 1002, 1005 and so on. The offsets of 31 and 17 are well above the tolerance of
                // `nahe`, so an uncorrected window would be noticed.
                if (f.nummer < 1000 || f.nummer % 3 != 0) continue;
                f.bounds.x += 31;
                f.bounds.y += 17;
                // Every second shifted window also changes desktop. Choosing 13 for a window
                // already on 12 makes sure that this is a real change and never an assignment of
                // the same desktop.
                if (++n % 2 == 0) f.desktop = f.desktop == 12 ? 13 : 12;
            }
            // A known pointer position, compared after the restore: the user must find the pointer
            // where it was.
            w.zeiger = CGPoint{300, 400};
        });
        const json verwuerfelt = b.schnappschuss();
        // The plan is computed on the same disturbed snapshot that the restore will meet. Its
        // number of steps serves below as the expected number in the status line, so the line
        // matches only if every planned step is reported as done.
        const auto schritte = restore::plan(saved, verwuerfelt).steps.size();
        // Guards the scenario itself: a scramble that displaced hardly anything would let the
        // checks below pass without proving much.
        ASSERT_GT(schritte, 20u) << b.seed();

        b.wiederherstellen();
        alles_an_seinem_platz(saved, b.schnappschuss(), b.seed());
        EXPECT_EQ(b.mac.welt.zeiger, (CGPoint{300, 400})) << b.seed();
        EXPECT_EQ(STATUS.lesen(), fmt::format("{} Wiederhergestellt: {} Fenster zurückgesetzt", now_hm(), schritte))
            << b.seed();
        // A restore that did something ends in `Fertig`; the repeated one further down, with
        // nothing to move, ends in `Ruhe`. Saving has to be free again and the progress cleared in
        // either case.
        EXPECT_TRUE(PHASE.lesen().ist<Phase::Fertig>());
        EXPECT_TRUE(SICHERN_FREI.load());
        EXPECT_FALSE(restore::PROGRESS.lesen());
        EXPECT_EQ(b.mac.bedienung.protokoll.getragen, 0u) << "mit drei Monitoren wird geparkt";
        // Once in place, the next restore has nothing to do.
        b.wiederherstellen();
        EXPECT_EQ(STATUS.lesen(), fmt::format("{} Wiederhergestellt: alles an seinem Platz", now_hm()));
        EXPECT_TRUE(PHASE.lesen().ist<Phase::Ruhe>());
    }
}

// A window can reach another desktop in two ways: parked on a second display while the desktops
// are switched, or carried along with the mouse. The table fixes which way is taken for one and
// for two displays, and that the environment variable overrides the choice.
TEST(RestoreSzenario, ParkenOderTragen) {
    struct Fall {
        const char* name;
        bool ein_monitor;
        const char* tragen_env;  // null: not set
        bool getragen;
    } faelle[] = {{"ein Monitor trägt", true, nullptr, true},
                  {"zwei Monitore parken", false, nullptr, false},
                  {"KAVOLIND_TRAGEN leer erzwingt Tragen", false, "", true},
                  {"KAVOLIND_TRAGEN=1 erzwingt Tragen", false, "1", true}};
    for (const auto& f : faelle) {
        Buehne b(f.ein_monitor ? testmac::nur_links() : testmac::baue());
        // The variable is set even when the text is empty, since only a null pointer skips this.
        // The third case relies on that: the presence of the variable decides, not its content.
        if (f.tragen_env) ::setenv("KAVOLIND_TRAGEN", f.tragen_env, 1);
        const json saved = b.sichern();
        // Posteingang went to the third desktop, Archiv to the first; both on the same display.
        b.welt([](sim::Welt& w) {
            // The two windows cross: 101 has to come back from desktop 13 to 11, and 104 has to go
            // from 11 to 13. Both directions are thereby covered in one restore.
            w.fenster_nr(101)->desktop = 13;
            w.fenster_nr(101)->bounds = {300, 200, 800, 600};
            w.fenster_nr(104)->desktop = 11;
        });
        b.wiederherstellen();
        alles_an_seinem_platz(saved, b.schnappschuss(), f.name);
        // Only whether anything was carried matters, not how often. The final places are the same
        // for both ways, so this counter is what tells them apart.
        EXPECT_EQ(b.mac.bedienung.protokoll.getragen > 0, f.getragen) << f.name;
        // Carrying holds the mouse button down; a button left pressed afterwards would turn the
        // user's next pointer movement into a drag.
        EXPECT_FALSE(b.mac.bedienung.knopf_unten) << f.name;
        EXPECT_EQ(STATUS.lesen(), fmt::format("{} Wiederhergestellt: 2 Fenster zurückgesetzt", now_hm())) << f.name;
    }
}

// With the switching shortcut dead, desktop 13 cannot be reached from the shown desktop 11. The
// test follows the run through all its pauses and then checks that it gives up with a reason,
// moves nothing and clears its shared state.
TEST(RestoreSzenario, BlockierterWechselWartetSiebenMalUndGibtAuf) {
    Buehne b;
    const json saved = b.sichern();
    b.welt([](sim::Welt& w) { w.fenster_nr(102)->desktop = 13; });
    b.mac.bedienung.stoerungen.kurzbefehl_aus = true;
    // The engine is called directly here and not through `do_restore`, so the phase is set by hand
    // before the status line is read.
    set_phase(Phase::Wiederherstellen{});

    restore::Report r;
    bool fertig = false;
    // The run is started as its own task and not executed to its end, so the test can stop virtual
    // time inside each pause and look at the shared state.
    b.mac.rt->starte("restore", [&] {
        r = restore::run(saved, b.senke());
        fertig = true;
    });
    std::vector<ffi::Dauer> pausen;
    for (int i = 0; i < 7; ++i) {
        auto w = b.mac.rt->laufe_bis([] { return restore::WARTEN.lesen().has_value(); }, 10min);
        ASSERT_TRUE(w) << w.error();
        // Time stands still at the moment the wait appears, so the end of the wait minus the
        // current time gives the full length of the pause. Reading it any later would give less.
        pausen.push_back(restore::WARTEN.lesen()->bis - b.mac.rt->jetzt());
        if (i == 0) {
            EXPECT_EQ(status_zeile(&restore::WARTEN), "Warte auf Mail – Entwurf … 3 s");
            EXPECT_EQ(restore::PROGRESS.lesen(), (restore::Progress{"Mail – Entwurf", 1, 1}));
        }
        // The current wait has to disappear first. Otherwise the next turn of the loop would find
        // the same pause still set and record it twice.
        ASSERT_TRUE(b.mac.rt->laufe_bis([] { return !restore::WARTEN.lesen().has_value(); }, 10min));
    }
    ASSERT_TRUE(b.mac.rt->laufe_bis([&] { return fertig; }, 10min));
    EXPECT_EQ(pausen, (std::vector<ffi::Dauer>{3s, 5s, 8s, 12s, 20s, 30s, 40s})) << b.seed();
    // The sum of the pauses: 3 + 5 + 8 + 12 + 20 + 30 + 40 = 118 seconds. It is a lower bound,
    // because the attempts themselves take time too.
    EXPECT_GE(b.mac.zeit(), 118s);
    EXPECT_EQ(r.abort_reason, "Ctrl+Pfeil hat nicht reagiert (Arbeitsfläche bleibt 1)");
    EXPECT_EQ(r.n_fail, 1u);
    EXPECT_EQ(r.n_ok, 0u);
    // One first attempt plus seven retries make eight passes. Mission Control is opened only ahead
    // of a retry, hence seven lines for it, and two Dock messages for each of them give fourteen.
    EXPECT_EQ(b.zeilen_mit("Abbruch, 0 weitere Fenster nicht versucht"), 8u) << "acht Durchgänge";
    EXPECT_EQ(b.zeilen_mit("Mission Control kurz geöffnet, um den Wechsel anzustoßen"), 7u);
    EXPECT_EQ(b.mac.bedienung.protokoll.dock_meldungen, 14u);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(b.zeilen_mit(fmt::format("    Wechsel reagiert noch nicht, neuer Versuch in {} s ({}/7)",
                                           restore::PAUSEN_S[i], i + 1)),
                  1u);
    EXPECT_EQ(b.fenster(102).desktop, 13) << "nichts bewegt";
    EXPECT_FALSE(restore::WARTEN.lesen());
    EXPECT_FALSE(restore::PROGRESS.lesen());

    // Through the job, the abort reason is the result line.
    b.wiederherstellen();
    EXPECT_EQ(STATUS.lesen(),
              fmt::format("{} Fehler: Ctrl+Pfeil hat nicht reagiert (Arbeitsfläche bleibt 1)", now_hm()));
    EXPECT_TRUE(PHASE.lesen().ist<Phase::Fertig>());
}

// The lock state is looked at after a pause, before the next attempt. Locking the screen during
// the first pause therefore ends the run once that pause is over, without another switch being
// tried.
TEST(RestoreSzenario, GesperrterBildschirmBeendetNachDerPause) {
    Buehne b;
    const json saved = b.sichern();
    b.welt([](sim::Welt& w) { w.fenster_nr(102)->desktop = 13; });
    b.mac.bedienung.stoerungen.kurzbefehl_aus = true;
    restore::Report r;
    bool fertig = false;
    b.mac.rt->starte("restore", [&] {
        r = restore::run(saved, b.senke());
        fertig = true;
    });
    ASSERT_TRUE(b.mac.rt->laufe_bis([] { return restore::WARTEN.lesen().has_value(); }, 10min));
    sim::handlung::sperren();
    ASSERT_TRUE(b.mac.rt->laufe_bis([&] { return fertig; }, 10min));
    EXPECT_EQ(b.zeilen_mit("Wechsel reagiert noch nicht"), 1u);
    EXPECT_EQ(b.zeilen.back(), "    Bildschirm wieder gesperrt, keine weiteren Versuche");
    // The check for the lock comes before Mission Control is opened, so the Dock receives no
    // message while the screen is locked.
    EXPECT_EQ(b.mac.bedienung.protokoll.dock_meldungen, 0u);
    EXPECT_TRUE(r.abort_reason);
    // Only the first pause of 3 s is sat out; the complete sequence of pauses would take 118 s.
    EXPECT_LT(b.mac.zeit(), 10s);
}

// While an application holds secure text entry, key presses for switching desktops would not
// arrive. The run must notice this before its first step, so that it does not leave the desk half
// restored.
TEST(RestoreSzenario, SichereEingabeVorDemStartRuehrtNichtsAn) {
    Buehne b;
    const json saved = b.sichern();
    b.welt([](sim::Welt& w) {
        w.fenster_nr(102)->desktop = 13;
        // This window needs only a new frame and no desktop switch. It is nevertheless left alone
        // and counted as failed, which gives two failures for the two planned steps.
        w.fenster_nr(101)->bounds.x += 50;
    });
    // The value is the process number of the holder; the expected message shows that it is
    // resolved to the name Safari.
    b.mac.bedienung.stoerungen.sichere_eingabe = 502;
    const auto r = b.lauf(saved);
    const std::string grund = "Tastatureingaben blockiert: Safari hält die sichere Texteingabe (z. B. Passwortfeld)";
    EXPECT_EQ(r.abort_reason, grund);
    EXPECT_EQ(r.n_fail, 2u);
    EXPECT_EQ(b.zeilen, (std::vector<std::string>{"    Abbruch vor dem Start: " + grund}));
    // The empty records of input events and of accessibility changes prove that nothing was
    // attempted, which the unchanged window alone would not show.
    EXPECT_TRUE(b.mac.bedienung.protokoll.ereignisse.empty());
    EXPECT_TRUE(b.mac.bedienung.protokoll.ax_setzen.empty());
    EXPECT_EQ(b.fenster(102).desktop, 13);
}

// An application that refuses the saved size is a failure of that one window, not a reason to
// abort. The run tries it in three passes, corrects the position and reports the size.
TEST(RestoreSzenario, FensterDasSeineGroesseBehaelt) {
    Buehne b;
    const json saved = b.sichern();
    b.mac.bedienung.apps["com.apple.mail"].max_groesse = CGSize{640, 480};
    b.welt([](sim::Welt& w) { w.fenster_nr(101)->bounds = {300, 200, 640, 480}; });
    const auto r = b.lauf(saved);
    const std::string zeile = "ERR Mail – Posteingang: Größe nicht übernommen: Soll 800×600, Ist 640×480 (Position stimmt)";
    EXPECT_EQ(b.zeilen_mit(zeile), 3u) << "drei Durchgänge";
    EXPECT_EQ(r.n_fail, 1u);
    EXPECT_EQ(r.n_ok, 0u);
    EXPECT_FALSE(r.abort_reason);
    // The position is the saved one although the step counts as failed: what the application
    // accepts stays applied.
    EXPECT_EQ(b.fenster(101).bounds, (CGRect{100, 100, 640, 480}));

    // Position is now right and only the size differs, yet the window is still planned and fails
    // again, so the summary names one failure and no success.
    b.wiederherstellen();
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} Wiederhergestellt: 0 zurückgesetzt, 1 fehlgeschlagen", now_hm()));
}

TEST(RestoreSzenario, RahmenpruefungNenntJedeAbweichung) {
    // Mail's Posteingang sits at 100,100 with 800×600. Either the application applies frames
    // only after 10 s (longer than the twelve checks), or it keeps sizes of at most 640×480.
    struct Fall {
        const char* name;
        // The target passed to `apply_frame`. In the first case its size equals the current
        // 800×600 and in the last its position equals the current 100,100, so the message must
        // name just the part that differs.
        CGRect ziel;
        bool klein;  // sizes clamped to 640×480 instead of applied late
        // The text also fixes how numbers are written: 300.5 keeps its fraction, 200 has none, and
        // 1e16 appears with all its digits. In the last case the limit cuts the width to 640,
        // while the height of 0.00001 lies below 480 and is taken over unchanged.
        const char* erwartet;
    } faelle[] = {
        {"nur die Position", {300.5, 200, 800, 600}, false,
         "Position nicht übernommen: Soll 300.5,200, Ist 100,100 (Größe stimmt)"},
        {"Position und Größe", {300, 200, 700, 500}, false,
         "Position und Größe nicht übernommen: Soll 700×500 bei 300,200, Ist 800×600 bei 100,100"},
        {"nur die Größe, Zahlen nie in Exponentenschreibweise", {100, 100, 1e16, 0.00001}, true,
         "Größe nicht übernommen: Soll 10000000000000000×0.00001, Ist 640×0.00001 (Position stimmt)"},
    };
    for (const auto& f : faelle) {
        Buehne b;
        // A size limit lets the position through and spoils only the size. The delay of 10 s
        // spoils both, because the twelve checks at 150 ms cover just 1.8 s and see the old frame
        // every time.
        if (f.klein)
            b.mac.bedienung.apps["com.apple.mail"].max_groesse = CGSize{640, 480};
        else
            b.mac.bedienung.apps["com.apple.mail"].verzoegerung = 10s;
        std::expected<void, std::string> e;
        ffi::Dauer dauer{};
        // A failing assertion inside the lambda leaves only the lambda. `e` would then still hold
        // success, so the comparison with the expected error below fails as well.
        b.mac.ausfuehren([&] {
            auto w = ax::find_window(501, 101);
            ASSERT_TRUE(w);
            const auto t0 = ffi::mono_now();
            e = restore::apply_frame(*w, f.ziel);
            dauer = ffi::mono_now() - t0;
        });
        EXPECT_EQ(e, std::unexpected(std::string(f.erwartet))) << f.name;
        // The error may be returned only after all checks: giving up earlier would report slow
        // applications as refusing the frame.
        EXPECT_GE(dauer, 12 * 150ms) << f.name << ": zwölf Prüfungen";
    }
}

TEST(RestoreSzenario, AbgebrochenerLaufHinterlaesstKeinenFortschritt) {
    // A run that is unwound in a retry pause (here: the runtime ends) leaves neither progress
    // nor a pending wait behind for the status line and the label.
    {
        // The inner scope is the point of the test: `b` is destroyed at its end while the run
        // still sits in its pause, and the shared state is examined only afterwards.
        Buehne b;
        const json saved = b.sichern();
        b.welt([](sim::Welt& w) { w.fenster_nr(102)->desktop = 13; });
        b.mac.bedienung.stoerungen.kurzbefehl_aus = true;
        b.mac.rt->starte("restore", [&] { (void)restore::run(saved, b.senke()); });
        ASSERT_TRUE(b.mac.rt->laufe_bis([] { return restore::WARTEN.lesen().has_value(); }, 10min));
        // Progress must be visible here, or its absence after the scope would prove nothing.
        EXPECT_TRUE(restore::PROGRESS.lesen());
    }
    EXPECT_FALSE(restore::WARTEN.lesen());
    EXPECT_FALSE(restore::PROGRESS.lesen());
}

// Calls `execute` directly, which makes a single pass without the retries of `run`, so the output
// can be compared line by line.
TEST(RestoreSzenario, AbbruchZaehltDieUebrigenSchritte) {
    Buehne b;
    const json saved = b.sichern();
    // Steps on desktops 1, 2 and 3 of "Links"; switching is blocked, the first is on the shown one.
    b.welt([](sim::Welt& w) {
        // Three misplaced windows, handled in the order of the desktops they are on now: 101 on 11
        // needs only its frame, 104 on 12 fails at the switch, and 102 on 13 is no longer tried.
        w.fenster_nr(101)->bounds.x += 50;
        w.fenster_nr(104)->desktop = 12;
        w.fenster_nr(102)->desktop = 13;
    });
    b.mac.bedienung.stoerungen.kurzbefehl_aus = true;
    restore::Plan p;
    restore::Report r;
    b.mac.ausfuehren([&] {
        p = restore::plan(saved, snapshot::take("test"));
        r = restore::execute(p, saved, b.senke());
    });
    ASSERT_EQ(p.steps.size(), 3u);
    EXPECT_EQ(r.n_ok, 1u);
    // The abort adds the steps it leaves out to the failures: one failed plus one untried gives 2,
    // and together with the one success all three planned steps are accounted for.
    EXPECT_EQ(r.n_fail, 2u) << "der gescheiterte und der nicht versuchte Schritt";
    EXPECT_EQ(r.abort_reason, "Ctrl+Pfeil hat nicht reagiert (Arbeitsfläche bleibt 1)");
    EXPECT_EQ(b.zeilen,
              (std::vector<std::string>{
                  "OK  Mail – Posteingang: Position/Größe korrigiert",
                  "ERR Mail – Archiv: Quell-Arbeitsfläche nicht erreichbar: Ctrl+Pfeil hat nicht reagiert "
                  "(Arbeitsfläche bleibt 1)",
                  "    Abbruch, 1 weitere Fenster nicht versucht: Ctrl+Pfeil hat nicht reagiert (Arbeitsfläche bleibt 1)"}));
    EXPECT_EQ(b.fenster(102).desktop, 13);
}

// A plan can be out of date by the time it is executed. `execute` therefore has to look at the
// displays again, and a display that has gone fails the step without aborting the run.
TEST(RestoreSzenario, SchlafenderMonitorZwischenPlanUndAusfuehrung) {
    Buehne b;
    const json saved = b.sichern();
    b.welt([](sim::Welt& w) { w.fenster_nr(201)->desktop = 22; });
    restore::Plan p;
    // Planned while both displays are awake. With the display already asleep, the window would be
    // left out as belonging to a missing display and there would be no step to fail.
    b.mac.ausfuehren([&] { p = restore::plan(saved, snapshot::take("test")); });
    ASSERT_EQ(p.steps.size(), 1u);
    ASSERT_TRUE(sim::handlung::display_schlaf("UUID-R"));
    restore::Report r;
    b.mac.ausfuehren([&] { r = restore::execute(p, saved, b.senke()); });
    EXPECT_EQ(r.n_fail, 1u);
    EXPECT_FALSE(r.abort_reason);
    EXPECT_EQ(b.zeilen, (std::vector<std::string>{"ERR Safari – Start: Quell- oder Zielmonitor ist nicht aktiv"}))
        << "der schlafende Monitor wird auch nicht zurückgeschaltet";
}

TEST(RestoreSzenario, VersteckteUndBegleitfenster) {
    Buehne b;
    const json saved = b.sichern();
    const double gespeichert_x = b.fenster(201).bounds.x;
    b.welt([](sim::Welt& w) {
        w.fenster_nr(201)->bounds.x += 100;  // Safari: goes out of sight before it is moved
        w.fenster_nr(103)->subrole = "AXSystemDialog";
        w.fenster_nr(103)->bounds = {400, 300, 300, 200};
    });
    // The memory of windows found out of sight, shared by `plan` and `execute`: the execution
    // enters a window and later plans given the same object leave it out.
    restore::Versteckt versteckt;
    restore::Plan p;
    b.mac.ausfuehren([&] { p = restore::plan(saved, snapshot::take("test"), false, &versteckt); });
    ASSERT_EQ(p.steps.size(), 2u);
    // The window leaves for a desktop that is not shown: after the source desktop is shown it is
    // neither reachable nor on screen.
    b.welt([](sim::Welt& w) { w.fenster_nr(201)->desktop = 22; });
    restore::Report r;
    b.mac.ausfuehren([&] { r = restore::execute(p, saved, b.senke(), &versteckt); });
    EXPECT_EQ(b.zeilen_mit("--- Safari – Start: unsichtbares Fenster, übersprungen"), 1u);
    EXPECT_EQ(b.zeilen_mit("--- Mail – Info: Begleitfenster (AXSystemDialog), folgt seinem Hauptfenster"), 1u);
    // Both windows are skipped, not failed, but only Safari's is listed as out of sight. The
    // companion window has its own reason and is not remembered as hidden.
    EXPECT_EQ(r.n_skip, 2u);
    EXPECT_EQ(r.unsichtbar, (std::vector<std::string>{"Safari – Start"}));
    EXPECT_EQ(r.je_fenster.at(201), restore::Report::Ausgang::Unsichtbar);
    EXPECT_TRUE(versteckt.enthaelt(201));
    EXPECT_EQ(b.fenster(103).bounds, (CGRect{400, 300, 300, 200}));

    // Back on its desktop, the hidden window is left alone for the rest of that restore ...
    b.welt([](sim::Welt& w) { w.fenster_nr(201)->desktop = 21; });
    b.mac.ausfuehren([&] { p = restore::plan(saved, snapshot::take("test"), false, &versteckt); });
    // Safari's window is still 100 off its place, so it would need a step; only the memory keeps
    // it out. The one remaining step belongs to the companion window, which is planned again and
    // sorted out during execution.
    EXPECT_EQ(p.steps.size(), 1u);
    // ... and a later restore looks at it anew.
    b.mac.ausfuehren([&] { p = restore::plan(saved, snapshot::take("test")); });
    EXPECT_EQ(p.steps.size(), 2u);
    b.wiederherstellen();
    EXPECT_EQ(b.fenster(201).bounds.x, gespeichert_x);
}

// Only one restore may run at a time. Requests that arrive right after the first one, or in the
// middle of its work, are dropped and not queued, so they appear neither in the counter nor in the
// log.
TEST(RestoreSzenario, ZweiteWiederherstellungWirdIgnoriert) {
    Buehne b;
    const json saved = b.sichern();
    b.welt([](sim::Welt& w) { w.fenster_nr(102)->desktop = 11; });
    // The counter is shared by the whole process and may already have been raised by other tests,
    // hence the comparison with its earlier value.
    const auto vorher = WIEDERHERSTELLUNGEN.load();
    b.mac.ausfuehren([&] {
        do_restore("manuell", std::nullopt, true);
        do_restore("nach Entsperren", std::nullopt, false);
    });
    // Makes sure that the third request really arrives during the work and not before the job has
    // begun.
    ASSERT_TRUE(b.mac.rt->laufe_bis([] { return BUSY.load() && PHASE.lesen().ist<Phase::Wiederherstellen>(); }));
    b.mac.ausfuehren([&] { do_restore("Profil „X“", "X", true); });
    ASSERT_TRUE(b.mac.rt->laufe_bis([] { return !BUSY.load(); }, 30min));
    EXPECT_EQ(WIEDERHERSTELLUNGEN.load(), vorher + 1);
    const auto text = b.log_text();
    EXPECT_NE(text.find("Wiederherstellung (manuell): 1 Schritte"), std::string::npos) << text;
    EXPECT_EQ(text.find("nach Entsperren"), std::string::npos);
    EXPECT_EQ(text.find("Profil"), std::string::npos);
    alles_an_seinem_platz(saved, b.schnappschuss(), b.seed());
}

// Closed applications are started only with the setting on and in a restore that may start
// them (every one but the restore after unlocking).
TEST(RestoreSzenario, GeschlosseneAppsMitUndOhneStarter) {
    // Each of the first two cases lacks one of the two conditions and must start nothing; only the
    // third fulfils both.
    for (const auto& [starter, darf] : {std::pair{false, true}, std::pair{true, false}, std::pair{true, true}}) {
        Buehne b;
        json profil;
        b.mac.ausfuehren([&] {
            auto g = layout::save_profile("Arbeit");
            ASSERT_TRUE(g) << g.error();
            profil = g->dokument;
        });
        // Safari is closed, Mail's draft wandered to the first desktop.
        b.welt([](sim::Welt& w) {
            // Both the windows and the process are removed, so Safari counts as not running and
            // not merely as running without a window.
            std::erase_if(w.fenster, [](const sim::Fenster& f) { return f.pid == 502; });
            std::erase_if(w.apps, [](const sim::App& a) { return a.pid == 502; });
            w.fenster_nr(102)->desktop = 11;
        });
        // What the simulated start produces: a window of the same title, but at 200,200 with
        // 900×600. That differs from the saved frame, so finding it at 1600,100 later proves that
        // it was moved after the start.
        b.mac.prozesse.programme = {{"com.apple.Safari", "Safari", {{"Start", {200, 200, 900, 600}}}}};
        APPS_STARTEN = starter;
        b.wiederherstellen("Profil „Arbeit“", "Arbeit", darf);
        const json jetzt = b.schnappschuss();
        if (!starter || !darf) {
            EXPECT_TRUE(b.mac.prozesse.aufrufe().empty());
            EXPECT_EQ(STATUS.lesen(), fmt::format("{} Wiederhergestellt: 1 Fenster zurückgesetzt, 1 nicht offen", now_hm()));
            continue;
        }
        // The whole list is compared, so a second start or the start of an application already
        // open would be noticed. With `-g` the application opens in the background, and `-b`
        // selects it by its bundle identifier.
        EXPECT_EQ(b.mac.prozesse.aufrufe(),
                  (std::vector<sim::Aufruf>{{"/usr/bin/open", {"-g", "-b", "com.apple.Safari"}}}));
        EXPECT_EQ(STATUS.lesen(), fmt::format("{} Wiederhergestellt: 2 Fenster zurückgesetzt", now_hm()));
        // The new Safari window has another number but its saved place.
        bool gefunden = false;
        for (const auto& w : restore::windows_of(jetzt)) {
            if (w.app != "Safari") continue;
            gefunden = true;
            EXPECT_EQ(w.display, "UUID-R");
            EXPECT_EQ(w.index, 0u);
            EXPECT_TRUE(nahe(w.rect, CGRect{1600, 100, 1000, 700})) << rahmen(w.rect);
        }
        // Without this flag the loop would also pass if no Safari window had appeared at all.
        EXPECT_TRUE(gefunden);
        EXPECT_NE(b.log_text().find("Apps starten (Profil „Arbeit“): Safari"), std::string::npos);
    }
}

// A window cannot return to a desktop that no longer exists. The restore therefore adds the
// missing desktops first and moves the windows afterwards, all within one job.
TEST(RestoreSzenario, FehlendeArbeitsflaechenZuerstErgaenzen) {
    Buehne b;
    const json saved = b.sichern();
    // Since saving, the third desktop of "Links" is gone; its window went to the second.
    b.welt([](sim::Welt& w) {
        // The window is moved before its desktop is erased, so no window is left pointing to a
        // desktop that is gone.
        w.fenster_nr(104)->desktop = 12;
        std::erase_if(w.display(1)->desktops, [](const sim::Desktop& d) { return d.id == 13; });
    });
    b.wiederherstellen();
    std::int64_t neu = 0;
    b.welt([&](sim::Welt& w) {
        // Stops the lambda before the access to the third element if the desktop was not added;
        // `neu` then stays 0 and the comparison with the window's desktop fails.
        ASSERT_EQ(w.display(1)->desktops.size(), 3u);
        neu = w.display(1)->desktops[2].id;
    });
    // The new desktop has another identifier than the saved 13, so the window can only have been
    // assigned through its place in the order of desktops.
    EXPECT_NE(neu, 13);
    EXPECT_EQ(b.fenster(104).desktop, neu);
    EXPECT_EQ(b.mac.bedienung.protokoll.mc_druecke[1], 1u);
    EXPECT_NE(b.log_text().find("Arbeitsflächen (manuell): 1 ergänzt"), std::string::npos) << b.log_text();
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} Wiederhergestellt: 1 Fenster zurückgesetzt", now_hm()));
}

TEST(RestoreSzenario, ParkenFuerRegelnKaskadiert) {
    Buehne b;
    b.welt([](sim::Welt& w) { w.fenster_nr(102)->bounds = {200, 150, 1900, 1000}; });
    const CGRect rechts{1440, 0, 1920, 1080};
    b.mac.ausfuehren([&] {
        auto w = ax::find_window(501, 101);
        ASSERT_TRUE(w);
        EXPECT_TRUE(restore::park(*w, rechts, 11));
        EXPECT_TRUE(restore::wait_on_current(101, "UUID-R"));
        EXPECT_TRUE(restore::on_space(101, "UUID-R", 0));
        EXPECT_FALSE(restore::on_space(101, "UUID-R", 1));
        EXPECT_FALSE(restore::on_space(101, "UUID-R", 7));
    });
    // Slot 0 lies 20 to the right of and 60 below the display's corner, and each slot adds 30 in
    // both directions. Slots repeat after ten, so 11 gives 1440 + 20 + 30 = 1490 and 60 + 30 = 90.
    EXPECT_EQ(b.fenster(101).bounds, (CGRect{1490, 90, 800, 600})) << "Platz 11 ist Platz 1 der Kaskade";
    EXPECT_EQ(b.fenster(101).desktop, 21);
    // A window larger than the park display less 80 × 120 is made smaller.
    b.mac.ausfuehren([&] {
        // Window 102 is on the second desktop, index 1. That desktop is shown first so that the
        // window can be looked up and moved.
        EXPECT_TRUE(spaces::switch_to("UUID-L", {0, 0, 1440, 900}, 1));
        ffi::sleep(std::chrono::milliseconds(300));  // the rest of the switch animation
        auto w = ax::find_window(501, 102);
        ASSERT_TRUE(w);
        EXPECT_TRUE(restore::park(*w, rechts, 0));
    });
    // The size is cut to 1920 − 80 = 1840 and 1080 − 120 = 960, at the position of slot 0. Window
    // 101 above already fitted and kept its 800×600.
    EXPECT_EQ(b.fenster(102).bounds, (CGRect{1460, 60, 1840, 960}));
}

TEST(RestoreSzenario, FensterFehlenderMonitoreInDerZusammenfassung) {
    Buehne b;
    b.sichern();
    // The right display sleeps: Safari's window belongs to a display that is not active now.
    ASSERT_TRUE(sim::handlung::display_schlaf("UUID-R"));
    b.wiederherstellen();
    EXPECT_EQ(STATUS.lesen(),
              fmt::format("{} Wiederhergestellt: alles an seinem Platz, 1 für fehlende Monitore ausgelassen", now_hm()));
    // Nothing was moved, yet the phase is `Fertig` and not `Ruhe`: the omitted window is a result
    // that the user should see.
    EXPECT_TRUE(PHASE.lesen().ist<Phase::Fertig>());
    EXPECT_NE(b.log_text().find("Wiederherstellung (manuell): 1 Fenster gehören zu fehlenden Monitoren\n"),
              std::string::npos)
        << b.log_text();
}

TEST(RestoreSzenario, OhneBerechtigungUndOhneProfil) {
    Buehne b;
    b.sichern();
    b.mac.bedienung.stoerungen.nicht_vertraut = true;
    b.wiederherstellen();
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} Fehler: Bedienungshilfen-Berechtigung fehlt", now_hm()));
    // The permission is given back before the second attempt, so the next error can come only from
    // the search for the profile.
    b.mac.bedienung.stoerungen.nicht_vertraut = false;
    b.wiederherstellen("Profil „Weg“", "Weg", true);
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} Fehler: Profil „Weg“ nicht gefunden", now_hm()));
    EXPECT_TRUE(PHASE.lesen().ist<Phase::Fertig>());
    // Both early exits must release the flag; if it stayed set, every later restore would be
    // ignored as a second one.
    EXPECT_FALSE(BUSY.load());
}

// A platform call that throws inside the job: the job ends with the internal-failure line, the
// details go to the log ("unbekannt" for an empty message), the flag is released, and the
// window that was to move stays where it is. Only an automatic restore holds the saver.
TEST(RestoreSzenario, InternerFehlerImJobEndetMitHinweisAufDasProtokoll) {
    struct Fall {
        const char* meldung;
        const char* im_protokoll;
        bool automatisch;
    };
    const Fall faelle[] = {{"", "unbekannt", false}, {"AX kaputt", "AX kaputt", true}};
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.meldung);
        Buehne b;
        b.sichern();
        b.welt([](sim::Welt& w) { w.fenster_nr(101)->desktop = 13; });
        // An empty text still makes the call throw. Only `reset()`, used further down, makes the
        // application answer normally again.
        b.mac.bedienung.apps["com.apple.mail"].wirft = f.meldung;
        const std::string grund = f.automatisch ? "nach Entsperren" : "manuell";
        b.mac.ausfuehren([&] { do_restore(grund, std::nullopt, false, f.automatisch ? Anlass::Automatik : Anlass::Benutzer); });
        auto r = b.mac.rt->laufe_bis([] { return !BUSY.load(); }, 30min);
        ASSERT_TRUE(r) << r.error();
        const std::string z = fmt::format("{} Fehler: interner Fehler, Einzelheiten im Protokoll", now_hm());
        // The automatic one that failed holds the automatic saves, and says so.
        EXPECT_EQ(STATUS.lesen(),
                  f.automatisch ? z + " · Speichern angehalten, das gespeicherte Layout bleibt" : z);
        const std::string log = b.log_text();
        EXPECT_NE(log.find(fmt::format(" Interner Fehler bei der Wiederherstellung: {}\n", f.im_protokoll)),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(" " + z + "\n"), std::string::npos) << log;
        const auto phase = PHASE.lesen();
        ASSERT_TRUE(phase.ist<Phase::Fertig>());
        // The phase holds the bare result without the time of day and without the note about
        // saving, both of which belong to the status line alone.
        EXPECT_EQ(std::get<Phase::Fertig>(phase.wert).text, "Fehler: interner Fehler, Einzelheiten im Protokoll");
        // Two separate states: the lock that is held during a restore is released in both cases,
        // while the hold on automatic saves remains only after the failed automatic restore.
        EXPECT_TRUE(SICHERN_FREI.load());
        if (f.automatisch) {
            // The hold protects the stored layout: an automatic save now would overwrite it with
            // the desk that was not put right.
            EXPECT_EQ(sichern_angehalten(), "Wiederherstellung (nach Entsperren) unvollständig");
        } else {
            EXPECT_FALSE(sichern_angehalten());
        }
        EXPECT_EQ(b.fenster(101).desktop, 13);
        EXPECT_EQ(b.fenster(101).bounds, (CGRect{100, 100, 800, 600}));
        // A window that was in its place is not disturbed by the failure of another application.
        EXPECT_EQ(b.fenster(201).desktop, 21);
        // Once the application answers again, the next restore brings the window home.
        b.mac.bedienung.apps["com.apple.mail"].wirft.reset();
        b.wiederherstellen();
        // A complete restore lifts the hold, and the status line says so only if there was one to
        // lift.
        EXPECT_EQ(STATUS.lesen(), fmt::format("{} Wiederhergestellt: 1 Fenster zurückgesetzt{}", now_hm(),
                                              f.automatisch ? " · Speichern wieder frei" : ""));
        EXPECT_EQ(b.fenster(101).desktop, 11);
    }
}

}  // namespace
