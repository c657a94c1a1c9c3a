// The simulated toolkit: the backend of src/ffi/ui.h and src/ffi/notifications.h.
//
// It records everything the program shows (status item, menus, alerts, activation, opened
// URLs, termination) so that tests and kavolind-sim can see exactly what a user would see, and
// it is how a driver acts as the user or the system: choose a menu entry, answer an alert, post
// a notification, report a display reconfiguration.
//
// Like the world, a `Ui` is made active for its lifetime by `Ui::Aktiv` (the stage, sim/buehne.h,
// does it). A port call without an active one stops the process with a message naming the call
// (sim/aktiv_noetig.h).
//
// Driver calls (`waehle`, `antworten`, `melde_*`, `rekonfiguration`) may be made from the driver
// between turns or from a simulated thread; the program's reactions run on the main loop.
// Alerts wait in a nested main loop on the simulated runtime, so virtual time passes while an
// alert is open and nobody has answered it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "sim/webfenster.h"
#include "ffi/laufzeit.h"
#include "ffi/notifications.h"
#include "ffi/ui.h"
#include "sim/hotkeys.h"
#include "sim/panels.h"

namespace sim {

struct UiEintrag {
    std::string titel;
    std::string selektor;
    std::string taste;
    std::uint64_t maske = 0;
    std::int64_t tag = 0;
    std::optional<std::string> objekt;
    int zustand = 0;
    bool an = true;
    bool versteckt = false;
    std::string tipp;
    std::uint64_t untermenue = 0;
    bool trenner = false;
    ffi::appkit::Ziel ziel;
};

struct UiMenue {
    std::string titel;
    bool autoenables = true;
    std::vector<std::uint64_t> items;
    std::function<void(ffi::appkit::Menue)> delegat;
};

struct UiStatusItem {
    double laenge = 0;
    std::optional<ffi::appkit::Bild> bild;
    std::string titel;
    std::uint64_t menue = 0;
    bool gedimmt = false;
};

struct GezeigterAlert {
    ffi::Instant zeit;
    ffi::appkit::Alert alert;
    std::optional<ffi::appkit::AlertAntwort> antwort;
    std::string gewaehlt;  // title of the chosen button ("" while open)
};

// The outcome of choosing a menu entry: `fertig` once the action has returned (an action that
// opens an alert returns only after it was answered), `fehler` when the entry could not be
// chosen.
struct Auswahl {
    bool begonnen = false;
    bool fertig = false;
    std::optional<std::string> fehler;
};

// A decoded bitmap (only what the menu bar needs to know).
struct UiBitmap {
    std::uint32_t breite = 0;
    std::uint32_t hoehe = 0;
    std::vector<std::uint8_t> rgba;
};
// Decodes a PNG as the toolkit would, checking signature, chunk CRCs, the zlib stream with its
// checksum and the size of the image data; nothing when it is not valid. Any colour type and
// bit depth is read as 8-bit RGBA; images above 4096 pixels a side count as undecodable.
std::optional<UiBitmap> png_lesen(std::string_view png);
// The bitmap as PNG (for pictures); empty when it cannot be encoded.
std::string png_schreiben(const UiBitmap& bild);

class Ui {
public:
    Ui();
    ~Ui();
    Ui(const Ui&) = delete;
    Ui& operator=(const Ui&) = delete;

    static Ui* aktiv();
    class Aktiv {
    public:
        explicit Aktiv(Ui& u);
        ~Aktiv();
        Aktiv(const Aktiv&) = delete;
        Aktiv& operator=(const Aktiv&) = delete;

    private:
        Ui* vorher_;
    };

