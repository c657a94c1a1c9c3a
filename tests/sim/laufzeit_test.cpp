// The simulated runtime: virtual time, determinism by seed, queues, main loop, deadlocks.
#include "sim/laufzeit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ffi/kanal.h"

using namespace std::chrono_literals;

namespace {

// Three workers sleep in steps, pass numbered messages to a collector through one queue and
// post their results to the main loop; together they sleep well over an hour.
struct Szenario {
    std::vector<std::string> auf_main;
    std::vector<int> gesammelt;
    bool main_war_main = false;
    bool worker_war_main = true;
};

std::vector<sim::Spureintrag> spiele(std::uint64_t seed, Szenario& s) {
    sim::Laufzeit rt({.seed = seed, .spur = true});
    rt.starte("main", [] { ffi::run_main_loop(); });
    {
        auto [tx, rx] = ffi::kanal<int>();
        for (int w = 0; w < 3; ++w) {
            rt.starte("worker" + std::to_string(w), [w, tx, &s] {
                s.worker_war_main = ffi::is_main_thread();
                for (int i = 0; i < 5; ++i) {
                    ffi::sleep(std::chrono::minutes(5 + w));
                    tx.sende(w * 100 + i);
                }
                ffi::run_on_main([w, &s] {
                    s.main_war_main = ffi::is_main_thread();
                    s.auf_main.push_back("fertig " + std::to_string(w));
                });
            });
        }
        rt.starte("sammler", [rx = std::move(rx), &s]() mutable {
            while (auto v = rx.empfange()) s.gesammelt.push_back(*v);
            ffi::run_on_main([&s] { s.auf_main.push_back("sammler zu"); });
        });
    }
    auto ergebnis = rt.laufe_bis([&] { return s.auf_main.size() == 4; });
    EXPECT_TRUE(ergebnis) << ergebnis.error();
    EXPECT_GE(rt.seit_start(), 35min);
    return rt.spur_lesen();
}

TEST(Laufzeit, SzenarioAufVirtuellerZeitIstDeterministisch) {
    Szenario a, b;
    auto spur_a = spiele(7, a);
    auto spur_b = spiele(7, b);
    EXPECT_EQ(spur_a, spur_b) << "Seed 7 muss dieselbe Spur liefern";
    ASSERT_EQ(a.gesammelt.size(), 15u);
    EXPECT_EQ(a.auf_main.back(), "sammler zu") << "der Empfänger endet erst mit dem letzten Sender";
    EXPECT_TRUE(a.main_war_main);
    EXPECT_FALSE(a.worker_war_main);

    // Another seed takes ready threads in another order, but the outcome stays valid.
    bool anders = false;
    for (std::uint64_t seed = 8; seed < 40 && !anders; ++seed) {
        Szenario d;
        anders = spiele(seed, d) != spur_a;
        std::vector<int> x = d.gesammelt, y = a.gesammelt;
        std::sort(x.begin(), x.end());
        std::sort(y.begin(), y.end());
        EXPECT_EQ(x, y) << "Seed " << seed;
    }
    EXPECT_TRUE(anders) << "kein anderer Seed ergab eine andere Reihenfolge";
}

TEST(Laufzeit, StundenVirtuellerZeitOhneEchteWartezeit) {
    sim::Laufzeit rt;
    int runden = 0;
    rt.starte("schlaefer", [&] {
        for (int i = 0; i < 120; ++i) {
            ffi::sleep(1min);
            ++runden;
        }
    });
    auto r = rt.laufe_bis_ruhe();
    EXPECT_TRUE(r.ruhig);
    EXPECT_EQ(runden, 120);
    EXPECT_EQ(rt.seit_start(), 2h);
}

// A thread whose deadline comes before anything else moves the clock on its own turn; the
// schedule must be the one the driver makes: the same trace whether the driver checks a
// condition between turns (so every turn goes through it) or not, ties included.
TEST(Laufzeit, EigeneFristenErgebenDieSpurDesTreibers) {
    auto spur = [](std::uint64_t seed, bool mit_bedingung) {
        sim::Laufzeit rt({.seed = seed, .spur = true});
        std::string r;
        rt.starte("main", [&r] {
            ffi::add_timer(500ms, [&r] { r += "T"; });
            ffi::run_main_loop();
        });
        rt.starte("eins", [&r] {
            for (int i = 0; i < 12; ++i) {
                ffi::sleep(1s);
                r += "1";
            }
        });
        rt.starte("zwei", [&r] {
            for (int i = 0; i < 6; ++i) {
                ffi::sleep(2s);
                r += "2";
            }
        });
        rt.planen_in(3s, [&r] { r += "W"; }, "welt");
        rt.planen_in(4500ms, [&r] { r += "V"; }, "welt2");
        if (mit_bedingung)
            (void)rt.laufe_bis([] { return false; }, 20s);
        else
            rt.laufe_fuer(20s);
        return std::pair{rt.spur_lesen(), r};
    };
    for (std::uint64_t seed = 1; seed <= 12; ++seed) {
        const auto frei = spur(seed, false);
        const auto gebunden = spur(seed, true);
        EXPECT_EQ(frei.first, gebunden.first) << "Seed " << seed;
        EXPECT_EQ(frei.second, gebunden.second) << "Seed " << seed;
        EXPECT_EQ(std::ranges::count(frei.second, 'T'), 40) << "Seed " << seed;
    }
}

// A thread that keeps moving the clock itself gives no turn back for a while of wall time; it
// is not hanging, and the watchdog must not take it for hanging.
TEST(Laufzeit, WerSeineFristenSelbstErreichtIstFuerDenWaechterNichtHaengend) {
    sim::Laufzeit rt({.seed = 5, .waechter = 30ms});
    const auto bis = std::chrono::steady_clock::now() + 150ms;
    int runden = 0;
    rt.starte("fleissig", [&] {
        while (std::chrono::steady_clock::now() < bis) {
            ffi::sleep(1ms);
            ++runden;
        }
    });
    EXPECT_TRUE(rt.laufe_bis_ruhe().ruhig);
    EXPECT_EQ(rt.seit_start(), std::chrono::milliseconds(runden));
}

TEST(Laufzeit, VerklemmungNenntDieWartendenThreads) {
    sim::Laufzeit rt({.seed = 42});
    auto [tx, rx] = ffi::kanal<int>();
    rt.starte("horcher", [rx = std::move(rx)]() mutable { rx.empfange(); });
    auto r = rt.laufe_bis([] { return false; });
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("horcher"), std::string::npos) << r.error();
    EXPECT_NE(r.error().find("Seed 42"), std::string::npos) << r.error();
    // The sender is still alive: the runtime's teardown must unwind the blocked receiver.
}

