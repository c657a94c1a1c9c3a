// Arranging the front window through the program on the simulated Mac: hotkeys and the menu,
// halves and quarters, undo, displays, and every refusal with its message, the window untouched.
#include <gtest/gtest.h>

#include <cmath>

#include "sim/bedienung.h"
#include "sim/skript.h"
#include "tiling.h"
#include "tiling_tabelle.h"
#include "tiling_umgebung.h"

using namespace tiling_test;

namespace {

TEST(TilingSzenario, HaelfteUndViertelDurchTasten) {
    Tisch t;
    t.starte();
    t.taste("ctrl+opt+left");
    EXPECT_EQ(t.rahmen(100), (CGRect{0, 25, 720, 805}));
    t.taste("ctrl+opt+right");
    EXPECT_EQ(t.rahmen(100), (CGRect{720, 25, 720, 805}));
    t.taste("ctrl+opt+up");
    EXPECT_EQ(t.rahmen(100), (CGRect{720, 25, 720, 403}));  // top-right quarter
    t.taste("ctrl+opt+up");
    EXPECT_EQ(t.rahmen(100), (CGRect{0, 25, 1440, 403}));   // top half
    EXPECT_EQ(t.rahmen(200), (CGRect{1600, 200, 900, 700})) << "nur das vordere Fenster bewegt sich";
    EXPECT_EQ(t.zaehle("Anordnen:"), 0u) << t.protokoll();

    // Moved by hand: the next half starts afresh.
    {
        std::lock_guard lk(sim::Welt::sperre());
        t.welt.fenster_nr(100)->bounds = {300, 200, 700, 400};
    }
    t.taste("ctrl+opt+left");
    EXPECT_EQ(t.rahmen(100), (CGRect{0, 25, 720, 805}));
}

TEST(TilingSzenario, ZurueckEinenSchrittUndDannNichts) {
    Tisch t;
    t.starte();
    t.taste("ctrl+opt+a");
    EXPECT_EQ(t.rahmen(100), (CGRect{0, 25, 480, 805}));
    t.taste("ctrl+opt+delete");
    EXPECT_EQ(t.rahmen(100), (CGRect{100, 100, 800, 600}));
    t.taste("ctrl+opt+delete");
    EXPECT_EQ(t.rahmen(100), (CGRect{100, 100, 800, 600}));
    EXPECT_EQ(t.zaehle("Anordnen: Für dieses Fenster gibt es nichts zurückzunehmen"), 1u) << t.protokoll();
    // "{time} {message}" with the time as "%H:%M".
    const auto s = STATUS.lesen();
    const std::string text = " Für dieses Fenster gibt es nichts zurückzunehmen";
    EXPECT_TRUE(s.size() == 5 + text.size() && s[2] == ':' && s.ends_with(text)) << s;
}

TEST(TilingSzenario, MonitorBefehleUndMenue) {
    Tisch t;
    t.starte();
    t.oeffne();
    // Monitor items are titled with the displays, left to right; those beyond are hidden.
    {
        std::lock_guard lk(t.ui.sperre());
        auto* m1 = t.ui.finde({"Fenster anordnen", "Auf Monitor 1 (Links)"});
        auto* m2 = t.ui.finde({"Fenster anordnen", "Auf Monitor 2 (Rechts)"});
        ASSERT_TRUE(m1 && m2);
        EXPECT_EQ(m1->tag, 16);
        EXPECT_EQ(m2->tag, 17);
        EXPECT_FALSE(m1->versteckt);
        std::size_t versteckt = 0;
        for (auto h : t.ui.menues.at(t.ui.finde({"Fenster anordnen"})->untermenue).items) {
            const auto& e = t.ui.eintraege.at(h);
            if (e.tag >= 18 && !e.trenner) {
                EXPECT_TRUE(e.versteckt) << e.titel;
                EXPECT_EQ(e.titel, fmt::format("Monitor {}", e.tag - 15));  // a hidden item keeps its title
                ++versteckt;
            }
        }
        EXPECT_EQ(versteckt, 7u);
    }
    // Monitor 1 on the leftmost display: nothing happens and nothing is stored, so undo has
    // nothing to take back.
    t.waehle({"Fenster anordnen", "Auf Monitor 1 (Links)"});
    t.rt->laufe_fuer(1s);
    EXPECT_EQ(t.rahmen(100), (CGRect{100, 100, 800, 600}));
    t.taste("ctrl+opt+delete");
    EXPECT_EQ(t.zaehle("Anordnen: Für dieses Fenster gibt es nichts zurückzunehmen"), 1u);

    // To display 2 from the menu: 800 of 1440 becomes 1067 of 1920, 600 of 805 becomes 786 of
    // 1055, at the same relative place; the window joins the shown desktop of "Rechts".
    t.waehle({"Fenster anordnen", "Auf Monitor 2 (Rechts)"});
    t.rt->laufe_fuer(1s);
    EXPECT_EQ(t.rahmen(100), (CGRect{1573, 123, 1067, 786}));
    {
        std::lock_guard lk(sim::Welt::sperre());
        EXPECT_EQ(t.welt.fenster_nr(100)->desktop, 20);
    }
    // Display 3 of 2.
    t.taste("ctrl+opt+3");
    EXPECT_EQ(t.zaehle("Anordnen: Monitor 3 gibt es nicht"), 1u) << t.protokoll();
    EXPECT_TRUE(STATUS.lesen().ends_with(" Monitor 3 gibt es nicht"));
    EXPECT_EQ(t.rahmen(100), (CGRect{1573, 123, 1067, 786}));
    // And back with undo.
    t.taste("ctrl+opt+delete");
    EXPECT_EQ(t.rahmen(100), (CGRect{100, 100, 800, 600}));
}

TEST(TilingSzenario, MenueAusDerTabelle) {
    Tisch t;
    t.starte();
    std::lock_guard lk(t.ui.sperre());
    const auto* fa = t.ui.finde({"Fenster anordnen"});
    ASSERT_TRUE(fa && fa->untermenue);
    std::vector<std::string> titel;
    std::size_t i = 0;
    for (auto h : t.ui.menues.at(fa->untermenue).items) {
        const auto& e = t.ui.eintraege.at(h);
        if (e.trenner) {
            titel.push_back("―");
            continue;
        }
        ASSERT_LT(i, tiling_tabelle::ZEILEN.size());
        const auto& z = tiling_tabelle::ZEILEN[i];
        EXPECT_EQ(!titel.empty() && titel.back() == "―", z.trenner) << i;
        titel.emplace_back(e.titel);
        EXPECT_EQ(e.titel, z.titel);
        EXPECT_EQ(e.tag, static_cast<std::int64_t>(i));
        EXPECT_EQ(e.taste, z.taste);
        EXPECT_EQ(e.maske, 0xC0000u);
        EXPECT_EQ(e.selektor, "arrange:");
        ++i;
    }
    EXPECT_EQ(i, tiling_tabelle::ANZAHL);
    EXPECT_EQ(titel.size(), 31u);
    EXPECT_EQ(titel[3], "―");
    EXPECT_EQ(titel[14], "Linke Hälfte");
    EXPECT_EQ(titel[13], "―");
    EXPECT_EQ(titel[30], "Monitor 9");
}

TEST(TilingSzenario, AusDemMenueGewaehlt) {
    Tisch t;
    t.starte();
    t.waehle({"Fenster anordnen", "Rechtes Drittel"});
    t.rt->laufe_fuer(1s);
    EXPECT_EQ(t.rahmen(100), (CGRect{960, 25, 480, 805}));
}

TEST(TilingSzenario, JedeAblehnungMitIhremTextUndNichtsBewegt) {
    Tisch t;
    t.starte();
    // No front window.
    t.vorne("com.example.leer");
    t.taste("ctrl+opt+left");
    EXPECT_EQ(t.zaehle("Anordnen: Kein aktives Fenster gefunden"), 1u) << t.protokoll();
    EXPECT_TRUE(STATUS.lesen().ends_with(" Kein aktives Fenster gefunden"));

    // A hung application: the look-up gives up after the time-out.
    t.vorne("com.example.mail");
    {
        std::lock_guard lk(sim::Welt::sperre());
        ASSERT_TRUE(sim::verhalten_setzen(t.welt, t.bedienung, "com.example.mail", "haengt", "an"));
    }
    t.taste("ctrl+opt+left");
    t.rt->laufe_fuer(5s);
    EXPECT_EQ(t.zaehle("Anordnen: Kein aktives Fenster gefunden"), 2u) << t.protokoll();
    EXPECT_EQ(t.rahmen(100), (CGRect{100, 100, 800, 600}));
    {
        std::lock_guard lk(sim::Welt::sperre());
        ASSERT_TRUE(sim::verhalten_setzen(t.welt, t.bedienung, "com.example.mail", "haengt", "aus"));
        ASSERT_TRUE(
            sim::verhalten_setzen(t.welt, t.bedienung, "com.example.mail", "verweigert-position", "an"));
    }
    // A window that refuses its position: the last attempt names the code.
    t.taste("ctrl+opt+right");
    EXPECT_EQ(t.zaehle("Anordnen: Fenster nicht verschiebbar (AX -25200)"), 1u) << t.protokoll();
    EXPECT_EQ(t.rahmen(100), (CGRect{100, 100, 720, 805})) << "die Größe kam an, die Lage nicht";

    // While a restore runs, nothing is queued.
    {
        std::lock_guard lk(sim::Welt::sperre());
        ASSERT_TRUE(
            sim::verhalten_setzen(t.welt, t.bedienung, "com.example.mail", "verweigert-position", "aus"));
    }
    BUSY = true;
    t.taste("ctrl+opt+left");
    BUSY = false;
    t.rt->laufe_fuer(2s);
    EXPECT_EQ(t.rahmen(100), (CGRect{100, 100, 720, 805})) << "der Befehl während der Wiederherstellung ist verworfen";

    // Without the permission.
    t.bedienung.stoerungen.nicht_vertraut = true;
    t.taste("ctrl+opt+left");
    EXPECT_EQ(STATUS.lesen(), "Bitte Bedienungshilfen-Berechtigung erteilen");
    EXPECT_EQ(t.rahmen(100), (CGRect{100, 100, 720, 805}));
}

// No display is active (all asleep or switched off): the worker answers "Kein Monitor gefunden"
// in the log and the status line, and nothing moves.
TEST(TilingSzenario, OhneAktivenMonitorKeinMonitorGefunden) {
    Tisch t;
    t.starte();
    {
        std::lock_guard lk(sim::Welt::sperre());
        for (auto& d : t.welt.displays) d.aktiv = false;
    }
    t.taste("ctrl+opt+left");
    EXPECT_EQ(t.zaehle("Anordnen: Kein Monitor gefunden"), 1u) << t.protokoll();
    EXPECT_TRUE(STATUS.lesen().ends_with(" Kein Monitor gefunden")) << STATUS.lesen();
    EXPECT_EQ(t.rahmen(100), (CGRect{100, 100, 800, 600}));
}

// A broken application answers its window's frame with a number that is none: no frame is
// made from it, and "Zurück" never gets it to set.
TEST(TilingSzenario, UnbrauchbarerRahmenWirdWederGesetztNochGemerkt) {
    Tisch t;
    t.starte();
    auto melden = [&](const char* wert) {
        std::lock_guard lk(sim::Welt::sperre());
        ASSERT_TRUE(sim::verhalten_setzen(t.welt, t.bedienung, "com.example.mail", "meldet-rahmen", wert));
    };
    melden("nan,100,800,600");
    // The window is carried to the right display at a place of its own; the frame it reported
    // is not kept for "Zurück".
    t.taste("ctrl+opt+2");
    const CGRect rechts = t.rahmen(100);
    EXPECT_TRUE(std::isfinite(rechts.x) && std::isfinite(rechts.y) && std::isfinite(rechts.w) && std::isfinite(rechts.h));
    EXPECT_GE(rechts.x, 1440);
    melden("aus");
    t.taste("ctrl+opt+delete");
    EXPECT_EQ(t.zaehle("Anordnen: Für dieses Fenster gibt es nichts zurückzunehmen"), 1u) << t.protokoll();
    EXPECT_EQ(t.rahmen(100), rechts);
    // A region needs nothing of the old frame either.
    melden("1e308,100,800,600");
    t.taste("ctrl+opt+left");
    EXPECT_EQ(t.rahmen(100), (CGRect{0, 25, 720, 805}));
    melden("aus");
    t.taste("ctrl+opt+delete");
    EXPECT_EQ(t.zaehle("Anordnen: Für dieses Fenster gibt es nichts zurückzunehmen"), 2u) << t.protokoll();
    EXPECT_EQ(t.rahmen(100), (CGRect{0, 25, 720, 805}));
}

TEST(TilingSzenario, VollbildFensterWirdNieBewegt) {
    auto w = schreibtisch();
    w.displays[1].gezeigt = 21;
    sim::Fenster v;
    v.nummer = 201;
    v.pid = 501;
    v.bounds = {1440, 0, 1920, 1080};
    v.titel = "Vollbild";
    v.desktop = 21;
    w.fenster.insert(w.fenster.begin(), v);
    Tisch t(std::move(w));
    t.starte();
    t.vorne("com.example.notes");
    for (auto k : {"ctrl+opt+left", "ctrl+opt+1", "ctrl+opt+return"}) t.taste(k);
    EXPECT_EQ(t.zaehle("Anordnen: Vollbild-Fenster lassen sich nicht anordnen"), 3u) << t.protokoll();
    EXPECT_EQ(t.rahmen(201), (CGRect{1440, 0, 1920, 1080}));
}

// A window with a minimum size stays larger than the region; what it became is remembered, so
// the next arrow still counts as a step from the half.
TEST(TilingSzenario, FensterMitMindestgroesse) {
    auto w = schreibtisch();
    w.fenster[0].min_groesse = CGSize{900, 700};
    Tisch t(std::move(w));
    t.starte();
    const auto gesetzt = t.bedienung.protokoll.ax_setzen.size();
    t.taste("ctrl+opt+left");
    EXPECT_EQ(t.rahmen(100), (CGRect{0, 25, 900, 805}));
    // Size, position, size in each of three attempts and in the last one.
    EXPECT_EQ(t.bedienung.protokoll.ax_setzen.size() - gesetzt, 12u);
    t.taste("ctrl+opt+up");
    EXPECT_EQ(t.rahmen(100), (CGRect{0, 25, 900, 700})) << "das linke obere Viertel, so klein es geht";
    t.taste("ctrl+opt+up");
    EXPECT_EQ(t.rahmen(100), (CGRect{0, 25, 1440, 700})) << "die obere Hälfte";
    EXPECT_EQ(t.zaehle("Anordnen:"), 0u) << t.protokoll();
}

// The application stops answering size reads: before moving nothing moves; after the three
// attempts the window has moved, the job reports that its size cannot be read, and nothing is
// remembered for "Zurück".
TEST(TilingSzenario, GroesseNachDemLetztenVersuchNichtLesbar) {
    auto w = schreibtisch();
    w.fenster[0].min_groesse = CGSize{900, 700};
    Tisch t(std::move(w));
    t.starte();
    auto lesbar = [&](const char* wert) {
        std::lock_guard lk(sim::Welt::sperre());
        ASSERT_TRUE(sim::verhalten_setzen(t.welt, t.bedienung, "com.example.mail", "groesse-lesbar", wert));
    };
    // Not a single read answered: nothing moves.
    lesbar("0");
    t.taste("ctrl+opt+left");
    EXPECT_EQ(t.rahmen(100), (CGRect{100, 100, 800, 600}));
    EXPECT_EQ(t.zaehle("Anordnen: Fenstergröße nicht lesbar\n"), 1u) << t.protokoll();
    // One read before moving and one in each of the three attempts; the last one is refused.
    lesbar("4");
    t.taste("ctrl+opt+left");
    EXPECT_EQ(t.rahmen(100), (CGRect{0, 25, 900, 805}));
    EXPECT_EQ(t.zaehle("Anordnen: Fenstergröße nicht lesbar\n"), 2u) << t.protokoll();
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} Fenstergröße nicht lesbar", now_hm()));
    lesbar("aus");
    t.taste("ctrl+opt+delete");
    EXPECT_EQ(t.zaehle("Anordnen: Für dieses Fenster gibt es nichts zurückzunehmen\n"), 1u) << t.protokoll();
    EXPECT_EQ(t.rahmen(100), (CGRect{0, 25, 900, 805}));
}

