// Planning and describing a restore of 2,000 saved against 2,000 current windows of 40
// applications, most of them sharing their titles; every window number has changed (the
// applications were restarted), so all windows go through the title and size passes.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <random>
#include <string>

#include "restore.h"
#include "restore_lesen.h"

using json = nlohmann::json;

namespace {

constexpr int FENSTER = 2000;
constexpr int APPS = 40;

json dokument(std::uint32_t erste_nummer, std::uint32_t seed) {
    std::mt19937 zufall(seed);
    json doc{{"kind", "layout"}, {"reason", "bench"}, {"ts", "2024-05-03T12:00:00+00:00"}};
    doc["displays"] = json::array();
    doc["spaces"] = json::array();
    for (int d = 0; d < 3; ++d) {
        std::string uuid = "UUID-" + std::to_string(d);
        doc["displays"].push_back({{"uuid", uuid}, {"name", "Monitor " + std::to_string(d)},
                                   {"active", true}, {"main", d == 0}});
        json sp = json::array();
        for (int i = 0; i < 4; ++i) sp.push_back({{"ManagedSpaceID", 100 * d + i}, {"type", 0}});
        doc["spaces"].push_back({{"Display Identifier", uuid}, {"Spaces", sp},
                                 {"Current Space", {{"ManagedSpaceID", 100 * d}}}});
    }
    doc["windows"] = json::array();
    for (int i = 0; i < FENSTER; ++i) {
        int app = i % APPS;
        int desktop = static_cast<int>(zufall() % 3) * 100 + static_cast<int>(zufall() % 4);
        doc["windows"].push_back(
            {{"id", erste_nummer + i},
             {"pid", 1000 + app},
             {"app", "App " + std::to_string(app)},
             {"bundle", "de.beispiel.app" + std::to_string(app)},
             // Eight titles per application: many windows share one.
             {"title", i % 5 == 0 ? std::string() : "Dokument " + std::to_string(zufall() % 8)},
             {"bounds", {{"x", zufall() % 1000}, {"y", zufall() % 700}, {"w", 400 + zufall() % 400},
                         {"h", 300 + zufall() % 300}}},
             {"spaces", {desktop}},
             {"onscreen", desktop % 100 == 0}});
    }
    return doc;
}

void BM_Plan(benchmark::State& st) {
    const json saved = dokument(1, 1), current = dokument(50000, 2);
    for (auto _ : st) {
        auto p = restore::plan(saved, current);
        benchmark::DoNotOptimize(p);
    }
    auto p = restore::plan(saved, current);
    st.counters["schritte"] = static_cast<double>(p.steps.size());
    st.counters["fehlend"] = static_cast<double>(p.missing.size());
}
BENCHMARK(BM_Plan)->Unit(benchmark::kMillisecond);

// The same plan with the saved layout read from its text, as the restore gets it from
// layout.json (the documents above are both built in memory, like a fresh snapshot).
void BM_PlanGespeichertGelesen(benchmark::State& st) {
    const json saved = json::parse(dokument(1, 1).dump()), current = dokument(50000, 2);
    for (auto _ : st) {
        auto p = restore::plan(saved, current);
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_PlanGespeichertGelesen)->Unit(benchmark::kMillisecond);

// The part of planning that only reads both documents into window records.
void BM_WindowsOf(benchmark::State& st) {
    const json saved = dokument(1, 1), current = dokument(50000, 2);
    for (auto _ : st) {
        auto a = restore::windows_of(saved);
        auto b = restore::windows_of(current);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
    }
}
BENCHMARK(BM_WindowsOf)->Unit(benchmark::kMillisecond);

void BM_Describe(benchmark::State& st) {
    const json saved = dokument(1, 1), current = dokument(50000, 2);
    const auto p = restore::plan(saved, current);
    for (auto _ : st) {
        auto t = restore::describe(p, saved, current);
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_Describe)->Unit(benchmark::kMillisecond);

}  // namespace
