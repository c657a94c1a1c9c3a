// The simulated panels and their views: the backend of src/ffi/panel.h.
//
// Every panel and view the program makes is recorded with what it was given (frame, level,
// style, collection behaviour, appearance, label texts and fonts, bar state). `aenderungen`
// counts every call that changes something, so a test can see that nothing was touched.
//
// The state lives in the toolkit (`Ui::panels`) and is read and changed under `Ui::sperre()`.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ffi/geometrie.h"
#include "ffi/panel.h"

namespace sim {

class Ui;
class Welt;

struct SimAnsicht {
    enum class Art { Effekt, Bild, Label, Balken } art = Art::Label;
    CGRect frame;
    std::vector<std::uint64_t> kinder;
    // visual-effect view
    int material = 0, mischung = 0, zustand = 0;
    double eckradius = 0;
    // label
    ffi::appkit::Schrift schrift;
    bool sekundaer = false;
    std::string text;
    // progress bar
    bool unbestimmt = true;
    bool animiert = false;
    double max = 100, wert = 0;
    // image view: the bitmap of its largest representation
    std::uint64_t bitmap = 0;
};

struct SimPanel {
    CGRect frame;  // bottom-left origin
    std::uint64_t stil = 0;
    int backing = 0;
    bool defer = true;
    bool freigeben_beim_schliessen = true;
    int ebene = 0;
    bool opak = true;
    bool hintergrund_klar = false;
    bool schatten = false;
    bool maus_ignoriert = false;
    bool versteckt_wenn_inaktiv = true;  // a panel's default
    std::uint64_t verhalten = 0;
    std::string aussehen;
    std::uint64_t inhalt = 0;
    bool vorne = false;
    bool geschlossen = false;
    std::uint32_t fenster = 0;  // its number in the window list while in front (0: none)
};

struct Panels {
    std::map<std::uint64_t, SimPanel> panels;
    std::map<std::uint64_t, SimAnsicht> ansichten;
    std::uint64_t naechster = 1;
    std::uint64_t aenderungen = 0;
    bool ohne_vibrant = false;  // fault: the platform lacks "NSAppearanceNameVibrantDark"
};

// What one shown panel says, with its frame in the window system's top-left coordinates.
struct PanelBild {
    std::uint64_t handle = 0;
    CGRect frame;
    std::optional<std::uint32_t> display;  // the display holding its centre
    std::string titel;
    std::string text;
    std::optional<std::pair<double, double>> fortschritt;  // (value, max); none when indeterminate
    std::string icon_png;  // the image view's bitmap as PNG; empty without one
};

// The panels in front and not closed, in the order they were made. The caller holds
// `Welt::sperre()` (or no simulated thread runs); takes `Ui::sperre()` itself.
std::vector<PanelBild> gezeigte_panels(const Ui& u, const Welt& w);
// The state file's "panels": [{display, frame, title, text, progress: [done, total] |
// "indeterminate"}].
nlohmann::json panels_json(const std::vector<PanelBild>& p);

}  // namespace sim
