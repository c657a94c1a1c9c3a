// A layout per set of monitors: after a display leaves or comes (unplugged, asleep, the lid),
// once the monitors are stable, the windows go back to where they were the last time this set
// was connected; saves in between never record the collapsed desk as the full set's layout.
// Scenarios on virtual time; each checks the world.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app_umgebung.h"
#include "layout.h"
#include "restore_lesen.h"
#include "sim/ui_aktionen.h"

using namespace app_test;

namespace {

const std::vector<std::string> ALLE{"UUID-EINGEBAUT", "UUID-LINKS", "UUID-RECHTS"};

// Mission Control needs the Dock.
sim::Welt mit_dock(sim::Welt w) {
    w.apps.push_back(sim::App{600, "com.apple.dock", "Dock", false, true});
    return w;
}

// The frame window `nr` of `drei_displays` has there.
CGRect anfangs(std::uint32_t nr) {
    return {1440.0 * ((nr - 100) / 2) + 100 + 50 * (nr % 2), 100.0 + 40 * (nr % 2), 700, 500};
}

// The UUID of the display showing the window's desktop.
std::string display_von(Umgebung& u, std::uint32_t nr) {
    std::lock_guard lk(sim::Welt::sperre());
    const auto ds = u.welt.desktops_von(*u.welt.fenster_nr(nr));
    const sim::Display* d = ds.size() == 1 ? u.welt.display_von_desktop(ds[0]) : nullptr;
    return d && d->uuid ? *d->uuid : "?";
}

CGRect rahmen(Umgebung& u, std::uint32_t nr) {
    std::lock_guard lk(sim::Welt::sperre());
    return u.welt.fenster_nr(nr)->bounds;
}

// Locked and unlocked once: the layout of all three displays is saved and the wait is over.
void gesichert_und_offen(Umgebung& u) {
    const auto gesichert = u.zaehle("Gespeichert (Sperren)");
    sim::handlung::sperren();
    u.rt->laufe_fuer(2s);
    ASSERT_EQ(u.zaehle("Gespeichert (Sperren)"), gesichert + 1) << u.protokoll();
    sim::handlung::entsperren();
    bis_wiederhergestellt(u, WIEDERHERSTELLUNGEN.load() + 1);
    auto r = u.rt->laufe_bis([] { return !ENTSPERR_WARTEN.load(); }, 2min);
    ASSERT_TRUE(r) << r.error();
}

// Runs until one more restore ran, then a minute more: a change gives exactly one.
void eine_wiederherstellung(Umgebung& u, std::uint64_t vorher) {
    auto r = u.rt->laufe_bis([&] { return WIEDERHERSTELLUNGEN.load() > vorher && !BUSY.load(); }, 3min);
    ASSERT_TRUE(r) << r.error() << "\n" << u.protokoll();
    u.rt->laufe_fuer(1min);
    EXPECT_EQ(WIEDERHERSTELLUNGEN.load(), vorher + 1) << u.protokoll();
}

}  // namespace

// The display sleeps without a lock and drops off the bus: its windows go to the built-in
// display, and the periodic saves of the next 25 minutes record that desk as the layout of the
// two displays left, never as the layout of all three. Woken, it comes back late and in a burst
// of reconfigurations; once it is stable one restore brings its windows home.
TEST(Monitorsaetze, DisplaySchlafOhneSperreStelltNachDerRueckkehrHer) {
    for (std::uint64_t seed : {1, 2}) {
        SCOPED_TRACE(seed);
        Umgebung u(mit_dock(drei_displays()), seed);
        {
            std::lock_guard lk(sim::Welt::sperre());
            auto* d = u.welt.display_mit_uuid("UUID-RECHTS");
            d->schlaf_trennt = true;
            d->wach_verzoegerung = 4s;
            u.welt.rekonfiguration_in_schueben = true;
        }
        u.starte();
        gesichert_und_offen(u);
        const auto voll = layout::load();
        ASSERT_TRUE(voll);
        ASSERT_EQ(layout::monitorsatz(*voll), ALLE);

        ASSERT_TRUE(sim::handlung::display_schlaf("UUID-RECHTS"));
        u.rt->laufe_fuer(25min);
        ASSERT_EQ(display_von(u, 104), "UUID-EINGEBAUT") << "macOS hat sie umgezogen";
        EXPECT_EQ(u.zaehle("Monitorwechsel: für Eingebaut + Links ist noch kein Layout gespeichert"), 1u)
            << u.protokoll();
        const auto klein = layout::load();
        ASSERT_TRUE(klein);
        EXPECT_EQ(layout::monitorsatz(*klein), (std::vector<std::string>{"UUID-EINGEBAUT", "UUID-LINKS"}))
            << "die Sicherungen gelten den zwei Monitoren";
        const auto alle = layout::layout_des_satzes(ALLE);
        ASSERT_TRUE(alle) << alle.error();
        EXPECT_EQ(*alle, *voll) << "das Layout aller drei bleibt, wie es war";

        const auto n = WIEDERHERSTELLUNGEN.load();
        ASSERT_TRUE(sim::handlung::display_wach("UUID-RECHTS"));
        eine_wiederherstellung(u, n);
        for (std::uint32_t nr = 100; nr <= 105; ++nr) {
            EXPECT_EQ(display_von(u, nr), ALLE[(nr - 100) / 2]) << "Fenster " << nr << "\n" << u.protokoll();
            EXPECT_EQ(rahmen(u, nr), anfangs(nr)) << "Fenster " << nr;
        }
        EXPECT_EQ(u.zaehle("Monitorwechsel: gespeichertes Layout für Eingebaut + Links + Rechts übernommen"), 1u)
            << u.protokoll();
        EXPECT_EQ(u.zaehle("Monitorwechsel: Eingebaut + Links + Rechts stabil nach"), 1u) << u.protokoll();
        EXPECT_EQ(u.zaehle("Wiederhergestellt: 2 Fenster zurückgesetzt"), 1u) << u.protokoll();
    }
}

