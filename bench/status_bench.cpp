// One status-line evaluation, one log append, and the runtime scenario of hours of virtual time.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "ffi/kanal.h"
#include "sim/laufzeit.h"
#include "log.h"
#include "status.h"

using namespace std::chrono_literals;

static void StatusZeile(benchmark::State& state) {
    sim::Laufzeit rt;
    Geteilt<std::optional<Warten>> warten;
    warten.setzen(Warten{"Arbeitsfläche 2", ffi::mono_now() + 3s});
    set_phase(Phase::Wiederherstellen{});
    for (auto _ : state) benchmark::DoNotOptimize(status_zeile(&warten));
    // The phase is not tied to `rt` or `warten`, so it is set back for whatever runs next in this
    // process.
    set_phase(Phase::Ruhe{});
}
BENCHMARK(StatusZeile);

static void LogZeile(benchmark::State& state) {
    auto dir = std::filesystem::temp_directory_path() / "kavolind-bench-log";
    std::filesystem::remove_all(dir);
    setenv("HOME", dir.c_str(), 1);
    log_echo(false);
    // Each iteration logs the same line, whose dash and arrow are multi-byte characters in UTF-8.
    for (auto _ : state) log("Fenster verschoben: Mail – Posteingang → Arbeitsfläche 2");
    std::filesystem::remove_all(dir);
}
BENCHMARK(LogZeile);

// Four threads sleep 90 virtual minutes each in 30-second steps and talk through a queue.
static void LaufzeitStunden(benchmark::State& state) {
    for (auto _ : state) {
        sim::Laufzeit rt({.seed = 3});
        auto [tx, rx] = ffi::kanal<int>();
        for (int w = 0; w < 4; ++w)
            rt.starte("w", [tx] {
                for (int i = 0; i < 180; ++i) {
                    ffi::sleep(30s);
                    tx.sende(i);
                }
            });
        { auto weg = std::move(tx); }
        int n = 0;
        // The block above has destroyed the original sender, leaving only the workers' copies.
        // Once the last worker ends, the queue closes, `empfange` returns empty and this loop
        // stops; with `tx` still alive it would go on waiting.
        rt.starte("leser", [rx = std::move(rx), &n]() mutable {
            while (rx.empfange()) ++n;
        });
        rt.laufe_bis_ruhe();
        // 4 workers times 180 messages make 720. Reading `n` is sound here because the reader has
        // finished by the time the runtime is idle.
        if (n != 720) state.SkipWithError("Nachrichten verloren");
    }
}
BENCHMARK(LaufzeitStunden)->Unit(benchmark::kMillisecond);