TEST(Laufzeit, EmpfangMitFristUndSchliessen) {
    sim::Laufzeit rt;
    std::vector<std::string> log;
    auto [tx, rx] = ffi::kanal<std::string>();
    rt.starte("empfaenger", [rx = std::move(rx), &log]() mutable {
        auto t0 = ffi::mono_now();
        EXPECT_FALSE(rx.empfange_fuer(2s));
        EXPECT_EQ(ffi::mono_now() - t0, 2s);
        while (auto w = rx.empfange()) log.push_back(*w);
        log.push_back("zu");
    });
    rt.starte("sender", [tx = std::move(tx)]() mutable {
        ffi::sleep(3s);
        auto zweiter = tx;
        tx.sende("a");
        { auto weg = std::move(tx); }
        ffi::sleep(1s);
        zweiter.sende("b");
    });
    EXPECT_TRUE(rt.laufe_bis_ruhe().ruhig);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "zu"}));
}

TEST(Laufzeit, TimerWiederholenSichUndAuftraegeLaufenInReihenfolge) {
    sim::Laufzeit rt;
    std::vector<ffi::Dauer> ticks;
    std::vector<int> reihenfolge;
    rt.starte("main", [&] {
        auto id = ffi::add_timer(200ms, [&] { ticks.push_back(ffi::mono_now().time_since_epoch()); });
        ffi::add_timer(1s, [&, id] {
            ffi::remove_timer(id);
            ffi::stop_main_loop();
        });
        ffi::run_main_loop();
    });
    for (int i = 0; i < 3; ++i) ffi::run_on_main([&, i] { reihenfolge.push_back(i); });
    rt.laufe_fuer(5s);
    EXPECT_EQ(reihenfolge, (std::vector<int>{0, 1, 2}));
    // At 1 s both are due; the older timer fires first, then none after the removal.
    EXPECT_EQ(ticks, (std::vector<ffi::Dauer>{200ms, 400ms, 600ms, 800ms, 1s}));
}

