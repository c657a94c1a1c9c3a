// Capturing and applying app rules on the simulated Mac: every case checks the world afterwards
// (display, desktop and frame of the window, the desktop shown, the pointer).
#include "regeln.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "ffi/eingabe.h"
#include "ffi/skylight.h"
#include "mac.h"
#include "snapshot.h"
#include "szenen.h"
#include "testwelt.h"

using json = nlohmann::json;

namespace {

// "Eins" (UUID-A, 1920 × 1080, desktops 1, 2 and full-screen 3) and "Zwei" (UUID-B,
// 2560 × 1440 to its right, desktops 11, 12). The ruled application (700) has one window on
// desktop 1; Finder (800) is frontmost.
json welt(bool zwei_displays = true) {
    json w = json::parse(R"({
      "displays": [
        {"id": 1, "uuid": "UUID-A", "name": "Eins", "main": true,
         "bounds": {"x": 0, "y": 0, "w": 1920, "h": 1080},
         "desktops": [{"id": 1}, {"id": 2}, {"id": 3, "fullscreen": true}], "shown": 1},
        {"id": 2, "uuid": "UUID-B", "name": "Zwei",
         "bounds": {"x": 1920, "y": 0, "w": 2560, "h": 1440},
         "desktops": [{"id": 11}, {"id": 12}], "shown": 11}],
      "apps": [
        {"pid": 800, "bundle": "com.apple.finder", "name": "Finder"},
        {"pid": 700, "bundle": "com.example.app", "name": "App", "windows": [
          {"id": 300, "title": "Dokument", "bounds": {"x": 480, "y": 108, "w": 960, "h": 864}, "desktop": 1}]}]})");
    if (!zwei_displays) w["displays"].erase(1);
    return w;
}

struct RegelMac : ::testing::Test {
    testwelt::TempHome home;
    testmac::Mac mac;
    explicit RegelMac(bool zwei = true) : mac(testmac::baue(welt(zwei))) {
        ::unsetenv("KAVOLIND_TRAGEN");
        szenen::aktiv_setzen(std::nullopt);
        snapshot::refresh_screen_names();
    }
    ~RegelMac() override {
        ::unsetenv("KAVOLIND_TRAGEN");
        szenen::aktiv_setzen(std::nullopt);
    }

    Regel erfasst() {
        std::expected<Regel, std::string> r;
        mac.ausfuehren([&] { r = regeln::erfassen(700, "com.example.app", "App"); });
        EXPECT_TRUE(r) << r.error();
        return r ? *r : Regel{};
    }
    // A rule of App for the display "Eins", desktop `id` at position `idx`.
    static Regel regel_fuer_eins(std::int64_t id, std::uint64_t idx, std::array<double, 4> platz) {
        Regel r;
        r.bundle = "com.example.app";
        r.app = "App";
        r.monitor = "UUID-A";
        r.monitor_name = "Eins";
        r.space_id = id;
        r.space_idx = idx;
        r.platz = platz;
        return r;
    }
    std::expected<std::string, std::string> anwenden(const Regel& r) {
        std::expected<std::string, std::string> e;
        mac.ausfuehren([&] { e = regeln::anwenden(r, 700, 300); });
        return e;
    }
    CGRect rahmen() {
        std::lock_guard lk(sim::Welt::sperre());
        return mac.welt.fenster_nr(300)->bounds;
    }
    CGPoint zeiger() {
        CGPoint p;
        mac.ausfuehren([&] { p = ffi::cg::pointer_position(); });
        return p;
    }
    void zeiger_setzen(CGPoint p) {
        mac.ausfuehren([&] { ffi::cg::warp_mouse_cursor_position(p); });
    }
    void erwarte_rahmen(CGRect soll) {
        const CGRect ist = rahmen();
        EXPECT_NEAR(ist.x, soll.x, 3) << "Seed " << mac.rt->seed();
        EXPECT_NEAR(ist.y, soll.y, 3);
        EXPECT_NEAR(ist.w, soll.w, 3);
        EXPECT_NEAR(ist.h, soll.h, 3);
    }
};

