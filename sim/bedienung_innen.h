// Internal state of the simulated operating side shared by sim/ax.cpp and sim/eingabe.cpp.
// Everything here is guarded by `Welt::sperre()`.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/bedienung.h"
#include "ffi/ax.h"
#include "sim/welt.h"

namespace sim {

// `LeistenKnopf` and `LeistenTab`: a button or a tab in a window's title bar (hit-testing only).
enum class ElementArt { App, SystemWeit, Fenster, ZoomKnopf, McStamm, McGruppe, McSpaces, McAdd, Sonstiges, LeistenKnopf, LeistenTab };

struct ElementDaten {
    ElementArt art = ElementArt::Sonstiges;
    std::int32_t pid = 0;
    std::uint32_t nummer = 0;      // window number, or display id for Mission Control elements
    float timeout = 0;             // seconds; 0 = the default
    int referenzen = 1;
};

struct Registrierung {
    ElementArt art;
    std::uint32_t nummer;          // window number for window registrations
    std::string meldung;
    std::uint64_t referenz;
};

struct BeobachterDaten {
    std::int32_t pid = 0;
    ffi::ax::ObserverCallback callback = nullptr;
    bool im_runloop = false;
    std::vector<Registrierung> registrierungen;
};

struct Bedienung::Innen {
    std::map<std::uint64_t, ElementDaten> elemente;
    std::map<std::uint64_t, BeobachterDaten> beobachter;
    float systemweiter_timeout = 0;         // set through the system-wide element; 0 = default
    std::optional<std::uint32_t> kandidat;  // window whose title bar the button went down on
    bool kandidat_tab = false;              // ... on one of its tabs: a drag pulls the tab out
};

using Sperre = std::unique_lock<std::recursive_mutex>;

// Height of a window's title bar, where a press can take hold of the window.
inline constexpr double TITELLEISTE = 28;

// A new element reference (count 1) in the active operating side.
ffi::ax::Element neues_element(Bedienung& b, ElementDaten d);

// The topmost window on screen at the point (highest layer first, then front to back).
const Fenster* fenster_bei(const Welt& w, CGPoint p);

// One desktop switch: the display whose list changed, the desktop left and the one shown.
struct Desktopwechsel {
    std::uint32_t display = 0;
    std::int64_t alt = 0;
    std::int64_t neu = 0;
};

// Shows the next desktop on a display (+1 right, -1 left), never past the ends; nothing when
// there is none. The steps of the animation that follow: `desktop_wechsel_bild` when the old
// desktop's windows leave the screen (`beginnt` when the switch starts, false when the on-screen
// flags follow), `desktop_wechsel_tragen` at its end, when the held window lands.
std::optional<Desktopwechsel> wechsle_desktop(Welt& w, Bedienung& b, std::uint32_t display_id, int richtung);
void desktop_wechsel_bild(Welt& w, const Desktopwechsel& x, bool beginnt);
void desktop_wechsel_tragen(Welt& w, Bedienung& b, const Desktopwechsel& x);

// Schedules `fn` after `in` on the active runtime (at once without one). `fn` runs on the
// driver's thread and takes the lock itself.
void spaeter(ffi::Dauer in, std::function<void()> fn, std::string name);

}  // namespace sim
