// The simulated Mac's world: displays, desktops (Spaces), applications and their windows.
//
// The world is a plain value: its records are public and a driver (a test, kavolind-sim, a
// scenario step) changes them directly. While a world is active (`Welt::Aktiv`), the simulated
// platform port (window list, display functions, private window-server functions, screens,
// running applications) answers from it. The port functions take `Welt::sperre()`; a driver that
// changes the world while simulated threads run takes it too.
//
// Coordinates are the window system's global ones (points, top-left of the main display, y
// downwards), except `bildschirm_frame` / `bildschirm_visible`, which give the bottom-left form
// of the platform's screen objects.
//
// The scenario format read by `aus_json` is documented in docs/szenario.md.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ffi/geometrie.h"

namespace sim {

// Layers of the window list.
inline constexpr int EBENE_NORMAL = 0;
inline constexpr int EBENE_DOCK = 20;
inline constexpr int EBENE_MENUBAR = 24;
inline constexpr int EBENE_SCHREIBTISCH = -2147483603;  // desktop icons (a desktop element)

struct Desktop {
    std::int64_t id = 0;
    bool vollbild = false;  // type 4 (full screen) instead of 0 (ordinary)
    bool operator==(const Desktop&) const = default;
};

struct Display {
    std::uint32_t id = 0;
    std::optional<std::string> uuid;
    std::string name;
    CGRect bounds;                    // global, top-left origin
    std::uint64_t pixel_breit = 0;
    std::uint64_t pixel_hoch = 0;
    double rotation = 0;
    std::uint32_t vendor = 0;
    std::uint32_t model = 0;
    std::uint32_t serial = 0;
    bool online = true;
    bool aktiv = true;                // drawable (false when mirrored or the lid is closed)
    bool schlaeft = false;
    bool main = false;
    bool war_main = false;            // unplugged while main: main again when plugged back
    double menueleiste = 0;           // height of the menu bar at the top
    double dock = 0;                  // height of the Dock at the bottom
    // With separate Spaces: this display's desktops, left to right, and the shown one. Without:
    // only the main display lists desktops; they are shared by every display.
    std::vector<Desktop> desktops;
    std::int64_t gezeigt = 0;
    // During a desktop-switch animation the window server already reports the new desktop as
    // current while the old one's windows are still on screen: that old desktop, until the
    // on-screen flags follow (`animationen` switches of this display under way).
    std::optional<std::int64_t> bild_von;
    int animationen = 0;
    bool flattert = false;            // briefly gone (or asleep) in a burst of reconfigurations
    bool eingebaut = false;           // the built-in display (the lid closes it)
    // Drops off the bus when it sleeps: asleep it is unplugged, awake plugged in again after
    // `wach_verzoegerung`.
    bool schlaf_trennt = false;
    std::chrono::nanoseconds wach_verzoegerung{0};
    bool schlaeft_getrennt = false;   // asleep and therefore unplugged
    bool deckel_zu = false;           // built-in, off while the lid is closed
    bool neu_platzieren = false;      // plugged back, it goes to the default place, not its old one
    bool behielt_desktops = false;    // went while no other display was in use: kept its desktops
    std::optional<std::uint32_t> spiegelt;  // mirrors that display: online, not active
};

struct App {
    std::int32_t pid = 0;
    std::optional<std::string> bundle;
    std::string name;
    bool versteckt = false;
    bool im_workspace = true;  // false for processes that are not applications (Window Server)
    // A regular application (with a Dock icon); false for agent and background ones
    // (LSUIElement, LSBackgroundOnly), whose launch and end the workspace does not announce.
    bool regulaer = true;
};

struct Fenster {
    std::uint32_t nummer = 0;
    std::int32_t pid = 0;
    int ebene = EBENE_NORMAL;
    CGRect bounds;
    double alpha = 1;
    std::optional<std::string> titel;  // none when the window list does not show a name
    std::string subrole = "AXStandardWindow";
    // Desktop membership: one desktop (`desktop`), all desktops of its display (`alle`), or none
    // while minimised or while its application is hidden.
    std::optional<std::int64_t> desktop;
    bool alle = false;
    bool minimiert = false;
    std::optional<CGSize> min_groesse;
    bool feste_groesse = false;
    bool zoom_knopf = true;
    bool schreibtisch_element = false;  // excluded by the window-list option 16
    // The display (UUID) whose merged desktop the window joined when that display was unplugged;
    // plugged back with `Welt::anstecken_holt_zurueck`, the window goes home.
    std::optional<std::string> abgesteckt_von;
    bool maus_durchlaessig = false;     // ignores mouse events: clicks and hit tests pass through
    // The title bar: only presses inside these ranges (offsets from the left edge) take the
    // window (none: all of it); from `tabs_ab` on it holds tabs, and dragging one pulls it out
    // as a new window.
    std::vector<std::pair<double, double>> zieh_bereiche;
    std::optional<double> tabs_ab;
    std::optional<std::uint32_t> tab_aus;  // pulled out as a tab of that window
};

// A window an application opens when it launches: at `bounds`, or (without) cascaded from the
// top left of the main display's visible area with `groesse`.
struct StartFenster {
    std::optional<std::string> titel;
    std::optional<CGRect> bounds;
    CGSize groesse{800, 600};
    bool operator==(const StartFenster&) const = default;
};

// An application on disk that can be launched (running or not). An application that quits
// keeps its entry with the frames of its windows, and reopens them there when it starts again.
struct Installiert {
    std::string bundle;
    std::string name;
    std::string pfad;                              // "/Applications/{name}.app"
    std::chrono::nanoseconds startdauer = std::chrono::seconds(1);  // launch until it runs
    std::vector<StartFenster> fenster;             // opened at launch when it kept none
    std::vector<StartFenster> zuletzt;             // its windows when it last quit, front to back
    bool startet = false;                          // launched, not running yet
    bool regulaer = true;                          // as App::regulaer
};

// Switchable faults of the window server.
struct Stoerungen {
    bool skylight_fehlt = false;                 // the private framework does not open
    std::set<std::string> fehlende_funktionen;   // symbol names the framework lacks
    bool fensterliste_fehlt = false;             // the window list comes back null
    bool online_liste_fehlt = false;             // online display list fails
    bool aktive_liste_fehlt = false;             // active display list fails
    bool spaces_unserialisierbar = false;        // managed spaces hold a non-JSON value
    bool support_schreibgeschuetzt = false;      // applied by the driver to the file faults
};

// What the port was asked, for tests.
struct Protokoll {
    std::uint64_t fensterlisten = 0;              // window_list_copy calls
    std::map<std::int32_t, std::uint64_t> app_anfragen;  // app_mit_pid per process id
    std::uint64_t spaces_fuer_fenster = 0;        // spaces-for-windows calls
    std::int32_t letzte_maske = -1;
    std::size_t letzte_fensteranzahl = 0;         // elements of the last window-number array
    std::uint64_t verbindungen = 0;               // main-connection calls
    std::uint64_t bildschirm_abfragen = 0;        // screens() calls
};

// Which ordinary desktop of an unplugged display joins which desktop of the main display:
// the first into the first, or the shown into the shown (reports of Macs differ).
enum class Vereinen { Erster, Gezeigter };

// Stage Manager's strip: thumbnails of about 80×100 points, 10 points from the display's left
// edge; windows on stage keep this far from the left edge of the visible frame.
inline constexpr double STREIFEN_BREITE = 100;
inline constexpr double STREIFEN_RAND = 20;

// Mission Control keeps at most this many desktops per display.
inline constexpr std::size_t HOECHSTENS_DESKTOPS = 16;

class Welt {
public:
    bool getrennte_spaces = true;
    Vereinen abstecken_vereint = Vereinen::Erster;
    // Plugged back in, macOS moves the windows of the merged desktop back onto the display's
    // new desktop (reported on some Macs; by default they stay where they went).
    bool anstecken_holt_zurueck = false;
    // "Automatically rearrange Spaces based on most recent use": showing a desktop that is not
    // next to the shown one moves it right after the one shown before.
    bool spaces_neu_anordnen = false;
    // After a wake or a plug, the reconfiguration callbacks come in a burst over about three
    // seconds (several begin/end pairs, the display gone or asleep once for a moment) instead of
    // one pair.
    bool rekonfiguration_in_schueben = false;
    // The program holds the Screen Recording permission: without it the window list leaves out
    // the titles of other applications' windows (accessibility still reads them).
    bool bildschirmaufnahme = true;
    // Stage Manager: only the frontmost application's windows are on stage; the window server
    // lists the others as thumbnails in the strip at the left of their display, off screen
    // (accessibility still reports their real frames), and windows on stage keep clear of the strip.
    bool stage_manager = false;
    // The macOS major version; it decides where Mission Control's elements live: up to 15 under
    // the Dock's group "mc", from 26 directly under the WindowManager process.
    std::uint64_t macos = 15;
    // Two identical monitors without serial numbers: at the next plug or wake of either, these
    // two displays trade their UUIDs.
    std::optional<std::pair<std::string, std::string>> uuid_tausch;
    std::vector<Display> displays;  // the platform's order of the online list
    std::vector<App> apps;          // the first is the frontmost application
    std::vector<Fenster> fenster;   // front to back over all applications
    std::vector<Installiert> installiert;  // launchable applications (running ones too once quit)
    CGPoint zeiger;
    // After a warp, the place the hit test still uses until the next event arrives (a warp
    // posts no event of its own).
    std::optional<CGPoint> zeiger_vor_warp;
    Stoerungen stoerungen;
    Protokoll protokoll;