struct EinMonitor : RegelMac {
    EinMonitor() : RegelMac(false) {}
};

TEST_F(RegelMac, ErfasstUndWendetAufAnderemMonitorAn) {
    Regel r = erfasst();
    EXPECT_EQ(r.platz, (std::array<double, 4>{0.25, 0.1, 0.5, 0.8}));
    EXPECT_EQ(r.monitor, "UUID-A");
    EXPECT_EQ(r.monitor_name, "Eins");
    EXPECT_EQ(r.space_id, 1);
    EXPECT_EQ(r.space_idx, 0u);
    r.monitor = "UUID-B";
    r.monitor_name = "Zwei";
    r.space_id = 11;
    zeiger_setzen({5, 5});
    EXPECT_EQ(anwenden(r), "Zwei, Arbeitsfläche 1");
    erwarte_rahmen({2560, 144, 1280, 1152});
    EXPECT_EQ(mac.desktop_von(300), 11);
    EXPECT_EQ(zeiger(), (CGPoint{5, 5}));
}

TEST_F(RegelMac, ErfassenOhneKlemmenUndSeineFehler) {
    {
        std::lock_guard lk(sim::Welt::sperre());
        mac.welt.fenster_nr(300)->bounds.x = 1900;
    }
    Regel r = erfasst();
    EXPECT_GT(r.platz[0], 0.98);
    EXPECT_GT(r.platz[0] + r.platz[2], 1.0);

    auto fehler = [&] {
        std::expected<Regel, std::string> e;
        mac.ausfuehren([&] { e = regeln::erfassen(700, "com.example.app", "App"); });
        return e ? std::string("erfasst") : e.error();
    };
    {
        std::lock_guard lk(sim::Welt::sperre());
        auto* f = mac.welt.fenster_nr(300);
        f->alle = true;
    }
    EXPECT_EQ(fehler(), "Das Fenster liegt nicht auf genau einer Arbeitsfläche");
    {
        std::lock_guard lk(sim::Welt::sperre());
        auto* f = mac.welt.fenster_nr(300);
        f->alle = false;
        f->subrole = "AXDialog";
    }
    EXPECT_EQ(fehler(), "Das aktive Fenster ist kein normales Fenster");
    {
        std::lock_guard lk(sim::Welt::sperre());
        mac.welt.fenster_nr(300)->subrole = "AXStandardWindow";
    }
    // A display that reports no size gives no rule (its fractions would not be numbers).
    {
        std::lock_guard lk(sim::Welt::sperre());
        mac.welt.display(1)->bounds.w = 0;
    }
    EXPECT_EQ(fehler(), "Monitorgröße nicht lesbar");
    {
        std::lock_guard lk(sim::Welt::sperre());
        mac.welt.display(1)->bounds.w = 1920;
    }
    // A display connected after the last scene switch is not part of the set in force.
    szenen::aktiv_setzen(Satz{{"UUID-B"}, {"Zwei"}});
    EXPECT_EQ(fehler(), "Monitorwechsel läuft noch, bitte gleich noch einmal");
    szenen::aktiv_setzen(std::nullopt);
    std::expected<Regel, std::string> e;
    mac.ausfuehren([&] { e = regeln::erfassen(800, "com.apple.finder", "Finder"); });
    EXPECT_EQ(e, std::unexpected(std::string("Finder hat kein aktives Fenster")));
}

TEST_F(RegelMac, ZweiMonitoreParkenUndZurueckschalten) {
    Regel r = erfasst();
    r.space_id = 2;
    r.space_idx = 1;
    zeiger_setzen({7, 9});
    EXPECT_EQ(anwenden(r), "Eins, Arbeitsfläche 2");
    EXPECT_EQ(mac.desktop_von(300), 2);
    erwarte_rahmen({480, 108, 960, 864});
    // The application is not active: the display shows its former desktop again.
    EXPECT_EQ(mac.gezeigt(1), 1);
    EXPECT_EQ(zeiger(), (CGPoint{7, 9}));
    EXPECT_EQ(mac.bedienung.protokoll.getragen, 0u);  // parked on "Zwei", not carried
    EXPECT_GE(mac.bedienung.protokoll.wechsel, 2u);
}

