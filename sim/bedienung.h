// The simulated Mac's operating side: accessibility, synthetic input, the session, Mission
// Control. It acts on the active world (`Welt::aktiv()`, under `Welt::sperre()`) and keeps the
// state the world model does not hold: which window the mouse holds, whether Mission Control is
// open, per-application behaviour (hanging, clamping, refusing, late), observers, faults.
//
// Like the world, a `Bedienung` is made active for its lifetime by `Bedienung::Aktiv`. A port
// call that needs it (or the world) while none is active stops the process with a message
// naming the call (sim/aktiv_noetig.h); only releasing elements and removing observers, and the
// own process id (then the real one), get by without it.
//
// Timed reactions (the desktop-switch animation, Mission Control opening and closing, a new
// desktop, late frames) are world events on the active `sim::Laufzeit`; observer notifications
// reach the main run loop through `ffi::run_on_main`.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ffi/eingabe.h"
#include "ffi/geometrie.h"
#include "ffi/laufzeit.h"

namespace sim {

class Welt;
struct App;

// The key of an application's behaviour in `Bedienung::apps`: its bundle id, else its name.
std::string verhaltens_schluessel(const App& a);

// How one application answers accessibility calls.
struct AppVerhalten {
    bool haengt = false;                    // answers nothing: calls fail after the time-out
    std::optional<CGSize> max_groesse;      // sizes are clamped to at most this
    bool verweigert_groesse = false;        // setting a size fails (kAXErrorFailure)
    bool verweigert_position = false;       // setting a position fails (kAXErrorFailure)
    ffi::Dauer verzoegerung{0};             // frames set are applied only after this
    // A broken application: its windows report this frame (NaN and infinity allowed) over
    // accessibility, whatever their real one is.
    std::optional<CGRect> meldet_rahmen;
    // Every accessibility call to the application raises an exception with this text, as a
    // platform call that throws instead of returning an error.
    std::optional<std::string> wirft;
    // An application that stops answering in the middle of a resize: it answers this many more
    // reads of a window's size (each read counts down), then fails them (kAXErrorCannotComplete).
    std::optional<std::uint32_t> groesse_lesbar;
};

struct BedienStoerungen {
    bool kurzbefehl_aus = false;            // Control+Arrow for desktops is switched off
    std::optional<std::int32_t> sichere_eingabe;  // pid holding secure keyboard input
    bool bildschirm_gesperrt = false;
    bool nicht_vertraut = false;            // the Accessibility permission is missing
    // The permission is stale (the program was replaced since it was granted): the trust check
    // says yes, yet accessibility calls fail with kAXErrorAPIDisabled and posted events are dropped.
    bool vertrauen_veraltet = false;
    bool mc_oeffnet_nicht = false;          // the Dock notification does not open Mission Control
    bool mc_schliesst_nicht = false;        // ... nor close it
    bool mc_knopf_tut_nichts = false;       // "mc.spaces.add" accepts presses but adds nothing
    std::set<std::uint32_t> mc_gruppe_versetzt;  // display ids whose group is not at its origin
    std::set<std::uint32_t> bleibt_schlafend;    // display ids that do not wake when told to
};

struct Zeiten {
    ffi::Dauer animation = std::chrono::milliseconds(300);   // desktop switch by shortcut
    ffi::Dauer mc_umschalten = std::chrono::milliseconds(600);  // Mission Control opens/closes
    ffi::Dauer neue_flaeche = std::chrono::milliseconds(700);   // after pressing the add button
    ffi::Dauer standard_timeout = std::chrono::seconds(6);      // default messaging time-out
};

struct GepostetesEreignis {
    ffi::Instant zeit;
    std::uint32_t tap = 0;
    ffi::cg::Ereignis ereignis;
};

// What happened, for tests.
struct BedienProtokoll {
    std::vector<GepostetesEreignis> ereignisse;
    std::vector<CGPoint> warps;
    std::uint64_t wechsel = 0;               // desktop switches carried out
    std::uint64_t getragen = 0;              // windows carried along by a switch
    std::uint64_t vertrauens_fragen = 0;     // trust checks with prompt while not trusted
    std::uint64_t dock_meldungen = 0;        // Dock notifications received
    std::map<std::uint32_t, std::uint64_t> mc_druecke;  // presses of the add button per display
    std::vector<std::string> ax_setzen;      // "AXSize 101", "AXPosition 101", ... in call order
    std::vector<std::pair<std::int32_t, std::string>> app_tasten;  // keys the front application got
    // Accessibility calls to other processes made on the main thread (the port function's name):
    // a program fault, since one hung application would freeze the menu bar.
    std::vector<std::string> auf_hauptthread;