TEST(Laufzeit, WeltereignisseLaufenZuIhrerZeit) {
    sim::Laufzeit rt;
    std::vector<ffi::Dauer> zeiten;
    rt.planen_in(90s, [&] { zeiten.push_back(rt.seit_start()); }, "spaet");
    rt.planen_in(10s, [&] { zeiten.push_back(rt.seit_start()); }, "frueh");
    rt.laufe_fuer(60s);
    EXPECT_EQ(zeiten, std::vector<ffi::Dauer>{10s});
    EXPECT_EQ(rt.seit_start(), 60s);
    rt.laufe_fuer(60s);
    EXPECT_EQ(zeiten, (std::vector<ffi::Dauer>{10s, 90s}));
}

TEST(Laufzeit, EchtzeitGehtMitDerUhrUndNimmtEingespeistesAn) {
    // Sped up a thousandfold: two virtual seconds take about two milliseconds.
    sim::Laufzeit rt({.echtzeit = 1000.0});
    bool geweckt = false;
    rt.starte("schlaefer", [&] {
        ffi::sleep(2s);
        geweckt = true;
    });
    std::thread([&rt] { rt.einspeisen([] {}); }).join();
    auto r = rt.laufe_bis([&] { return geweckt; }, 1h);
    EXPECT_TRUE(r) << r.error();
    EXPECT_GE(rt.seit_start(), 2s);
}

TEST(Laufzeit, EineStilleWeltRuecktDieUhrTrotzdemVor) {
    sim::Laufzeit rt;
    rt.laufe_fuer(5s);
    EXPECT_EQ(rt.seit_start(), 5s);
    rt.starte("kurz", [] { ffi::sleep(1s); });
    rt.laufe_fuer(10min);
    EXPECT_EQ(rt.seit_start(), 5s + 10min) << "nach dem letzten Thread geht die Uhr bis zum Ziel";
    EXPECT_TRUE(rt.laufe_bis_ruhe().ruhig);
    EXPECT_EQ(rt.seit_start(), 5s + 10min) << "laufe_bis_ruhe endet in der Ruhe, ohne vorzurücken";
}

TEST(Laufzeit, TimerOhnePositivenAbstandWirdAbgelehnt) {
    sim::Laufzeit rt;
    std::vector<ffi::TimerId> ids;
    int ticks = 0;
    rt.starte("main", [&] {
        ids.push_back(ffi::add_timer(0s, [&] { ++ticks; }));
        ids.push_back(ffi::add_timer(-1s, [&] { ++ticks; }));
        ids.push_back(ffi::add_timer(1s, [&] { ++ticks; }));
        ffi::run_main_loop();
    });
    rt.laufe_fuer(3500ms);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], 0u);
    EXPECT_EQ(ids[1], 0u);
    EXPECT_NE(ids[2], 0u);
    EXPECT_EQ(ticks, 3) << "nur der Timer mit 1 s feuert";
}

// A thread woken at 1 s and a world event at 1 s: the seed decides who goes first, and the
// same seed always decides the same.
TEST(Laufzeit, WeltereignisUndGeweckterThreadImSelbenAugenblickNachSeed) {
    auto reihenfolge = [](std::uint64_t seed) {
        sim::Laufzeit rt({.seed = seed});
        std::string r;
        rt.starte("faden", [&r] {
            ffi::sleep(1s);
            r += "F";
        });
        rt.planen_in(1s, [&r] { r += "W"; }, "welt");
        rt.laufe_bis_ruhe();
        return r;
    };
    std::set<std::string> gesehen;
    for (std::uint64_t seed = 1; seed <= 16; ++seed) {
        auto r = reihenfolge(seed);
        EXPECT_EQ(r, reihenfolge(seed)) << "Seed " << seed;
        gesehen.insert(r);
    }
    EXPECT_EQ(gesehen, (std::set<std::string>{"FW", "WF"}));
}

