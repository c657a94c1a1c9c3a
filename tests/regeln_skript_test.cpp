// App rules and scenes as a user drives them through kavolind-sim's script runner: a rule saved
// from the menu, the application quit and started again, a display plugged in; the world and the
// state file are checked afterwards.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app_umgebung.h"
#include "sim/prozess.h"
#include "sim/skript.h"

using namespace app_test;
using json = nlohmann::json;

namespace {

// Finder is listed first and so stands in front, which is why the scripts bring Notizen forward
// before they use the menu. "Einkauf" lies on the shown desktop 2; "Zwei" is known but offline, so
// only "Eins" counts as connected at the start.
sim::Welt welt() {
    auto w = sim::Welt::aus_json(json::parse(R"({
      "displays": [
        {"id": 1, "uuid": "UUID-A", "name": "Eins", "bounds": {"x": 0, "y": 0, "w": 1920, "h": 1080},
         "desktops": [{"id": 1}, {"id": 2}], "shown": 2},
        {"id": 2, "uuid": "UUID-B", "name": "Zwei", "online": false,
         "bounds": {"x": 1920, "y": 0, "w": 2560, "h": 1440}, "desktops": [{"id": 11}]}],
      "apps": [
        {"pid": 700, "bundle": "com.apple.finder", "name": "Finder"},
        {"pid": 600, "bundle": "com.example.notes", "name": "Notizen", "windows": [
          {"id": 300, "title": "Einkauf", "bounds": {"x": 100, "y": 100, "w": 500, "h": 400}, "desktop": 2}]}]})"));
    // ADD_FAILURE does not leave the function, so an empty world still has to be returned; the
    // test then runs on and fails further down too.
    if (!w) ADD_FAILURE() << w.error();
    return w ? std::move(*w) : sim::Welt{};
}

TEST(RegelSkript, RegelAusDemMenueUndSzeneNachDemAnstecken) {
    for (std::uint64_t seed : {1, 7}) {
        SCOPED_TRACE(fmt::format("Seed {}", seed));
        // Declared before the stage, so the processes are destroyed after it.
        sim::Prozesse prozesse;
        sim::Prozesse::Aktiv prozesse_aktiv{prozesse};
        Umgebung u(welt(), seed);
        // The scene file must be there before the program starts, and an ofstream creates no
        // directories. Its only scene needs both displays, so none fits "Eins" alone and the first
        // saved rule has to create one.
        std::filesystem::create_directories(u.support());
        std::ofstream(u.support() / "szenen.json")
            << R"([{"name":"Doppel","monitore":["UUID-A","UUID-B"],"monitor_namen":["Eins","Zwei"],"profil":null,"regeln":[]}])";
        sim::Skript skript(u.welt, u.ui, u.bedienung, *u.rt, [] { programmstart::starten({"Kavolind"}); });
        skript.start();
        const std::string zustand = (u.home.ordner / "zustand.json").string();
        // The rule is captured at 100,100 with 500 × 400 on desktop 2. Then desktop 1 is shown and
        // the window is moved and resized before the application quits, so the old frame can only
        // come back through the rule. The menu title changes from "speichern" to "ersetzen …" once
        // a rule exists.
        const std::vector<std::string> zeilen = {
            "warte 2s",
            "vorne com.example.notes",
            "menue \"Position und Größe für „Notizen“ speichern\"",
            "erwarte-protokoll \"App-Regel gespeichert: Notizen: Eins, Arbeitsfläche 2\"",
            // Saving again asks first.
            "menue \"App-Regel für „Notizen“ ersetzen …\"",
            "antwort \"Ersetzen\"",
            "erwarte-protokoll \"App-Regel ersetzt: Notizen: Eins, Arbeitsfläche 2\"",
            "zeige UUID-A 1",
            "fenster 300 700 500 400 300 1",
            "app-ende com.example.notes",
            "warte 2s",
            "app-start com.example.notes",
            "warte 15s",
            "erwarte-protokoll \"App-Regel Notizen: Eins, Arbeitsfläche 2\"",
            "zustand " + zustand,
        };
        for (const auto& z : zeilen) EXPECT_TRUE(skript.zeile(z)) << z << "\n" << u.protokoll();
        {
            // The lock ends with this block, before further script lines drive the simulation
            // again.
            std::lock_guard lk(sim::Welt::sperre());
            const sim::Fenster* f = nullptr;
            for (const auto& x : u.welt.fenster)
                if (x.titel == "Einkauf") f = &x;
            // Guards the dereferences below; a failure leaves the whole test, so the remaining
            // seed is not run.
            ASSERT_TRUE(f);
            EXPECT_NE(f->nummer, 300u) << "neu gestartet, neue Fensternummer";
            // A rule keeps fractions of the display, here x as 100 / 1920 ≈ 0.052, and placing
            // multiplies them back; 3 points of deviation are allowed.
            EXPECT_NEAR(f->bounds.x, 100, 3);
            EXPECT_NEAR(f->bounds.y, 100, 3);
            EXPECT_NEAR(f->bounds.w, 500, 3);
            EXPECT_NEAR(f->bounds.h, 400, 3);
            EXPECT_EQ(f->desktop, 2) << u.protokoll();
        }
        {
            std::ifstream d(zustand);
            EXPECT_EQ(json::parse(d)["scene"], "Eins") << "the first rule made the scene of the one display";
        }
        // Now both displays of "Doppel" are connected. The wait leaves time for the scene switch
        // before the state is written again to the same path.
        for (const auto& z : {std::string("display-an UUID-B"), std::string("warte 30s"), "zustand " + zustand})
            EXPECT_TRUE(skript.zeile(z)) << z;
        skript.ende();
        // The streamed message is evaluated only on failure, so front() is never called on an
        // empty list.
        EXPECT_TRUE(skript.fehler().empty()) << skript.fehler().front();
        EXPECT_EQ(u.zaehle("Szene: Doppel (nach Monitorwechsel: Eins, Zwei)"), 1u) << u.protokoll();
        std::ifstream d(zustand);
        EXPECT_EQ(json::parse(d)["scene"], "Doppel");
    }
}

// A broken application answers its window's frame with numbers no window has: the capture
// refuses it, and the scene file stays as it was (readable, without a rule).
TEST(RegelSkript, RahmenDerKeineZahlIstWirdNichtErfasst) {
    // Each frame is x,y,w,h with one bad value: not a number, infinite, finite but huge, zero
    // width, and an ordinary number far outside the 1920 points of "Eins".
    const char* rahmen[] = {"nan,100,500,400", "100,100,inf,400", "1e300,100,500,400", "100,100,0,400",
                            "99000,100,500,400"};
    for (const char* r : rahmen) {
        SCOPED_TRACE(r);
        sim::Prozesse prozesse;
        sim::Prozesse::Aktiv prozesse_aktiv{prozesse};
        Umgebung u(welt(), 1);
        std::filesystem::create_directories(u.support());
        // This scene fits the one connected display, so a rule captured by mistake would land in
        // it and change the text.
        const std::string vorher =
            R"([{"name":"Eins","monitore":["UUID-A"],"monitor_namen":["Eins"],"profil":null,"regeln":[]}])";
        std::ofstream(u.support() / "szenen.json") << vorher;
        sim::Skript skript(u.welt, u.ui, u.bedienung, *u.rt, [] { programmstart::starten({"Kavolind"}); });
        skript.start();
        // The bad frame is set before the menu entry is chosen, because the capture reads the
        // frame only then.
        for (const auto& z : {std::string("warte 2s"), std::string("vorne com.example.notes"),
                              "app-verhalten com.example.notes meldet-rahmen " + std::string(r),
                              std::string("menue \"Position und Größe für „Notizen“ speichern\""),
                              std::string("erwarte-protokoll \"App-Regel für Notizen nicht gespeichert: Fenstergröße "
                                          "nicht lesbar\""),
                              std::string("erwarte-status \"Fehler: Fenstergröße nicht lesbar\"")})
            EXPECT_TRUE(skript.zeile(z)) << z << "\n" << u.protokoll();
        // Compared as raw text, not as parsed JSON, so even rewriting the file with equal content
        // but other formatting would fail.
        std::ifstream d(u.support() / "szenen.json");
        std::stringstream inhalt;
        inhalt << d.rdbuf();
        EXPECT_EQ(inhalt.str(), vorher);
        EXPECT_EQ(u.zaehle("App-Regel gespeichert"), 0u) << u.protokoll();
        skript.ende();
    }
}

}  // namespace
