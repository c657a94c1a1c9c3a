// The process-wide flags and counters that the shell and the library modules share. Flags and
// counters are atomic; the instants have their own lock, held only to copy a value in or out.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "ffi/laufzeit.h"
#include "status.h"

namespace programmstart {
// Set first thing in start-up.
extern Geteilt<std::optional<ffi::Instant>> START;
}  // namespace programmstart

extern std::atomic<bool> AUTO;                       // automation on
extern std::atomic<bool> GESPERRT;                   // the screen is locked
extern std::atomic<bool> BUSY;                       // a restore, save or rule moves windows
extern std::atomic<std::uint64_t> UNLOCK_GEN;        // generation of the current unlock/login wait
extern std::atomic<bool> ENTSPERR_WARTEN;            // a post-unlock or post-login wait runs
extern std::atomic<std::uint64_t> WIEDERHERSTELLUNGEN;  // restores started
extern std::atomic<bool> SICHERN_FREI;               // saving allowed within 600 s of start
extern std::atomic<bool> APPS_STARTEN;               // launch missing applications
extern std::atomic<bool> UPDATE_AUTO;                // automatic update checks
extern std::atomic<bool> NEU_ANORDNEN_GEMELDET;      // the log said that macOS rearranges desktops

extern Geteilt<std::optional<ffi::Instant>> LAST_RECONFIG;        // last finished reconfiguration
extern Geteilt<std::optional<ffi::Instant>> ZULETZT_GESPEICHERT;  // last automatic save
// Why the periodic saver is held after an incomplete automatic restore (empty while it may save).
extern Geteilt<std::optional<std::string>> SICHERN_ANGEHALTEN;

// Puts the flags, counters and instants above, the status line, the phase and the last save
// back to their start. The whole program's process-wide values are reset by
// `programmstart::zuruecksetzen`, which calls this.
void zustand_zuruecksetzen();

// Holds `BUSY` for a scope. Taking is an atomic exchange; a holder that did not get it leaves the
// flag untouched. The holder that got it clears it when it goes out of scope, on every path out
// (also when the runtime unwinds the thread). Movable, so a job thread can take over the flag its
// starter took.
class BusyHalter {
public:
    // One try.
    BusyHalter() { nehmen(); }
    // Up to `versuche` tries, each failed one followed by a pause of `pause`.
    BusyHalter(int versuche, ffi::Dauer pause);
    BusyHalter(BusyHalter&& o) noexcept : hat_(o.hat_) { o.hat_ = false; }
    BusyHalter& operator=(BusyHalter&&) = delete;
    BusyHalter(const BusyHalter&) = delete;
    BusyHalter& operator=(const BusyHalter&) = delete;
    ~BusyHalter() {
        if (hat_) BUSY = false;
    }
    explicit operator bool() const { return hat_; }

private:
    bool nehmen() { return hat_ = !BUSY.exchange(true); }
    bool hat_ = false;
};
