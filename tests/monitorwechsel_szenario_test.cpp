// The displays change while the screen is locked: one moves in the arrangement, another becomes
// main, the lid closes and opens, one comes back at the default place or under a new UUID, two
// identical monitors trade UUIDs, one mirrors another. After the unlock every window is on the
// display it was saved on, at the same place from that display's top left.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include <fmt/format.h>

#include "app_umgebung.h"
#include "fenster_ort.h"
#include "automatik.h"
#include "layout.h"
#include "sim/ui_aktionen.h"

using namespace app_test;

namespace {

// A saved window: its display, desktop index and frame, and the display's top left then.
struct Gesichert {
    std::uint32_t nummer;
    std::string uuid;
    std::size_t index;
    CGRect rahmen;
    CGPoint ursprung;
};

using testwelt::Ort;
using testwelt::ort;

std::vector<Gesichert> aufnehmen(const sim::Welt& w) {
    std::vector<Gesichert> r;
    for (const sim::Fenster& f : w.fenster) {
        if (f.ebene != sim::EBENE_NORMAL || f.pid == 4242) continue;
        auto o = ort(w, f);
        if (!o) continue;
        const sim::Display* d = nullptr;
        for (const auto& x : w.displays)
            if (x.uuid == o->uuid) d = &x;
        r.push_back({f.nummer, o->uuid, o->index, f.bounds, CGPoint{d->bounds.x, d->bounds.y}});
    }
    return r;
}

bool nahe(const CGRect& a, const CGRect& b) {
    return std::abs(a.x - b.x) <= 3 && std::abs(a.y - b.y) <= 3 && std::abs(a.w - b.w) <= 3 && std::abs(a.h - b.h) <= 3;
}

std::string text(const CGRect& r) { return fmt::format("({}, {}, {}×{})", r.x, r.y, r.w, r.h); }

void warte(Umgebung& u, ffi::Dauer d) { u.rt->laufe_fuer(d); }

struct Fall {
    const char* name;
    std::function<void(sim::Welt&)> welt;          // before the start
    std::function<void(Umgebung&)> vor_dem_sperren;  // after the start
    std::function<void(Umgebung&)> gesperrt;         // while the screen is locked
    std::map<std::string, std::string> jetzt_unter;  // saved UUID -> UUID of that display now
    std::set<std::string> weg;                       // displays not in use after the unlock
    std::string erkannt;                             // a log line of a recognised display
    std::size_t erkannt_mal = 0;
};

// Two identical monitors without serial numbers.
void baugleich(sim::Welt& w) {
    for (auto* d : {&w.displays[1], &w.displays[2]}) {
        d->name = "DELL U2720Q";
        d->vendor = 0x10ac;
        d->model = 0xa0c4;
        d->serial = 0;
    }
}

TEST(Monitorwechsel, FensterBleibenAufIhremMonitor) {
    // Eingebaut (main, 0), Links (1440), Rechts (2880), each 1440 × 900 with two desktops.
    const Fall faelle[] = {
        {"display-ort", {}, {},
         [](Umgebung&) { ASSERT_TRUE(sim::handlung::display_ort("UUID-RECHTS", -1440, 0)); }},
        {"haupt-display", {}, {}, [](Umgebung&) { ASSERT_TRUE(sim::handlung::haupt_display("UUID-LINKS")); }},
        {"deckel zu/auf", [](sim::Welt& w) { w.displays[0].eingebaut = true; }, {},
         [](Umgebung& u) {
             ASSERT_TRUE(sim::handlung::deckel(true));
             warte(u, 5s);
             ASSERT_TRUE(sim::handlung::deckel(false));
         }},
        {"am Standardplatz wieder angesteckt", [](sim::Welt& w) { w.displays[1].neu_platzieren = true; }, {},
         [](Umgebung& u) {
             ASSERT_TRUE(sim::handlung::display_ab("UUID-LINKS"));
             warte(u, 5s);
             ASSERT_TRUE(sim::handlung::display_an("UUID-LINKS"));
         }},
        {"neue Kennung", {}, {},
         [](Umgebung& u) {
             ASSERT_TRUE(sim::handlung::display_ab("UUID-RECHTS"));
             warte(u, 5s);
             ASSERT_TRUE(sim::handlung::display_an("UUID-RECHTS", "UUID-RECHTS-NEU"));
         },
         {{"UUID-RECHTS", "UUID-RECHTS-NEU"}}, {}, "Rechts unter neuer Kennung erkannt", 1},
        {"vertauscht", baugleich, {},
         [](Umgebung& u) {
             {
                 std::lock_guard lk(sim::Welt::sperre());
                 u.welt.uuid_tausch = std::pair<std::string, std::string>{"UUID-LINKS", "UUID-RECHTS"};
             }
             ASSERT_TRUE(sim::handlung::display_schlaf("UUID-LINKS"));
             ASSERT_TRUE(sim::handlung::display_schlaf("UUID-RECHTS"));
             warte(u, 5s);
             // The first wake trades the UUIDs: the other display is woken by the UUID it has now.
             ASSERT_TRUE(sim::handlung::display_wach("UUID-LINKS"));
             std::string schlaeft;
             {
                 std::lock_guard lk(sim::Welt::sperre());
                 for (const auto& d : u.welt.displays)
                     if (d.schlaeft) schlaeft = *d.uuid;
             }
             ASSERT_TRUE(sim::handlung::display_wach(schlaeft));
         },
         {{"UUID-LINKS", "UUID-RECHTS"}, {"UUID-RECHTS", "UUID-LINKS"}}, {}, "DELL U2720Q unter neuer Kennung erkannt", 2},
        // Mirroring while locked: the mirrored display's windows are those of one unplugged.
        {"spiegelt nach dem Sichern", {}, {},
         [](Umgebung&) { ASSERT_TRUE(sim::handlung::display_spiegeln("UUID-RECHTS", "UUID-EINGEBAUT")); }, {},
         {"UUID-RECHTS"}},
        // Mirroring already at the lock: the lock saves.
        {"spiegelt beim Sichern", {},
         [](Umgebung& u) {
             ASSERT_TRUE(sim::handlung::display_spiegeln("UUID-RECHTS", "UUID-EINGEBAUT"));
             warte(u, 6s);
         },
         {}, {}, {"UUID-RECHTS"}},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        auto w = drei_displays();
        if (f.welt) f.welt(w);
        Umgebung u(std::move(w), 7);
        u.starte();
        if (f.vor_dem_sperren) f.vor_dem_sperren(u);
        sim::handlung::sperren();
        warte(u, 2s);
        ASSERT_EQ(u.zaehle("Gespeichert (Sperren)"), 1u) << u.protokoll();
        std::vector<Gesichert> soll;
        {
            std::lock_guard lk(sim::Welt::sperre());
            soll = aufnehmen(u.welt);
        }
        ASSERT_FALSE(soll.empty());
        if (f.gesperrt) f.gesperrt(u);
        warte(u, 3s);
        sim::handlung::verwuerfeln(7);
        warte(u, 10s);
        const auto vorher = WIEDERHERSTELLUNGEN.load();
        sim::handlung::entsperren();
        // The restore starts once the displays are quiet (a mirroring display is not waited for,
        // which would give up after 60 s).
        bis_wiederhergestellt(u, vorher + 1, 55s);
        warte(u, 2s);

        std::lock_guard lk(sim::Welt::sperre());
        std::size_t geprueft = 0;
        for (const Gesichert& s : soll) {
            auto it = f.jetzt_unter.find(s.uuid);
            const std::string uuid = it == f.jetzt_unter.end() ? s.uuid : it->second;
            if (f.weg.contains(uuid)) continue;
            const sim::Display* d = u.welt.display_mit_uuid(uuid);
            ASSERT_TRUE(d) << uuid;
            // A display plugged back has one new desktop, and this desk has no Mission Control
            // to add more: a window of a desktop that is gone cannot be put back.
            if (s.index >= u.welt.desktops_von(*d).size()) continue;
            CGRect ziel = s.rahmen;
            ziel.x += d->bounds.x - s.ursprung.x;
            ziel.y += d->bounds.y - s.ursprung.y;
            const sim::Fenster* fe = u.welt.fenster_nr(s.nummer);
            ASSERT_TRUE(fe);
            const auto o = ort(u.welt, *fe);
            ++geprueft;
            EXPECT_TRUE(o && o->uuid == uuid && o->index == s.index && nahe(fe->bounds, ziel))
                << "Fenster " << s.nummer << " liegt auf " << (o ? o->uuid : "?") << " #" << (o ? o->index + 1 : 0)
                << " bei " << text(fe->bounds) << " statt " << uuid << " #" << s.index + 1 << " bei " << text(ziel)
                << "\n" << u.protokoll();
        }
        EXPECT_GE(geprueft, 4u);
        if (!f.erkannt.empty()) EXPECT_EQ(u.zaehle(f.erkannt), f.erkannt_mal) << u.protokoll();
        EXPECT_EQ(u.zaehle("unter neuer Kennung erkannt"), f.erkannt_mal) << u.protokoll();
    }
}

// A mirroring display neither blocks the saves nor the wait after the unlock; a display that is
// inactive for another reason (its lid shut, asleep) still does.
TEST(Monitorwechsel, SpiegelndeMonitoreSindBereit) {
    Umgebung u(drei_displays(), 3);
    u.starte();
    EXPECT_TRUE(alle_monitore_wach());
    ASSERT_TRUE(sim::handlung::display_spiegeln("UUID-RECHTS", "UUID-LINKS"));
    warte(u, 6s);
    EXPECT_TRUE(alle_monitore_wach());
    EXPECT_EQ(cannot_save(), std::nullopt);
    EXPECT_EQ(anzahl_wacher_monitore(), 3u);
    {
        std::lock_guard lk(sim::Welt::sperre());
        u.welt.display_mit_uuid("UUID-LINKS")->schlaeft = true;
    }
    EXPECT_FALSE(alle_monitore_wach());
    EXPECT_EQ(cannot_save(), "nicht alle Monitore aktiv");
}

}  // namespace
