// The on-screen label in the running program: during a restore after unlocking, and the
// demonstration from the menu.
#include <gtest/gtest.h>

#include "restore.h"
#include "sim/ui_aktionen.h"
#include "tiling_umgebung.h"

using namespace tiling_test;

namespace {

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
            t.welt.welt.fenster_nr(100)->bounds = {500, 200, 600, 400};
            t.welt.welt.fenster_nr(200)->bounds = {1500, 100, 700, 500};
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
    t.rt->laufe_fuer(7500ms);  // 12 s: done at 11.3 s
    p = t.panels();
    EXPECT_EQ(p[0].titel, "Fertig");
    EXPECT_EQ(p[0].text, "5 Fenster zurückgesetzt (Vorführung)");
    t.rt->laufe_fuer(3s);
    EXPECT_TRUE(t.panels().empty());
    EXPECT_FALSE(restore::PROGRESS.lesen());
    EXPECT_EQ(t.rahmen(100), (CGRect{100, 100, 800, 600}));
    EXPECT_EQ(t.rahmen(200), (CGRect{1600, 200, 900, 700}));

    // Not while a restore runs.
    BUSY = true;
    t.waehle({"Hinweis vorführen"});
    t.rt->laufe_fuer(1s);
    EXPECT_TRUE(t.panels().empty());
    BUSY = false;
}

}  // namespace