    // Key-down events with this key code.
    std::size_t tasten(std::uint16_t code) const;
};

// A key the user presses on the keyboard (not a synthetic event).
struct Tastendruck {
    std::uint16_t taste = 0;   // virtual key code
    std::uint64_t flags = 0;   // CGEventFlags as the keyboard sets them
    std::string text;          // as written, e.g. "ctrl+opt+left"
};

// "ctrl+opt+left", "cmd+w", "ctrl+opt+return": modifiers (ctrl, opt or alt, cmd, shift, fn)
// joined by "+", then one key: a–z, 0–9, left, right, up, down, return, tab, space, escape,
// delete, f1–f12. Arrow keys carry NumericPad and Fn as the keyboard sets them. The error
// names the unknown part.
std::expected<Tastendruck, std::string> taste_aus_text(std::string_view text);

class Bedienung {
public:
    Bedienung();
    ~Bedienung();
    Bedienung(const Bedienung&) = delete;
    Bedienung& operator=(const Bedienung&) = delete;

    std::int32_t eigene_pid = 4242;          // this program's process
    BedienStoerungen stoerungen;
    Zeiten zeiten;
    // Each application's behaviour by its bundle id (by its name without one): it belongs to the
    // application and holds across a quit and relaunch, whatever process id it runs under.
    std::map<std::string, AppVerhalten> apps;
    BedienProtokoll protokoll;

    // State of the session (read by tests; changed by the simulated platform).
    bool mc_offen = false;
    std::optional<std::uint32_t> gehalten;   // window held by its title bar
    bool knopf_unten = false;

    // Reads the operating side's faults (the scenario's "faults" object) and each application's
    // "behaviour" (docs/szenario.md) of a scenario that `w` was loaded from; the error names the
    // place. Leaves everything else as it is.
    std::expected<void, std::string> aus_json(const nlohmann::json& szenario, const Welt& w);

    // The behaviour of the application running as `pid` in `w`, or null when none is set.
    const AppVerhalten* verhalten_von(const Welt& w, std::int32_t pid) const;

    static Bedienung* aktiv();
    class Aktiv {
    public:
        explicit Aktiv(Bedienung& b);
        ~Aktiv();
        Aktiv(const Aktiv&) = delete;
        Aktiv& operator=(const Aktiv&) = delete;

    private:
        Bedienung* vorher_;
    };

    // The hook for a global hot-key registry: it sees every key the user presses first and
    // returns true when it claims the key. It is called without the world's lock.
    std::function<bool(const Tastendruck&)> tastenfaenger;
    // The user presses a key: the hot-key registry gets it first, then the system's desktop
    // shortcut (Control+Left/Right), then the front application (`protokoll.app_tasten`).
    // Returns who got it: "Kurzbefehl", "System", the application's name, or "niemand".
    std::string druecke(const Tastendruck& t);

    // The user's own mouse: `typ` is kCGEventMouseMoved, kCGEventLeftMouseDown,
    // kCGEventLeftMouseDragged or kCGEventLeftMouseUp at `ort` (global coordinates). It acts as
    // the hardware does: a press on a title bar takes the window, a drag moves it, a desktop
    // switch meanwhile carries it along, a release lets it go. Not recorded as a posted event,
    // and not subject to the Accessibility permission.
    void maus(std::uint32_t typ, CGPoint ort);

    // The application opens a window (added in front of the window order); observers of the
    // process that registered "AXWindowCreated" are told on the main run loop.
    std::uint32_t fenster_oeffnen(std::int32_t pid, const CGRect& bounds, std::string titel);
    // The window goes away; "AXUIElementDestroyed" reaches observers registered on it.
    void fenster_schliessen(std::uint32_t nummer);
    // "AXWindowCreated" for an element that is no window (its number cannot be read).
    void melde_element_ohne_nummer(std::int32_t pid);

    // Observers currently attached to the main run loop (for tests).
    std::size_t beobachter_im_runloop() const;
    // Accessibility element references handed out and not yet released.
    std::size_t lebende_elemente() const;
    // The ended program's process is gone: the element references and observers it held go
    // with it (no observer of the old process is called again).
    void prozess_weg();

    struct Innen;
    Innen* innen;
};

// The simulated "CoreDockSendNotification" (an `ffi::dock::SendNotification`), as the dynamic
// linker's default search finds it.
void* dock_funktion();

}  // namespace sim