// The shortcut stops reacting once the window is on the rule's desktop: the window stays placed,
// and the failed return is named.
TEST_F(RegelMac, RueckkehrScheitert) {
    Regel r = erfasst();
    r.space_id = 2;
    r.space_idx = 1;
    std::function<void()> wache = [&] {
        {
            std::lock_guard lk(sim::Welt::sperre());
            if (mac.welt.fenster_nr(300)->desktop == 2) {
                mac.bedienung.stoerungen.kurzbefehl_aus = true;
                return;
            }
        }
        mac.rt->planen_in(std::chrono::milliseconds(5), wache);
    };
    mac.rt->planen_in(std::chrono::milliseconds(0), wache);
    EXPECT_EQ(anwenden(r),
              std::unexpected(std::string("Rückkehr fehlgeschlagen: Ctrl+Pfeil hat nicht reagiert (Arbeitsfläche bleibt 2)")));
    EXPECT_EQ(mac.desktop_von(300), 2);
    erwarte_rahmen({480, 108, 960, 864});
    EXPECT_EQ(mac.gezeigt(1), 2);
}

// The rule's application is the active one: the display stays on the rule's desktop.
TEST_F(RegelMac, AktiveAppBleibtAufIhrerArbeitsflaeche) {
    {
        std::lock_guard lk(sim::Welt::sperre());
        auto& apps = mac.welt.apps;
        std::rotate(apps.begin(), apps.begin() + 1, apps.begin() + 2);  // the application in front of Finder
        ASSERT_EQ(apps.front().pid, 700);
    }
    Regel r = erfasst();
    r.space_id = 2;
    r.space_idx = 1;
    EXPECT_EQ(anwenden(r), "Eins, Arbeitsfläche 2");
    EXPECT_EQ(mac.desktop_von(300), 2);
    EXPECT_EQ(mac.gezeigt(1), 2);
}

TEST_F(RegelMac, TragenErzwungen) {
    ::setenv("KAVOLIND_TRAGEN", "", 1);
    Regel r = erfasst();
    r.space_id = 2;
    r.space_idx = 1;
    EXPECT_EQ(anwenden(r), "Eins, Arbeitsfläche 2");
    EXPECT_EQ(mac.desktop_von(300), 2);
    erwarte_rahmen({480, 108, 960, 864});
    EXPECT_EQ(mac.bedienung.protokoll.getragen, 1u);
}

TEST_F(EinMonitor, EinMonitorTraegt) {
    Regel r = erfasst();
    r.space_id = 2;
    r.space_idx = 1;
    r.platz = {0.5, 0.5, 0.25, 0.25};
    EXPECT_EQ(anwenden(r), "Eins, Arbeitsfläche 2");
    EXPECT_EQ(mac.desktop_von(300), 2);
    erwarte_rahmen({960, 540, 480, 270});
    EXPECT_EQ(mac.bedienung.protokoll.getragen, 1u);
}

TEST_F(RegelMac, VerschwundeneIdFaelltAufIndexZurueck) {
    Regel r = erfasst();
    r.space_id = 4711;
    r.space_idx = 1;
    EXPECT_EQ(anwenden(r), "Eins, Arbeitsfläche 2");
    EXPECT_EQ(mac.desktop_von(300), 2);
}