    // What the program did (read under `sperre()` while simulated threads run).
    int aktivierungsrichtlinie = 0;        // 0 = regular until the program sets it
    std::uint64_t aktivierungen = 0;       // activate_ignoring_other_apps calls
    bool beendet = false;
    std::vector<std::string> geoeffnet;    // URLs opened with their default application
    std::optional<std::string> programmpfad = "/Applications/Kavolind.app/Contents/MacOS/Kavolind";
    bool bilder_unlesbar = false;          // fault: no PNG decodes
    bool beenden_haengt = false;           // fault: `terminate` never returns (a delegate hangs)
    std::vector<GezeigterAlert> alerts;
    std::vector<std::string> fehler;       // answers that named no button of their alert
    // Toolkit calls the program made off the main thread (the port function's name): AppKit
    // objects belong to the main thread.
    std::vector<std::string> nicht_auf_hauptthread;
    std::map<std::uint64_t, UiMenue> menues;
    std::map<std::uint64_t, UiEintrag> eintraege;
    std::map<std::uint64_t, UiBitmap> bitmaps;
    std::optional<UiStatusItem> status_item;
    Programmfenster fenster;  // windows with a web view, main menu, about panel (sim/webfenster.h)
    struct VerteilterBeobachter {
        ffi::notifications::Unterdrueckung unterdrueckung;
        ffi::notifications::Handler handler;
    };
    std::map<std::string, std::vector<VerteilterBeobachter>, std::less<>> distributed;
    // Distributed notifications held back while the program is not active, in the order they
    // are to arrive when it becomes active (a coalescing observer's once per name).
    std::vector<std::pair<std::string, std::size_t>> zurueckgehalten;  // name, observer's index
    std::map<std::string, std::vector<ffi::notifications::Handler>, std::less<>> workspace;
    std::vector<std::pair<ffi::cg::ReconfigurationCallback, void*>> rekonfig;
    std::vector<ffi::notifications::Handler> laufende_apps_beobachter;
    Hotkeys hotkeys;  // Carbon hot keys (sim/hotkeys.h)
    Panels panels;    // panels and their views (sim/panels.h)

    std::recursive_mutex& sperre() const { return m_; }

    // --- acting as the user ---
    // Opens the status menu (its delegate first), walks the titles through submenus and chooses
    // the last; runs on the main loop. An entry that is missing, hidden, disabled or without an
    // action is an error.
    std::shared_ptr<Auswahl> waehle(std::vector<std::string> titel);
    // Opens the status menu without choosing (the delegate is asked); on the main loop.
    std::shared_ptr<Auswahl> oeffne();
    // The answer to the next alert (or the open one): a button title ("" closes the alert,
    // which counts as its last button) and optionally the text typed into its accessory.
    void antworten(std::string knopf, std::optional<std::string> text = std::nullopt);
    bool alert_offen() const;
    std::size_t offene_antworten() const;

    // --- acting as the system ---
    // A distributed notification: observers that asked for immediate delivery get it at once,
    // others only while the program is the frontmost application; otherwise it is held back,
    // coalesced or dropped as each observer asked, until the program activates.
    void melde_distributed(std::string_view name);
    // The program became active: what was held back for it arrives, in order.
    void zurueckgehaltene_zustellen();
    // Whether the program is the frontmost application (the active one).
    static bool programm_vorn();
    void melde_workspace(std::string_view name);
    // The workspace's list of running applications changed (any application launched or ended).
    void melde_laufende_apps();
    void rekonfiguration(std::uint32_t display, std::uint32_t flags);
    // The ended program's process is gone: whatever it held in the toolkit goes with it (status
    // item, menus, images, windows, panels and alerts on screen, observers of notifications and
    // display changes, its hot keys and their handlers), its windows leave the window list, and
    // `beendet` is false again for the next start. What others hold stays (hot keys taken by
    // other processes, faults, the alerts shown so far, answers given ahead). Call while none
    // of the program's threads runs; takes `Welt::sperre()` and then `sperre()`.
    void prozess_weg();

    // --- looking ---
    // The status menu as text, one item a line: "✓" for a checkmark, "[…]" around disabled
    // items, " ▸" for submenus (their items indented below when `tief`), hidden items left out.
    std::string menue_text(bool tief = false) const;
    // The titles of the status menu's items in order ("―" for a separator).
    std::vector<std::string> titel(std::uint64_t menue = 0) const;
    // The item with these titles (through submenus), or null.
    const UiEintrag* finde(const std::vector<std::string>& titel) const;
    // Menu, status item and alerts as JSON (for the state file).
    nlohmann::json als_json() const;
    // The menu bar's text: the status item's title or "[Glyphe]", "(gedimmt)" while dimmed.
    std::string menueleiste() const;

    // --- backend internals (called by the port implementation) ---
    struct Innen;
    Innen* innen;

private:
    mutable std::recursive_mutex m_;
};

}  // namespace sim
