// Unplugging and plugging displays as on a Mac: windows move to the main display's shown
// ordinary desktop, another display becomes main (global coordinates follow it), and a display
// that comes back has one new, empty desktop.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../mac.h"
#include "sim/ui_aktionen.h"

namespace {

TEST(SimDisplays, AbziehenDesHauptdisplaysUndWiederAnstecken) {
    testmac::Mac mac;
    {
        std::lock_guard lk(sim::Welt::sperre());
        mac.welt.display(2)->gezeigt = 23;  // "Rechts" shows its full-screen desktop
    }
    ASSERT_TRUE(sim::handlung::display_ab("UUID-L"));
    {
        std::lock_guard lk(sim::Welt::sperre());
        auto& w = mac.welt;
        const sim::Display* rechts = w.display(2);
        EXPECT_TRUE(rechts->main);
        EXPECT_FALSE(w.display(1)->main);
        EXPECT_EQ(rechts->bounds, (CGRect{0, 0, 1920, 1080})) << "das neue Haupt-Display liegt im Ursprung";
        EXPECT_EQ(w.bildschirm_frame(*rechts), (CGRect{0, 0, 1920, 1080}));
        for (std::uint32_t nr : {101u, 102u, 104u, 103u}) {
            const sim::Fenster* f = w.fenster_nr(nr);
            ASSERT_TRUE(f) << nr;
            EXPECT_EQ(f->desktop, 21) << nr << ": auf die gewöhnliche Arbeitsfläche, nie auf eine Vollbild-Fläche";
            const CGRect v = w.visible_frame(*rechts);
            EXPECT_GE(f->bounds.x, v.x) << nr;
            EXPECT_GE(f->bounds.y, v.y) << nr;
            EXPECT_LE(f->bounds.x + f->bounds.w, v.x + v.w) << nr;
            EXPECT_LE(f->bounds.y + f->bounds.h, v.y + v.h) << nr;
        }
        EXPECT_EQ(w.fenster_nr(201)->bounds, (CGRect{160, 100, 1000, 700})) << "zieht mit den Koordinaten mit";
        const auto spaces = w.managed_display_spaces();
        ASSERT_EQ(spaces.size(), 1u);
        EXPECT_EQ(spaces[0]["Display Identifier"], "UUID-R");
        const auto z = w.zustand();
        EXPECT_EQ(z["displays"][0]["online"], false);
        EXPECT_EQ(z["displays"][1]["online"], true);
    }
    ASSERT_TRUE(sim::handlung::display_an("UUID-L"));
    std::lock_guard lk(sim::Welt::sperre());
    auto& w = mac.welt;
    const sim::Display* links = w.display(1);
    EXPECT_TRUE(links->main) << "kommt als Haupt-Display zurück";
    EXPECT_EQ(links->bounds, (CGRect{0, 0, 1440, 900}));
    EXPECT_EQ(w.display(2)->bounds.x, 1440);
    ASSERT_EQ(links->desktops.size(), 1u) << "eine neue, leere Arbeitsfläche";
    EXPECT_EQ(links->desktops[0].id, 24);
    EXPECT_EQ(links->gezeigt, 24);
    EXPECT_EQ(w.fenster_nr(101)->desktop, 21) << "umgezogene Fenster bleiben, wo sie hingingen";
    EXPECT_GE(w.fenster_nr(101)->bounds.x, 1440);
    EXPECT_EQ(w.managed_display_spaces().size(), 2u);
}

TEST(SimDisplays, SzenarioSchalterBehaeltDieArbeitsflaechenBeimAnstecken) {
    auto s = testmac::szenario();
    s["replug_keeps_desktops"] = true;
    testmac::Mac mac(testmac::baue(s));
    ASSERT_TRUE(sim::handlung::display_ab("UUID-R"));
    {
        std::lock_guard lk(sim::Welt::sperre());
        EXPECT_TRUE(mac.welt.display(1)->main);
        EXPECT_EQ(mac.welt.fenster_nr(201)->desktop, 11);
        EXPECT_EQ(mac.welt.display(1)->bounds, (CGRect{0, 0, 1440, 900}));
    }
    ASSERT_TRUE(sim::handlung::display_an("UUID-R"));
    std::lock_guard lk(sim::Welt::sperre());
    ASSERT_EQ(mac.welt.display(2)->desktops.size(), 3u);
    EXPECT_EQ(mac.welt.display(2)->desktops[0].id, 21);
}

}  // namespace
