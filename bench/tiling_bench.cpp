// Arranging and the on-screen label:
// - one arrange command end to end on the simulated Mac (focused window, frame, plan, setting
//   with its 40 ms wait, read back): virtual time per command as a counter, CPU time measured;
// - `overlay_view` plus an unchanged `Overlay::update`, what every 0.2 s tick does while the
//   label is shown.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string_view>

#include "ffi/laufzeit.h"
#include "overlay.h"
#include "programmbuehne.h"
#include "restore.h"
#include "sim/bedienung.h"
#include "sim/laufzeit.h"
#include "sim/ui.h"
#include "sim/welt.h"
#include "status.h"
#include "tiling.h"

namespace {

sim::Welt zwei_displays() {
    sim::Welt w;
    for (std::uint32_t i = 0; i < 2; ++i) {
        sim::Display d;
        d.id = i + 1;
        d.uuid = i == 0 ? "UUID-1" : "UUID-2";
        d.name = i == 0 ? "Eingebaut" : "Extern";
        d.bounds = {1512.0 * i, 0, 1512, 982};
        d.main = i == 0;
        d.menueleiste = 25;
        d.desktops = {{std::int64_t(i + 1), false}};
        d.gezeigt = i + 1;
        w.displays.push_back(d);
    }
    w.apps = {sim::App{500, "com.example.mail", "Mail", false, true}};
    sim::Fenster f;
    f.nummer = 100;
    f.pid = 500;
    f.bounds = {100, 100, 800, 600};
    f.titel = "Posteingang";
    f.desktop = 1;
    w.fenster = {f};
    return w;
}

// Alternating left and right half, so every command moves the window.
void AnordnenEndeZuEnde(benchmark::State& state) {
    testwelt::Programmbuehne b(zwei_displays(), 1, "kavolind-bench");
    auto& rt = *b.rt;
    std::vector<tiling::Bildschirm> ds;
    auto r = rt.ausfuehren([&] { ds = tiling::bildschirme(); });
    if (!r) return state.SkipWithError(r.error().c_str());
    tiling::Anordner a;
    auto zeile = [](std::string_view titel) -> const tiling::Zeile& {
        return *std::ranges::find(tiling::BEFEHLE, titel, &tiling::Zeile::titel);
    };
    const tiling::Zeile& links = zeile("Linke Hälfte");
    const tiling::Zeile& rechts = zeile("Rechte Hälfte");
    std::size_t n = 0;
    ffi::Dauer virtuell{0};
    for (auto _ : state) {
        const auto& befehl = (n++ % 2 == 0 ? links : rechts).befehl;
        const auto vorher = rt.seit_start();
        auto lauf = rt.ausfuehren([&] {
            auto e = a.ausfuehren(befehl, 500, ds);
            benchmark::DoNotOptimize(e);
        });
        if (!lauf) return state.SkipWithError(lauf.error().c_str());
        virtuell += rt.seit_start() - vorher;
    }
    state.counters["virtuelle_ms"] = benchmark::Counter(
        std::chrono::duration<double, std::milli>(virtuell).count() / static_cast<double>(state.iterations()));
}
BENCHMARK(AnordnenEndeZuEnde);

// A restore in progress on two displays: the label is shown and the view does not change.
void HinweisProTick(benchmark::State& state) {
    sim::Welt welt = zwei_displays();
    sim::Welt::Aktiv welt_aktiv(welt);
    sim::Ui ui;
    sim::Ui::Aktiv ui_aktiv(ui);
    sim::Laufzeit rt({.seed = 1});
    PHASE.setzen(Phase::Wiederherstellen{});
    restore::PROGRESS.setzen(restore::Progress{"Mail – Posteingang", 4, 10});
    restore::WARTEN.setzen(std::nullopt);
    overlay::Overlay o;
    o.update(overlay_view());
    const auto aenderungen = ui.panels.aenderungen;
    for (auto _ : state) o.update(overlay_view());
    if (ui.panels.aenderungen != aenderungen) state.SkipWithError("ein unveränderter Hinweis hat Panels verändert");
    PHASE.setzen(Phase::Ruhe{});
    restore::PROGRESS.setzen(std::nullopt);
}
BENCHMARK(HinweisProTick);

}  // namespace
