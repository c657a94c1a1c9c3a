// The on-screen label in the running program: during a restore after unlocking, and the
// demonstration from the menu.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "anordnen.h"
#include "restore.h"
#include "sim/ui.h"
#include "sim/ui_aktionen.h"
#include "tiling_umgebung.h"

using namespace tiling_test;

namespace {

// The label's icon is the application's own: 64 points drawn at 128 pixels, a blue tile with
// transparent corners and light windows, bright enough to stand out on the dark panel (whose
// fill is about 17 % grey).
void pruefe_icon(const std::string& png) {
    ASSERT_FALSE(png.empty()) << "kein Icon auf dem Hinweis";
    auto b = sim::png_lesen(png);
    ASSERT_TRUE(b);
    ASSERT_EQ(b->breite, 128u);
    ASSERT_EQ(b->hoehe, 128u);
    auto px = [&](int x, int y) {
        const std::size_t i = (std::size_t(y) * b->breite + std::size_t(x)) * 4;
        return std::array<int, 4>{b->rgba[i], b->rgba[i + 1], b->rgba[i + 2], b->rgba[i + 3]};
    };
    for (auto [x, y] : {std::pair{0, 0}, {127, 0}, {0, 127}, {127, 127}}) EXPECT_EQ(px(x, y)[3], 0) << x << "," << y;
    const auto kachel = px(64, 14);  // the tile between the edge and the windows
    EXPECT_EQ(kachel[3], 255);
    EXPECT_GT(kachel[2], kachel[0] + 80) << "blau";
    const auto fenster = px(40, 50);  // inside the top-left window
    EXPECT_EQ(fenster[3], 255);
    EXPECT_GT(std::min({fenster[0], fenster[1], fenster[2]}), 220) << "hell";
    double hell = 0, deckend = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            if (const auto p = px(x, y); p[3] == 255) {
                hell += 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
                ++deckend;
            }
    EXPECT_GT(deckend, 128 * 128 * 0.7);
    EXPECT_GT(hell / deckend / 255, 0.4);
}

TEST(OverlaySzenario, EinPanelProDisplayWaehrendDerWiederherstellung) {
    for (std::uint64_t seed : {1, 7}) {
        SCOPED_TRACE(fmt::format("Seed {}", seed));
        Tisch t(schreibtisch(), seed);
        t.starte();
        sim::handlung::sperren();
        t.rt->laufe_fuer(5s);
        ASSERT_EQ(t.zaehle("Gespeichert (Sperren)"), 1u) << t.protokoll();
        EXPECT_TRUE(t.panels().empty());
        {
            std::lock_guard lk(sim::Welt::sperre());
            t.welt.fenster_nr(100)->bounds = {500, 200, 600, 400};
            t.welt.fenster_nr(200)->bounds = {1500, 100, 700, 500};
        }
        sim::handlung::entsperren();
        auto r = t.rt->laufe_bis(
            [&] {
                auto p = t.panels();
                return !p.empty() && p[0].titel == "Fenster werden zurückgesetzt";
            },
            2min);
        ASSERT_TRUE(r) << r.error() << t.protokoll();
        auto p = t.panels();
        ASSERT_EQ(p.size(), 2u);
        EXPECT_EQ(p[0].display, 1u);
        EXPECT_EQ(p[1].display, 2u);
        EXPECT_EQ(p[0].frame, (CGRect{480, 380, 480, 140}));
        EXPECT_EQ(p[1].frame, (CGRect{2160, 470, 480, 140}));
        EXPECT_TRUE(p[1].text.ends_with("bitte Maus und Tastatur nicht benutzen")) << p[1].text;
        pruefe_icon(p[0].icon_png);
        EXPECT_EQ(p[1].icon_png, p[0].icon_png);

        // "Fertig" with the summary, a full bar, then gone after 3 s with the phase at rest.
        r = t.rt->laufe_bis([&] { auto q = t.panels(); return !q.empty() && q[0].titel == "Fertig"; }, 2min);
        ASSERT_TRUE(r) << r.error() << t.protokoll();
        p = t.panels();
        EXPECT_EQ(p[0].text, "2 Fenster zurückgesetzt");
        EXPECT_EQ(p[0].fortschritt, (std::pair<double, double>(1, 1)));
        t.rt->laufe_fuer(2500ms);
        EXPECT_EQ(t.panels().size(), 2u);
        t.rt->laufe_fuer(1s);
        EXPECT_TRUE(t.panels().empty());
        EXPECT_TRUE(PHASE.lesen().ist<Phase::Ruhe>());
    }
}

TEST(OverlaySzenario, VorfuehrungAusDemMenue) {
    Tisch t;
    t.starte();
    t.waehle({"Hinweis vorführen"});
    const auto start = t.rt->seit_start();
    t.rt->laufe_fuer(500ms);
    auto p = t.panels();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].titel, "Monitore werden erkannt …");
    EXPECT_FALSE(p[0].fortschritt);
    t.rt->laufe_fuer(1500ms);  // 2.0 s: Mail, 0 of 5
    p = t.panels();
    EXPECT_EQ(p[0].titel, "Fenster werden zurückgesetzt");
    EXPECT_EQ(p[0].text, "Mail – bitte Maus und Tastatur nicht benutzen");
    EXPECT_EQ(p[0].fortschritt, (std::pair<double, double>(0, 5)));
    t.rt->laufe_fuer(1500ms);  // 3.5 s: Signal, 2 of 5
    p = t.panels();
    EXPECT_EQ(p[0].text, "Signal – bitte Maus und Tastatur nicht benutzen");
    EXPECT_EQ(p[0].fortschritt, (std::pair<double, double>(2, 5)));
    t.rt->laufe_fuer(1s);  // 4.5 s: waiting for Signal until 9.9 s
    p = t.panels();
    EXPECT_EQ(p[0].titel, "Warte auf Signal … 6 s");
    EXPECT_EQ(p[0].text, "Wechsel blockiert – offenen Dialog schließen");
    // Done at 11.3 s: 1.8 s of preparing, 0.7 s per name and 6 s of waiting after "Signal".
    auto r = t.rt->laufe_bis([&] { auto q = t.panels(); return !q.empty() && q[0].titel == "Fertig"; }, 20s);
    ASSERT_TRUE(r) << r.error();
    EXPECT_GE(t.rt->seit_start() - start, 11250ms);
    EXPECT_LE(t.rt->seit_start() - start, 11450ms);
    t.rt->laufe_fuer(500ms);
    p = t.panels();
    EXPECT_EQ(p[0].titel, "Fertig");
    EXPECT_EQ(p[0].text, "5 Fenster zurückgesetzt (Vorführung)");
    t.rt->laufe_fuer(2000ms);  // 13.8 s: still shown
    EXPECT_EQ(t.panels().size(), 2u);
    t.rt->laufe_fuer(800ms);  // 14.6 s: gone 3 s after "Fertig"
    EXPECT_TRUE(t.panels().empty());
    EXPECT_FALSE(restore::PROGRESS.lesen());
    EXPECT_EQ(t.rahmen(100), (CGRect{100, 100, 800, 600}));
    EXPECT_EQ(t.rahmen(200), (CGRect{1600, 200, 900, 700}));

    // Not while a restore runs: the entry is grey, and asked for anyway it says why.
    BUSY = true;
    t.rt->laufe_fuer(1s);
    EXPECT_FALSE(t.ui.finde({"Hinweis vorführen"})->an);
    ASSERT_TRUE(t.rt->ausfuehren([] { demo_overlay_starten(); }));
    t.rt->laufe_fuer(1s);
    EXPECT_TRUE(t.panels().empty());
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} Hinweis nicht vorgeführt: eine Wiederherstellung läuft", now_hm()));
    BUSY = false;
    t.rt->laufe_fuer(1s);
    EXPECT_TRUE(t.ui.finde({"Hinweis vorführen"})->an);
}

}  // namespace
