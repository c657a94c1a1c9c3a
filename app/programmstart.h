// Start-up and main loop: the entry point of the program, the system-event handlers and the
// 0.2-second timer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "szenenwache.h"

class KavolindController;
namespace overlay {
class Overlay;
}

namespace programmstart {

// The entry point: start-up, then the main loop until "Kavolind beenden". Main thread; returns
// the process exit status. `START` (zustand.h) is its start time.
int starten(const std::vector<std::string>& argumente);

// Puts every process-wide value of the program back as a new process has it: the shared flags,
// counters and instants (`zustand_zuruecksetzen`), the restore's hidden windows, progress and
// wait, the active scene set and the scene file read, the scene text, the updater's job, offer,
// message, hosts and time limit, the screen names, the hotkey action, the window handler of accessibility, the queues of the arranger
// and the watcher, the controller, the log's echo, the writer's counter and the private
// functions looked up. For drivers that start the program more than once in one process (tests,
// the desk sweep, the benchmarks), between two runs: no simulated thread of the program may run.
void zuruecksetzen();

}  // namespace programmstart

// The display reconfiguration callback: notes the time of every finished reconfiguration.
void display_reconfigured(std::uint32_t display, std::uint32_t flags, void* user);

// Handlers of the system events (main thread).
void bildschirm_gesperrt();
void bildschirm_entsperrt();
void ausschalten();

// The timer's state: the reconfiguration it last acted on and whether that one had settled.
struct TimerZustand {
    std::optional<std::int64_t> gesehen;  // LAST_RECONFIG in nanoseconds
    bool beruhigt = false;
    std::shared_ptr<overlay::Overlay> label;  // the on-screen label, when the timer shows one
    Szenenwache szenen;  // the scene check's state
};
// One tick of the 0.2-second timer.
void tick(KavolindController& c, TimerZustand& z);
// Step 1 of a tick: whether the screen-name cache is to be refreshed now; updates `z`.
bool namen_auffrischen(TimerZustand& z);
