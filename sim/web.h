// The simulated Mac as a live page: a small HTTP server (cpp-httplib) that serves one page from
// memory, sends the desk's state by server-sent events whenever it changes, and takes the
// page's actions as script lines (docs/szenario-skript.md), carried out by the script runner.
//
// Threads: the server's own threads never touch the world, the toolkit or the runtime's
// simulated threads. They hand commands to the driver (`treiben`, on kavolind-sim's main thread)
// and wake it with `Laufzeit::einspeisen`; the state is built on the driver between turns and
// handed back as bytes.
//
// Safety: every connection is read by the server's own loop before the library parses it, so
// each bound holds whatever the library would accept:
// - a request's head (request line and header lines) is at most `MAX_KOPF` bytes in at most
//   `MAX_KOPFZEILEN` lines, else 431; a body at most `MAX_KOERPER` bytes (Content-Length), a
//   chunked one at most `MAX_KOERPER` + `MAX_RAHMEN` bytes on the wire, else 413; a GET with a
//   body is refused; ranges are ignored (the whole answer, 200);
// - a request whose Host is not the page's own address, whose Origin (when sent) is not the
//   page's own origin, or whose Sec-Fetch-Site (when sent) names another site is refused with
//   403 (a page elsewhere must not drive the simulated Mac, also not through DNS rebinding);
//   opening the page from a link elsewhere is the one cross-site request served;
// - every refusal (any status from 400 on) closes the connection, so an unread body is never
//   read as a request of its own;
// - a command that is not one line of at most `MAX_ZEILE` bytes, names no command, is not
//   offered on the page (it would write files, start processes or hold the driver) or fails
//   gets 400 with the German reason and changes nothing; at most `MAX_AUFTRAEGE` commands wait
//   for the driver, more get 503;
// - `warte` from the page waits at most `MAX_WARTE` of virtual time while the desk goes on;
//   a new command or the end of the server ends it early;
// - event streams are at most `MAX_STROEME`; a new one takes the place of a stream whose
//   browser has gone, never of a live one (it gets 503 then);
// - the page's script keeps at most `MAX_AUFZEICHNUNG` bytes of commands, then says it was cut.
// The listening socket is bound exclusively: a second server on a port in use fails with
// "Port … ist nicht frei".
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ffi/laufzeit.h"

namespace sim {

class Laufzeit;
class Skript;
class Ui;
class Welt;

namespace web {

inline constexpr std::size_t MAX_KOPF = 16 * 1024;
inline constexpr std::size_t MAX_KOPFZEILEN = 64;
inline constexpr std::size_t MAX_KOERPER = 16 * 1024;
inline constexpr std::size_t MAX_RAHMEN = 1024;
inline constexpr std::size_t MAX_ZEILE = 4096;
inline constexpr std::size_t MAX_STROEME = 8;
inline constexpr std::size_t MAX_AUFTRAEGE = 16;
inline constexpr std::size_t MAX_AUFZEICHNUNG = 1024 * 1024;
inline constexpr ffi::Dauer MAX_WARTE = std::chrono::hours(1);

// The page itself, its style sheet and its script (sim/seite/, embedded when the simulator is
// built), served from memory as /, /seite.css and /seite.js.
extern const std::string_view SEITE;
extern const std::string_view SEITE_CSS;
extern const std::string_view SEITE_JS;

// Why the page may not send a script command (it writes files, starts real processes or holds
// the driver for as long as it says), or nothing when it may.
std::optional<std::string> auf_der_seite_verboten(std::string_view befehl);
// Script commands that only look (printed to standard output): not kept in the page's script.
// Opening the menu is kept: the program builds its submenus when it opens.
bool nur_schauen(const std::vector<std::string>& woerter);

// The page's script of what was done: a header naming how to replay it, then every command
// that succeeded, each after the virtual time that passed between the end of the one before
// and its start, and at the end the time since the last one.
struct Aufzeichnung {
    std::string kopf;  // comment lines
    std::vector<std::pair<ffi::Dauer, std::string>> befehle;  // wait before it, the line
    ffi::Dauer zuletzt{};  // virtual time (since the start) when the last command ended
    ffi::Dauer ende{};     // virtual time of the last published state
    std::size_t bytes = 0;  // the commands' lines
    bool voll = false;      // a command did not fit any more
    // Keeps the command unless the script would pass `MAX_AUFZEICHNUNG` bytes.
    void aufnehmen(ffi::Dauer davor, std::string zeile, ffi::Dauer danach);
    std::string text() const;
};

// "10s", "1500ms": a duration as the script reads it, exact to the millisecond.
std::string dauer_text(ffi::Dauer d);

class Server {
public:
    Server(Laufzeit& rt, std::string kopf);
    ~Server();  // stops the server and its threads
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens on `adresse` (127.0.0.1 unless told otherwise) and `port` (0: any free port);
    // the port it listens on, or the German reason.
    std::expected<int, std::string> starten(const std::string& adresse, int port);
    void stoppen();
    int port() const { return port_; }

