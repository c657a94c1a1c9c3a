// A day at another desk: the screen is locked at home, the external display is unplugged (macOS
// merges one of its desktops into the laptop's and hangs the others at the end of the laptop's
// list, windows on them), hours pass, the display is plugged back in (one new, empty desktop),
// and after the unlock the windows are back on the external display, the desktops it lacks
// added through Mission Control. Scenarios on virtual time; each checks the world.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include <fmt/format.h>

#include "app_umgebung.h"
#include "sim/ui_aktionen.h"
#include "spaces.h"

using namespace app_test;

namespace {

// Mission Control needs the Dock.
sim::Welt mit_dock(sim::Welt w) {
    w.apps.push_back(sim::App{600, "com.apple.dock", "Dock", false, true});
    return w;
}

// Where a window is: its display's UUID and its desktop's position there.
std::pair<std::string, std::size_t> ort(Umgebung& u, std::uint32_t nr) {
    std::lock_guard lk(sim::Welt::sperre());
    const auto& w = u.welt;
    const auto ds = w.desktops_von(*w.fenster_nr(nr));
    if (ds.size() != 1) return {"?", 0};
    const sim::Display* d = w.display_von_desktop(ds[0]);
    const auto& liste = w.desktops_von(*d);
    for (std::size_t i = 0; i < liste.size(); ++i)
        if (liste[i].id == ds[0]) return {*d->uuid, i};
    return {"?", 0};
}

TEST(Abstecken, SperrenAbziehenUnterwegsAnsteckenEntsperrenBringtDieFensterHeim) {
    struct Fall {
        const char* name;
        sim::Vereinen vereint;
        bool zurueck;      // macOS moves the merged windows back when the display returns
        ffi::Dauer animation;
        std::uint64_t seed;
    };
    const Fall faelle[] = {
        {"erste in erste", sim::Vereinen::Erster, false, 300ms, 1},
        {"gezeigte in gezeigte, lange Animation", sim::Vereinen::Gezeigter, false, 900ms, 2},
        {"macOS holt die vereinten Fenster zurück", sim::Vereinen::Erster, true, 600ms, 3},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        Umgebung u(mit_dock(drei_displays()), f.seed);
        {
            std::lock_guard lk(sim::Welt::sperre());
            u.welt.abstecken_vereint = f.vereint;
            u.welt.anstecken_holt_zurueck = f.zurueck;
            u.welt.rekonfiguration_in_schueben = true;
            u.welt.display_mit_uuid("UUID-RECHTS")->gezeigt = 31;
        }
        u.bedienung.zeiten.animation = f.animation;
        u.starte();
        std::map<std::uint32_t, std::pair<std::string, std::size_t>> vorher;
        for (std::uint32_t nr = 100; nr <= 105; ++nr) vorher[nr] = ort(u, nr);
        sim::handlung::sperren();
        u.rt->laufe_fuer(2s);
        ASSERT_EQ(u.zaehle("Gespeichert (Sperren): 6 Fenster"), 1u) << u.protokoll();

        ASSERT_TRUE(sim::handlung::display_ab("UUID-RECHTS"));
        u.rt->laufe_fuer(3s);
        {
            // The external display's windows are on the laptop's display now, on the merged
            // desktop or on one hung at the end of its list.
            const auto [uuid, index] = ort(u, 105);
            EXPECT_EQ(uuid, "UUID-EINGEBAUT");
            EXPECT_EQ(ort(u, 104).first, "UUID-EINGEBAUT");
            EXPECT_GE(index, f.vereint == sim::Vereinen::Gezeigter ? 0u : 2u);
        }
        u.rt->laufe_fuer(30min);
        ASSERT_TRUE(sim::handlung::display_an("UUID-RECHTS"));
        u.rt->laufe_fuer(5s);
        sim::handlung::entsperren();
        auto r = u.rt->laufe_bis([&] { return WIEDERHERSTELLUNGEN.load() >= 1 && !BUSY.load() && !ENTSPERR_WARTEN.load(); },
                                 10min);
        ASSERT_TRUE(r) << r.error();
        for (std::uint32_t nr = 100; nr <= 105; ++nr) {
            EXPECT_EQ(ort(u, nr), vorher[nr]) << "Fenster " << nr << "\n" << u.protokoll();
            std::lock_guard lk(sim::Welt::sperre());
            const auto& fenster = *u.welt.fenster_nr(nr);
            const CGRect soll{1440.0 * ((nr - 100) / 2) + 100 + 50 * (nr % 2), 100.0 + 40 * (nr % 2), 700, 500};
            EXPECT_EQ(fenster.bounds, soll) << "Fenster " << nr;
        }
        std::lock_guard lk(sim::Welt::sperre());
        EXPECT_EQ(u.welt.display_mit_uuid("UUID-RECHTS")->desktops.size(), 2u) << "die fehlende ergänzt";
        EXPECT_NE(STATUS.lesen().find("Wiederhergestellt: "), std::string::npos) << STATUS.lesen();
        EXPECT_EQ(STATUS.lesen().find("fehlgeschlagen"), std::string::npos) << STATUS.lesen() << "\n" << u.protokoll();
    }
}

// While macOS rearranges desktops by use, a desktop's position is no longer its name: the
// system showed the desktop hung at the end of the laptop's list, which moved it next to the one
// shown before. The restore puts each window back on its desktop by id, says so once in the log
// and in the status line, and the windows of the external display still come home by position.
TEST(Abstecken, SpacesNeuAnordnenOrdnetNachKennung) {
    for (const bool an : {false, true}) {
        SCOPED_TRACE(an ? "neu anordnen an" : "aus");
        Umgebung u(mit_dock(drei_displays()));
        {
            std::lock_guard lk(sim::Welt::sperre());
            u.welt.spaces_neu_anordnen = an;
        }
        u.starte();
        sim::handlung::sperren();
        u.rt->laufe_fuer(2s);
        ASSERT_TRUE(sim::handlung::display_ab("UUID-RECHTS"));
        u.rt->laufe_fuer(3s);
        {
            // Laptop: 10, 11, 31 (the merged 30 went into 10); it shows 31, two places away.
            std::lock_guard lk(sim::Welt::sperre());
            auto& w = u.welt;
            sim::Display& haupt = *w.display_mit_uuid("UUID-EINGEBAUT");
            ASSERT_TRUE(w.zeige(haupt, 31));
            std::vector<std::int64_t> ids;
            for (const auto& d : haupt.desktops) ids.push_back(d.id);
            EXPECT_EQ(ids, an ? (std::vector<std::int64_t>{10, 31, 11}) : (std::vector<std::int64_t>{10, 11, 31}));
        }
        ASSERT_TRUE(sim::handlung::display_an("UUID-RECHTS"));
        u.rt->laufe_fuer(5s);
        sim::handlung::entsperren();
        auto r = u.rt->laufe_bis([&] { return WIEDERHERSTELLUNGEN.load() >= 1 && !BUSY.load() && !ENTSPERR_WARTEN.load(); },
                                 10min);
        ASSERT_TRUE(r) << r.error();
        {
            std::lock_guard lk(sim::Welt::sperre());
            EXPECT_EQ(u.welt.fenster_nr(101)->desktop, 11) << "auf seiner Arbeitsfläche, wo immer sie steht";
        }
        EXPECT_EQ(ort(u, 104), (std::pair<std::string, std::size_t>{"UUID-RECHTS", 0}));
        EXPECT_EQ(ort(u, 105), (std::pair<std::string, std::size_t>{"UUID-RECHTS", 1}));
        EXPECT_EQ(u.zaehle(spaces::NEU_ANORDNEN_HINWEIS), an ? 1u : 0u) << u.protokoll();
        EXPECT_EQ(STATUS.lesen().find("nach Kennung") != std::string::npos, an) << STATUS.lesen();
    }
}

}  // namespace
