// The live page's server with the whole program behind it on the demo's three-display desk in
// wall-clock mode:
// - BM_AenderungBisEreignis: a window moves (a world change between turns, as the program's own
//   moves are) until the event with the new state has left the server and reached a watching
//   client; the driver's step of 50 ms bounds it.
// - BM_Leerlauf: the process's CPU time per second of wall time while nothing changes and two
//   browsers watch; `ereignisse` counts what was sent meanwhile (nothing).
// - BM_Wiederherstellen: the same while a restore runs (lock, shuffle, unlock at 10x) with two
//   browsers watching; `ereignisse` counts the states sent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "log.h"
#include "programmstart.h"
#include "sim/bedienung.h"
#include "sim/laufzeit.h"
#include "sim/prozess.h"
#include "sim/skript.h"
#include "sim/ui.h"
#include "sim/web.h"
#include "sim/welt.h"
#include "szenenwache.h"
#include "programmbuehne.h"
#include "web/http_kunde.h"
#include "zustand.h"

using namespace std::chrono_literals;

namespace {

sim::Welt desk() {
    const auto pfad = std::filesystem::path(__FILE__).parent_path().parent_path() / "sim" / "szenarien" / "drei-monitore.json";
    auto w = sim::Welt::laden(pfad);
    if (!w) std::abort();
    return std::move(*w);
}

struct Lauf : testwelt::Programmbuehne {
    explicit Lauf(double tempo) : Programmbuehne(desk(), sim::Laufzeit::Optionen{.echtzeit = tempo}, "kavolind-bench") {
        skript.emplace(welt, ui, bedienung, *rt, [] { programmstart::starten({"Kavolind"}); });
        server.emplace(*rt, "");
        port = server->starten("127.0.0.1", 0).value_or(0);
        std::atomic<bool> bereit{false};
        treiber = std::thread([this, &bereit] {
            skript->start();
            bereit = true;
            sim::web::treiben(*server, *skript, ui, welt, *rt, [this] { return !ende.load(); });
        });
        while (!bereit || server->version() == 0) std::this_thread::yield();
    }
    // The driver and the server end before the stage.
    ~Lauf() {
        ende = true;
        treiber.join();
        server.reset();
        skript.reset();
    }
    void befehl(const std::string& z) { (void)http_kunde::anfrage(port, "POST", "/befehl", z); }

    std::optional<sim::Skript> skript;
    std::optional<sim::web::Server> server;
    std::atomic<bool> ende{false};
    std::thread treiber;
    int port = 0;
};

// A watching browser: an event stream read on a thread of its own.
struct Zuschauer {
    explicit Zuschauer(int port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
        const std::string q = "GET /ereignisse HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
        (void)!::send(fd, q.data(), q.size(), MSG_NOSIGNAL);
        leser = std::thread([this] {
            char puffer[65536];
            std::string rest;
            for (;;) {
                const auto n = ::recv(fd, puffer, sizeof puffer, 0);
                if (n <= 0) return;
                rest.append(puffer, static_cast<std::size_t>(n));
                for (auto p = rest.find("\n\n"); p != std::string::npos; p = rest.find("\n\n")) {
                    rest.erase(0, p + 2);
                    ereignisse.fetch_add(1);
                    ereignisse.notify_all();
                }
            }
        });
    }
    ~Zuschauer() {
        ::shutdown(fd, SHUT_RDWR);
        leser.join();
        ::close(fd);
    }
    int fd = -1;
    std::atomic<std::uint64_t> ereignisse{0};
    std::thread leser;
};

double cpu_sekunden() {
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

void BM_AenderungBisEreignis(benchmark::State& st) {
    Lauf l(1.0);
    Zuschauer z(l.port);
    while (z.ereignisse.load() == 0) z.ereignisse.wait(0);
    std::uint32_t nummer = 0;
    {
        std::lock_guard lk(sim::Welt::sperre());
        for (const auto& f : l.welt.fenster)
            if (f.ebene == sim::EBENE_NORMAL && !f.schreibtisch_element && !f.minimiert) nummer = f.nummer;
    }
    double x = 100;
    for (auto _ : st) {
        const auto vorher = z.ereignisse.load();
        std::atomic<std::chrono::steady_clock::time_point> t0{};
        x = x == 100 ? 140 : 100;
        // The change happens on the driver between turns, as a move of the program's would.
        l.rt->einspeisen([&, x] {
            std::lock_guard lk(sim::Welt::sperre());
            if (auto* f = l.welt.fenster_nr(nummer)) f->bounds.x = x;
            t0 = std::chrono::steady_clock::now();
        });
        while (z.ereignisse.load() == vorher) z.ereignisse.wait(vorher);
        st.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0.load()).count());
    }
}
BENCHMARK(BM_AenderungBisEreignis)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_Leerlauf(benchmark::State& st) {
    Lauf l(1.0);
    Zuschauer a(l.port), b(l.port);
    // Let the program's start-up settle (its first save, the status line).
    std::this_thread::sleep_for(3s);
    const auto ereignisse = a.ereignisse.load() + b.ereignisse.load();
    double cpu = 0, wand = 0;
    for (auto _ : st) {
        const double c0 = cpu_sekunden();
        const auto t0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(1s);
        cpu += cpu_sekunden() - c0;
        wand += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    st.counters["cpu_anteil"] = cpu / wand;
    st.counters["ereignisse"] = static_cast<double>(a.ereignisse.load() + b.ereignisse.load() - ereignisse);
}
BENCHMARK(BM_Leerlauf)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_Wiederherstellen(benchmark::State& st) {
    double cpu = 0, wand = 0, ereignisse = 0;
    for (auto _ : st) {
        st.PauseTiming();
        auto l = std::make_unique<Lauf>(10.0);
        auto a = std::make_unique<Zuschauer>(l->port);
        auto b = std::make_unique<Zuschauer>(l->port);
        l->befehl("sperren");
        l->befehl("warte-auf \"Gespeichert (Sperren)\" 1m");
        l->befehl("verwuerfeln 7");
        st.ResumeTiming();
        const double c0 = cpu_sekunden();
        const auto e0 = a->ereignisse.load() + b->ereignisse.load();
        const auto t0 = std::chrono::steady_clock::now();
        l->befehl("entsperren");
        l->befehl("warte-auf Wiederhergestellt 10m");
        cpu += cpu_sekunden() - c0;
        wand += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ereignisse += static_cast<double>(a->ereignisse.load() + b->ereignisse.load() - e0);
        st.PauseTiming();
        b.reset();
        a.reset();
        l.reset();
        st.ResumeTiming();
    }
    st.counters["cpu_anteil"] = cpu / wand;
    st.counters["ereignisse"] = benchmark::Counter(ereignisse, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Wiederherstellen)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
