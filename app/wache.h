// The new-window watcher: applies app rules to the first standard window an application opens.
// Two entry points on the main thread turn platform events into messages; one watcher thread
// owns all state and handles the messages in order; one short-lived thread per application
// creates its accessibility observer, waiting as long as the application does not answer.
// The main thread never waits for another application here.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ax.h"
#include "ffi/kanal.h"
#include "regeln.h"

namespace ereignis {
struct Apps {
    std::vector<std::pair<std::int32_t, std::string>> apps;  // (pid, bundle) in the platform's order
    bool gestartet = false;  // sent because the list changed: a process new to it was just launched
};
struct Bereit {
    std::string bundle;
    Beobachter beobachter;
    std::int32_t pid = 0;
    bool gestartet = false;
};
struct Aufgegeben {
    std::int32_t pid = 0;
};
struct Neu {
    std::int32_t pid = 0;
    std::uint32_t nummer = 0;
};
struct Weg {
    std::int32_t pid = 0;
    std::uint32_t nummer = 0;
};
}  // namespace ereignis

using Ereignis = std::variant<ereignis::Apps, ereignis::Bereit, ereignis::Aufgegeben, ereignis::Neu, ereignis::Weg>;

// One observed application.
struct Beobachtet {
    std::string bundle;
    std::set<std::uint32_t> fenster;  // its windows known to be open
    Beobachter beobachter;
};

// A rule to apply to a window.
struct RegelJob {
    Regel regel;
    std::int32_t pid = 0;
    std::uint32_t nummer = 0;
};

using LogFn = std::function<void(std::string_view)>;

// The watcher's state, owned by the watcher thread alone.
struct Wache {
    ffi::Sender<Ereignis> sender;
    std::map<std::int32_t, Beobachtet> beobachtet;
    std::set<std::int32_t> wartend;
    LogFn log;
    std::set<std::int32_t> gesehen;  // the processes of the last list

    static Wache neu(ffi::Sender<Ereignis> sender, LogFn log);
    std::optional<RegelJob> verarbeiten(Ereignis e);
    void abgleichen(const std::vector<std::pair<std::int32_t, std::string>>& apps, bool gestartet);
    std::optional<RegelJob> neues_fenster(std::int32_t pid, std::uint32_t nummer);

private:
    std::optional<RegelJob> einrichten(ereignis::Bereit b);
};

// Main thread: a window appeared (`erzeugt`) or went away.
void fenster_gemeldet(std::int32_t pid, std::uint32_t nummer, bool erzeugt);
// Main thread: reports the running applications with a bundle identifier.
void apps_abgleichen(bool gestartet);

// Start-up: creates the queue, sets the sending end, registers `fenster_gemeldet` and starts
// the watcher thread.
void wache_starten();
// Empties the sending end (a driver that starts the program again in one process).
void wache_zuruecksetzen();

// The observer thread of one application (detached).
void beobachter_faden(ffi::Sender<Ereignis> sender, LogFn log, std::int32_t pid, std::string bundle, bool gestartet);
// Runs one job on the watcher thread: the checks, `BUSY`, the rule, the log line and status.
void job_ausfuehren(const RegelJob& j);

// Whole seconds waited before attempt `k` of an observer thread.
std::int64_t gewartete_sekunden(int k);
