#include "sim/laufzeit.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "sim/zufall.h"

namespace sim {

namespace {

using namespace std::chrono_literals;

enum class Zustand { Bereit, Blockiert, Fertig };

struct Faden;

}  // namespace

// Waiting threads of one ffi::Warter. Guarded by the runtime's lock; the condition variable
// serves threads outside any simulation.
struct WarterListe {
    std::vector<Faden*> wartende;
    std::condition_variable cv;
};

namespace {

struct Faden {
    std::string name;
    Zustand zustand = Zustand::Bereit;
    bool dran = false;
    bool abbruch = false;
    bool im_hauptwarten = false;
    std::optional<ffi::Instant> wecken;
    // Since when and in which call it blocks (for the reports of the drivers).
    ffi::Instant blockiert_seit{};
    const char* worauf = "";
    WarterListe* wartet_auf = nullptr;
    std::condition_variable cv;
    std::thread os;
};

struct Ereignis {
    std::string name;
    std::function<void()> fn;
};

struct Timer {
    ffi::TimerId id;
    ffi::Dauer intervall;
    ffi::Instant naechst;
    std::function<void()> fn;
};

thread_local Faden* g_faden = nullptr;
thread_local Laufzeit::Kern* g_faden_kern = nullptr;
std::atomic<Laufzeit*> g_aktiv{nullptr};
std::atomic<Laufzeit::Kern*> g_aktiv_kern{nullptr};

[[noreturn]] void verboten(const char* was) {
    std::fprintf(stderr, "simulierte Laufzeit: %s\n", was);
    std::abort();
}

}  // namespace

struct Laufzeit::Kern {
    Optionen opt;
    std::mutex m;
    std::condition_variable treiber_cv;
    std::atomic<std::int64_t> jetzt_ns{0};
    std::vector<std::unique_ptr<Faden>> faeden;
    std::vector<Faden*> bereit;
    Faden* laufend = nullptr;
    std::multimap<std::pair<ffi::Instant, std::uint64_t>, Ereignis> ereignisse;
    std::uint64_t ereignis_seq = 0;
    std::deque<std::function<void()>> eingespeist;
    Zufall rng;
    std::vector<Spureintrag> spur;

    // Main loop. `haupt_beendet` once the main thread has ended or the program was ended: work
    // handed to the loop afterwards is dropped.
    Faden* haupt = nullptr;
    bool haupt_beendet = false;
    bool programm_beendet = false;
    std::deque<std::function<void()>> auftraege;
    std::vector<Timer> timer;
    ffi::TimerId naechster_timer = 1;
    bool stop = false;

    // What the driver is doing: set while `treibe` runs without a condition to check between
    // turns and outside wall-clock mode; then a thread that blocks until a deadline nobody else
    // can precede moves the clock itself instead of handing its turn to the driver and back.
    bool treiber_ohne_bedingung = false;
    std::optional<ffi::Instant> treiber_ziel;
    // Counts those steps, so the watchdog sees progress while one thread keeps its turn.
    std::uint64_t lebenszeichen = 0;

    // Wall-clock mode.
    std::chrono::steady_clock::time_point echt_start = std::chrono::steady_clock::now();
    ffi::Instant virt_start{};  // virtual time at `echt_start` (moves when the factor changes)

    ffi::Instant jetzt() const { return ffi::Instant{ffi::Dauer{jetzt_ns.load()}}; }

    void wecke(Faden* f) {
        if (f->zustand != Zustand::Blockiert) return;
        f->zustand = Zustand::Bereit;
        f->wecken.reset();
        if (f->wartet_auf) {
            auto& w = f->wartet_auf->wartende;
            w.erase(std::remove(w.begin(), w.end(), f), w.end());
            f->wartet_auf = nullptr;
        }
        bereit.push_back(f);
    }

