// Applying a rule's pure part (fractions, rounding, target choice), reading a scene file of 50
// scenes with 40 rules each, and the watcher's cost per window event with 30 running apps.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "layout.h"
#include "programmbuehne.h"
#include "regeln.h"
#include "sim/bedienung.h"
#include "sim/laufzeit.h"
#include "sim/welt.h"
#include "spaces.h"
#include "szenen.h"
#include "wache.h"

using json = nlohmann::json;

namespace {

// The result depends on `i` alone, so runs are repeatable: `regel(7)` names UUID-1 (7 % 3), space
// index 3 (7 % 4) and a first fraction of 0.125 + 0.007 = 0.132.
Regel regel(int i) {
    Regel r;
    r.bundle = fmt::format("com.example.app{}", i);
    r.app = fmt::format("App {}", i);
    r.monitor = fmt::format("UUID-{}", i % 3);
    r.monitor_name = "Monitor";
    r.space_id = 4711;  // gone: falls back to the index
    r.space_idx = static_cast<std::uint64_t>(i % 4);
    r.platz = {0.125 + i * 0.001, 0.1, 0.5, 0.8};
    return r;
}

// Empties what an earlier run may have left and points HOME at the directory, so call it before
// any path is derived from HOME. The directory itself is not created here, and the caller removes
// it.
std::filesystem::path heim(const char* name) {
    auto dir = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(dir);
    ::setenv("HOME", dir.c_str(), 1);
    return dir;
}

}  // namespace

static void RegelAnwendenRein(benchmark::State& state) {
    regeln::Monitore m;
    for (int i = 0; i < 3; ++i) m[fmt::format("UUID-{}", i)] = CGRect{1920.0 * i, 0, 1920, 1080};
    spaces::DisplaySpaces ds;
    ds.uuid = "UUID-1";
    // None of these ids is 4711, the rule's space id, so `ziel_index` has to go through its
    // fallback to index 3 instead of stopping at a match.
    ds.ids = {10, 11, 12, 13, 14};
    ds.fullscreen = {false, false, false, false, true};
    const Regel r = regel(7);
    const std::vector<std::int64_t> auf = {10};
    for (auto _ : state) {
        // Finds an entry in every iteration, since `regel(7)` names UUID-1 and the map holds
        // UUID-0 to UUID-2; `d->second` below relies on that.
        auto d = m.find(r.monitor);
        auto i = regeln::ziel_index(r, ds);
        auto ziel = regeln::ziel_rahmen(r, d->second);
        auto park = regeln::park_monitor(m, r.monitor);
        auto weg = regeln::weg_waehlen(auf, ds.ids, park.has_value(), false);
        benchmark::DoNotOptimize(i);
        benchmark::DoNotOptimize(ziel);
        benchmark::DoNotOptimize(weg);
    }
}
BENCHMARK(RegelAnwendenRein);

static void SzenenLesen50x40(benchmark::State& state) {
    auto dir = heim("kavolind-bench-szenen");
    std::vector<Szene> liste;
    for (int s = 0; s < 50; ++s) {
        Szene z;
        z.name = fmt::format("Szene {}", s);
        // The padded scene number gives each scene its own pair of monitors: UUID-000 to UUID-049,
        // each joined with the shared UUID-ZZZ, which sorts after them.
        z.monitore = {fmt::format("UUID-{:03}", s), "UUID-ZZZ"};
        z.monitor_namen = {"Eins", "Zwei"};
        z.profil = "Abend";
        for (int i = 0; i < 40; ++i) z.regeln.push_back(regel(i));
        liste.push_back(std::move(z));
    }
    if (!szenen::schreiben(liste)) state.SkipWithError("schreiben");
    for (auto _ : state) {
        auto r = szenen::lesen(szenen::datei());
        benchmark::DoNotOptimize(r);
    }
    // The file's size counts once per iteration. It has to be read before the directory is
    // removed, because `file_size` throws for a missing file.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(szenen::datei())));
    std::filesystem::remove_all(dir);
}
BENCHMARK(SzenenLesen50x40);

// A window opening and closing at one of 30 observed applications whose windows are known: the
// watcher's look-ups for every event that does not lead to a job.
static void WacheFensterEreignis30Apps(benchmark::State& state) {
    sim::Welt w;
    sim::Display d;
    d.id = 1;
    d.uuid = "UUID-A";
    d.bounds = {0, 0, 1920, 1080};
    d.main = true;
    d.desktops = {{1, false}};
    d.gezeigt = 1;
    w.displays = {d};
    for (int i = 0; i < 30; ++i) {
        w.apps.push_back(sim::App{500 + i, fmt::format("com.example.app{}", i), fmt::format("App {}", i), false, true});
        sim::Fenster f;
        f.nummer = 100 + static_cast<std::uint32_t>(i);
        f.pid = 500 + i;
        f.bounds = {10, 30, 800, 600};
        f.desktop = 1;
        w.fenster.push_back(f);
    }
    testwelt::Programmbuehne b(std::move(w), 1, "kavolind-bench");
    auto r = b.rt->ausfuehren([&] {
        auto [sender, empfaenger] = ffi::kanal<Ereignis>();
        Wache wache = Wache::neu(sender, [](std::string_view) {});
        // Hands the `Bereit` messages to the watcher directly on this thread, before the timed
        // loop, so neither `beobachter_faden` nor the queue is needed to set up the 30
        // applications.
        for (int i = 0; i < 30; ++i) {
            auto o = Beobachter::neu(500 + i);
            if (!o) return;
            wache.verarbeiten(ereignis::Bereit{fmt::format("com.example.app{}", i), std::move(*o), 500 + i, false});
        }
        int k = 0;
        for (auto _ : state) {
            const std::int32_t pid = 500 + (k % 30);
            const std::uint32_t nr = 100 + static_cast<std::uint32_t>(k % 30);
            ++k;
            // Numbers 1100 to 1129 belong to no window, so this removal takes nothing away, and
            // the `Neu` after it meets a window that is already known. The state therefore stays
            // the same from one iteration to the next: with k = 31, pid 501 gets `Weg` 1101 and
            // then `Neu` 101.
            benchmark::DoNotOptimize(wache.verarbeiten(ereignis::Weg{pid, nr + 1000}));
            benchmark::DoNotOptimize(wache.verarbeiten(ereignis::Neu{pid, nr}));
        }
    });
    if (!r) state.SkipWithError(r.error().c_str());
}
BENCHMARK(WacheFensterEreignis30Apps);
