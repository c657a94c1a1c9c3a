// The runtime part of the platform port: clocks, sleeping, threads, the main run loop and its
// timers, and the blocking primitive that queues are built on.
//
// Contract:
// - Every wait, thread, timer and clock reading of the program goes through these functions.
// - Threads: `spawn` starts a detached thread; no thread is joined. `sleep`, `Warter::warte`
//   and `run_main_loop` are the only calls that block. No program lock may be held across them
//   except the mutex handed to `Warter::warte`, which it releases while it waits.
// - The main thread is the one that calls `run_main_loop`; timers, added from any thread, run
//   there. A timer repeats for the life of the process and also fires while a menu is open.
// - Failures: none of these calls fails. When the runtime shuts down, a thread blocked in one
//   of them is unwound with `Abbruch`; only the safeguard lets it pass, nothing else catches it.
// - The backend is chosen at link time; on this machine it is the simulated runtime (sim/),
//   which runs on virtual time or follows the wall clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace ffi {

using Dauer = std::chrono::nanoseconds;

// A monotonic instant: nanoseconds since an arbitrary start.
struct MonoUhr {
    using duration = std::chrono::nanoseconds;
    using rep = duration::rep;
    using period = duration::period;
    using time_point = std::chrono::time_point<MonoUhr>;
    static constexpr bool is_steady = true;
    static time_point now();
};
using Instant = MonoUhr::time_point;

// Monotonic clock.
Instant mono_now();
// Wall clock (UTC).
std::chrono::system_clock::time_point wall_now();

// Blocks the calling thread for `d`.
void sleep(Dauer d);

// Starts a detached thread. The name shows in traces and deadlock reports only.
void spawn(std::string name, std::function<void()> fn);

// True on the thread that runs the main loop.
bool is_main_thread();

using TimerId = std::uint64_t;
// A repeating timer on the main loop, first firing one interval from now. Any thread. An
// interval that is not positive is refused: no timer, id 0.
TimerId add_timer(Dauer interval, std::function<void()> fn);

// Hands `fn` to the main thread; it runs there after the work already handed on, also while
// a menu tracks or an alert runs modal. Any thread. Work handed on after the main loop has
// ended is dropped.
void run_on_main(std::function<void()> fn);

// Runs the main loop on the calling thread for the rest of the process; that thread becomes
// the main thread.
void run_main_loop();

// Thrown from a blocking call when the runtime shuts down; see the contract above.
struct Abbruch {};

// The blocking primitive: a thread waits on it, another wakes it. Like a condition variable,
// a wait may end early, so callers test their condition in a loop.
class Warter {
public:
    Warter();
    ~Warter();
    Warter(const Warter&) = delete;
    Warter& operator=(const Warter&) = delete;

    // Releases `lk`, waits for `wecke_alle` or the deadline, and takes `lk` again.
    void warte(std::unique_lock<std::mutex>& lk, std::optional<Instant> bis = std::nullopt);
    void wecke_alle();

private:
    struct Innen;
    Innen* innen_;
};

}  // namespace ffi