    // True when the driver, given the turn back now, would do nothing but move the clock to
    // `f`'s deadline and give `f` the next turn: no condition to check, nothing handed in, no
    // other thread ready, and every other deadline and world event strictly later (a tie would
    // be ordered by the seed). Equal deadlines, events and targets keep the driver's way.
    bool naechster_zug_bleibt_bei(const Faden* f) const {
        if (!treiber_ohne_bedingung || !treiber_ziel || !f->wecken || !bereit.empty() || !eingespeist.empty())
            return false;
        const ffi::Instant t = std::max(*f->wecken, jetzt());
        if (t > *treiber_ziel) return false;
        if (!ereignisse.empty() && ereignisse.begin()->first.first <= t) return false;
        for (auto& g : faeden)
            if (g.get() != f && g->zustand == Zustand::Blockiert && g->wecken && *g->wecken <= t) return false;
        return true;
    }

    // Gives up the calling simulated thread's turn until it is woken. Called with `lk` on m.
    void blockiere(std::unique_lock<std::mutex>& lk, const char* worauf) {
        Faden* f = g_faden;
        if (f->abbruch) {
            // Unwinding at shutdown: blocking calls in destructors return at once.
            if (std::uncaught_exceptions() > 0) return;
            throw ffi::Abbruch{};
        }
        if (naechster_zug_bleibt_bei(f)) {
            // The same schedule the driver would make, without two switches of OS threads: an
            // idle program's 0.2-second timer over hours of virtual time costs little this way.
            if (*f->wecken > jetzt()) jetzt_ns.store(f->wecken->time_since_epoch().count());
            f->wecken.reset();
            if (f->wartet_auf) {
                auto& w = f->wartet_auf->wartende;
                w.erase(std::remove(w.begin(), w.end(), f), w.end());
                f->wartet_auf = nullptr;
            }
            if (opt.spur) spur.push_back({jetzt(), f->name});
            ++lebenszeichen;
            return;
        }
        f->blockiert_seit = jetzt();
        f->worauf = worauf;
        f->zustand = Zustand::Blockiert;
        f->dran = false;
        laufend = nullptr;
        treiber_cv.notify_all();
        f->cv.wait(lk, [&] { return f->dran; });
        if (f->abbruch && std::uncaught_exceptions() == 0) throw ffi::Abbruch{};
    }

    // Driver side: lets `f` run until it blocks or ends.
    void gib_zug(std::unique_lock<std::mutex>& lk, Faden* f) {
        bereit.erase(std::remove(bereit.begin(), bereit.end(), f), bereit.end());
        if (opt.spur) spur.push_back({jetzt(), f->name});
        f->zustand = Zustand::Bereit;
        f->dran = true;
        laufend = f;
        f->cv.notify_one();
        // A thread gives up its turn only in the port's blocking calls. One that spins, or
        // waits on a real lock held by a parked thread, would hang the driver for ever.
        for (auto gesehen = lebenszeichen;
             !treiber_cv.wait_for(lk, opt.waechter, [&] { return laufend == nullptr; });
             gesehen = lebenszeichen) {
            if (lebenszeichen != gesehen) continue;  // it moved the clock on itself meanwhile
            std::fprintf(stderr, "%s", haengt_bericht(f).c_str());
            std::fflush(stderr);
            std::abort();
        }
        if (f->zustand == Zustand::Fertig) {
            if (haupt == f) {
                // The main thread has ended: work handed to its loop would never run.
                haupt = nullptr;
                haupt_beendet = true;
                auftraege.clear();
                timer.clear();
            }
            lk.unlock();
            f->os.join();
            lk.lock();
            faeden.erase(std::find_if(faeden.begin(), faeden.end(),
                                      [&](auto& p) { return p.get() == f; }));
        }
    }

    std::string haengt_bericht(const Faden* f) const {
        std::string geparkt;
        for (auto& p : faeden)
            if (p->zustand == Zustand::Blockiert)
                geparkt += (geparkt.empty() ? "" : ", ") + beschreibung(*p);
        return fmt::format(
            "simulierte Laufzeit (Seed {}): Thread „{}“ gibt seinen Zug seit {} s Wanduhr nicht ab: er "
            "rechnet ohne Ende oder wartet auf eine echte Sperre, die ein geparkter Thread hält "
            "(geparkt: {}); bei {:.3f} s virtueller Zeit\n",
            opt.seed, f->name, std::chrono::duration<double>(opt.waechter).count(),
            geparkt.empty() ? "niemand" : geparkt, std::chrono::duration<double>(jetzt().time_since_epoch()).count());
    }

