// A restore's virtual duration against its floor: the time the simulated Mac was busy with the
// desktop switches and carries the restore asked for (see `untergrenze`), on desks of three
// displays whose windows were shuffled while two displays slept. Counters: `floor` (seconds),
// `ratio` (virtual duration / floor, at least 1), `ratio_max` (the worst desk) and `wand_ms`
// (wall time per desk).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "ffi/laufzeit.h"
#include "log.h"
#include "restore.h"
#include "sim/bedienung.h"
#include "sim/laufzeit.h"
#include "sim/ui_aktionen.h"
#include "sim/welt.h"
#include "snapshot.h"
#include "spaces_wechsel.h"
#include "programmbuehne.h"

using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr int FENSTER = 36;

// Three displays (3, 3 and 2 desktops, plus a full-screen one on the third) and 36 windows of
// eight applications with five shared titles. Seed 0 spreads the windows evenly; other seeds
// put them on random desktops with random frames.
json schreibtisch(std::uint32_t seed) {
    struct Mon {
        const char* uuid;
        double x, y, w, h;
        std::vector<unsigned> desktops;
    };
    const Mon mons[] = {{"UUID-L", 0, 0, 1512, 982, {11, 12, 13}},
                        {"UUID-M", 1512, -200, 2560, 1440, {21, 22, 23}},
                        {"UUID-R", 4072, 0, 1920, 1080, {31, 32}}};
    std::mt19937 g(seed);
    auto zahl = [&](unsigned n) { return seed == 0 ? 0u : g() % n; };
    json s{{"displays", json::array()}, {"apps", json::array()}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& m = mons[i];
        json ds = json::array();
        for (unsigned d : m.desktops) ds.push_back({{"id", d}});
        if (i == 2) ds.push_back({{"id", 39u}, {"fullscreen", true}});
        s["displays"].push_back({{"id", i + 1}, {"uuid", m.uuid}, {"name", m.uuid}, {"main", i == 0},
                                 {"menu_bar", 25u}, {"bounds", {{"x", m.x}, {"y", m.y}, {"w", m.w}, {"h", m.h}}},
                                 {"desktops", ds}, {"shown", m.desktops[zahl(2)]}});
    }
    for (unsigned a = 0; a < 8; ++a) {
        json fenster = json::array();
        for (unsigned i = a; i < FENSTER; i += 8) {
            const auto& m = mons[seed == 0 ? i % 3 : zahl(3)];
            const unsigned d = m.desktops[seed == 0 ? (i / 3) % m.desktops.size() : zahl(static_cast<unsigned>(m.desktops.size()))];
            const double w = 500 + (i * 13 + zahl(100)) % 300, h = 400 + (i * 7 + zahl(100)) % 200;
            fenster.push_back({{"id", 1000 + i},
                               {"title", fmt::format("Dokument {}", i % 5)},
                               {"bounds", {{"x", m.x + 40 + (i * 37 + zahl(200)) % 400},
                                           {"y", m.y + 50 + (i * 23 + zahl(200)) % 300}, {"w", w}, {"h", h}}},
                               {"desktop", d}});
        }
        s["apps"].push_back({{"pid", 501 + a}, {"bundle", fmt::format("com.example.app{}", a)},
                             {"name", fmt::format("App {}", a)}, {"windows", fenster}});
    }
    s["apps"].push_back({{"pid", 600u}, {"bundle", "com.apple.dock"}, {"name", "Dock"}});
    return s;
}

