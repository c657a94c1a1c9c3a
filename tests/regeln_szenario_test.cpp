// Capturing and applying app rules on the simulated Mac: every case checks the world afterwards
// (display, desktop and frame of the window, the desktop shown, the pointer).
#include "regeln.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "ffi/eingabe.h"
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
        EXPECT_NEAR(ist.x, soll.x, 3) << "Seed " << mac.rt.seed();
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

}  // namespace