    // Reads a scenario (docs/szenario.md); the error names what is wrong.
    static std::expected<Welt, std::string> aus_json(const nlohmann::json& szenario);
    static std::expected<Welt, std::string> laden(const std::filesystem::path& datei);

    // The active world, or null. `Aktiv` makes a world active for its lifetime and restores
    // the previous one afterwards.
    static Welt* aktiv();
    class Aktiv {
    public:
        explicit Aktiv(Welt& w);
        ~Aktiv();
        Aktiv(const Aktiv&) = delete;
        Aktiv& operator=(const Aktiv&) = delete;

    private:
        Welt* vorher_;
    };
    // The lock of the simulated window server (recursive).
    static std::recursive_mutex& sperre();

    // Look-ups by id; null when absent.
    Display* display(std::uint32_t id);
    const Display* display(std::uint32_t id) const;
    Display* display_mit_uuid(std::string_view uuid);
    Display* main_display();
    const Display* main_display() const;
    App* app(std::int32_t pid);
    const App* app(std::int32_t pid) const;
    App* app_mit_bundle(std::string_view bundle);
    Installiert* installiert_mit(std::string_view bundle_oder_name);
    Fenster* fenster_nr(std::uint32_t nummer);
    const Fenster* fenster_nr(std::uint32_t nummer) const;
    // The display whose desktop list holds the desktop (the main display for shared Spaces).
    const Display* display_von_desktop(std::int64_t desktop) const;
    const Desktop* desktop(std::int64_t id) const;

