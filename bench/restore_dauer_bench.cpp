// A restore's virtual duration against its floor: the waits that carrying out that plan cannot
// do without (per step, per desktop hop, per park or carry, per check), on desks of three
// displays whose windows were shuffled while two displays slept. Counters: `floor` (seconds),
// `ratio` (virtual duration / floor) and `wand_ms` (wall time per desk).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <tuple>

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

// Part-mandated waits, in milliseconds.
constexpr double ZEIGER = 30;          // pointer move: two mouse-moved events, 15 ms after each
constexpr double VOR_TASTE = 30;       // after the pointer reached the display
constexpr double TASTE = 40;           // key down, 20 ms, key up, 20 ms
constexpr double ABFRAGE = 50;         // switch poll
constexpr double NACH_QUELLE = 150;    // after the source desktop is shown
constexpr double PRUEFUNG = 150;       // one frame or desktop check
constexpr double TRAGEN = 50 + 15 + 400 + 150;  // grab, drag, hold, release

// One key press until the display shows the next desktop: the key and the polls that cover
// the switch animation (it starts with the key).
double sprung_ms(ffi::Dauer animation) {
    const double anim = std::chrono::duration<double, std::milli>(animation).count();
    return TASTE + std::max(1.0, std::ceil((anim - TASTE) / ABFRAGE)) * ABFRAGE;
}

// The floor of executing plan `p` once from the desktops shown in `snap`, in seconds.
double untergrenze(const restore::Plan& p, const json& saved, const json& snap, ffi::Dauer animation) {
    std::map<std::string, std::size_t> gezeigt;
    for (const auto& o : restore::visible_desktops(snap)) gezeigt[o.display] = o.index;
    std::size_t displays = gezeigt.size();
    const double sprung = sprung_ms(animation);
    auto wechsel = [&](const std::string& d, std::size_t ziel, bool mit_zeiger) {
        auto& i = gezeigt[d];
        const double n = static_cast<double>(i > ziel ? i - ziel : ziel - i);
        i = ziel;
        return n * (sprung + (mit_zeiger ? ZEIGER + VOR_TASTE : 0));
    };
    std::vector<const restore::Step*> reihe;
    for (const auto& s : p.steps) reihe.push_back(&s);
    std::ranges::stable_sort(reihe, [](auto* a, auto* b) {
        return std::tie(a->current.display, a->current.index) < std::tie(b->current.display, b->current.index);
    });
    double ms = 0;
    for (const auto* s : reihe) {
        ms += wechsel(s->current.display, s->current.index, true) + NACH_QUELLE;
        if (s->kind == restore::Step::Rahmen) {
            ms += PRUEFUNG;
            continue;
        }
        if (s->target.display == s->current.display) {
            if (displays > 1) ms += PRUEFUNG;  // parked: one check that it arrived
            else ms += ZEIGER + TRAGEN + wechsel(s->target.display, s->target.index, false);
        }
        ms += wechsel(s->target.display, s->target.index, true) + PRUEFUNG + PRUEFUNG;
    }
    for (const auto& o : restore::visible_desktops(saved)) ms += wechsel(o.display, o.index, true);
    return (ms + ZEIGER) / 1000;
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
        const json snap = snapshot::take("bench");
        e.boden = untergrenze(restore::plan(saved, snap), saved, snap, bedienung.zeiten.animation);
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
        e.dauer = std::chrono::duration<double>(ffi::mono_now() - t0).count();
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
