// The program on a desk of two displays for the arrangement tests: "Links" (main, 1440×900,
// menu bar 25, Dock 70: visible 0,25 1440×805) and "Rechts" (1920×1080 to its right, menu bar
// 25: visible 1440,25 1920×1055). Mail (500) with window 100 (100,100 800×600) on Links, Notizen
// (501) with window 200 on Rechts, "Leer" (502) without windows; Mail is in front.
#pragma once

#include <string>

#include "app_umgebung.h"
#include "sim/bedienung.h"
#include "sim/hotkeys.h"
#include "sim/panels.h"

namespace tiling_test {

using namespace std::chrono_literals;

inline sim::Welt schreibtisch() {
    sim::Welt w;
    sim::Display l;
    l.id = 1;
    l.uuid = "UUID-LINKS";
    l.name = "Links";
    l.bounds = {0, 0, 1440, 900};
    l.main = true;
    l.menueleiste = 25;
    l.dock = 70;
    l.desktops = {{10, false}, {11, false}};
    l.gezeigt = 10;
    sim::Display r;
    r.id = 2;
    r.uuid = "UUID-RECHTS";
    r.name = "Rechts";
    r.bounds = {1440, 0, 1920, 1080};
    r.menueleiste = 25;
    r.desktops = {{20, false}, {21, true}};
    r.gezeigt = 20;
    w.displays = {l, r};
    w.apps = {sim::App{500, "com.example.mail", "Mail", false, true},
              sim::App{501, "com.example.notes", "Notizen", false, true},
              sim::App{502, "com.example.leer", "Leer", false, true}};
    sim::Fenster a;
    a.nummer = 100;
    a.pid = 500;
    a.bounds = {100, 100, 800, 600};
    a.titel = "Posteingang";
    a.desktop = 10;
    sim::Fenster b;
    b.nummer = 200;
    b.pid = 501;
    b.bounds = {1600, 200, 900, 700};
    b.titel = "Notiz";
    b.desktop = 20;
    w.fenster = {a, b};
    return w;
}

struct Tisch : app_test::Umgebung {
    explicit Tisch(sim::Welt w = schreibtisch(), std::uint64_t seed = 1) : Programmbuehne(std::move(w), seed) {
        sim::anschliessen(bedienung, ui);
    }

    // A press on the keyboard as the user makes it; runs until the arranger is done. Returns who
    // got the key.
    std::string taste(const std::string& t) {
        auto k = sim::taste_aus_text(t);
        EXPECT_TRUE(k) << k.error();
        if (!k) return {};
        auto wer = bedienung.druecke(*k);
        rt->laufe_fuer(1s);
        return wer;
    }
    void vorne(const std::string& bundle) {
        std::lock_guard lk(sim::Welt::sperre());
        auto& apps = welt.apps;
        auto it = std::find_if(apps.begin(), apps.end(), [&](auto& a) { return a.bundle == bundle; });
        ASSERT_NE(it, apps.end());
        std::rotate(apps.begin(), it, it + 1);
    }
    CGRect rahmen(std::uint32_t nr) {
        std::lock_guard lk(sim::Welt::sperre());
        return welt.fenster_nr(nr)->bounds;
    }
    std::vector<sim::PanelBild> panels() {
        std::lock_guard lk(sim::Welt::sperre());
        return sim::gezeigte_panels(ui, welt);
    }
};

}  // namespace tiling_test