    // "name (call, until t s)".
    static std::string beschreibung(const Faden& f) {
        if (f.wecken)
            return fmt::format("{} ({} bis {:.3f} s)", f.name, f.worauf,
                               std::chrono::duration<double>(f.wecken->time_since_epoch()).count());
        return fmt::format("{} ({} ohne Frist)", f.name, f.worauf);
    }

    // Ends the program as quitting does on a Mac: the main loop takes no more work, its timers
    // stop, and every other thread is unwound at its next turn. The caller (a thread of the
    // program, or the driver) unwinds itself.
    void beende_programm() {
        programm_beendet = true;
        haupt_beendet = true;
        auftraege.clear();
        timer.clear();
        for (auto& p : faeden) {
            if (p->zustand == Zustand::Fertig) continue;
            p->abbruch = true;
            if (p.get() == g_faden) continue;
            if (p->zustand == Zustand::Blockiert) wecke(p.get());
        }
    }

    Faden* starte(std::string name, std::function<void()> fn) {
        auto f = std::make_unique<Faden>();
        Faden* roh = f.get();
        roh->name = std::move(name);
        faeden.push_back(std::move(f));
        bereit.push_back(roh);
        roh->os = std::thread([this, roh, fn = std::move(fn)] {
            g_faden = roh;
            g_faden_kern = this;
            {
                std::unique_lock lk(m);
                roh->cv.wait(lk, [&] { return roh->dran; });
            }
            if (!roh->abbruch) {
                try {
                    fn();
                } catch (const ffi::Abbruch&) {
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "simulierter Thread %s: Ausnahme: %s\n",
                                 roh->name.c_str(), e.what());
                    std::abort();
                }
            }
            std::lock_guard lk(m);
            roh->zustand = Zustand::Fertig;
            roh->dran = false;
            laufend = nullptr;
            treiber_cv.notify_all();
        });
        return roh;
    }

    std::optional<ffi::Instant> naechster_termin() const {
        std::optional<ffi::Instant> t;
        for (auto& f : faeden)
            if (f->zustand == Zustand::Blockiert && f->wecken && (!t || *f->wecken < *t))
                t = f->wecken;
        if (!ereignisse.empty() && (!t || ereignisse.begin()->first.first < *t))
            t = ereignisse.begin()->first.first;
        return t;
    }