// After the main loop has returned (its thread ended and was freed), work handed to it, a
// timer and an ending program leave nothing behind (ASan would report a use after free).
TEST(Laufzeit, ArbeitNachDemEndeDerHauptschleifeFaelltWeg) {
    sim::Laufzeit rt;
    int gelaufen = 0;
    rt.starte("main", [] {
        ffi::run_on_main([] { ffi::stop_main_loop(); });
        ffi::run_main_loop();
    });
    rt.laufe_fuer(1s);
    ffi::run_on_main([&] { ++gelaufen; });
    rt.planen_in(1s, [&] { ffi::run_on_main([&] { ++gelaufen; }); }, "spaeter");
    EXPECT_EQ(ffi::add_timer(1s, [&] { ++gelaufen; }), 0u);
    ffi::stop_main_loop();
    rt.laufe_fuer(10min);
    EXPECT_EQ(gelaufen, 0);
    EXPECT_EQ(rt.seit_start(), 1s + 10min);
}

// Quitting unwinds every thread of the program: the main loop with its timer, a sleeper, a
// receiver; nothing of it runs afterwards, and it starts nothing new. The driver may still
// run its own checks.
TEST(Laufzeit, ProgrammEndeWickeltJedenThreadAb) {
    sim::Laufzeit rt({.seed = 3});
    int ticks = 0, nach_schlaf = 0, nach_empfang = 0, neu = 0;
    bool nach_ende = false;
    auto [tx, rx] = ffi::kanal<int>();
    rt.starte("main", [&] {
        ffi::add_timer(200ms, [&] { ++ticks; });
        ffi::add_timer(1s, [&] {
            rt.programm_beenden();
            ffi::sleep(0s);  // the ending thread unwinds at its next blocking call
            nach_ende = true;
        });
        ffi::run_main_loop();
    });
    rt.starte("schlaefer", [&] {
        for (;;) {
            ffi::sleep(300ms);
            ++nach_schlaf;
        }
    });
    rt.starte("empfaenger", [&, rx = std::move(rx)]() mutable {
        while (rx.empfange()) ++nach_empfang;
    });
    rt.laufe_fuer(1s);
    EXPECT_TRUE(rt.programm_beendet());
    const int ticks_bis = ticks, schlaf_bis = nach_schlaf;
    tx.sende(1);
    ffi::spawn("neu", [&] { ++neu; });
    ffi::run_on_main([&] { ++neu; });
    rt.laufe_fuer(1h);
    EXPECT_FALSE(nach_ende);
    EXPECT_EQ(ticks, ticks_bis);
    EXPECT_EQ(nach_schlaf, schlaf_bis);
    EXPECT_EQ(nach_empfang, 0);
    EXPECT_EQ(neu, 0);
    auto r = rt.laufe_bis_ruhe();
    EXPECT_TRUE(r.ruhig);
    EXPECT_TRUE(r.wartend.empty()) << r.wartend.front();
    bool geprueft = false;
    EXPECT_TRUE(rt.ausfuehren([&] { geprueft = true; }));
    EXPECT_TRUE(geprueft);
}