    // --- the driver's side (kavolind-sim's main thread) ---
    // Carries out the commands handed in since the last call, each through `befehl`, publishes
    // the state after each and answers its request.
    void auftraege_ausfuehren(const std::function<std::expected<void, std::string>(const std::string&)>& befehl,
                              const std::function<void()>& zeigen);
    // Publishes the state when it differs from the last one (its "zeit" aside) and wakes the
    // event streams; `hilfe` is the help window's page (empty when none is shown).
    void veroeffentlichen(nlohmann::json zustand, std::string hilfe);
    // Where the page's script starts: the virtual time when the program had settled.
    void aufzeichnung_beginnen(ffi::Dauer seit_start);
    // On the driver: ends the page's wait when its time has come, a command waits or the end
    // was asked; true while it goes on.
    bool warten_geht_weiter(bool ende);
    // True once a request asked for the end (tests) or `stoppen` ran.
    bool ende_verlangt() const { return ende_.load(); }

    // --- figures for tests and the benchmark ---
    std::uint64_t version() const;
    std::size_t stroeme() const;
    bool wartet() const;  // a `warte` of the page is under way
    std::string zustand_text() const;
    std::string skript_text() const;

private:
    struct Auftrag;
    struct Strom;
    struct Innen;
    void einrichten();
    std::optional<std::string> verweigert(const std::string& host, const std::string& origin) const;

    Laufzeit& rt_;
    std::unique_ptr<Innen> innen_;
    std::thread faden_;
    std::thread takt_;
    int port_ = 0;
    std::string adresse_;
    std::atomic<bool> ende_{false};

    mutable std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::shared_ptr<Auftrag>> auftraege_;
    std::shared_ptr<Auftrag> wartend_;  // the page's `warte` under way
    ffi::Dauer warte_bis_{};
    std::vector<std::shared_ptr<Strom>> stroeme_;
    std::uint64_t version_ = 0;
    std::string zustand_;        // the last published state (JSON)
    std::string vergleich_;      // the same without the virtual time, to see a change
    std::string hilfe_;          // the help window's page, empty when none is shown
    Aufzeichnung aufzeichnung_;
    bool beendet_ = false;
};

// The page's view of the simulated Mac: the state the `zustand` command writes, plus the open
// alert with its accessory, the status line, the log's last lines, the installed applications,
// the faults and the time factor. On the driver.
nlohmann::json seitenzustand(Skript& s, Ui& ui, Welt& w, Laufzeit& rt);

// The driver's loop of `kavolind-sim --web`: the runtime follows the wall clock in steps of
// 50 ms real time; between steps the page's commands run through the script runner. Returns
// when `weiter` says no.
void treiben(Server& server, Skript& s, Ui& ui, Welt& w, Laufzeit& rt, const std::function<bool()>& weiter);

}  // namespace web
}  // namespace sim