    // Moves time to `t` (waiting in real time in wall-clock mode; an injected event may end
    // the wait early) and wakes the threads that are due. World events that are due are left to
    // `treibe`, which orders them with the woken threads by the seed.
    void vorruecken(std::unique_lock<std::mutex>& lk, ffi::Instant t) {
        if (opt.echtzeit) {
            auto faktor = *opt.echtzeit;
            auto virt_aus_echt = [&] {
                auto echt = std::chrono::steady_clock::now() - echt_start;
                return virt_start + std::chrono::duration_cast<ffi::Dauer>(echt * *opt.echtzeit);
            };
            auto echt_ziel = echt_start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                              std::max(t - virt_start, ffi::Dauer::zero()) / faktor);
            // A changed factor ends the wait too: the target's real time moved.
            const double faktor_vorher = faktor;
            treiber_cv.wait_until(lk, echt_ziel,
                                  [&] { return !eingespeist.empty() || *opt.echtzeit != faktor_vorher; });
            t = std::min(t, std::max(jetzt(), virt_aus_echt()));
        }
        if (t > jetzt()) jetzt_ns.store(t.time_since_epoch().count());
        for (auto& f : faeden)
            if (f->zustand == Zustand::Blockiert && f->wecken && *f->wecken <= jetzt())
                wecke(f.get());
    }

    void ereignis_ausfuehren(std::unique_lock<std::mutex>& lk) {
        auto e = std::move(ereignisse.begin()->second);
        ereignisse.erase(ereignisse.begin());
        if (opt.spur) spur.push_back({jetzt(), "welt:" + e.name});
        lk.unlock();
        e.fn();
        lk.lock();
    }

    enum class Ende { Bedingung, Ziel, Ruhe };

    // Drives until the condition holds, the target time is reached or, when `ruhe_endet`,
    // nothing can happen any more. Without `ruhe_endet` a quiet world still moves the clock to
    // the target.
    Ende treibe(std::optional<ffi::Instant> ziel, const std::function<bool()>* bedingung,
                bool ruhe_endet) {
        std::unique_lock lk(m);
        struct Treiberlage {
            Kern& k;
            bool ohne_bedingung;
            std::optional<ffi::Instant> ziel;
            ~Treiberlage() {
                k.treiber_ohne_bedingung = ohne_bedingung;
                k.treiber_ziel = ziel;
            }
        } vorher{*this, treiber_ohne_bedingung, treiber_ziel};
        treiber_ohne_bedingung = !bedingung && !opt.echtzeit;
        treiber_ziel = ziel;
        for (;;) {
            if (bedingung) {
                lk.unlock();
                bool ok = (*bedingung)();
                lk.lock();
                if (ok) return Ende::Bedingung;
            }
            bool eingespeist_gelaufen = false;
            while (!eingespeist.empty()) {
                auto fn = std::move(eingespeist.front());
                eingespeist.pop_front();
                lk.unlock();
                fn();
                // Its captures (a channel's sender, say) go before the kernel's lock is taken
                // again, so no other lock is ever taken under it from here.
                fn = nullptr;
                lk.lock();
                eingespeist_gelaufen = true;
            }
            // What was handed in may have made the condition true: look again before the clock
            // moves on (else the driver would wait for the next wake-up first).
            if (eingespeist_gelaufen && bedingung) continue;
            // Ready threads and the world's due event (in their own order) take turns by the seed.
            const bool ereignis_faellig = !ereignisse.empty() && ereignisse.begin()->first.first <= jetzt();
            const std::size_t n = bereit.size() + (ereignis_faellig ? 1 : 0);
            if (n > 0) {
                std::size_t i = 0;
                if (n > 1) i = static_cast<std::size_t>(rng.unter(n));
                if (i < bereit.size()) gib_zug(lk, bereit[i]);
                else ereignis_ausfuehren(lk);
                continue;
            }
            auto t = naechster_termin();
            if (!t && !opt.echtzeit && (ruhe_endet || !ziel)) return Ende::Ruhe;
            if (ziel && (!t || *t > *ziel)) {
                if (opt.echtzeit) {
                    vorruecken(lk, *ziel);
                    if (jetzt() < *ziel) continue;
                } else if (*ziel > jetzt()) {
                    jetzt_ns.store(ziel->time_since_epoch().count());
                }
                return Ende::Ziel;
            }
            if (!t) {
                // Wall-clock mode with nothing scheduled: wait for outside input.
                treiber_cv.wait(lk, [&] { return !eingespeist.empty(); });
                continue;
            }
            vorruecken(lk, *t);
        }
    }

    // Threads blocked without a deadline, or (with `seit`) blocked since then at the latest,
    // each with what it waits in.
    std::vector<std::string> wartende_namen(std::optional<ffi::Instant> seit = std::nullopt) {
        std::lock_guard lk(m);
        std::vector<std::string> n;
        for (auto& f : faeden) {
            if (f->zustand != Zustand::Blockiert) continue;
            if (seit ? f->blockiert_seit <= *seit : !f->wecken) n.push_back(beschreibung(*f));
        }
        return n;
    }
};

Laufzeit::Laufzeit(Optionen o) : k_(std::make_shared<Kern>()) {
    k_->opt = o;
    k_->rng = Zufall(o.seed);
    Laufzeit* erwartet = nullptr;
    if (!g_aktiv.compare_exchange_strong(erwartet, this))
        verboten("es ist schon eine Laufzeit aktiv");
    g_aktiv_kern.store(k_.get());
}

namespace {
// Unwinds every thread that is not done and for which `welcher` holds, one after the other.
// Called on the driver's thread with `lk` on the kernel's lock.
template <class F>
void abwickeln(Laufzeit::Kern& k, std::unique_lock<std::mutex>& lk, F welcher) {
    for (;;) {
        Faden* f = nullptr;
        for (auto& p : k.faeden)
            if (p->zustand != Zustand::Fertig && welcher(*p)) {
                f = p.get();
                break;
            }
        if (!f) break;
        f->abbruch = true;
        if (f->zustand == Zustand::Blockiert) k.wecke(f);
        k.gib_zug(lk, f);
    }
}
}  // namespace

