// The program's tests on the program stage, and the desks they share.
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "automatik.h"
#include "log.h"
#include "programmbuehne.h"
#include "programmstart.h"
#include "restore.h"
#include "sim/bedienung.h"
#include "sim/laufzeit.h"
#include "sim/ui.h"
#include "sim/welt.h"
#include "status.h"
#include "szenen.h"
#include "szenenwache.h"
#include "testwelt.h"
#include "zustand.h"

namespace app_test {

using namespace std::chrono_literals;

// The program stage (tests/programmbuehne.h).
using Umgebung = testwelt::Programmbuehne;

// Three displays (built-in, two externals) with two desktops each and two windows per display.
inline sim::Welt drei_displays() {
    sim::Welt w;
    const char* uuids[] = {"UUID-EINGEBAUT", "UUID-LINKS", "UUID-RECHTS"};
    const char* namen[] = {"Eingebaut", "Links", "Rechts"};
    for (std::uint32_t i = 0; i < 3; ++i) {
        sim::Display d;
        d.id = i + 1;
        d.uuid = uuids[i];
        d.name = namen[i];
        d.bounds = {1440.0 * i, 0, 1440, 900};
        d.main = i == 0;
        d.menueleiste = 25;
        d.desktops = {{std::int64_t(10 * (i + 1)), false}, {std::int64_t(10 * (i + 1) + 1), false}};
        d.gezeigt = 10 * (i + 1);
        w.displays.push_back(d);
    }
    w.apps = {sim::App{500, "com.example.mail", "Mail", false, true},
              sim::App{501, "com.example.notes", "Notizen", false, true}};
    std::uint32_t nr = 100;
    for (std::uint32_t i = 0; i < 3; ++i)
        for (int k = 0; k < 2; ++k) {
            sim::Fenster f;
            f.nummer = nr++;
            f.pid = k == 0 ? 500 : 501;
            f.bounds = {1440.0 * i + 100 + 50 * k, 100.0 + 40 * k, 700, 500};
            f.titel = fmt::format("Fenster {}", f.nummer);
            f.desktop = 10 * (i + 1) + k;
            w.fenster.push_back(f);
        }
    return w;
}

// Two displays: the main one on the right, named "Rechts", and one to its left named "A&B".
inline sim::Welt zwei_displays() {
    auto w = testwelt::einfach(1);
    sim::Display links;
    links.id = 2;
    links.uuid = "UUID-LINKS";
    links.name = "A&B";
    links.bounds = {-1920, 0, 1920, 1080};
    links.desktops = {{20, false}};
    links.gezeigt = 20;
    w.displays[0].name = "Rechts";
    w.displays.push_back(links);
    return w;
}

// The bytes of a file, empty when it cannot be read.
inline std::string bytes(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Puts a window on another desktop, as the user or the system would.
inline void auf_desktop(Umgebung& u, std::uint32_t nr, std::int64_t desktop) {
    std::lock_guard lk(sim::Welt::sperre());
    u.welt.fenster_nr(nr)->desktop = desktop;
}

// Runs until `anzahl` restores have been started and none runs.
inline void bis_wiederhergestellt(Umgebung& u, std::uint64_t anzahl, ffi::Dauer hoechstens = 10min) {
    auto r = u.rt->laufe_bis([&] { return WIEDERHERSTELLUNGEN.load() >= anzahl && !BUSY.load(); }, hoechstens);
    ASSERT_TRUE(r) << r.error();
}

}  // namespace app_test
