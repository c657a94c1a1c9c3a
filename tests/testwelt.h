// Small fixtures for tests against the simulated Mac: a world to build by hand, the example
// scenarios, and a temporary HOME.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "sim/bedienung.h"
#include "sim/datei.h"
#include "sim/welt.h"
#include "temp_home.h"
#include "testhaken.h"

namespace testwelt {

namespace fs = std::filesystem;

inline fs::path szenario(const std::string& name) {
    return fs::path(__FILE__).lexically_normal().parent_path().parent_path() / "sim" / "szenarien" / name;
}

inline sim::Welt lade(const std::string& name) {
    auto w = sim::Welt::laden(szenario(name));
    if (!w) {
        ADD_FAILURE() << w.error();
        return sim::Welt{};
    }
    return std::move(*w);
}

// One display "Büro" (UUID "UUID-BUERO") with desktops 1, 2 and full-screen 3; `n` windows of
// one application on desktop 1.
inline sim::Welt einfach(int n) {
    sim::Welt w;
    sim::Display d;
    d.id = 1;
    d.uuid = "UUID-BUERO";
    d.name = "Büro";
    d.bounds = {0, 0, 1440, 900};
    d.main = true;
    d.desktops = {{1, false}, {2, false}, {3, true}};
    d.gezeigt = 1;
    w.displays = {d};
    w.apps = {sim::App{500, "com.example.x", "X", false, true}};
    for (int i = 0; i < n; ++i) {
        sim::Fenster f;
        f.nummer = 100 + static_cast<std::uint32_t>(i);
        f.pid = 500;
        f.bounds = {10.0 * i, 30, 800, 600};
        f.titel = "Fenster " + std::to_string(i);
        f.desktop = 1;
        w.fenster.push_back(f);
    }
    return w;
}

// A world made active for one test, with the private functions looked up afresh and a
// faultless file system. An operating side stands beside it: accessibility answers from the
// world, as on any Mac (a reading of titles asks it).
class AktiveWelt {
public:
    explicit AktiveWelt(sim::Welt w) : welt(std::move(w)), aktiv_(welt), bedienung_aktiv_(bedienung) {
        testhaken::vergessen();
        sim::datei::zuruecksetzen();
    }
    ~AktiveWelt() {
        testhaken::vergessen();
        sim::datei::zuruecksetzen();
    }
    sim::Welt welt;
    sim::Bedienung bedienung;

private:
    sim::Welt::Aktiv aktiv_;
    sim::Bedienung::Aktiv bedienung_aktiv_;
};

}  // namespace testwelt