Laufzeit::~Laufzeit() {
    std::unique_lock lk(k_->m);
    k_->ereignisse.clear();
    abwickeln(*k_, lk, [](const Faden&) { return true; });
    lk.unlock();
    g_aktiv_kern.store(nullptr);
    g_aktiv.store(nullptr);
}

Laufzeit* Laufzeit::aktiv() { return g_aktiv.load(); }
bool Laufzeit::im_simulierten_thread() { return g_faden != nullptr; }
std::uint64_t Laufzeit::seed() const { return k_->opt.seed; }
ffi::Instant Laufzeit::jetzt() const { return k_->jetzt(); }
ffi::Dauer Laufzeit::seit_start() const { return k_->jetzt().time_since_epoch(); }

void Laufzeit::planen(ffi::Instant wann, std::function<void()> fn, std::string name) {
    std::lock_guard lk(k_->m);
    k_->ereignisse.emplace(std::pair{std::max(wann, k_->jetzt()), k_->ereignis_seq++},
                           Ereignis{std::move(name), std::move(fn)});
}

void Laufzeit::planen_in(ffi::Dauer in, std::function<void()> fn, std::string name) {
    planen(jetzt() + in, std::move(fn), std::move(name));
}

void Laufzeit::einspeisen(std::function<void()> fn) {
    std::lock_guard lk(k_->m);
    k_->eingespeist.push_back(std::move(fn));
    k_->treiber_cv.notify_all();
}

void Laufzeit::tempo_setzen(double faktor) {
    std::lock_guard lk(k_->m);
    if (!k_->opt.echtzeit || !(faktor > 0)) return;
    // From here on virtual time moves `faktor` times as fast as the wall clock.
    k_->virt_start = k_->jetzt();
    k_->echt_start = std::chrono::steady_clock::now();
    k_->opt.echtzeit = faktor;
    k_->treiber_cv.notify_all();
}

std::optional<double> Laufzeit::tempo() const {
    std::lock_guard lk(k_->m);
    return k_->opt.echtzeit;
}

void Laufzeit::programm_beenden() {
    std::lock_guard lk(k_->m);
    k_->beende_programm();
}

bool Laufzeit::programm_beendet() const {
    std::lock_guard lk(k_->m);
    return k_->programm_beendet;
}

bool Laufzeit::programm_neu_starten() {
    if (g_faden) verboten("programm_neu_starten in einem simulierten Thread");
    std::unique_lock lk(k_->m);
    if (!k_->programm_beendet) return false;
    // Every thread of the ended program was marked when it ended; the driver's later checks
    // were not and stay.
    abwickeln(*k_, lk, [](const Faden& f) { return f.abbruch; });
    k_->programm_beendet = false;
    k_->haupt_beendet = false;
    k_->haupt = nullptr;
    k_->stop = false;
    k_->auftraege.clear();
    k_->timer.clear();
    return true;
}

void Laufzeit::starte(std::string name, std::function<void()> fn) {
    std::lock_guard lk(k_->m);
    k_->starte(std::move(name), std::move(fn));
}

void Laufzeit::laufe_bis(ffi::Instant ziel) { k_->treibe(ziel, nullptr, false); }
void Laufzeit::laufe_fuer(ffi::Dauer d) { laufe_bis(jetzt() + d); }

Ruhebericht Laufzeit::laufe_bis_ruhe(ffi::Dauer hoechstens) {
    auto ende = k_->treibe(jetzt() + hoechstens, nullptr, true);
    std::vector<std::string> namen;
    {
        std::lock_guard lk(k_->m);
        for (auto& f : k_->faeden)
            if (f->zustand == Zustand::Blockiert && !f->wecken) namen.push_back(f->name);
    }
    return {ende == Kern::Ende::Ruhe, std::move(namen)};
}

