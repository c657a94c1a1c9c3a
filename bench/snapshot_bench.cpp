// Snapshot and checked save of the busy desk (60+ windows), with and without the disk flushes,
// and reading a 2,000-window layout.
#include <cstdlib>
#include <filesystem>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "ffi/skylight.h"
#include "layout.h"
#include "restore_lesen.h"
#include "snapshot.h"
#include "sim/datei.h"
#include "sim/welt.h"
#include "temp_home.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// Finds the scenario from the path the compiler was given for this source, not from the working
// directory: /p/bench/snapshot_bench.cpp leads to /p/sim/szenarien/name. Normalising comes first
// because `parent_path` only cuts off the last component and would miscount a path with ".." in
// it. Moving the source to another depth breaks the lookup.
fs::path szenario(const char* name) {
    return fs::path(__FILE__).lexically_normal().parent_path().parent_path() / "sim" / "szenarien" / name;
}


void BM_Snapshot(benchmark::State& st) {
    auto welt = sim::Welt::laden(szenario("voller-schreibtisch.json"));
    // Declared after `welt`, so it is destroyed first and the world outlives its activation.
    sim::Welt::Aktiv aktiv(*welt);
    ffi::skylight::vergessen();
    for (auto _ : st) benchmark::DoNotOptimize(snapshot::take("regelmäßig"));
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMicrosecond);

void BM_CheckedSave(benchmark::State& st) {
    testwelt::TempHome home("kavolind-bench");
    auto welt = sim::Welt::laden(szenario("voller-schreibtisch.json"));
    sim::Welt::Aktiv aktiv(*welt);
    ffi::skylight::vergessen();
    for (auto _ : st) {
        auto s = layout::save_geprueft("regelmäßig", false);
        // A save counts only if it returned a result and that result reports itself as secured.
        // `SkipWithError` marks the run as failed but does not leave the loop.
        if (!s || !s->gesichert()) st.SkipWithError("not saved");
    }
}
BENCHMARK(BM_CheckedSave)->Unit(benchmark::kMicrosecond);

// The same save on a disk whose flushes return at once: the CPU the snapshot, the checks and
// the writer take, without the wait for the disk.
void BM_CheckedSaveOhneSichern(benchmark::State& st) {
    testwelt::TempHome home("kavolind-bench");
    auto welt = sim::Welt::laden(szenario("voller-schreibtisch.json"));
    sim::Welt::Aktiv aktiv(*welt);
    ffi::skylight::vergessen();
    // This setting outlives the function's local objects, so it is taken back explicitly after the
    // loop; otherwise later benchmarks in the same process would run with it too.
    sim::datei::setzen({.ohne_sichern = true});
    for (auto _ : st) {
        auto s = layout::save_geprueft("regelmäßig", false);
        if (!s || !s->gesichert()) st.SkipWithError("not saved");
    }
    // Guards the comparison with `BM_CheckedSave`: the writer must still ask for its flushes, even
    // though they return at once here. The count is read before the reset below.
    if (sim::datei::aufrufe(sim::datei::Schritt::Sichern) == 0) st.SkipWithError("writer did not flush");
    sim::datei::zuruecksetzen();
}
BENCHMARK(BM_CheckedSaveOhneSichern)->Unit(benchmark::kMicrosecond);

// A layout of 2,000 windows on 3 displays with 4 desktops each, written once, then read and
// turned into window records.
void BM_ReadWindowsOf2000(benchmark::State& st) {
    testwelt::TempHome home("kavolind-bench");
    json displays = json::array(), spaces = json::array(), windows = json::array();
    for (int d = 0; d < 3; ++d) {
        std::string uuid = "UUID-" + std::to_string(d);
        displays.push_back({{"uuid", uuid}, {"main", d == 0}, {"active", true}});
        json liste = json::array();
        // The ids are 0 to 3, 10 to 13 and 20 to 23, and the first of each display is its current
        // desktop.
        for (int s = 0; s < 4; ++s) liste.push_back({{"ManagedSpaceID", d * 10 + s}, {"type", 0}});
        spaces.push_back({{"Display Identifier", uuid}, {"Spaces", liste}, {"Current Space", liste[0]}});
    }
    // Spreads the windows over 40 applications and all twelve desktops, since 3 and 4 share no
    // factor. Window 7 gets id 1007, pid 507 and desktop (7 % 3) * 10 + 7 % 4 = 13, an id that the
    // loop above has created.
    for (int i = 0; i < 2000; ++i)
        windows.push_back({{"alpha", 1},
                           {"app", "App " + std::to_string(i % 40)},
                           {"bounds", {{"x", i % 900}, {"y", 40}, {"w", 800}, {"h", 600}}},
                           {"bundle", "com.example.app" + std::to_string(i % 40)},
                           {"id", 1000 + i},
                           {"onscreen", i % 3 == 0},
                           {"pid", 500 + i % 40},
                           {"spaces", {(i % 3) * 10 + i % 4}},
                           {"title", "Dokument Nummer " + std::to_string(i)}});
    json doc = {{"displays", displays}, {"kind", "snapshot"}, {"reason", "bench"},
                {"spaces", spaces},     {"ts", "2024-05-03T12:00:00+02:00"}, {"windows", windows}};
    if (!layout::write(layout::layout_path(), doc)) st.SkipWithError("write failed");
    st.counters["bytes"] = static_cast<double>(fs::file_size(layout::layout_path()));
    for (auto _ : st) {
        auto l = layout::load();
        auto w = restore::windows_of(*l);
        // Every window written has to come back as a record, so a reader that drops some cannot
        // pass as a faster one.
        if (w.size() != 2000) st.SkipWithError("wrong count");
        benchmark::DoNotOptimize(w);
    }
}
BENCHMARK(BM_ReadWindowsOf2000)->Unit(benchmark::kMillisecond);

}  // namespace