TEST_F(RegelMac, OhneZielNichtsBewegt) {
    Regel r = erfasst();
    const CGRect vorher = rahmen();
    struct Fall {
        std::string monitor, name;
        std::int64_t id;
        std::uint64_t idx;
        std::string text;
    };
    const Fall faelle[] = {
        {"UUID-A", "Eins", 4711, 2, "Arbeitsfläche 3 gibt es nicht mehr"},  // full-screen desktop
        {"UUID-A", "Eins", 4711, 3, "Arbeitsfläche 4 gibt es nicht mehr"},  // beyond the end
        {"UUID-X", "Fort", 1, 0, "Monitor Fort ist nicht angeschlossen"},
    };
    zeiger_setzen({3, 4});
    const auto ereignisse = mac.bedienung.protokoll.ereignisse.size();
    for (const auto& f : faelle) {
        r.monitor = f.monitor;
        r.monitor_name = f.name;
        r.space_id = f.id;
        r.space_idx = f.idx;
        r.platz = {0, 0, 0.1, 0.1};
        EXPECT_EQ(anwenden(r), std::unexpected(f.text));
        EXPECT_EQ(rahmen(), vorher);
        EXPECT_EQ(mac.desktop_von(300), 1);
        EXPECT_EQ(mac.gezeigt(1), 1);
        EXPECT_EQ(zeiger(), (CGPoint{3, 4}));
    }
    EXPECT_EQ(mac.bedienung.protokoll.ereignisse.size(), ereignisse);
    EXPECT_TRUE(mac.bedienung.protokoll.ax_setzen.empty());
}

// Fractions a reader lets through can still give a frame no window may get on these displays
// (the first display is 1920 points wide): nothing is set.
TEST_F(RegelMac, UnbrauchbarerZielrahmenWirdNichtGesetzt) {
    Regel r = erfasst();
    const CGRect vorher = rahmen();
    const std::pair<std::array<double, 4>, const char*> faelle[] = {
        {{50, 0, 0.5, 0.5}, "Rahmen der Regel unbrauchbar (weit weg von jedem Monitor)"},
        {{0, 0, 60, 0.5}, "Rahmen der Regel unbrauchbar (größer als jeder Monitor)"},
        {{0, 0, 0.0001, 0.5}, "Rahmen der Regel unbrauchbar (kleiner als ein Punkt)"},
    };
    for (const auto& [platz, text] : faelle) {
        r.platz = platz;
        EXPECT_EQ(anwenden(r), std::unexpected(std::string(text)));
        EXPECT_EQ(rahmen(), vorher);
        EXPECT_EQ(mac.desktop_von(300), 1);
    }
    EXPECT_TRUE(mac.bedienung.protokoll.ax_setzen.empty());
}

TEST_F(RegelMac, FensterSchonAmZielBekommtNurSeinenRahmen) {
    Regel r = erfasst();
    r.platz = {0.1, 0.1, 0.3, 0.3};
    EXPECT_EQ(anwenden(r), "Eins, Arbeitsfläche 1");
    erwarte_rahmen({192, 108, 576, 324});
    EXPECT_EQ(mac.gezeigt(1), 1);
    EXPECT_EQ(mac.gezeigt(2), 11);
}

// The frame is checked again 600 ms after the placement: an application that moves its window
// right after it was placed gets it put back.
TEST_F(RegelMac, NachSechshundertMillisekundenNachgeprueft) {
    Regel r = erfasst();
    r.platz = {0.1, 0.1, 0.3, 0.3};
    mac.rt->planen_in(std::chrono::milliseconds(300), [&] {
        std::lock_guard lk(sim::Welt::sperre());
        mac.welt.fenster_nr(300)->bounds = CGRect{480, 108, 960, 864};
    });
    EXPECT_EQ(anwenden(r), "Eins, Arbeitsfläche 1");
    erwarte_rahmen({192, 108, 576, 324});
}