std::expected<void, std::string> Laufzeit::laufe_bis(const std::function<bool()>& bedingung,
                                                     ffi::Dauer hoechstens) {
    const auto start = jetzt();
    auto ende = k_->treibe(start + hoechstens, &bedingung, true);
    if (ende == Kern::Ende::Bedingung) return {};
    auto liste = [](const std::vector<std::string>& n) {
        std::string r;
        for (auto& x : n) r += (r.empty() ? "" : ", ") + x;
        return r.empty() ? std::string("niemand") : r;
    };
    if (ende == Kern::Ende::Ruhe)
        return std::unexpected(fmt::format("Verklemmung (Seed {}): es warten ohne Aussicht: {}",
                                           seed(), liste(k_->wartende_namen())));
    // Threads that waited through the whole limit, each with the call it waits in.
    return std::unexpected(fmt::format("Zeitgrenze erreicht (Seed {}) bei {} s; die ganze Zeit wartend: {}",
                                       seed(),
                                       std::chrono::duration<double>(seit_start()).count(),
                                       liste(k_->wartende_namen(start))));
}

std::expected<void, std::string> Laufzeit::ausfuehren(std::function<void()> fn,
                                                      ffi::Dauer hoechstens) {
    auto fertig = std::make_shared<bool>(false);
    starte("ausfuehren", [fn = std::move(fn), fertig] {
        fn();
        *fertig = true;
    });
    return laufe_bis([fertig] { return *fertig; }, hoechstens);
}

void Laufzeit::spur(std::string was) {
    std::lock_guard lk(k_->m);
    k_->spur.push_back({k_->jetzt(), std::move(was)});
}

std::vector<Spureintrag> Laufzeit::spur_lesen() const {
    std::lock_guard lk(k_->m);
    return k_->spur;
}

// ---- The port's functions, answered by the active simulated runtime. ----

namespace {
// The runtime of the calling simulated thread, or the active one for the driver's thread.
Laufzeit::Kern* kern() {
    if (g_faden_kern) return g_faden_kern;
    return g_aktiv_kern.load();
}
}  // namespace

struct WarterZugang {
    static void warte(WarterListe& w, std::unique_lock<std::mutex>& lk,
                      std::optional<ffi::Instant> bis) {
        Laufzeit::Kern* k = g_faden ? g_faden_kern : nullptr;
        if (!k) {
            if (g_aktiv_kern.load()) verboten("Warten außerhalb eines simulierten Threads");
            if (bis) {
                auto rest = *bis - ffi::mono_now();
                w.cv.wait_for(lk, rest);
            } else {
                w.cv.wait(lk);
            }
            return;
        }
        std::unique_lock km(k->m);
        Faden* f = g_faden;
        f->wartet_auf = &w;
        w.wartende.push_back(f);
        f->wecken = bis;
        lk.unlock();
        try {
            k->blockiere(km, "Warter::warte");
        } catch (...) {
            k->wecke(f);
            throw;
        }
        if (f->wartet_auf) {
            w.wartende.erase(std::remove(w.wartende.begin(), w.wartende.end(), f),
                             w.wartende.end());
            f->wartet_auf = nullptr;
        }
        km.unlock();
        lk.lock();
    }

    static void wecke_alle(WarterListe& w) {
        w.cv.notify_all();
        Laufzeit::Kern* k = kern();
        if (!k) return;
        std::lock_guard km(k->m);
        auto wartende = w.wartende;
        for (Faden* f : wartende) k->wecke(f);
    }
};

}  // namespace sim

