// The on-screen label: a dark panel centred on every display that says what an automatic
// restore is doing, computed from the shared phase and the restore's progress on every tick of
// the main-thread timer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ffi/laufzeit.h"
#include "ffi/panel.h"
#include "restore.h"
#include "status.h"

namespace overlay {

// What the label shows: a progress (done, total) or, when absent, an animated bar; two lines.
struct View {
    std::optional<std::pair<std::uint64_t, std::uint64_t>> fortschritt;
    std::string titel;
    std::string text;
    bool operator==(const View&) const = default;
};

// The view for a phase, the restore's progress and desktop-switch wait at `jetzt`; `ruhe` is
// set when a finished phase has been shown long enough and the phase is to go back to rest.
struct Sicht {
    std::optional<View> view;
    bool ruhe = false;
};
Sicht sicht(const Phase& p, const std::optional<restore::Progress>& fortschritt,
            const std::optional<Warten>& warten, ffi::Instant jetzt);

// Panel layout, in points.
inline constexpr CGSize GROESSE{480, 140};
inline constexpr CGRect ICON{18, 56, 64, 64};
inline constexpr CGRect TITEL{92, 82, 364, 28};
inline constexpr CGRect TEXT{92, 54, 364, 20};
inline constexpr CGRect BALKEN{26, 22, 428, 14};
inline constexpr std::uint64_t VERHALTEN = 337;  // all desktops, stationary, no cycling, beside full screen

// Puts `jetzt` to rest when it is still the finished phase `gesehen` that was shown long enough;
// a phase set since (a new restore) stays. Whether it did.
bool zur_ruhe(Phase& jetzt, const Phase& gesehen);

// The panel's frame, centred on a display frame (bottom-left origin).
CGRect panel_rahmen(const CGRect& display);

// A configured label: empty text, non-editable, single line.
ffi::appkit::Ansicht label(CGRect frame, ffi::appkit::Schrift schrift, bool sekundaer);

// One panel on one display.
struct Hud {
    ffi::appkit::Panel panel;
    ffi::appkit::Ansicht titel;
    ffi::appkit::Ansicht text;
    ffi::appkit::Ansicht balken;
};

// The label as a whole; main thread only.
class Overlay {
public:
    // `icon`: the program's icon for every panel; the panels go without one when it is absent
    // or does not decode.
    explicit Overlay(std::optional<ffi::appkit::Bild> icon = std::nullopt) : icon_(std::move(icon)) {}

    // Shows the view on every display, or hides the label without one.
    void update(const std::optional<View>& v);
    // Takes every panel off the screen and forgets them and the view.
    void hide();

    const std::vector<Hud>& huds() const { return huds_; }
    const std::optional<View>& gezeigt() const { return gezeigt_; }

private:
    std::optional<ffi::appkit::Bild> icon_;
    std::optional<View> gezeigt_;
    std::vector<Hud> huds_;
};

}  // namespace overlay

// The label demonstration ("Hinweis vorführen"): a phase, progress and wait of its own, never
// the restore's, so that it cannot write into a real restore's label or status line.
struct Vorfuehrung {
    Phase phase;
    std::optional<restore::Progress> fortschritt;
    std::optional<Warten> warten;
};
extern Geteilt<std::optional<Vorfuehrung>> VORFUEHRUNG;

// Whether a restore is at work or coming (a restore or save holds `BUSY`, the wait after an
// unlock or login runs, or the phase is one of a restore): no demonstration then.
bool wiederherstellung_am_werk();

// The view for the current state (main thread); resets the phase to rest once "Fertig" has been
// shown for 3 s. The demonstration is shown only while no restore is at work, and is ended for
// good when one begins.
std::optional<overlay::View> overlay_view();