    // Geometry.
    const Display* display_bei(CGPoint p) const;        // display containing the point
    const Display* display_fuer(const CGRect& r) const;  // largest overlap, else the main one
    const Display* display_von(const Fenster& f) const;  // by its desktop, else by its frame
    CGRect visible_frame(const Display& d) const;        // without menu bar and Dock, top-left
    CGRect bildschirm_frame(const Display& d) const;     // bottom-left origin
    CGRect bildschirm_visible(const Display& d) const;   // bottom-left origin
    static double ueberlappung(const CGRect& a, const CGRect& b);

    // Desktops.
    // The desktops that `d` shows and switches through (the shared set without separate Spaces).
    const std::vector<Desktop>& desktops_von(const Display& d) const;
    std::int64_t gezeigt_auf(const Display& d) const;
    bool desktop_gezeigt(std::int64_t id) const;
    // The desktop whose windows are on screen on `d`: the shown one, or during a switch
    // animation the one it leaves until the on-screen flags follow.
    std::int64_t im_bild_auf(const Display& d) const;
    // The display shows the desktop (one of its list); with `spaces_neu_anordnen` a desktop that
    // is not next to the one shown before moves right after it. False for an unknown desktop.
    bool zeige(Display& d, std::int64_t id);
    // Where the hit test looks for the pointer (see `zeiger_vor_warp`).
    CGPoint treffer_zeiger() const { return zeiger_vor_warp.value_or(zeiger); }
    // The window's desktops as the window server reports them: none while minimised or hidden,
    // every ordinary desktop of its display when assigned to all, else its one desktop.
    std::vector<std::int64_t> desktops_von(const Fenster& f) const;
    // On screen: on a shown desktop, not minimised, application not hidden.
    bool auf_bildschirm(const Fenster& f) const;
    bool vollbild(const Fenster& f) const;  // on a full-screen desktop
    // With Stage Manager: the window is on stage (a window of the frontmost application, or not
    // on the normal layer). Always true without it.
    bool auf_buehne(const Fenster& f) const;

    // Fresh unique ids for windows, processes and desktops added later. Window numbers and
    // process ids are never handed out twice while the system runs, even after their window
    // closed or their process ended.
    std::uint32_t neue_fensternummer();
    std::int32_t neue_pid();
    std::int64_t neue_desktop_id() const;
    std::uint32_t neue_display_id() const;  // above every display id of the world

    // Moves the window to the front of the window order.
    void nach_vorne(std::uint32_t nummer);

    // The managed display spaces in the window server's dictionary form.
    nlohmann::json managed_display_spaces() const;
    // The window list entries for the option bits (see ffi/fensterserver.h).
    nlohmann::json fensterliste(std::uint32_t option) const;

    // The world's state (docs/szenario.md, "State file").
    nlohmann::json zustand() const;

private:
    // Takes the world's numbers and process ids as handed out (at loading and activation).
    void vergebene_merken();

    std::uint32_t letzte_nummer_ = 0;
    std::int32_t letzte_pid_ = 0;
};

}  // namespace sim
