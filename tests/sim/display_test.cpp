// Unplugging and plugging displays as on a Mac: one desktop merges into one of the main display,
// the others move to the end of its list, another display becomes main (global coordinates
// follow it), and a display that comes back has one new, empty desktop.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sim_mac.h"
#include "ffi/laufzeit.h"
#include "ffi/notifications.h"
#include "sim/ui.h"
#include "sim/ui_aktionen.h"

namespace {

TEST(SimDisplays, AbziehenDesHauptdisplaysUndWiederAnstecken) {
    simtest::Mac mac;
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
        // The first desktop (11) is merged into the first of "Rechts" (21); 12 and 13 move to the
        // end of its list with their windows and ids.
        std::vector<std::int64_t> ids;
        for (const auto& d : rechts->desktops) ids.push_back(d.id);
        EXPECT_EQ(ids, (std::vector<std::int64_t>{21, 22, 23, 12, 13}));
        EXPECT_EQ(rechts->gezeigt, 23);
        for (auto [nr, desktop] : {std::pair{101u, 21}, {103u, 21}, {102u, 12}, {104u, 13}}) {
            const sim::Fenster* f = w.fenster_nr(nr);
            ASSERT_TRUE(f) << nr;
            EXPECT_EQ(f->desktop, desktop) << nr;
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
        EXPECT_EQ(spaces[0]["Spaces"].size(), 5u);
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
    EXPECT_EQ(w.display(2)->desktops.size(), 5u) << "die alten Arbeitsflächen bleiben auf dem Haupt-Display von vorher";
    EXPECT_EQ(w.fenster_nr(101)->desktop, 21) << "umgezogene Fenster bleiben, wo sie hingingen";
    EXPECT_EQ(w.fenster_nr(102)->desktop, 12);
    EXPECT_GE(w.fenster_nr(101)->bounds.x, 1440);
    EXPECT_EQ(w.managed_display_spaces().size(), 2u);
}

// Which desktops merge (the first into the first, or the shown into the shown), whether macOS
// moves the merged windows back when the display returns, and a full-screen desktop that moves
// with its window covering the main display.
TEST(SimDisplays, AbziehenVereintEineArbeitsflaecheUndHaengtDieAnderenAn) {
    struct Fall {
        const char* name;
        const char* vereint;      // "unplug_merges"
        bool zurueck;             // "replug_moves_windows_back"
        std::int64_t rechts_zeigt;
        std::vector<std::int64_t> links_danach;
        std::int64_t ab_201, ab_203;  // the desktops of Safari's windows (on 21 and 22) after unplugging
        std::int64_t an_201;          // ... and of the one on 21 after plugging back
    };
    const Fall faelle[] = {
        {"erste in erste", "first", false, 22, {11, 12, 13, 22, 23}, 11, 22, 11},
        {"gezeigte in gezeigte", "shown", false, 22, {11, 12, 13, 21, 23}, 21, 11, 21},
        {"gezeigte Vollbild: erste gewöhnliche", "shown", false, 23, {11, 12, 13, 22, 23}, 11, 22, 11},
        {"zurück beim Anstecken", "first", true, 21, {11, 12, 13, 22, 23}, 11, 22, 24},
    };
    for (const Fall& f : faelle) {
        auto s = testmac::szenario();
        s["unplug_merges"] = f.vereint;
        s["replug_moves_windows_back"] = f.zurueck;
        s["displays"][1]["shown"] = f.rechts_zeigt;
        s["apps"][1]["windows"].push_back({{"id", 202u}, {"title", "Voll"}, {"desktop", 23},
                                           {"bounds", {{"x", 1440}, {"y", 0}, {"w", 1920}, {"h", 1080}}}});
        s["apps"][1]["windows"].push_back({{"id", 203u}, {"title", "Zwei"}, {"desktop", 22},
                                           {"bounds", {{"x", 1500}, {"y", 50}, {"w", 700}, {"h", 500}}}});
        simtest::Mac mac(testmac::baue(s));
        ASSERT_TRUE(sim::handlung::display_ab("UUID-R")) << f.name;
        {
            std::lock_guard lk(sim::Welt::sperre());
            auto& w = mac.welt;
            std::vector<std::int64_t> ids;
            for (const auto& d : w.display(1)->desktops) ids.push_back(d.id);
            EXPECT_EQ(ids, f.links_danach) << f.name;
            EXPECT_EQ(w.fenster_nr(201)->desktop, f.ab_201) << f.name;
            EXPECT_EQ(w.fenster_nr(203)->desktop, f.ab_203) << f.name;
            EXPECT_EQ(w.fenster_nr(202)->desktop, 23) << f.name << ": Vollbild zieht mit";
            EXPECT_EQ(w.fenster_nr(202)->bounds, (CGRect{0, 0, 1440, 900})) << f.name;
            EXPECT_EQ(w.fenster_nr(101)->desktop, 11) << f.name << ": die eigenen Fenster bleiben";
        }
        ASSERT_TRUE(sim::handlung::display_an("UUID-R")) << f.name;
        std::lock_guard lk(sim::Welt::sperre());
        auto& w = mac.welt;
        ASSERT_EQ(w.display(2)->desktops.size(), 1u) << f.name;
        EXPECT_EQ(w.display(2)->desktops[0].id, 24) << f.name;
        EXPECT_EQ(w.fenster_nr(201)->desktop, f.an_201) << f.name;
        if (f.zurueck) EXPECT_GE(w.fenster_nr(201)->bounds.x, 1440) << f.name << ": mit seinem Rahmen";
        EXPECT_EQ(w.fenster_nr(203)->desktop, f.ab_203) << f.name << ": angehängte Arbeitsflächen bleiben";
        EXPECT_EQ(w.fenster_nr(101)->desktop, 11) << f.name;
    }
}

// Mission Control keeps at most 16 ordinary desktops per display: what does not fit is merged,
// and the add button adds no 17th.
TEST(SimDisplays, HoechstensSechzehnArbeitsflaechenJeDisplay) {
    auto s = testmac::szenario();
    auto& links = s["displays"][0]["desktops"];
    for (int id = 14; id <= 25; ++id) links.push_back({{"id", id}});  // 11 .. 25: 15 desktops
    s["displays"][1]["desktops"] = {{{"id", 31}}, {{"id", 32}}, {{"id", 33}}};
    s["displays"][1]["shown"] = 31;
    s["apps"][1]["windows"] = {{{"id", 201u}, {"title", "Eins"}, {"desktop", 31}, {"bounds", {{"x", 1600}, {"y", 100}, {"w", 800}, {"h", 600}}}},
                               {{"id", 202u}, {"title", "Zwei"}, {"desktop", 32}, {"bounds", {{"x", 1600}, {"y", 100}, {"w", 800}, {"h", 600}}}},
                               {{"id", 203u}, {"title", "Drei"}, {"desktop", 33}, {"bounds", {{"x", 1600}, {"y", 100}, {"w", 800}, {"h", 600}}}}};
    simtest::Mac mac(testmac::baue(s));
    ASSERT_TRUE(sim::handlung::display_ab("UUID-R"));
    {
        std::lock_guard lk(sim::Welt::sperre());
        auto& w = mac.welt;
        ASSERT_EQ(w.display(1)->desktops.size(), 16u);
        EXPECT_EQ(w.display(1)->desktops.back().id, 32);
        EXPECT_EQ(w.fenster_nr(201)->desktop, 11);
        EXPECT_EQ(w.fenster_nr(202)->desktop, 32);
        EXPECT_EQ(w.fenster_nr(203)->desktop, 11) << "passt nicht mehr: vereint";
    }
    auto s17 = testmac::szenario();
    for (int id = 14; id <= 27; ++id) s17["displays"][0]["desktops"].push_back({{"id", id}});
    EXPECT_FALSE(sim::Welt::aus_json(s17)) << "ein Szenario mit 17 Arbeitsflächen auf einem Display";
}

// After a plug or a wake with "reconfiguration_bursts", the callbacks come in a burst over about
// three seconds, and the display is gone once for a moment.
TEST(SimDisplays, RekonfigurationenKommenNachDemAnsteckenInSchueben) {
    for (const bool schuebe : {false, true}) {
        auto s = testmac::szenario();
        s["reconfiguration_bursts"] = schuebe;
        simtest::Mac mac(testmac::baue(s));
        std::vector<std::pair<ffi::Dauer, std::uint32_t>> rufe;
        bool weg_gesehen = false;
        mac.ausfuehren([&] {
            ffi::cg::display_register_reconfiguration_callback(
                [](std::uint32_t, std::uint32_t flags, void* z) {
                    static_cast<std::vector<std::pair<ffi::Dauer, std::uint32_t>>*>(z)->push_back(
                        {ffi::mono_now().time_since_epoch(), flags});
                },
                &rufe);
        });
        ASSERT_TRUE(sim::handlung::display_ab("UUID-R"));
        mac.ausfuehren([] { ffi::sleep(std::chrono::milliseconds(100)); });
        const auto nach_ab = rufe.size();
        ASSERT_TRUE(sim::handlung::display_an("UUID-R"));
        mac.ausfuehren([&] {
            for (int i = 0; i < 40; ++i) {
                ffi::sleep(std::chrono::milliseconds(100));
                std::lock_guard lk(sim::Welt::sperre());
                if (!mac.welt.display(2)->online) weg_gesehen = true;
            }
        });
        std::lock_guard lk(sim::Welt::sperre());
        EXPECT_TRUE(mac.welt.display(2)->online);
        const auto paare = (rufe.size() - nach_ab) / 2;
        if (!schuebe) {
            EXPECT_EQ(paare, 1u);
            EXPECT_FALSE(weg_gesehen);
            continue;
        }
        EXPECT_GE(paare, 4u) << "Beginn und Ende mehrmals";
        EXPECT_TRUE(weg_gesehen) << "das Display flackert einmal";
        EXPECT_GE(rufe.back().first - rufe[nach_ab].first, std::chrono::seconds(2)) << "über Sekunden verteilt";
    }
}

// "Automatically rearrange Spaces based on most recent use": showing a desktop that is not
// next to the shown one moves it right after the one shown before; switching to a neighbour
// changes nothing.
TEST(SimDisplays, SpacesNeuAnordnenSetztDieGezeigteArbeitsflaecheHinterDieVorige) {
    for (const bool an : {false, true}) {
        auto s = testmac::szenario();
        s["rearrange_spaces"] = an;
        s["displays"][0]["desktops"].push_back({{"id", 14}});
        auto w = testmac::baue(s);
        auto ids = [&] {
            std::vector<std::int64_t> r;
            for (const auto& d : w.display(1)->desktops) r.push_back(d.id);
            return r;
        };
        ASSERT_TRUE(w.zeige(*w.display(1), 12));
        EXPECT_EQ(ids(), (std::vector<std::int64_t>{11, 12, 13, 14}));
        ASSERT_TRUE(w.zeige(*w.display(1), 14));  // two away from 12
        EXPECT_EQ(ids(), an ? (std::vector<std::int64_t>{11, 12, 14, 13}) : (std::vector<std::int64_t>{11, 12, 13, 14}));
        EXPECT_EQ(w.display(1)->gezeigt, 14);
        EXPECT_FALSE(w.zeige(*w.display(1), 21)) << "eine Arbeitsfläche eines anderen Displays";
    }
}

// After waking, macOS hands the windows back in another order and now and then puts a window of
// an awake display onto the other one; never onto a full-screen desktop. A seed replays exactly.
TEST(SimDisplays, VerwuerfelnMischtReihenfolgeUndDisplaysNachSeed) {
    bool reihenfolge = false, umgezogen = false;
    auto nummern = [](const sim::Welt& w) {
        std::vector<std::uint32_t> r;
        for (const auto& f : w.fenster)
            if (f.ebene == sim::EBENE_NORMAL) r.push_back(f.nummer);
        return r;
    };
    const auto vorher = testmac::baue();
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        auto eins = testmac::baue();
        auto zwei = testmac::baue();
        for (sim::Welt* w : {&eins, &zwei}) {
            sim::Welt::Aktiv a(*w);
            sim::handlung::verwuerfeln(seed);
        }
        EXPECT_EQ(eins.zustand()["windows"], zwei.zustand()["windows"]) << "Seed " << seed;
        reihenfolge |= nummern(eins) != nummern(vorher);
        for (const auto& f : eins.fenster) {
            if (f.ebene != sim::EBENE_NORMAL || f.minimiert) continue;
            EXPECT_FALSE(eins.vollbild(f)) << "Seed " << seed << ", Fenster " << f.nummer;
            umgezogen |= eins.display_von(f) != eins.display(vorher.display_von(*vorher.fenster_nr(f.nummer))->id);
        }
    }
    EXPECT_TRUE(reihenfolge);
    EXPECT_TRUE(umgezogen);
}

}  // namespace
