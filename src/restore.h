// The restore engine: planning (saved layout against a fresh snapshot), executing a plan window
// by window with verification, and repeating passes and retries.
//
// Planning and description are pure apart from the hidden windows a plan may note in the
// restore's `Versteckt`. Everything that moves windows runs on the restore thread only (callers
// hold `BUSY`); the shared values `PROGRESS` and `WARTEN` have their own locks, held only for
// single look-ups and updates, so any thread may read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ffi/geometrie.h"
#include "status.h"
#include "winstate.h"

struct AxWindow;
namespace spaces {
struct SwitchError;
}

namespace restore {

// ---- Planning ----

struct Step {
    enum Art { Rahmen, Verschieben };
    Art kind = Rahmen;
    WinState target;   // the saved state: where the window belongs
    WinState current;  // the matched live window (its `id` and `pid` address it)
    bool operator==(const Step&) const = default;
};

struct Plan {
    std::vector<Step> steps;        // saved order (front-most first)
    std::vector<WinState> missing;  // saved windows without a current partner
    std::size_t unchanged = 0;
    std::size_t fullscreen = 0;
    std::size_t no_monitor = 0;
    std::vector<std::uint32_t> ohne_monitor;  // the saved numbers `no_monitor` counts, in saved order
};

// Window numbers found hidden during one restore (the user hid the window, or it was not on
// screen when its step came); such windows are not moved again in that restore. Each restore
// (`run`) has its own: a later restore looks at every window anew.
class Versteckt {
public:
    bool enthaelt(std::uint32_t nummer) const;
    void hinzu(std::uint32_t nummer);
    // A copy of all numbers, taken under one lock.
    std::unordered_set<std::uint32_t> alle() const;

private:
    mutable std::mutex m_;
    std::unordered_set<std::uint32_t> nummern_;
};

// Both arguments are snapshot documents (stored layout, fresh snapshot). Never fails; values of
// the wrong type count as absent. With `nach_kennung` (macOS rearranges desktops by use), a saved
// window whose desktop id is still on its display now targets that desktop wherever it stands;
// otherwise, and for desktops gone, the saved position counts. Numbers in `versteckt` are
// treated as hidden, and the windows this plan finds hidden are added to it; without one, the
// plan notes them for itself only.
Plan plan(const nlohmann::json& saved, const nlohmann::json& jetzt, bool nach_kennung = false,
          Versteckt* versteckt = nullptr);

// The plan as report lines, each ending in "\n".
std::string describe(const Plan& p, const nlohmann::json& saved, const nlohmann::json& jetzt);

// The display's "name" in the snapshot, else the first 8 characters of the UUID.
std::string display_name(const nlohmann::json& snap, std::string_view uuid);

// (display UUID, desktop index) of each display's shown desktop in the snapshot.
struct Ort {
    std::string display;
    std::size_t index = 0;
    bool operator==(const Ort&) const = default;
};
std::vector<Ort> visible_desktops(const nlohmann::json& snap);

// ---- Execution and report ----

// Receives every report line (the restore job writes them to the log).
using Zeilen = std::function<void(const std::string&)>;

// The outcome of executing a plan. Every report call writes a line to standard output and one
// to the sink.
struct Report {
    std::optional<std::string> abort_reason;  // a desktop switch did not react
    Zeilen sink;
    std::size_t n_ok = 0;
    std::size_t n_fail = 0;
    std::size_t n_skip = 0;
    std::size_t n_unbrauchbar = 0;  // of `n_skip`: saved frames no window can have, not set
    // Of `n_skip`: windows not on screen when their step came, by their labels.
    std::vector<std::string> unsichtbar;
    // Saved windows whose display is not active in the last plan (`Plan::no_monitor`), without
    // those counted in `n_fail` already.
    std::size_t n_ohne_monitor = 0;
    // Why the restore was ended before its end (`run`'s `abbrechen`), if it was.
    std::optional<std::string> abgebrochen;
    // How each step ended, by the saved window's number (steps not tried count as failed).
    enum class Ausgang { Ok, Fehler, Ausgelassen, Unbrauchbar, Unsichtbar };
    std::map<std::uint32_t, Ausgang> je_fenster;

