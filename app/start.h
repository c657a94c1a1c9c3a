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

inline constexpr std::string_view VERSCHIEBEN_TITEL = "Bitte Kavolind in den Ordner Programme verschieben";
inline constexpr std::string_view VERSCHIEBEN_TEXT =
    "macOS führt Kavolind gerade aus einem vorübergehenden Ordner aus, weil die App noch nicht in "
    "„Programme“ liegt. Von dort kann sie nicht beim Anmelden starten, und die "
    "Bedienungshilfen-Berechtigung geht verloren.\n\nKavolind beenden, im Finder in den Ordner "
    "„Programme“ ziehen und von dort neu öffnen. Danach die Bedienungshilfen-Berechtigung erteilen "
    "und „Beim Anmelden starten“ einschalten.";

// The entry point: start-up, then the main loop until "Kavolind beenden". Main thread; returns
// the process exit status.
int starten(const std::vector<std::string>& argumente);

// The executable's path when the system runs the program from a temporary copy
// ("/AppTranslocation/" in it); nothing otherwise or when the path is unknown.
std::optional<std::string> verlagert();

// The monitor readiness test: false when some display is asleep or not active.
bool monitore_bereit();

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
