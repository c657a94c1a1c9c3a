// The program stage: the simulated Mac's stage (sim/buehne.h) with a temporary HOME, every
// process-wide value of the program put back as a new process has it
// (`programmstart::zuruecksetzen`), the log kept off standard output, and the program's start.
// The tests, the desk sweep and the benchmarks stand on it. Needs no test framework: a driver's
// failure is told through `BUEHNE_FEHLER` (a failed expectation in the tests).
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ffi/laufzeit.h"
#include "ffi/skylight.h"
#include "log.h"
#include "programmstart.h"
#include "sim/buehne.h"
#include "temp_home.h"

namespace testwelt {

// Tells a driver's failure; the program's tests set it to a failed expectation
// (tests/programmhaken.cpp), elsewhere the message goes to standard error and the process ends.
inline void (*BUEHNE_FEHLER)(const std::string& text) = [](const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::abort();
};

// The program's log as it stands now (under the current HOME); empty when there is none. The
// one reader of the log for tests.
inline std::string protokoll_lesen() {
    std::ifstream f(log_pfad());
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class Programmbuehne : public sim::Buehne {
public:
    explicit Programmbuehne(sim::Welt w = {}, std::uint64_t seed = 1, const char* home_muster = "kavolind-test")
        : Programmbuehne(std::move(w), sim::Laufzeit::Optionen{.seed = seed}, home_muster) {}
    Programmbuehne(sim::Welt w, sim::Laufzeit::Optionen o, const char* home_muster = "kavolind-test")
        : sim::Buehne(std::move(w), o), home(home_muster) {
        programmstart::zuruecksetzen();
        log_echo(false);
    }
    // The runtime first, while HOME and the simulated Mac still stand; then the looked-up
    // private functions forgotten, so that nothing points into this stage's world.
    ~Programmbuehne() {
        beenden();
        ffi::skylight::vergessen();
        for (const std::string& f : bedienung.protokoll.auf_hauptthread)
            BUEHNE_FEHLER("Bedienungshilfe auf dem Hauptthread: " + f);
        for (const std::string& f : ui.nicht_auf_hauptthread)
            BUEHNE_FEHLER("AppKit außerhalb des Hauptthreads: " + f);
    }

    testwelt::TempHome home;

    // Starts the program on the main thread and lets it settle for a moment.
    void starte(std::vector<std::string> argumente = {"Kavolind"}) {
        rt->starte("main", [argumente] { programmstart::starten(argumente); });
        rt->laufe_fuer(std::chrono::seconds(1));
    }

    // Runs `fn` on a simulated thread until it returns; a failure names the seed.
    void ausfuehren(std::function<void()> fn, ffi::Dauer hoechstens = std::chrono::minutes(10)) {
        auto r = rt->ausfuehren(std::move(fn), hoechstens);
        if (!r) BUEHNE_FEHLER(r.error());
    }

    // Chooses a menu entry and drives until the action has returned or waits for an alert.
    std::shared_ptr<sim::Auswahl> waehle(std::vector<std::string> titel) {
        auto a = ui.waehle(std::move(titel));
        auto r = rt->laufe_bis([&] { return a->fertig || ui.alert_offen(); }, std::chrono::hours(1));
        if (!r) BUEHNE_FEHLER(r.error());
        if (a->fehler) BUEHNE_FEHLER(*a->fehler);
        return a;
    }
    // Opens the status menu and drives until it is built.
    void oeffne() {
        auto a = ui.oeffne();
        auto r = rt->laufe_bis([&] { return a->fertig; }, std::chrono::hours(1));
        if (!r) BUEHNE_FEHLER(r.error());
    }

    std::string protokoll() const { return protokoll_lesen(); }
    std::size_t zaehle(const std::string& text) const {
        const auto p = protokoll();
        std::size_t n = 0;
        for (auto i = p.find(text); i != std::string::npos; i = p.find(text, i + text.size())) ++n;
        return n;
    }

    std::filesystem::path support() const { return home.ordner / "Library/Application Support/Kavolind"; }
    bool datei(const std::string& name) const { return std::filesystem::exists(support() / name); }
};

}  // namespace testwelt
