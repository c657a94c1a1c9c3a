// Random desks from a seed: displays of mixed sizes and arrangements, desktops with full-screen
// ones, windows of up to twelve applications (minimised, hidden, on all desktops, palettes, equal
// titles), applications that clamp sizes or answer late, what the system does to them while the
// screen is locked, and a share of desks without the Screen Recording permission. The same seed
// always gives the same desk.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/bedienung.h"
#include "sim/welt.h"

namespace sweep {

// What happens between the lock and the unlock, besides the post-wake shuffle.
struct Verwuerfelung {
    std::uint64_t seed = 0;                  // of the shuffle
    std::vector<std::string> neu_angesteckt;  // displays unplugged and plugged back: desktops lost
    std::vector<std::string> neu_gestartet;   // bundles of applications that quit and start again
};

// The faults of the fault sweep, each switched at a seeded time after the unlock.
enum class Stoerung {
    WechselBlockiert,    // Control+Arrow does nothing
    SichereEingabe,      // an application holds secure keyboard input
    AppHaengt,           // an application answers nothing
    GroesseVerweigert,   // an application refuses sizes
    BleibtSchlafend,     // a display does not wake up
    McOeffnetNicht,      // Mission Control does not open
    SupportGesperrt,     // the support folder cannot be written
    WiederGesperrt,      // the screen locks again during the restore
    VertrauenVeraltet,   // the Accessibility permission goes stale (only with the display's everyday life)
};

struct GeplanteStoerung {
    Stoerung art;
    double ab_s = 0;         // seconds after the unlock
    double bis_s = -1;       // switched off again then (-1: stays)
    std::int32_t pid = 0;    // the application, for application faults
    std::string bundle;      // the same application by bundle id (its behaviour's key)
    std::string uuid;        // the display, for a display that stays asleep
};

// A display's everyday life while the screen is locked (kavolind-sweep --alltag), drawn from a
// stream of its own: without it the desk is what the seed gave before. Displays that drop off the
// bus when they sleep are marked in the world (`sleep_disconnects`, a wake delay of 2–20 s).
struct Alltag {
    bool an = false;
    bool deckel = false;            // the lid closes at the lock and opens before the displays wake
    std::string neuer_ort;          // a display moved in the arrangement (left of every other)
    std::string neues_haupt;        // a display that becomes main
    std::string neue_uuid_von;      // an unplugged display that comes back under a new UUID
    bool tausch = false;            // two identical monitors without serial numbers trade UUIDs
    std::string spiegelt;           // an external display mirrors the main one for a while
    std::vector<std::string> neue_flaechen;  // displays that come back with one new desktop by these
};

struct Schreibtisch {
    std::uint64_t seed = 0;
    sim::Welt welt;  // with the Mac's settings the seed picked (unplugging, bursts, rearranging)
    ffi::Dauer animation{0};  // of a desktop switch, 250–900 ms
    std::map<std::string, sim::AppVerhalten> verhalten;  // by bundle id
    Verwuerfelung verwuerfelung;
    std::vector<GeplanteStoerung> stoerungen;  // only for the fault sweep
    Alltag alltag;
};

Schreibtisch erzeuge(std::uint64_t seed, bool mit_stoerungen, bool alltag = false);

std::string name(Stoerung s);

}  // namespace sweep
