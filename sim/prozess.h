// The simulated child processes: the backend of src/ffi/prozess.h.
//
// "/usr/bin/open" is built in: it launches an installed application (`Programm`) of the
// active `Prozesse` after its start-up time, posts the workspace's launch notification (when a
// `Ui` is active) and opens the application's windows a little later, on the desktop its
// display shows (through the active `Bedienung`, so that observers hear of them). Other tools
// can be played by `werkzeuge`. Every call is recorded in `aufrufe`.
//
// Without an active `Prozesse` (or for an unknown path) a program cannot be started: the error
// is "No such file or directory". Paths in `echte` run as real child processes of this
// machine (sim/echt.h). The running program's process id is `eigene_pid` (the real one by
// default); `sofort_beenden` records its status in `beendet_mit`, stops the main loop and
// unwinds the calling simulated thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ffi/geometrie.h"
#include "ffi/laufzeit.h"
#include "ffi/prozess.h"

namespace sim {

struct NeuesFenster {
    std::string titel;
    CGRect bounds;
    std::string subrole = "AXStandardWindow";
};

// An installed application that "open" can launch.
struct Programm {
    std::string bundle;
    std::string name;
    std::vector<NeuesFenster> fenster;
    ffi::Dauer startdauer = std::chrono::seconds(2);     // from "open" until it runs
    ffi::Dauer fenster_nach = std::chrono::seconds(1);   // from running until its windows open
    bool defekt = false;  // "open" fails with status 1 and no error output
};

struct Aufruf {
    std::string programm;
    std::vector<std::string> argumente;
    bool operator==(const Aufruf&) const = default;
};

// A stand-in gets the caller's time limit (none: wait as long as it takes) and honours it as
// the real tool's runner would: past it, the result has `zeit_ueberschritten` set.
using Werkzeug = std::function<std::expected<ffi::prozess::Ergebnis, std::string>(
    const std::vector<std::string>&, std::optional<ffi::Dauer> zeitlimit)>;

class Prozesse {
public:
    std::vector<Programm> programme;
    std::map<std::string, Werkzeug> werkzeuge;  // further simulated tools by path
    ffi::Dauer open_dauer = std::chrono::milliseconds(100);  // "open" itself
    std::set<std::string> echte;                     // paths run for real
    std::optional<std::int32_t> eigene_pid;          // unset: this process's real id
    std::atomic<int> beendet_mit{-1};                // exit status of `sofort_beenden`, -1: none

    // Calls so far (copy, any thread), detached starts included.
    std::vector<Aufruf> aufrufe() const;
    // Process ids of the real programs started detached (for the caller to reap).
    std::vector<std::int32_t> abgeloeste() const;

    static Prozesse* aktiv();
    class Aktiv {
    public:
        explicit Aktiv(Prozesse& p);
        ~Aktiv();
        Aktiv(const Aktiv&) = delete;
        Aktiv& operator=(const Aktiv&) = delete;

    private:
        Prozesse* vorher_;
    };

    // Backend internals.
    std::expected<ffi::prozess::Ergebnis, std::string> open(const std::vector<std::string>& args);
    void protokollieren(Aufruf a);
    void abgeloest(std::int32_t pid);

private:
    mutable std::mutex m_;
    std::vector<Aufruf> aufrufe_;
    std::vector<std::int32_t> abgeloeste_;
    std::vector<std::string> startend_;  // keys of applications launched but not yet running
};

// Launches an installed application of the active world (`Welt::installiert`, by bundle id or
// name) that is not running: after its launch delay it runs with a new process id (frontmost,
// or behind the others with `hintergrund`), the workspace posts its launch notification, and it
// opens its windows one after the other, 100 ms apart: where it had them when it last quit, else
// its scenario windows (at their bounds, or cascaded from the top left of the main display's
// visible area). Each is announced with "AXWindowCreated" through the active `Bedienung`. An
// application that runs or is starting already is left alone. The error names an application
// that is not installed.
std::expected<void, std::string> app_starten(std::string_view bundle_oder_name, bool hintergrund = false);

// Quits a running application of the active world (by bundle id): its windows close, it keeps
// its installed entry with their frames, and the workspace posts the termination notification.
std::expected<void, std::string> app_beenden(std::string_view bundle);

}  // namespace sim
