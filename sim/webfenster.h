// The simulated toolkit's windows with a web view, the application's main menu and the standard
// about panel: the backend of src/ffi/fenster.h and src/ffi/ueber.h.
//
// It records what the program shows: every window with its settings and whether it is on
// screen, every HTML string a web view was given, the main menu, the about panel's options each
// time it was ordered to the front. A driver acts as the user: presses Command with a key
// (the main menu's key equivalents), closes a window, clicks a link in the about panel; a link
// opens its address the way the default browser would receive it (`Ui::geoeffnet`).
//
// The records are the active `Ui`'s member `fenster` (src/ffi/ui.h's backend) and live as long
// as it; read and change them under `Ui::sperre()`; the functions below take that lock (after
// `Welt::sperre()`). A window on screen and the open about panel are windows of the program in
// the active world's window list (sim/eigene_fenster.h).
// Without an active `Ui` the port's calls do nothing.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ffi/fenster.h"
#include "ffi/ueber.h"

namespace sim {

class Ui;

struct WebFenster {
    CGRect inhalt;
    std::uint64_t stil = 0;
    int puffer = 0;
    bool verzoegert = false;
    bool freigeben_beim_schliessen = true;  // the platform's default
    bool freigegeben = false;               // closed while released when closed: the handle is dead
    std::string titel;
    CGSize mindestgroesse;
    bool zentriert = false;
    std::uint64_t ansicht = 0;  // the web view that is the content view
    bool sichtbar = false;
    std::uint64_t nach_vorne = 0;  // makeKeyAndOrderFront calls
    std::uint32_t nummer = 0;      // its number in the window list while on screen (0: none)
};

struct WebAnsicht {
    CGRect rahmen;
    std::vector<std::string> geladen;  // every page it was given, in order; the last is shown
    std::vector<std::string> aktionen;  // actions it received as first responder ("copy:", ...)
};

struct UeberPanel {
    ffi::appkit::PanelOptionen optionen;  // of the last call
    std::uint64_t nach_vorne = 0;         // calls
    bool offen = false;
    std::uint32_t nummer = 0;             // its number in the window list
};

struct Programmfenster {
    std::uint64_t naechster = 1;
    std::map<std::uint64_t, WebFenster> fenster;
    std::map<std::uint64_t, WebAnsicht> ansichten;
    std::optional<std::uint64_t> hauptmenue;
    std::map<std::uint64_t, std::uint64_t> fenster_ziele;  // menu item → target window
    std::uint64_t key = 0;                                 // the key window (0: none)
    std::optional<UeberPanel> ueber;
};

// The page the key window's web view shows now: the last string it was given. An error when no
// window of the program is on screen or it shows no page.
std::expected<std::string, std::string> gezeigte_seite(Ui& u);

// Command + key: the main menu's item with this key equivalent (searched through its submenus)
// sends its action, to its target window, or without a target to the key window's web view
// (an item targeting an object of the program is not simulated here). An
// error when the application has no main menu or none of its items has that key.
std::expected<void, std::string> befehlstaste(Ui& u, std::string_view taste);

// The close button of a window.
void fenster_schliessen(Ui& u, ffi::appkit::Fenster f);

// Clicks the link whose text is `text` in the open about panel's credits; the address is
// opened as the default browser would receive it. The address, or an error when the panel is
// not open or has no link with that text.
std::expected<std::string, std::string> klick_link(Ui& u, std::string_view text);

// The about panel's close button. An error when the panel is not open.
std::expected<void, std::string> ueber_schliessen(Ui& u);

// Windows, main menu and about panel as JSON (for the state file).
nlohmann::json programmfenster_json(Ui& u);

}  // namespace sim
