// Completing desktops through Mission Control: gaps from snapshots, and the simulated Mac's
// Mission Control driven by the Dock notification and the add buttons.
#include "mission.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ffi/dock.h"
#include "mac.h"

using json = nlohmann::json;
using namespace std::chrono_literals;
using mission::Luecke;

namespace {

// A snapshot with one "spaces" entry per display: ordinary desktops, then full-screen ones.
json schnappschuss(const std::vector<std::tuple<std::string, int, int>>& displays, json objekte) {
    json spaces = json::array();
    // The ids run on across displays, so no two desktops of a snapshot share one: {A, 1, 0} and
    // {B, 2, 0} give A the id 1 and B the ids 2 and 3.
    std::int64_t id = 1;
    for (const auto& [uuid, normal, voll] : displays) {
        json liste = json::array();
        // The ordinary desktops come first with type 0, the full-screen ones after them with type
        // 4: normal 3 and voll 1 give the types 0, 0, 0, 4.
        for (int i = 0; i < normal + voll; ++i)
            liste.push_back({{"ManagedSpaceID", id++}, {"type", i < normal ? 0 : 4}});
        // The first desktop doubles as the current one, so a display passed in here needs at least
        // one desktop.
        spaces.push_back({{"Display Identifier", uuid}, {"Spaces", liste}, {"Current Space", liste[0]}});
    }
    // The display objects are passed in separately from the spaces, which lets a case have a
    // spaces entry without an object, or an object without a spaces entry.
    return {{"spaces", spaces}, {"displays", objekte}};
}

// The name is a json value rather than a string so that nullptr can be passed and ends up as a
// JSON null.
json display(const std::string& uuid, json name, double x, double y) {
    return {{"uuid", uuid}, {"name", name}, {"bounds", {{"x", x}, {"y", y}, {"w", 1000}, {"h", 800}}}};
}

}  // namespace

TEST(Mission, GapsCountOrdinaryDesktopsOfConnectedDisplays) {
    // Both snapshots of every case carry the same three objects. B has a null name, so its gap has
    // to fall back to the UUID. C has an object but no spaces entry in the current snapshot, and
    // that alone must not make it count as connected. D has no object at all.
    const json objekte = json::array({display("A", "Büro", 0, 0), display("B", nullptr, 1000, -200),
                                      display("C", "Seite", -800, 0)});
    struct Fall {
        const char* name;
        json gespeichert;
        json aktuell;
        std::vector<Luecke> erwartet;
    };
    // The last two numbers of an expected gap are the saved and the current count of ordinary
    // desktops. With 3 ordinary saved and 2 ordinary plus 2 full-screen now, the total of 4 would
    // hide the gap; counting ordinary ones only gives 3 against 2.
    const Fall faelle[] = {
        {"4 gespeichert, 2 jetzt", schnappschuss({{"A", 4, 0}}, objekte),
         schnappschuss({{"A", 2, 0}}, objekte), {{"A", "Büro", 0, 0, 4, 2}}},
        {"Vollbild zählt nie", schnappschuss({{"A", 3, 1}}, objekte),
         schnappschuss({{"A", 3, 0}}, objekte), {}},
        {"Vollbild jetzt ersetzt keine Fläche", schnappschuss({{"A", 3, 0}}, objekte),
         schnappschuss({{"A", 2, 2}}, objekte), {{"A", "Büro", 0, 0, 3, 2}}},
        {"gespeicherter Monitor nicht angeschlossen", schnappschuss({{"C", 4, 0}}, objekte),
         schnappschuss({{"A", 1, 0}}, objekte), {}},
        {"ohne Namen die UUID, Ursprung aus bounds; Reihenfolge des aktuellen Stands",
         schnappschuss({{"A", 3, 0}, {"B", 2, 0}}, objekte),
         schnappschuss({{"B", 1, 0}, {"A", 1, 0}}, objekte),
         {{"B", "B", 1000, -200, 2, 1}, {"A", "Büro", 0, 0, 3, 1}}},
        {"ohne Displayobjekt keine Lücke", schnappschuss({{"D", 3, 0}}, objekte),
         schnappschuss({{"D", 1, 0}}, objekte), {}},
        {"mehr Flächen als gespeichert", schnappschuss({{"A", 1, 0}}, objekte),
         schnappschuss({{"A", 3, 0}}, objekte), {}},
    };
    // Whole vectors are compared, so the order of the gaps counts as well as their contents.
    for (const Fall& f : faelle) EXPECT_EQ(mission::luecken(f.gespeichert, f.aktuell), f.erwartet) << f.name;
}

