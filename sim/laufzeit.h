// The simulated runtime: the backend of src/ffi/laufzeit.h on this machine.
//
// Deterministic: exactly one simulated thread runs at a time and gives up its turn only when it
// blocks (sleep, an empty queue, the main loop's wait). When no thread can run, virtual time
// jumps to the next wake-up or scheduled world event. The seed fixes the order in which ready
// threads take their turns, so a seed replays exactly. A thread that blocks until a deadline
// before anything else can happen moves the clock there itself and keeps its turn: the same
// schedule the driver would make, without two switches of OS threads per timer tick. The driver (a test, or kavolind-sim)
// moves the simulation on with `laufe_bis`, `laufe_fuer` and `laufe_bis_ruhe`; world events
// run on the driver's thread between turns.
//
// In wall-clock mode (`echtzeit`) the same scheduler waits in real time (optionally sped up)
// instead of jumping, and other OS threads may hand in events with `einspeisen`.
//
// One runtime is active per process at a time (constructed = active). Without one, the port's
// functions fall back to the real clocks and OS threads.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ffi/laufzeit.h"

namespace sim {

struct Spureintrag {
    ffi::Instant zeit;
    std::string was;
    bool operator==(const Spureintrag&) const = default;
};

struct Ruhebericht {
    bool ruhig = false;                 // nothing can happen any more without outside input
    std::vector<std::string> wartend;   // threads blocked with no deadline
};

class Laufzeit {
public:
    struct Optionen {
        std::uint64_t seed = 1;
        // Wall-clock reading at the start (UTC); virtual wall time moves with the monotonic one.
        std::chrono::system_clock::time_point wand_start =
            std::chrono::sys_days{std::chrono::year{2024} / 5 / 3} + std::chrono::hours{12};
        std::optional<double> echtzeit;  // follow the wall clock, sped up by this factor
        bool spur = false;               // record a trace of turns and events
        // Wall-clock limit for one turn: a thread that neither blocks nor ends within it (it
        // spins, or waits on a real lock held by a parked thread) is named on stderr with the
        // seed and the process aborts, instead of hanging the driver.
        std::chrono::milliseconds waechter{20000};
    };

    explicit Laufzeit(Optionen o);
    Laufzeit() : Laufzeit(Optionen{}) {}
    ~Laufzeit();  // unwinds every thread still blocked (see ffi::Abbruch)
    Laufzeit(const Laufzeit&) = delete;
    Laufzeit& operator=(const Laufzeit&) = delete;

    static Laufzeit* aktiv();
    // True on a simulated thread (not on the driver's).
    static bool im_simulierten_thread();

    std::uint64_t seed() const;
    ffi::Instant jetzt() const;
    ffi::Dauer seit_start() const;

    // A world event at virtual time `wann`; runs on the driver's thread.
    void planen(ffi::Instant wann, std::function<void()> fn, std::string name = {});
    void planen_in(ffi::Dauer in, std::function<void()> fn, std::string name = {});
    // From any OS thread (console input in wall-clock mode): runs as soon as possible.
    void einspeisen(std::function<void()> fn);

    // Wall-clock mode: from now on virtual time runs `faktor` (> 0) times as fast as the wall
    // clock; without wall-clock mode it does nothing. Callable from any OS thread.
    void tempo_setzen(double faktor);
    // The wall-clock factor, none without wall-clock mode.
    std::optional<double> tempo() const;

    // Starts a simulated thread (same as ffi::spawn from inside the simulation). The driver
    // may start threads even after the program has ended (checks of a test).
    void starte(std::string name, std::function<void()> fn);

    // Ends the program as quitting does on a Mac (called by the simulated toolkit's
    // `terminate`): every other thread is unwound at its next turn, the main loop takes no more
    // work, timers stop, `ffi::spawn` starts nothing. The calling thread unwinds itself.
    void programm_beenden();
    bool programm_beendet() const;
    // After `programm_beenden`, makes room for the program to start again as reopening the app
    // starts a new process: the ended program's threads are unwound first (on the driver's
    // thread, like the destructor does), then the main loop takes work again, timers run and
    // `ffi::spawn` starts threads. The new program is started with `starte` as the first was.
    // False (and nothing changes) while the program has not ended. Driver only.
    bool programm_neu_starten();

    // Driving. `laufe_bis` and `laufe_fuer` return at the target time (a quiet world still
    // moves the clock there); `laufe_bis_ruhe` returns when nothing can happen any more.
    void laufe_bis(ffi::Instant ziel);
    void laufe_fuer(ffi::Dauer d);
    Ruhebericht laufe_bis_ruhe(ffi::Dauer hoechstens = std::chrono::hours{24});
    // Runs until `bedingung` holds (checked between turns); a deadlock or the limit is an error
    // naming the seed and the waiting threads (at the limit: those that waited the whole time,
    // each with the call it waits in).
    std::expected<void, std::string> laufe_bis(const std::function<bool()>& bedingung,
                                               ffi::Dauer hoechstens = std::chrono::hours{24});
    // Runs `fn` on a new simulated thread and drives until it has returned.
    std::expected<void, std::string> ausfuehren(std::function<void()> fn,
                                                ffi::Dauer hoechstens = std::chrono::hours{24});

    // Trace of turns ("thread-name") and world events ("welt:name"), plus own entries.
    void spur(std::string was);
    std::vector<Spureintrag> spur_lesen() const;

    struct Kern;

private:
    std::shared_ptr<Kern> k_;
};

}  // namespace sim

// Main-loop calls the program never makes on a Mac, beside the port's own: the simulator's
// alerts end a nested loop, tests remove timers.
namespace ffi {

void remove_timer(TimerId id);
// Makes the running `run_main_loop` return (the simulated alert runs one of its own).
void stop_main_loop();

}  // namespace ffi