// Every refusal of the capture, each from a world that leads to it; nothing is captured.
TEST(RegelErfassen, JedeAblehnungMitIhremText) {
    struct Fall {
        const char* text;
        std::function<void(sim::Welt&)> stoerung;
    };
    const Fall faelle[] = {
        {"Vollbild-Fenster lassen sich nicht festlegen",
         [](sim::Welt& w) {
             w.fenster_nr(300)->desktop = 3;
             w.display(1)->gezeigt = 3;
         }},
        // The window server names no desktop for the window.
        {"Das Fenster liegt nicht auf genau einer Arbeitsfläche",
         [](sim::Welt& w) { w.stoerungen.fehlende_funktionen = {"SLSCopySpacesForWindows", "CGSCopySpacesForWindows"}; }},
        // The desktop is on no display's list.
        {"Arbeitsfläche nicht gefunden",
         [](sim::Welt& w) {
             w.stoerungen.fehlende_funktionen = {"SLSCopyManagedDisplaySpaces", "CGSCopyManagedDisplaySpaces"};
         }},
        // The display is connected but not drawable (mirrored): it has no frame for rules.
        {"Monitor nicht gefunden",
         [](sim::Welt& w) {
             w.fenster_nr(300)->desktop = 11;
             w.fenster_nr(300)->bounds = {2000, 100, 800, 600};
             w.display(2)->aktiv = false;
         }},
        {"Fenstergröße nicht lesbar", [](sim::Welt& w) { w.fenster_nr(300)->bounds = {1e9, 108, 960, 864}; }},
        {"App hat kein aktives Fenster", [](sim::Welt& w) { w.fenster_nr(300)->minimiert = true; }},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.text);
        testwelt::TempHome home;
        testmac::Mac mac(testmac::baue(welt()));
        szenen::aktiv_setzen(std::nullopt);
        {
            std::lock_guard lk(sim::Welt::sperre());
            f.stoerung(mac.welt);
        }
        ffi::skylight::vergessen();
        std::expected<Regel, std::string> r;
        mac.ausfuehren([&] { r = regeln::erfassen(700, "com.example.app", "App"); });
        EXPECT_EQ(r, std::unexpected(std::string(f.text)));
        EXPECT_FALSE(std::filesystem::exists(szenen::datei()));
    }
}