namespace {

// "Links" with two desktops now (window 104 moved to the second).
sim::Welt zwei_links() {
    auto s = testmac::szenario();
    s["displays"][0]["desktops"] = json::array({{{"id", 11}}, {{"id", 12}}});
    // Index 2 is window 104, as the scenario lists 101, 102, 104. It was on desktop 13, which the
    // line above removes, so it needs a desktop that still exists.
    s["apps"][0]["windows"][2]["desktop"] = 12;
    return testmac::baue(s);
}

struct Lauf {
    std::expected<std::uint64_t, std::string> ergebnis;
    std::vector<std::string> zeilen;
};

// Runs the call on a simulated thread. The result and the reported lines are written through
// references into r, in the order in which they were reported.
Lauf ergaenzen(testmac::Mac& mac, const std::vector<Luecke>& l) {
    Lauf r{0, {}};
    mac.ausfuehren([&] {
        r.ergebnis = mission::ergaenzen(l, [&](const std::string& z) { r.zeilen.push_back(z); });
    });
    return r;
}

std::size_t gewoehnliche(testmac::Mac& mac, std::uint32_t display) {
    // The world is shared with the simulated threads, so it is read under its lock. The display id
    // must exist, because the pointer is dereferenced unchecked.
    std::lock_guard lk(sim::Welt::sperre());
    std::size_t n = 0;
    for (const auto& d : mac.welt.display(display)->desktops) n += !d.vollbild;
    return n;
}

// The counts 4 and 2 match the world of zwei_links, which these gaps are used with.
const Luecke LINKS{"UUID-L", "Links", 0, 0, 4, 2};
const Luecke RECHTS{"UUID-R", "Rechts", 1440, 0, 3, 2};

}  // namespace

TEST(Mission, AddsTheMissingDesktopsAndClosesMissionControl) {
    testmac::Mac mac(zwei_links());
    auto r = ergaenzen(mac, {LINKS});
    ASSERT_TRUE(r.ergebnis) << r.ergebnis.error();
    EXPECT_EQ(*r.ergebnis, 2u);
    EXPECT_EQ(r.zeilen, std::vector<std::string>{"Arbeitsflächen: Links hat 2 statt 4, lege 2 an"});
    EXPECT_EQ(mac.bedienung.protokoll.mc_druecke[1], 2u);
    EXPECT_EQ(gewoehnliche(mac, 1), 4u);
    EXPECT_FALSE(mac.bedienung.mc_offen);
    // One notification opens Mission Control and a second one closes it.
    EXPECT_EQ(mac.bedienung.protokoll.dock_meldungen, 2u);
    EXPECT_EQ(mac.bedienung.lebende_elemente(), 0u);
}

TEST(Mission, NoGapsTouchNothing) {
    testmac::Mac mac;
    auto r = ergaenzen(mac, {});
    EXPECT_EQ(r.ergebnis, 0u);
    EXPECT_EQ(mac.bedienung.protokoll.dock_meldungen, 0u);
}