// The floor of a restore: the time the simulated Mac itself was busy with what the restore
// asked of it, measured from the events the program posted during the run. A desktop switch
// occupies the world from its key press for the animation the world draws; a carried window
// from the press on its title bar to the release. The union of these intervals, clipped to the
// restore's own span, can never exceed the restore's duration, so the ratio is at least 1 by
// construction; what lies above 1 is the program's own waiting (polls, checks, pauses).
double untergrenze(const std::vector<sim::GepostetesEreignis>& ereignisse, std::size_t ab, ffi::Instant t0,
                   ffi::Instant t1, ffi::Dauer animation) {
    std::vector<std::pair<ffi::Instant, ffi::Instant>> belegt;
    std::optional<ffi::Instant> gedrueckt;
    for (std::size_t i = ab; i < ereignisse.size(); ++i) {
        const auto& e = ereignisse[i];
        const bool pfeil = e.ereignis.taste == 123 || e.ereignis.taste == 124;
        if (e.ereignis.typ == ffi::cg::kCGEventKeyDown && pfeil &&
            (e.ereignis.flags & ffi::cg::kCGEventFlagMaskControl))
            belegt.emplace_back(e.zeit, e.zeit + animation);
        else if (e.ereignis.typ == ffi::cg::kCGEventLeftMouseDown)
            gedrueckt = e.zeit;
        else if (e.ereignis.typ == ffi::cg::kCGEventLeftMouseUp && gedrueckt) {
            belegt.emplace_back(*gedrueckt, e.zeit);
            gedrueckt.reset();
        }
    }
    std::ranges::sort(belegt);
    ffi::Dauer summe{};
    ffi::Instant bis = t0;
    for (auto [von, ende] : belegt) {
        von = std::max(von, bis);
        ende = std::min(ende, t1);
        if (ende <= von) continue;
        summe += ende - von;
        bis = ende;
    }
    return std::chrono::duration<double>(summe).count();
}

struct Ergebnis {
    double dauer = 0, boden = 0, wand_ms = 0;
};

Ergebnis ein_schreibtisch(std::uint32_t seed) {
    auto welt = sim::Welt::aus_json(schreibtisch(seed));
    if (!welt) return {};
    testwelt::Programmbuehne b(std::move(*welt), seed + 1, "kavolind-bench");
    b.hauptschleife();
    auto& rt = *b.rt;
    auto& bedienung = b.bedienung;

    json saved;
    (void)rt.ausfuehren([&] { saved = snapshot::take("bench"); });
    (void)sim::handlung::display_schlaf("UUID-M");
    (void)sim::handlung::display_schlaf("UUID-R");
    sim::handlung::verwuerfeln(seed + 1);
    (void)sim::handlung::display_wach("UUID-M");
    (void)sim::handlung::display_wach("UUID-R");
    rt.laufe_fuer(10s);

    Ergebnis e;
    const auto wand = std::chrono::steady_clock::now();
    (void)rt.ausfuehren([&] {
        const std::size_t ab = bedienung.protokoll.ereignisse.size();
        const auto t0 = ffi::mono_now();
        // The report's standard output would mix with the benchmark's table.
        std::fflush(stdout);
        const int aus = ::dup(1);
        std::FILE* nichts = std::fopen("/dev/null", "w");
        if (nichts) ::dup2(::fileno(nichts), 1);
        (void)restore::run(saved, {});
        std::fflush(stdout);
        if (aus >= 0) {
            ::dup2(aus, 1);
            ::close(aus);
        }
        if (nichts) std::fclose(nichts);
        const auto t1 = ffi::mono_now();
        e.dauer = std::chrono::duration<double>(t1 - t0).count();
        e.boden = untergrenze(bedienung.protokoll.ereignisse, ab, t0, t1, bedienung.zeiten.animation);
    }, 30min);
    e.wand_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wand).count();
    return e;
}


void melde(benchmark::State& st, const std::vector<Ergebnis>& es) {
    double dauer = 0, boden = 0, wand = 0, schlechteste = 0;
    for (const auto& e : es) {
        dauer += e.dauer;
        boden += e.boden;
        wand += e.wand_ms;
        if (e.boden > 0) schlechteste = std::max(schlechteste, e.dauer / e.boden);
    }
    st.counters["floor"] = boden / static_cast<double>(es.size());
    st.counters["dauer"] = dauer / static_cast<double>(es.size());
    st.counters["ratio"] = boden > 0 ? dauer / boden : 0;
    st.counters["ratio_max"] = schlechteste;
    st.counters["wand_ms"] = wand / static_cast<double>(es.size());
}

void BM_DauerSchreibtisch36(benchmark::State& st) {
    std::vector<Ergebnis> es;
    for (auto _ : st) es = {ein_schreibtisch(0)};
    melde(st, es);
}
BENCHMARK(BM_DauerSchreibtisch36)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DauerDreissigSchreibtische(benchmark::State& st) {
    std::vector<Ergebnis> es;
    for (auto _ : st) {
        es.clear();
        for (std::uint32_t seed = 1; seed <= 30; ++seed) es.push_back(ein_schreibtisch(seed));
    }
    melde(st, es);
}
BENCHMARK(BM_DauerDreissigSchreibtische)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
