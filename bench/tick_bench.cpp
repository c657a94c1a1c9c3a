// One tick of the 0.2-second timer (screen names, status menu refresh; the scene check and the
// on-screen label join it later) with 30 profiles stored. A tick touches no file but the login
// item's existence: the profiles are only read when the menu opens, measured alongside.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "controller.h"
#include "sim/laufzeit.h"
#include "log.h"
#include "programmstart.h"
#include "status.h"
#include "sim/ui.h"
#include "sim/welt.h"
#include "zustand.h"

namespace {

struct Tisch {
    std::filesystem::path home = std::filesystem::temp_directory_path() / "kavolind-bench-tick";
    sim::Ui ui;
    sim::Ui::Aktiv ui_aktiv{ui};
    sim::Welt welt;
    std::optional<sim::Welt::Aktiv> welt_aktiv;
    KavolindController c;
    ffi::appkit::Menue menue;

    Tisch() {
        std::filesystem::remove_all(home);
        setenv("HOME", home.c_str(), 1);
        log_echo(false);
        const auto profile = home / "Library/Application Support/Kavolind/profiles";
        std::filesystem::create_directories(profile);
        for (int i = 0; i < 30; ++i)
            std::ofstream(profile / fmt::format("Profil {}.json", i))
                << fmt::format(R"({{"displays":[],"profile":"Profil {}","spaces":[],"ts":"2024-05-03T14:05:09+02:00","windows":[]}})", i);
        sim::Display d;
        d.id = 1;
        d.uuid = "UUID-1";
        d.name = "Eingebaut";
        d.bounds = {0, 0, 1512, 982};
        d.main = true;
        d.desktops = {{1, false}};
        d.gezeigt = 1;
        welt.displays = {d};
        welt_aktiv.emplace(welt);
        menue = c.menue_bauen();
        auto s = ffi::appkit::status_item_create(ffi::appkit::NSVariableStatusItemLength);
        ffi::appkit::status_item_set_menu(s, menue);
        c.felder.status_item = s;
        LAST_SAVE.setzen("14:05 (12 Fenster)");
    }
    ~Tisch() { std::filesystem::remove_all(home); }
};

void Tick(benchmark::State& state) {
    Tisch t;
    TimerZustand z;
    for (auto _ : state) tick(t.c, z);
}
BENCHMARK(Tick);

void MenueOeffnen(benchmark::State& state) {
    Tisch t;
    for (auto _ : state) t.c.menu_needs_update(t.menue);
}
BENCHMARK(MenueOeffnen);

}  // namespace
