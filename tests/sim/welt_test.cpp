/*
 * Checks the simulated window server from two sides: the world's own answers about desktops,
 * windows and displays, and what the ffi calls report of the same world. A world is loaded from a
 * scenario or from inline JSON; the rules for membership and visibility are asked of it directly.
 * For the ffi calls it must first be made active, and they then read its current state, so later
 * changes to it show in the next call. Objects those calls return belong to the caller and must be
 * released, which the tests check by counting live objects.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../testwelt.h"
#include "ffi/bildschirme.h"
#include "ffi/dl.h"
#include "ffi/fensterserver.h"
#include "ffi/skylight.h"
#include "ffi/workspace.h"
#include "sim/objekte.h"
#include "sim/welt.h"

using json = nlohmann::json;
using sim::Welt;

namespace {

// Takes the content out before releasing the object, so callers get plain JSON and own nothing. An
// object without content gives a null value.
json fensterliste(std::uint32_t option) {
    ffi::cf::Objekt o = ffi::cg::window_list_copy(option, 0);
    auto i = sim::objekte::inhalt(o);
    ffi::cf::freigeben(o);
    return i ? std::get<sim::objekte::Plist>(*i) : json();
}

// Keeps the order of the list, which is what the stacking tests compare.
std::vector<std::uint32_t> nummern(const json& liste) {
    std::vector<std::uint32_t> r;
    for (const json& e : liste) r.push_back(e["kCGWindowNumber"].get<std::uint32_t>());
    return r;
}

}  // namespace

TEST(Szenario, ExamplesLoad) {
    // Uses EXPECT, so one broken scenario does not hide the state of the others.
    for (const char* name : {"laptop.json", "drei-monitore.json", "gemeinsame-spaces.json", "voller-schreibtisch.json"}) {
        auto w = Welt::laden(testwelt::szenario(name));
        EXPECT_TRUE(w) << name << ": " << (w ? "" : w.error());
    }
}

// Guards the properties other checks of a crowded desk may rely on. Lower bounds leave room for
// the scenario to grow, while the ten applications and the single window on all desktops are
// fixed.
TEST(Szenario, BusyDeskHasWhatItPromises) {
    Welt w = testwelt::lade("voller-schreibtisch.json");
    std::set<std::int32_t> apps;
    int normal = 0, minimiert = 0, versteckt = 0, alle = 0, klein = 0;
    for (const auto& f : w.fenster) {
        // Counts ordinary windows alone. The counters below overlap: a window can be minimised,
        // hidden and small at once.
        if (f.ebene != sim::EBENE_NORMAL || f.schreibtisch_element) continue;
        ++normal;
        apps.insert(f.pid);
        if (f.minimiert) ++minimiert;
        // The application is used without a check, so each counted window must belong to one the
        // world knows.
        if (w.app(f.pid)->versteckt) ++versteckt;
        if (f.alle) ++alle;
        if (f.bounds.w <= 100 || f.bounds.h <= 100) ++klein;
    }
    EXPECT_GE(normal, 60);
    EXPECT_EQ(apps.size(), 10u);
    EXPECT_GE(minimiert, 2);
    EXPECT_GE(versteckt, 1);
    EXPECT_EQ(alle, 1);
    EXPECT_GE(klein, 2);
}

// Each text is valid JSON that breaks one rule of the scenario format, so the refusal comes from
// the world's own checks and not from the parser.
TEST(Szenario, MistakesAreNamed) {
    struct Fall {
        const char* name;
        const char* text;
        // Just a part of the expected message, searched for in the whole.
        const char* fehler;
    };
    const Fall faelle[] = {
        {"no displays", R"({"displays":[]})", "keine Displays"},
        {"unknown desktop",
         R"({"displays":[{"bounds":{"x":0,"y":0,"w":10,"h":10},"desktops":[{"id":1}]}],
             "apps":[{"pid":1,"windows":[{"id":5,"bounds":{"x":0,"y":0,"w":1,"h":1},"desktop":2}]}]})",
         "Desktop 2 gibt es nicht"},
        {"shown desktop missing", R"({"displays":[{"bounds":{"x":0,"y":0,"w":10,"h":10},"desktops":[{"id":1}],"shown":4}]})",
         "gezeigter Desktop 4 fehlt"},
        {"desktop id twice",
         R"({"displays":[{"id":1,"bounds":{"x":0,"y":0,"w":10,"h":10},"desktops":[{"id":1}]},
                         {"id":2,"bounds":{"x":10,"y":0,"w":10,"h":10},"desktops":[{"id":1}]}]})",
         "Desktop-Id 1 doppelt"},
        {"shared spaces on a second display",
         R"({"separate_spaces":false,"displays":[{"id":1,"main":true,"bounds":{"x":0,"y":0,"w":10,"h":10},"desktops":[{"id":1}]},
                         {"id":2,"bounds":{"x":10,"y":0,"w":10,"h":10},"desktops":[{"id":2}]}]})",
         "nur das Haupt-Display"},
        {"window desktop is text",
         R"({"displays":[{"bounds":{"x":0,"y":0,"w":10,"h":10},"desktops":[{"id":1}]}],
             "apps":[{"pid":1,"windows":[{"bounds":{"x":0,"y":0,"w":1,"h":1},"desktop":"eins"}]}]})",
         "\"desktop\" ist eine Id"},
        {"bounds missing", R"({"displays":[{"desktops":[{"id":1}]}]})", "\"bounds\" fehlt"},
    };
    for (const Fall& f : faelle) {
        auto w = Welt::aus_json(json::parse(f.text));
        // Has to stop the test here, because the next line reads an error that exists only after a
        // refusal.
        ASSERT_FALSE(w) << f.name;
        EXPECT_NE(w.error().find(f.fehler), std::string::npos) << f.name << ": " << w.error();
    }
}

TEST(Welt, MembershipAndOnScreen) {
    Welt w = testwelt::lade("drei-monitore.json");
    // A copy, so the changes to f leave the world's window as it is. The display and the
    // application changed further down belong to the world itself, which the queries consult as
    // well.
    sim::Fenster f = *w.fenster_nr(131);  // Terminal on desktop 3 (shown)
    EXPECT_EQ(w.desktops_von(f), (std::vector<std::int64_t>{3}));
    EXPECT_TRUE(w.auf_bildschirm(f));
    // Minimising takes the window off every desktop, though its desktop field still holds 3.
    f.minimiert = true;
    EXPECT_TRUE(w.desktops_von(f).empty());
    EXPECT_FALSE(w.auf_bildschirm(f));
    f.minimiert = false;
    f.alle = true;
    // With no desktop of its own, the window's membership follows from the flag alone.
    f.desktop.reset();
    EXPECT_EQ(w.desktops_von(f), (std::vector<std::int64_t>{3, 4, 5}));  // not the full-screen one
    EXPECT_TRUE(w.auf_bildschirm(f));
    w.display(1)->gezeigt = 9;  // a full-screen desktop hides windows assigned to all
    EXPECT_FALSE(w.auf_bildschirm(f));
    // Hiding the application outweighs the flag: even a window on all desktops then belongs to
    // none.
    w.app(504)->versteckt = true;
    EXPECT_TRUE(w.desktops_von(f).empty());
    EXPECT_TRUE(w.vollbild(*w.fenster_nr(121)));
    EXPECT_EQ(w.display_von(*w.fenster_nr(141))->id, 3u);
}

TEST(Welt, WindowsWithoutDesktopJoinTheShownOne) {
    auto w = Welt::aus_json(json::parse(R"({"displays":[
        {"id":1,"uuid":"A","bounds":{"x":0,"y":0,"w":100,"h":100},"desktops":[{"id":1},{"id":2}],"shown":2},
        {"id":2,"uuid":"B","bounds":{"x":100,"y":0,"w":100,"h":100},"desktops":[{"id":7}]}],
      "apps":[{"pid":1,"windows":[{"id":5,"bounds":{"x":120,"y":10,"w":50,"h":50}},
                                  {"id":6,"bounds":{"x":10,"y":10,"w":50,"h":50},"desktop":null}]}]})"));
    ASSERT_TRUE(w) << w.error();
    // No desktop is given, so the position decides: x from 120 to 170 lies on the second display,
    // which spans 100 to 200 and shows desktop 7.
    EXPECT_EQ(w->fenster_nr(5)->desktop, std::optional<std::int64_t>(7));
    // An explicit null differs from a missing entry: it marks the window as minimised.
    EXPECT_TRUE(w->fenster_nr(6)->minimiert);
    EXPECT_EQ(w->neue_fensternummer(), 100u);  // numbers below 100 stay free for system windows
    // One above the highest id in use on either display, which is 7.
    EXPECT_EQ(w->neue_desktop_id(), 8);
}

TEST(Welt, ManagedDisplaySpacesForms) {
    Welt w = testwelt::lade("drei-monitore.json");
    json m = w.managed_display_spaces();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0]["Display Identifier"], "37D8832A-2D66-02CA-B9F7-8F30A301B230");
    EXPECT_EQ(m[0]["Current Space"]["ManagedSpaceID"], 3);
    // Type 4 marks a full-screen desktop; display 1 lists it after its three ordinary ones.
    EXPECT_EQ(m[0]["Spaces"][3]["type"], 4);
    EXPECT_EQ(m[2]["Current Space"]["ManagedSpaceID"], 21);

    Welt g = testwelt::lade("gemeinsame-spaces.json");
    json mg = g.managed_display_spaces();
    // With shared spaces there is one entry for all displays, named “Main” in place of a display's
    // UUID.
    ASSERT_EQ(mg.size(), 1u);
    EXPECT_EQ(mg[0]["Display Identifier"], "Main");
    EXPECT_EQ(mg[0]["Spaces"].size(), 3u);
    // The external display shows the shared desktop.
    EXPECT_EQ(g.gezeigt_auf(g.displays[1]), 2);
    EXPECT_TRUE(g.auf_bildschirm(*g.fenster_nr(112)));
    // Window 101 is absent from the screen while 112 is present, so visibility follows the shared
    // desktop that is shown.
    EXPECT_FALSE(g.auf_bildschirm(*g.fenster_nr(101)));
}

TEST(Fensterserver, WindowListOptionsAndOrder) {
    testwelt::AktiveWelt a(testwelt::lade("drei-monitore.json"));
    json alle = fensterliste(ffi::cg::kCGWindowListOptionAll);
    EXPECT_EQ(alle.size(), 13u);
    // Leaves 12 of the 13 windows, as one is a desktop element.
    json ohne = fensterliste(ffi::cg::kCGWindowListExcludeDesktopElements);
    EXPECT_EQ(nummern(ohne), (std::vector<std::uint32_t>{101, 102, 111, 112, 113, 121, 131, 132, 141, 151, 2, 3}));
    json sichtbar = fensterliste(ffi::cg::kCGWindowListOptionOnScreenOnly | ffi::cg::kCGWindowListExcludeDesktopElements);
    // The same order as above with the windows off screen left out: 111 to 121, 132 and 151 are
    // gone.
    EXPECT_EQ(nummern(sichtbar), (std::vector<std::uint32_t>{101, 102, 131, 141, 2, 3}));
    // Window 102 is on screen. The key may be missing, but if it is there it must not say false.
    EXPECT_FALSE(ohne[1].contains("kCGWindowIsOnscreen") && !ohne[1]["kCGWindowIsOnscreen"].get<bool>());
    EXPECT_EQ(ohne[0]["kCGWindowLayer"], 0);
    EXPECT_EQ(ohne[10]["kCGWindowLayer"], 24);
    // Changes the stacking of the active world; the next copy of the list shows it at once.
    a.welt.nach_vorne(151);
    EXPECT_EQ(nummern(fensterliste(16)).front(), 151u);
}

TEST(Fensterserver, DisplaysAndScreens) {
    testwelt::AktiveWelt a(testwelt::lade("drei-monitore.json"));
    // A sleeping display stays online and keeps its screen, but drops out of the active list, as
    // the calls below show.
    a.welt.displays[2].schlaeft = true;
    EXPECT_EQ(*ffi::cg::online_display_list(32), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(*ffi::cg::active_display_list(32), (std::vector<std::uint32_t>{1, 2}));
    // The argument caps the result, so the third display is cut off without an error.
    EXPECT_EQ(*ffi::cg::online_display_list(2), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(ffi::cg::main_display_id(), 1u);
    EXPECT_EQ(ffi::cg::display_bounds(2), (CGRect{1512, -458, 2560, 1440}));
    // An unknown id gives an empty rectangle and no failure.
    EXPECT_EQ(ffi::cg::display_bounds(77), CGRect{});
    auto s = ffi::appkit::screens();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].name, "Integriertes Retina-Display");
    EXPECT_EQ(s[0].frame, (CGRect{0, 0, 1512, 982}));
    // Measured from the bottom left: 70 are taken off below and 37 above, which leaves a height of
    // 875.
    EXPECT_EQ(s[0].visible, (CGRect{0, 70, 1512, 982 - 37 - 70}));
    // bottom-left origin: y = H - y - h with H the primary height
    EXPECT_EQ(s[1].frame, (CGRect{1512, 982 + 458 - 1440, 2560, 1440}));
    EXPECT_EQ(s[1].nummer, std::optional<std::uint64_t>(2));
}

// The port's table as the simulated dynamic linker fills it by the SkyLight names.
ffi::skylight::Tabelle skylight_tabelle() {
    ffi::skylight::Tabelle t;
    void* lib = ffi::dl::oeffnen(ffi::skylight::PFAD, ffi::dl::RTLD_LAZY);
    // Without the library the table stays empty, so a caller must test the pointers before using
    // them.
    if (!lib) return t;
    // The lookup returns an untyped address; the cast gives it the signature of the real function,
    // and an unknown name gives null.
    t.main_connection = reinterpret_cast<ffi::skylight::MainConnectionID>(ffi::dl::suchen(lib, "SLSMainConnectionID"));
    t.managed_display_spaces =
        reinterpret_cast<ffi::skylight::CopyManagedDisplaySpaces>(ffi::dl::suchen(lib, "SLSCopyManagedDisplaySpaces"));
    t.spaces_for_windows =
        reinterpret_cast<ffi::skylight::CopySpacesForWindows>(ffi::dl::suchen(lib, "SLSCopySpacesForWindows"));
    return t;
}

TEST(Fensterserver, PrivateFunctionsByName) {
    testwelt::AktiveWelt a(testwelt::einfach(2));
    void* lib = ffi::dl::oeffnen(ffi::skylight::PFAD, ffi::dl::RTLD_LAZY);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(ffi::dl::oeffnen("/System/Library/Frameworks/Andere.framework/Andere", 1), nullptr);
    EXPECT_EQ(ffi::dl::suchen(lib, "SLSGibtEsNicht"), nullptr);
    auto t = skylight_tabelle();
    ASSERT_TRUE(t.main_connection && t.spaces_for_windows && t.managed_display_spaces);
    // Taken before the array is made, so the later comparison shows that the array and all three
    // results were released.
    const std::size_t vorher = sim::objekte::lebende();
    // No window has the number 999, and it must add nothing to the answers.
    ffi::cf::Objekt arr = ffi::cf::zahlen_array({100, 101, 999});
    // Window 101 moves to desktop 2, which is not shown, so the masks have something to tell
    // apart. The change comes after the array was made and still counts, because the call reads
    // the current world.
    a.welt.fenster[1].desktop = 2;
    // mask 1: shown desktops only; mask 2: the others; 7: all
    for (auto [maske, erwartet] : std::vector<std::pair<int, json>>{{1, {1}}, {2, {2}}, {7, {1, 2}}}) {
        ffi::cf::Objekt r = t.spaces_for_windows(t.main_connection(), maske, arr);
        EXPECT_EQ(std::get<sim::objekte::Plist>(*sim::objekte::inhalt(r)), erwartet) << maske;
        // Each call hands over a new object, so it is released in every round.
        ffi::cf::freigeben(r);
    }
    ffi::cf::freigeben(arr);
    EXPECT_EQ(sim::objekte::lebende(), vorher);
    // Simulates a system without the library: opening fails from now on, and a freshly filled
    // table holds no functions.
    a.welt.stoerungen.skylight_fehlt = true;
    EXPECT_EQ(ffi::dl::oeffnen(ffi::skylight::PFAD, ffi::dl::RTLD_LAZY), nullptr);
    auto leer = skylight_tabelle();
    EXPECT_FALSE(leer.main_connection || leer.spaces_for_windows || leer.managed_display_spaces);
}

// A call without an active world is a fault of the driver: it stops, naming the call.
TEST(FensterserverDeathTest, OhneAktiveWeltHaeltMitDemNamenDesAufrufs) {
    // In this style the child process runs the test binary anew instead of going on from a plain
    // fork, which matters in a program that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Holds only if earlier tests have deactivated their worlds; with one still active the calls
    // below would return instead of stopping.
    ASSERT_EQ(Welt::aktiv(), nullptr);
    EXPECT_DEATH((void)ffi::cg::window_list_copy(0, 0), "sim: .*window_list_copy.* ohne aktive Welt");
    EXPECT_DEATH((void)ffi::cg::online_display_list(32), "sim: .*online_display_list.* ohne aktive Welt");
    EXPECT_DEATH((void)ffi::appkit::screens(), "sim: .*screens.* ohne aktive Welt");
    EXPECT_DEATH((void)ffi::workspace::app_mit_pid(1), "sim: .*app_mit_pid.* ohne aktive Welt");
}

TEST(Objekte, ReleaseAndNumbers) {
    // The counters run on across the tests of the process, so differences are compared and not
    // absolute values.
    const std::size_t vorher = sim::objekte::lebende();
    const std::uint64_t falsch = sim::objekte::falsche_freigaben();
    ffi::cf::Objekt o = sim::objekte::neu(json{1});
    EXPECT_EQ(sim::objekte::lebende(), vorher + 1);
    ffi::cf::freigeben(o);
    // Deliberately released twice: the second release is counted as wrong and must not lower the
    // number of live objects.
    ffi::cf::freigeben(o);
    EXPECT_EQ(sim::objekte::lebende(), vorher);
    EXPECT_EQ(sim::objekte::falsche_freigaben(), falsch + 1);
    // Whole numbers are written as integers, without “.0”, while 80.5 keeps its fraction.
    EXPECT_EQ(sim::objekte::zahl(80.0).dump(), "80");
    EXPECT_EQ(sim::objekte::zahl(-3.0).dump(), "-3");
    EXPECT_EQ(sim::objekte::zahl(80.5).dump(), "80.5");
}

TEST(Welt, StateFile) {
    Welt w = testwelt::lade("voller-schreibtisch.json");
    json z = w.zustand();
    // No runtime has moved the clock, so the state carries time zero.
    EXPECT_EQ(z["time"], 0.0);
    ASSERT_EQ(z["displays"].size(), 3u);
    EXPECT_EQ(z["displays"][0]["shown"], 3);
    EXPECT_EQ(z["displays"][0]["desktops"][3], (json{{"id", 9}, {"fullscreen", true}}));
    std::set<std::string> keys;
    // Compares the complete set of keys, so an added field fails here just as a missing one does.
    // Only the first window is looked at.
    for (auto& [k, v] : z["windows"][0].items()) keys.insert(k);
    EXPECT_EQ(keys, (std::set<std::string>{"id", "pid", "app", "bundle", "title", "bounds", "desktops", "onscreen",
                                           "minimised", "subrole"}));
    EXPECT_EQ(z["windows"].size(), 64u);  // layer-0 windows of applications, palettes included
}
