// The program on a simulated Mac for one test: a temporary HOME, a world, the session, the
// toolkit, and the runtime on virtual time; the process-wide state reset before the start.
#pragma once

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "automatik.h"
#include "sim/bedienung.h"
#include "sim/laufzeit.h"
#include "log.h"
#include "restore.h"
#include "programmstart.h"
#include "szenen.h"
#include "szenenwache.h"
#include "status.h"
#include "testwelt.h"
#include "sim/ui.h"
#include "sim/welt.h"
#include "zustand.h"

namespace app_test {

using namespace std::chrono_literals;

struct Umgebung {
    explicit Umgebung(sim::Welt w, std::uint64_t seed = 1) : welt(std::move(w)) {
        zustand_zuruecksetzen();
        SZENE_TEXT.setzen("");
        log_echo(false);
        sim::Laufzeit::Optionen o;
        o.seed = seed;
        rt = std::make_unique<sim::Laufzeit>(o);
    }
    ~Umgebung() { rt.reset(); }

    testwelt::TempHome home;
    sim::Ui ui;
    sim::Ui::Aktiv ui_aktiv{ui};
    testwelt::AktiveWelt welt;
    sim::Bedienung bedienung;
    sim::Bedienung::Aktiv bedienung_aktiv{bedienung};
    std::unique_ptr<sim::Laufzeit> rt;

    // Starts the program on the main thread and lets it settle for a moment.
    void starte(std::vector<std::string> argumente = {"Kavolind"}) {
        rt->starte("main", [argumente] { programmstart::starten(argumente); });
        rt->laufe_fuer(1s);
    }

    // Chooses a menu entry and drives until the action has returned or waits for an alert.
    std::shared_ptr<sim::Auswahl> waehle(std::vector<std::string> titel) {
        auto a = ui.waehle(std::move(titel));
        auto r = rt->laufe_bis([&] { return a->fertig || ui.alert_offen(); }, 1h);
        EXPECT_TRUE(r) << r.error();
        EXPECT_FALSE(a->fehler) << *a->fehler;
        return a;
    }

    void oeffne() {
        auto a = ui.oeffne();
        auto r = rt->laufe_bis([&] { return a->fertig; }, 1h);
        EXPECT_TRUE(r) << r.error();
    }

    std::string protokoll() const {
        std::ifstream f(log_pfad());
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::size_t zaehle(const std::string& text) const {
        const auto p = protokoll();
        std::size_t n = 0;
        for (auto i = p.find(text); i != std::string::npos; i = p.find(text, i + text.size())) ++n;
        return n;
    }

    std::filesystem::path support() const { return home.ordner / "Library/Application Support/Kavolind"; }
    bool datei(const std::string& name) const { return std::filesystem::exists(support() / name); }
};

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

}  // namespace app_test