TEST(Mission, AlreadyOpenPressesNothing) {
    testmac::Mac mac(zwei_links());
    // The same notification opens and closes, so sending one now would close what is already open.
    // That is why none may be sent.
    mac.bedienung.mc_offen = true;
    auto r = ergaenzen(mac, {LINKS});
    EXPECT_EQ(r.ergebnis, std::unexpected(std::string("Mission Control ist schon offen")));
    EXPECT_TRUE(mac.bedienung.protokoll.mc_druecke.empty());
    EXPECT_EQ(mac.bedienung.protokoll.dock_meldungen, 0u);
}

TEST(Mission, OneDisplayWithoutButtonDoesNotStopTheOthers) {
    testmac::Mac mac(zwei_links());
    {
        std::lock_guard lk(sim::Welt::sperre());
        // This leaves "Rechts" with desktop 21 and the full-screen 23, so one ordinary desktop;
        // the one added makes the 2 checked below. The reported line still says 2 instead of 3,
        // since its numbers come from the gap and not from the world.
        std::erase_if(mac.welt.display(2)->desktops, [](const sim::Desktop& d) { return d.id == 22; });
    }
    mac.bedienung.stoerungen.mc_gruppe_versetzt = {1};
    auto r = ergaenzen(mac, {LINKS, RECHTS});
    // A display whose button is not found is reported as a line, not as an error: the result stays
    // a success and counts only the desktop added on "Rechts".
    EXPECT_EQ(r.ergebnis, 1u);
    EXPECT_EQ(r.zeilen, (std::vector<std::string>{
                            "Arbeitsflächen: Links hat 2 statt 4, lege 2 an",
                            "Arbeitsflächen: Knopf „Schreibtisch hinzufügen“ für Links nicht gefunden",
                            "Arbeitsflächen: Rechts hat 2 statt 3, lege 1 an"}));
    EXPECT_EQ(gewoehnliche(mac, 1), 2u);
    EXPECT_EQ(gewoehnliche(mac, 2), 2u);
    EXPECT_FALSE(mac.bedienung.mc_offen);
}

TEST(Mission, FaultsAlwaysEndWithMissionControlToggledBack) {
    struct Fall {
        const char* name;
        std::function<void(testmac::Mac&)> stoeren;
        std::expected<std::uint64_t, std::string> erwartet;
        std::vector<std::string> zeilen;
        std::uint64_t meldungen;
        bool offen_danach;
    };
    const std::string an = "Arbeitsflächen: Links hat 2 statt 4, lege 2 an";
    // Failures before any button can be pressed give an error and no lines; later ones give a line
    // and keep the count reached, 0 or 2. Even when no controls show up, the second notification
    // is sent, so that a late opening would not stay on screen. Only the missing function leaves
    // the count at 0.
    const Fall faelle[] = {
        {"Knopf tut nichts", [](testmac::Mac& m) { m.bedienung.stoerungen.mc_knopf_tut_nichts = true; },
         0u, {an, "Arbeitsflächen: Links hat keine neue Fläche bekommen"}, 2, false},
        {"öffnet nicht", [](testmac::Mac& m) { m.bedienung.stoerungen.mc_oeffnet_nicht = true; },
         std::unexpected("Mission Control zeigt keine Bedienelemente"), {}, 2, false},
        {"schließt nicht", [](testmac::Mac& m) { m.bedienung.stoerungen.mc_schliesst_nicht = true; },
         2u, {an, "Arbeitsflächen: Mission Control hat sich nicht geschlossen"}, 2, true},
        {"Funktion fehlt",
         [](testmac::Mac& m) { m.welt.stoerungen.fehlende_funktionen.insert(ffi::dock::SEND_NOTIFICATION); },
         std::unexpected("Mission Control lässt sich nicht öffnen (Funktion fehlt)"), {}, 0, false},
    };
    for (const Fall& f : faelle) {
        // Each case gets a fresh Mac, so neither a fault nor the notification count carries over
        // into the next.
        testmac::Mac mac(zwei_links());
        f.stoeren(mac);
        auto r = ergaenzen(mac, {LINKS});
        EXPECT_EQ(r.ergebnis, f.erwartet) << f.name;
        EXPECT_EQ(r.zeilen, f.zeilen) << f.name;
        EXPECT_EQ(mac.bedienung.protokoll.dock_meldungen, f.meldungen) << f.name;
        EXPECT_EQ(mac.bedienung.mc_offen, f.offen_danach) << f.name;
    }
}