// Reopening the app after it quit: nothing of the old program runs again, the new one has a
// main loop, timers, work handed to the main thread and new threads as a first start has.
TEST(Laufzeit, ProgrammStartetNachDemBeendenNeuOhneDasAlte) {
    sim::Laufzeit rt({.seed = 3});
    int alt_ticks = 0, alt_schlaf = 0, abgewickelt = 0;
    struct Abwicklung {
        int& n;
        ~Abwicklung() { ++n; }
    };
    rt.starte("main", [&] {
        Abwicklung a{abgewickelt};
        ffi::add_timer(200ms, [&] { ++alt_ticks; });
        ffi::run_main_loop();
    });
    rt.starte("schlaefer", [&] {
        Abwicklung a{abgewickelt};
        for (;;) {
            ffi::sleep(300ms);
            ++alt_schlaf;
        }
    });
    rt.laufe_fuer(1s);
    EXPECT_FALSE(rt.programm_neu_starten()) << "es läuft noch";
    EXPECT_GT(alt_ticks, 0);

    rt.programm_beenden();
    ASSERT_TRUE(rt.programm_neu_starten());
    EXPECT_EQ(abgewickelt, 2) << "die Threads des alten Programms sind vor dem neuen Start fort";
    EXPECT_FALSE(rt.programm_beendet());
    const int ticks_bis = alt_ticks, schlaf_bis = alt_schlaf;

    int neu_ticks = 0, neu_faden = 0, auf_main = 0;
    rt.starte("main", [&] {
        ffi::add_timer(1s, [&] { ++neu_ticks; });
        ffi::spawn("helfer", [&] { ++neu_faden; });
        ffi::run_main_loop();
    });
    rt.laufe_fuer(1s);
    ffi::run_on_main([&] { ++auf_main; });
    rt.laufe_fuer(10s);
    EXPECT_EQ(alt_ticks, ticks_bis);
    EXPECT_EQ(alt_schlaf, schlaf_bis);
    EXPECT_GE(neu_ticks, 10);
    EXPECT_EQ(neu_faden, 1);
    EXPECT_EQ(auf_main, 1);
    EXPECT_FALSE(rt.programm_neu_starten()) << "das neue Programm läuft";
}

TEST(Laufzeit, ZeitgrenzeNenntWerDieGanzeZeitWartetUndWorauf) {
    sim::Laufzeit rt({.seed = 9});
    auto [tx, rx] = ffi::kanal<int>();
    rt.starte("horcher", [rx = std::move(rx)]() mutable { rx.empfange(); });
    rt.starte("lange", [] { ffi::sleep(24h); });
    rt.starte("takt", [] {
        for (;;) ffi::sleep(10s);
    });
    auto r = rt.laufe_bis([] { return false; }, 1min);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("Seed 9"), std::string::npos) << r.error();
    EXPECT_NE(r.error().find("horcher (Warter::warte ohne Frist)"), std::string::npos) << r.error();
    EXPECT_NE(r.error().find("lange (sleep bis 86400.000 s)"), std::string::npos) << r.error();
    EXPECT_EQ(r.error().find("takt"), std::string::npos) << "wer zwischendurch lief, wartete nicht die ganze Zeit";
}

// A thread that never gives up its turn is named with the seed within seconds of wall time.
TEST(LaufzeitDeathTest, WaechterNenntEinenThreadDerRechnetOhneZuBlockieren) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            // Seed 73: "geparkt" takes the first turn and parks, then "kreisel" spins.
            sim::Laufzeit rt({.seed = 73, .waechter = 300ms});
            std::atomic<bool> weiter{true};
            rt.starte("geparkt", [] { ffi::sleep(1h); });
            rt.starte("kreisel", [&] {
                while (weiter.load()) {
                }
            });
            rt.laufe_fuer(1s);
        },
        "Seed 73.*„kreisel“.*geparkt: geparkt \\(sleep bis 3600.000 s\\)");
}

TEST(LaufzeitDeathTest, WaechterNenntEinenThreadVorEinerEchtenSperreEinesGeparkten) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            sim::Laufzeit rt({.seed = 78, .waechter = 300ms});
            std::mutex echt;
            rt.starte("halter", [&] {
                std::lock_guard lk(echt);
                ffi::sleep(1s);  // parks while holding a real lock: a fault of the program
            });
            rt.starte("nehmer", [&] {
                ffi::sleep(100ms);
                std::lock_guard lk(echt);
            });
            rt.laufe_fuer(5s);
        },
        "Seed 78.*„nehmer“.*echte Sperre.*halter \\(sleep bis 1.000 s\\)");
}

}  // namespace