// A set that fails leaves the memory as it was; an undo whose set fails still uses up its entry.
TEST(TilingSzenario, GescheitertesSetzenUndZurueck) {
    Tisch t;
    t.starte();
    auto verhalten = [&](const char* name, const char* wert) {
        std::lock_guard lk(sim::Welt::sperre());
        ASSERT_TRUE(sim::verhalten_setzen(t.welt, t.bedienung, "com.example.mail", name, wert));
    };
    t.taste("ctrl+opt+left");
    EXPECT_EQ(t.rahmen(100), (CGRect{0, 25, 720, 805}));
    // The size is refused: the last attempt names the code; the memory still holds the half.
    verhalten("verweigert-groesse", "an");
    t.taste("ctrl+opt+e");
    EXPECT_EQ(t.zaehle("Anordnen: Fenster nicht verschiebbar (AX -25200)\n"), 1u) << t.protokoll();
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} Fenster nicht verschiebbar (AX -25200)", now_hm()));
    verhalten("verweigert-groesse", "aus");
    t.taste("ctrl+opt+delete");
    EXPECT_EQ(t.rahmen(100), (CGRect{100, 100, 800, 600})) << "zurück zum Rahmen vor der Hälfte";
    // Undo whose set fails: the entry is gone all the same.
    t.taste("ctrl+opt+right");
    EXPECT_EQ(t.rahmen(100), (CGRect{720, 25, 720, 805}));
    verhalten("verweigert-position", "an");
    t.taste("ctrl+opt+delete");
    EXPECT_EQ(t.zaehle("Anordnen: Fenster nicht verschiebbar (AX -25200)\n"), 2u) << t.protokoll();
    verhalten("verweigert-position", "aus");
    const CGRect danach = t.rahmen(100);
    t.taste("ctrl+opt+delete");
    EXPECT_EQ(t.zaehle("Anordnen: Für dieses Fenster gibt es nichts zurückzunehmen\n"), 1u) << t.protokoll();
    EXPECT_EQ(t.rahmen(100), danach);
}

// A failure inside the job is caught, logged with its text, and shown as an internal error.
TEST(TilingSzenario, InternerFehlerDesArbeiters) {
    Tisch t;
    t.starte();
    {
        std::lock_guard lk(sim::Welt::sperre());
        t.bedienung.apps["com.example.mail"].wirft = "Speicher voll";
    }
    t.taste("ctrl+opt+left");
    EXPECT_EQ(t.zaehle("Interner Fehler bei Anordnen: Speicher voll\n"), 1u) << t.protokoll();
    EXPECT_EQ(t.zaehle("Anordnen: interner Fehler, Einzelheiten im Protokoll\n"), 1u) << t.protokoll();
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} interner Fehler, Einzelheiten im Protokoll", now_hm()));
    EXPECT_EQ(t.rahmen(100), (CGRect{100, 100, 800, 600}));
    // The worker goes on with the next command.
    {
        std::lock_guard lk(sim::Welt::sperre());
        t.bedienung.apps["com.example.mail"].wirft.reset();
    }
    t.taste("ctrl+opt+left");
    EXPECT_EQ(t.rahmen(100), (CGRect{0, 25, 720, 805}));
}

}  // namespace