TEST(Mission, WaitsThreeWholeSecondsForANewDesktop) {
    testmac::Mac mac(zwei_links());
    mac.bedienung.stoerungen.mc_knopf_tut_nichts = true;
    std::vector<ffi::Dauer> zeiten;
    mac.ausfuehren([&] {
        // The start time is taken inside the simulated thread, on the same clock as the times of
        // the lines.
        auto t0 = ffi::mono_now();
        (void)mission::ergaenzen({LINKS}, [&](const std::string&) { zeiten.push_back(ffi::mono_now() - t0); });
    });
    // The first line announces the additions, the second reports that no desktop appeared, so
    // their distance is the wait after the press.
    ASSERT_EQ(zeiten.size(), 2u);
    auto warten = zeiten[1] - zeiten[0];
    EXPECT_GE(warten, 3s);
    EXPECT_LT(warten, 3s + 150ms);
    // The gap lacks two desktops, but the first press without effect ends the attempts for this
    // display.
    EXPECT_EQ(mac.bedienung.protokoll.mc_druecke[1], 1u) << "nach dem Ausbleiben kein zweiter Druck";
}

TEST(Mission, PokeOpensAndClosesOnce) {
    struct Fall {
        const char* name;
        std::function<void(testmac::Mac&)> stoeren;
        std::expected<void, std::string> erwartet;
        std::uint64_t meldungen;
    };
    // Unlike when adding desktops, a Mission Control that does not close is an error here, as
    // there is no count to return.
    const Fall faelle[] = {
        {"gelingt", [](testmac::Mac&) {}, {}, 2},
        {"schon offen", [](testmac::Mac& m) { m.bedienung.mc_offen = true; },
         std::unexpected("Mission Control ist schon offen"), 0},
        {"zeigt sich nicht", [](testmac::Mac& m) { m.bedienung.stoerungen.mc_oeffnet_nicht = true; },
         std::unexpected("Mission Control hat sich nicht gezeigt"), 2},
        {"schließt nicht", [](testmac::Mac& m) { m.bedienung.stoerungen.mc_schliesst_nicht = true; },
         std::unexpected("Mission Control hat sich nicht geschlossen"), 2},
    };
    for (const Fall& f : faelle) {
        testmac::Mac mac;
        f.stoeren(mac);
        // A default-constructed value means success, which is also what the empty braces of the
        // first case stand for.
        std::expected<void, std::string> r;
        mac.ausfuehren([&] { r = mission::anstossen(); });
        EXPECT_EQ(r, f.erwartet) << f.name;
        EXPECT_EQ(mac.bedienung.protokoll.dock_meldungen, f.meldungen) << f.name;
    }
}

TEST(Mission, ProcessesAndGroups) {
    auto s = testmac::szenario();
    s["apps"].push_back({{"pid", 650u}, {"bundle", "com.apple.WindowManager"}, {"name", "WindowManager"}});
    testmac::Mac mac(testmac::baue(s));
    // The window manager comes before the Dock although the scenario lists it last, so the order
    // is not that of the app list.
    EXPECT_EQ(mission::mc_prozesse(), (std::vector<std::int32_t>{650, 600}));
    mac.ausfuehren([&] {
        // Without an open Mission Control there are no groups; once the flag is set there is one
        // per display, and the second sits at the top left of "Rechts", (1440, 0).
        EXPECT_TRUE(mission::monitore().empty());
        mac.bedienung.mc_offen = true;
        auto g = mission::monitore();
        ASSERT_EQ(g.size(), 2u);
        EXPECT_EQ(g[1].position(), (CGPoint{1440, 0}));
    });
}