    void ok(const std::string& text);
    void fail(const std::string& text);
    void info(const std::string& text);
    void skip(const std::string& text);
    // A skip for a saved frame that must not be set; counted in `n_unbrauchbar` too.
    void unbrauchbar(const std::string& text);
    // A skip for a window that is not on screen when its step comes; its label is kept in
    // `unsichtbar`.
    void nicht_sichtbar(const std::string& label);
    // After a failed switch with `rest` steps not tried: true (stop) for
    // `SwitchError::KeineReaktion`, which counts the rest as failed and sets the abort reason.
    bool abort(const spaces::SwitchError& e, std::size_t rest);
};

// The restore's progress for the status menu and the on-screen label; absent when none runs.
struct Progress {
    std::string label;
    std::size_t done = 0;
    std::size_t total = 0;
    bool operator==(const Progress&) const = default;
};
extern Geteilt<std::optional<Progress>> PROGRESS;

// Counts one finished step in `PROGRESS` when it goes out of scope.
class Done {
public:
    Done() = default;
    ~Done();
    Done(const Done&) = delete;
    Done& operator=(const Done&) = delete;
};

// Writes the text to standard output at once (report lines, a pass's plan).
void ausgeben(std::string_view text);

// Carries out the plan window by window; `saved` is the layout the plan was made from. Shows
// each display's saved desktop again at the end and puts the pointer back. A window not on
// screen when its step comes is skipped and noted in `versteckt`.
Report execute(const Plan& p, const nlohmann::json& saved, Zeilen sink, Versteckt* versteckt = nullptr);

// Sets the frame and checks it (within `rahmen::TOLERANZ`) up to 12 times, 150 ms apart.
std::expected<void, std::string> apply_frame(const AxWindow& w, const CGRect& ziel);

// Whether the window is on exactly one desktop, the one at `index` of the display.
bool on_space(std::uint32_t nummer, const std::string& uuid, std::size_t index);
// `on_space` polled up to 15 times, 150 ms apart.
bool wait_on_space(std::uint32_t nummer, const std::string& uuid, std::size_t index);
// Whether the window gets onto the desktop the display shows, polled the same way.
bool wait_on_current(std::uint32_t nummer, const std::string& uuid);

// Puts the window on the park display (slot `k` of ten cascading places), at most the display's
// size less 80 × 120. Error: the accessibility code.
std::expected<void, std::int32_t> park(const AxWindow& w, const CGRect& park_frame, std::size_t k);

// ---- Passes and retries ----

// The pending retry pause: the window in hand (or empty) and the end of the pause. Present only
// during a pause; read by the status line and the on-screen label.
using Warten = ::Warten;
extern Geteilt<std::optional<Warten>> WARTEN;

// Retry pauses after a desktop switch that did not react.
inline constexpr int PAUSEN_S[] = {3, 5, 8, 12, 20, 30, 40};
inline constexpr int MAX_DURCHGAENGE = 3;

// Why a restore must end now (automation switched off during an automatic one), or nothing.
using Abbrechen = std::function<std::optional<std::string>()>;

// Plans against fresh snapshots and executes, up to three passes while windows fail and seven
// retries while desktop switches do not react. The ok count is the sum of all passes; the fail
// count is every window that failed in some pass and is not in place at the end, also one that
// fell out of a later plan (its application quit, its display went away); the windows skipped
// as not visible are those whose last step was skipped so; the rest of the report is the last
// pass's. The windows found hidden are remembered for this run only. `abbrechen` is asked before
// each pass and after each retry pause; a reason ends the run with `abgebrochen` set.
Report run(const nlohmann::json& saved, Zeilen sink, const Abbrechen& abbrechen = {});

// Empties `PROGRESS` and `WARTEN` (a driver that starts the program again in one process).
void zuruecksetzen();

}  // namespace restore