// Docked, undocked, docked again, undocked again: each change brings back the layout this set
// had, and neither set's saves overwrite the other's.
TEST(Monitorsaetze, AndockenUndAbdockenBringenJedesMalDasLayoutDesSatzes) {
    Umgebung u(mit_dock(drei_displays()));
    u.starte();
    gesichert_und_offen(u);

    auto n = WIEDERHERSTELLUNGEN.load();
    ASSERT_TRUE(sim::handlung::display_ab("UUID-RECHTS"));
    u.rt->laufe_fuer(1min);
    EXPECT_EQ(WIEDERHERSTELLUNGEN.load(), n) << "für zwei Monitore gibt es noch nichts";
    // Unterwegs: the user arranges the two displays' desk and it is saved at the lock.
    const CGRect unterwegs{300, 200, 600, 400};
    {
        std::lock_guard lk(sim::Welt::sperre());
        u.welt.fenster_nr(100)->bounds = unterwegs;
    }
    gesichert_und_offen(u);
    ASSERT_EQ(rahmen(u, 100), unterwegs);

    for (int runde = 0; runde < 2; ++runde) {
        SCOPED_TRACE(runde);
        n = WIEDERHERSTELLUNGEN.load();
        ASSERT_TRUE(sim::handlung::display_an("UUID-RECHTS"));
        eine_wiederherstellung(u, n);
        for (std::uint32_t nr = 100; nr <= 105; ++nr) {
            EXPECT_EQ(display_von(u, nr), ALLE[(nr - 100) / 2]) << "Fenster " << nr << "\n" << u.protokoll();
            EXPECT_EQ(rahmen(u, nr), anfangs(nr)) << "Fenster " << nr;
        }
        n = WIEDERHERSTELLUNGEN.load();
        ASSERT_TRUE(sim::handlung::display_ab("UUID-RECHTS"));
        eine_wiederherstellung(u, n);
        EXPECT_EQ(rahmen(u, 100), unterwegs) << u.protokoll();
    }
    const auto zwei = layout::layout_des_satzes({"UUID-EINGEBAUT", "UUID-LINKS"});
    const auto drei = layout::layout_des_satzes(ALLE);
    ASSERT_TRUE(zwei && drei);
    EXPECT_EQ(restore::window_count(*drei), 6u);
    EXPECT_EQ(restore::window_count(*zwei), 6u);
    EXPECT_NE(*zwei, *drei);
}

// While the wait after a change runs, a lock does not save: the windows macOS moved are no
// layout of anyone's.
TEST(Monitorsaetze, SperrenWaehrendDesWartensSpeichertNicht) {
    Umgebung u(drei_displays());
    u.starte();
    gesichert_und_offen(u);
    const auto vorher = bytes(layout::layout_path());
    ASSERT_TRUE(sim::handlung::display_ab("UUID-RECHTS"));
    u.rt->laufe_fuer(1s);
    sim::handlung::sperren();
    u.rt->laufe_fuer(1s);
    EXPECT_EQ(u.zaehle("Speichern (Sperren) übersprungen: Wiederherstellung nach dem Monitorwechsel steht noch aus"), 1u)
        << u.protokoll();
    EXPECT_EQ(bytes(layout::layout_path()), vorher);
}
