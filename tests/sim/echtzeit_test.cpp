// The runtime following the wall clock while other OS threads hand in events: the path of the
// console of kavolind-sim. Sped up a thousandfold, so that virtual seconds take milliseconds.
// Built with ThreadSanitizer (scripts/tsan) these are the cases that cross real threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ffi/kanal.h"
#include "ffi/laufzeit.h"
#include "sim/laufzeit.h"

using namespace std::chrono_literals;

namespace {

constexpr int THREADS = 4;
constexpr int JE_THREAD = 300;

// Four OS threads hand in events while a main loop ticks, a simulated thread receives from a
// queue and another sleeps in short steps. Every event runs once, on the driver's thread, in
// the order its thread handed it in; what it passes on reaches the queue and the main loop;
// afterwards the clock goes on.
TEST(Echtzeit, EingespeistesVonVielenThreadsKommtGanzUndInReihenfolgeAn) {
    sim::Laufzeit rt({.seed = 7, .echtzeit = 1000.0});
    auto kanal = ffi::kanal<std::pair<int, int>>();
    auto sender = std::move(kanal.first);
    auto empfaenger = std::move(kanal.second);

    // Written only by simulated threads or the driver, read by the driver between turns.
    std::vector<std::vector<int>> empfangen(THREADS);
    std::vector<std::vector<int>> eingespeist(THREADS);
    int auf_main = 0;
    int ticks = 0;
    int schritte = 0;
    bool empfang_zu = false;

    rt.starte("main", [&] {
        ffi::add_timer(50ms, [&] { ++ticks; });
        ffi::run_main_loop();
    });
    rt.starte("empfaenger", [&, e = std::move(empfaenger)]() mutable {
        while (auto m = e.empfange()) empfangen[m->first].push_back(m->second);
        empfang_zu = true;
    });
    rt.starte("schlaefer", [&] {
        for (;;) {
            ffi::sleep(20ms);
            ++schritte;
        }
    });

    std::atomic<bool> los{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            while (!los.load()) std::this_thread::yield();
            for (int i = 0; i < JE_THREAD; ++i)
                rt.einspeisen([&, t, i, s = sender] {
                    EXPECT_FALSE(sim::Laufzeit::im_simulierten_thread());
                    eingespeist[t].push_back(i);
                    s.sende({t, i});
                    ffi::run_on_main([&] { ++auf_main; });
                });
        });
    los = true;
    auto r = rt.laufe_bis([&] { return auf_main == THREADS * JE_THREAD; }, 1h);
    for (auto& th : threads) th.join();
    ASSERT_TRUE(r) << r.error();

    // The last sending end goes: the receiver drains the queue and ends.
    { auto weg = std::move(sender); }
    r = rt.laufe_bis([&] { return empfang_zu; }, 1h);
    ASSERT_TRUE(r) << r.error();

    std::vector<int> reihe(JE_THREAD);
    for (int i = 0; i < JE_THREAD; ++i) reihe[i] = i;
    for (int t = 0; t < THREADS; ++t) {
        EXPECT_EQ(eingespeist[t], reihe) << "Thread " << t;
        EXPECT_EQ(empfangen[t], reihe) << "Thread " << t;
    }
    // The clock moves on after the flood: the timer and the sleeper take their turns again.
    const int ticks_vorher = ticks, schritte_vorher = schritte;
    const auto zeit_vorher = rt.seit_start();
    r = rt.laufe_bis([&] { return ticks >= ticks_vorher + 3 && schritte >= schritte_vorher + 3; }, 1h);
    ASSERT_TRUE(r) << r.error();
    // Three ticks of the 50 ms timer span more than two whole intervals (the first comes at the
    // next multiple of 50 ms, wherever the flood left the clock).
    EXPECT_GT(rt.seit_start(), zeit_vorher + 100ms);
}

// Handing in while the driver waits for the clock: an event cuts the wait short and runs before
// the next wake-up, and the clock never goes back.
TEST(Echtzeit, EingespeistesWecktDenWartendenTreiber) {
    sim::Laufzeit rt({.seed = 3, .echtzeit = 1000.0});
    bool wach = false;
    rt.starte("lang", [&] {
        ffi::sleep(1h);
        wach = true;
    });
    std::vector<ffi::Instant> zeiten;
    std::atomic<int> gesendet{0};
    std::thread aussen([&] {
        for (int i = 0; i < 50; ++i) {
            rt.einspeisen([&] { zeiten.push_back(rt.jetzt()); });
            ++gesendet;
            std::this_thread::yield();
        }
    });
    auto r = rt.laufe_bis([&] { return zeiten.size() == 50; }, 2h);
    aussen.join();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(gesendet.load(), 50);
    EXPECT_FALSE(wach) << "das Eingespeiste kam vor der Stunde an";
    EXPECT_TRUE(std::is_sorted(zeiten.begin(), zeiten.end()));
    EXPECT_LT(rt.seit_start(), 1h);
}

}  // namespace