// Every failure of applying a rule after the first checks, from a world that leads to it. The
// pointer is always put back; where the text says the window was not moved, it was not.
TEST(RegelAnwenden, JederFehlerMitSeinemText) {
    struct Fall {
        const char* name;
        bool zwei_displays;
        std::int64_t ziel;  // the rule's desktop on "Eins"
        std::function<void(sim::Welt&, sim::Bedienung&)> stoerung;
        std::uint32_t fenster;
        std::string text;
        bool unberuehrt;  // window and desktops as before
    };
    const Fall faelle[] = {
        {"Arbeitsflächen nicht lesbar", true, 2,
         [](sim::Welt& w, sim::Bedienung&) {
             w.stoerungen.fehlende_funktionen = {"SLSCopyManagedDisplaySpaces", "CGSCopyManagedDisplaySpaces"};
         },
         300, "Arbeitsflächen des Monitors nicht lesbar", true},
        {"Fenster fort", true, 2, [](sim::Welt&, sim::Bedienung&) {}, 999, "Fenster nicht mehr erreichbar", true},
        {"Parken verweigert", true, 2,
         [](sim::Welt&, sim::Bedienung& b) { b.apps["com.example.app"].verweigert_position = true; }, 300,
         "Parken fehlgeschlagen (AX -25200)", false},
        {"Parken greift nicht", true, 2,
         [](sim::Welt&, sim::Bedienung& b) { b.apps["com.example.app"].verzoegerung = std::chrono::seconds(30); }, 300,
         "Parken hat nicht gegriffen", false},
        // A floating window of another application lies over the title bar.
        {"Tragen ohne Titelleiste", false, 2,
         [](sim::Welt& w, sim::Bedienung&) {
             sim::Fenster oben;
             oben.nummer = 400;
             oben.pid = 800;
             oben.ebene = 3;
             oben.bounds = {0, 0, 1920, 300};
             oben.desktop = 1;
             w.fenster.insert(w.fenster.begin(), oben);
         },
         300,
         "Tragen nicht möglich: Titelleiste ist verdeckt", true},
        {"Tragen ohne Kurzbefehl", false, 2,
         [](sim::Welt&, sim::Bedienung& b) { b.stoerungen.kurzbefehl_aus = true; }, 300,
         "Tragen fehlgeschlagen: Ctrl+Pfeil hat nicht reagiert (Arbeitsfläche bleibt 1)", false},
        // The window is on the other display, the target desktop is not shown: a plain switch,
        // which does not react.
        {"Wechsel ohne Kurzbefehl", true, 2,
         [](sim::Welt& w, sim::Bedienung& b) {
             w.fenster_nr(300)->desktop = 11;
             w.fenster_nr(300)->bounds = {2000, 100, 800, 600};
             b.stoerungen.kurzbefehl_aus = true;
         },
         300, "Arbeitsfläche nicht erreichbar: Ctrl+Pfeil hat nicht reagiert (Arbeitsfläche bleibt 1)", false},
        // The target desktop is shown; the window on the other display never arrives on it.
        {"kommt nicht an", true, 1,
         [](sim::Welt& w, sim::Bedienung& b) {
             w.fenster_nr(300)->desktop = 11;
             w.fenster_nr(300)->bounds = {2000, 100, 800, 600};
             b.apps["com.example.app"].verzoegerung = std::chrono::seconds(30);
         },
         300, "Fenster liegt nicht auf Eins, Arbeitsfläche 1", false},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        ::unsetenv("KAVOLIND_TRAGEN");
        testwelt::TempHome home;
        testmac::Mac mac(testmac::baue(welt(f.zwei_displays)));
        szenen::aktiv_setzen(std::nullopt);
        snapshot::refresh_screen_names();
        const Regel r = RegelMac::regel_fuer_eins(f.ziel, static_cast<std::uint64_t>(f.ziel - 1), {0.1, 0.1, 0.3, 0.3});
        CGRect vorher;
        std::optional<std::int64_t> desktop_vorher;
        {
            std::lock_guard lk(sim::Welt::sperre());
            f.stoerung(mac.welt, mac.bedienung);
            vorher = mac.welt.fenster_nr(300)->bounds;
            desktop_vorher = mac.welt.fenster_nr(300)->desktop;
        }
        ffi::skylight::vergessen();
        mac.ausfuehren([] { ffi::cg::warp_mouse_cursor_position({11, 12}); });
        std::expected<std::string, std::string> e;
        mac.ausfuehren([&] { e = regeln::anwenden(r, 700, f.fenster); });
        EXPECT_EQ(e, std::unexpected(f.text)) << "Seed " << mac.rt->seed();
        CGPoint zeiger;
        mac.ausfuehren([&] { zeiger = ffi::cg::pointer_position(); });
        EXPECT_EQ(zeiger, (CGPoint{11, 12}));
        if (f.unberuehrt) {
            EXPECT_EQ(mac.desktop_von(300), desktop_vorher);
            std::lock_guard lk(sim::Welt::sperre());
            EXPECT_EQ(mac.welt.fenster_nr(300)->bounds, vorher);
        }
        mac.rt->laufe_fuer(std::chrono::seconds(40));  // let delayed frames land before the world goes
    }
}

// The window on the other display while the rule's desktop is not shown: no parking, no
// carrying; the target desktop is shown, the window placed, and the former desktop shown again.
TEST_F(RegelMac, VomAnderenMonitorMitEinfachemWechsel) {
    {
        std::lock_guard lk(sim::Welt::sperre());
        mac.welt.fenster_nr(300)->desktop = 11;
        mac.welt.fenster_nr(300)->bounds = {2000, 100, 800, 600};
    }
    EXPECT_EQ(anwenden(regel_fuer_eins(2, 1, {0.25, 0.1, 0.5, 0.8})), "Eins, Arbeitsfläche 2");
    EXPECT_EQ(mac.desktop_von(300), 2);
    erwarte_rahmen({480, 108, 960, 864});
    EXPECT_EQ(mac.gezeigt(1), 1);
    EXPECT_EQ(mac.bedienung.protokoll.getragen, 0u);
}

}  // namespace