namespace ffi {

using sim::g_faden;
using sim::kern;

MonoUhr::time_point MonoUhr::now() { return mono_now(); }

Instant mono_now() {
    if (auto* k = kern()) return k->jetzt();
    return Instant{std::chrono::duration_cast<Dauer>(
        std::chrono::steady_clock::now().time_since_epoch())};
}

std::chrono::system_clock::time_point wall_now() {
    if (auto* k = kern())
        return k->opt.wand_start +
               std::chrono::duration_cast<std::chrono::system_clock::duration>(
                   k->jetzt().time_since_epoch());
    return std::chrono::system_clock::now();
}

void sleep(Dauer d) {
    auto* k = g_faden ? sim::g_faden_kern : nullptr;
    if (!k) {
        if (kern()) sim::verboten("sleep außerhalb eines simulierten Threads");
        std::this_thread::sleep_for(d);
        return;
    }
    std::unique_lock lk(k->m);
    g_faden->wecken = k->jetzt() + std::max(d, Dauer::zero());
    k->blockiere(lk, "sleep");
}

void spawn(std::string name, std::function<void()> fn) {
    if (auto* k = kern()) {
        std::lock_guard lk(k->m);
        if (k->programm_beendet) return;  // nothing of an ended program starts again
        k->starte(std::move(name), std::move(fn));
        return;
    }
    std::thread(std::move(fn)).detach();
}

bool is_main_thread() {
    auto* k = g_faden ? sim::g_faden_kern : nullptr;
    if (!k) return false;
    std::lock_guard lk(k->m);
    // The thread that runs the main loop; before any does, the thread the driver started as
    // "main" (the thread a process begins on, which sets itself up before it runs the loop).
    if (k->haupt) return k->haupt == g_faden;
    return !k->haupt_beendet && g_faden->name == "main";
}

void run_on_main(std::function<void()> fn) {
    auto* k = kern();
    if (!k) sim::verboten("run_on_main ohne Laufzeit");
    std::lock_guard lk(k->m);
    if (k->haupt_beendet) return;  // the main loop has ended: nobody would run it
    k->auftraege.push_back(std::move(fn));
    if (k->haupt && k->haupt->im_hauptwarten) k->wecke(k->haupt);
}

TimerId add_timer(Dauer interval, std::function<void()> fn) {
    auto* k = kern();
    if (!k) sim::verboten("add_timer ohne Laufzeit");
    std::lock_guard lk(k->m);
    // An interval that is not positive would fire without end within one instant.
    if (interval <= Dauer::zero() || k->haupt_beendet) return 0;
    auto id = k->naechster_timer++;
    k->timer.push_back({id, interval, k->jetzt() + interval, std::move(fn)});
    if (k->haupt && k->haupt->im_hauptwarten) k->wecke(k->haupt);
    return id;
}

void remove_timer(TimerId id) {
    auto* k = kern();
    if (!k) return;
    std::lock_guard lk(k->m);
    std::erase_if(k->timer, [&](auto& t) { return t.id == id; });
}

void run_main_loop() {
    auto* k = g_faden ? sim::g_faden_kern : nullptr;
    if (!k) sim::verboten("run_main_loop außerhalb eines simulierten Threads");
    std::unique_lock lk(k->m);
    if (k->haupt_beendet) return;
    k->haupt = g_faden;
    for (;;) {
        if (k->stop) {
            k->stop = false;
            return;
        }
        if (!k->auftraege.empty()) {
            auto fn = std::move(k->auftraege.front());
            k->auftraege.pop_front();
            lk.unlock();
            fn();
            lk.lock();
            continue;
        }
        auto faellig = std::min_element(k->timer.begin(), k->timer.end(),
                                        [](auto& a, auto& b) { return a.naechst < b.naechst; });
        if (faellig != k->timer.end() && faellig->naechst <= k->jetzt()) {
            // A late timer fires once and keeps its rhythm, as NSTimer does.
            do faellig->naechst += faellig->intervall;
            while (faellig->naechst <= k->jetzt());
            auto fn = faellig->fn;
            lk.unlock();
            fn();
            lk.lock();
            continue;
        }
        g_faden->wecken.reset();
        if (faellig != k->timer.end()) g_faden->wecken = faellig->naechst;
        g_faden->im_hauptwarten = true;
        try {
            k->blockiere(lk, "Hauptschleife");
        } catch (...) {
            g_faden->im_hauptwarten = false;
            throw;
        }
        g_faden->im_hauptwarten = false;
    }
}

void stop_main_loop() {
    auto* k = kern();
    if (!k) return;
    std::lock_guard lk(k->m);
    k->stop = true;
    if (k->haupt && k->haupt->im_hauptwarten) k->wecke(k->haupt);
}

struct Warter::Innen : sim::WarterListe {};

Warter::Warter() : innen_(new Innen) {}
Warter::~Warter() { delete innen_; }

void Warter::warte(std::unique_lock<std::mutex>& lk, std::optional<Instant> bis) {
    sim::WarterZugang::warte(*innen_, lk, bis);
}

void Warter::wecke_alle() { sim::WarterZugang::wecke_alle(*innen_); }

}  // namespace ffi
