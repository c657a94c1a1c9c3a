// Help and about: the user guide as one HTML page built from a template compiled into the
// program (the version, the warning about hotkeys another application holds, and the table of
// the arrangement hotkeys naming the displays connected now), the window that shows it, and
// the options of the standard about panel.
//
// The page functions are pure. `Hilfe` and `hauptmenue` act through the platform port and run
// on the main thread only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ffi/fenster.h"
#include "ffi/ueber.h"

namespace hilfe {

// The page template with the placeholders "{{VERSION}}", "{{BELEGT}}" and "{{KUERZEL}}".
extern const std::string_view VORLAGE;

// Text for an HTML element's content: "&", then "<", then ">" replaced by their entities.
std::string html_escape(std::string_view text);

// The key cap of a menu key equivalent: "↩ Return" for Return, "⌫ Rücktaste" for backspace, the
// arrow for the four arrow function keys, otherwise the key in upper case.
std::string tasten_label(std::string_view taste);

// The warning about `anzahl` hotkeys that another application holds; empty for none.
std::string belegt_warnung(std::size_t anzahl);

// What the hotkey table needs of one arrangement command.
struct Kuerzel {
    std::string_view titel;
    std::string_view taste;                // menu key equivalent
    std::optional<std::size_t> monitor;    // display command: zero-based display index
    bool zurueck = false;                  // the undo command
    bool gruppe = false;                   // a separator stands before it in the menu
};

// The row of the command with this table index, given the connected displays' names (left to
// right) and the indices whose hotkey could not be registered.
std::string zeile(const Kuerzel& k, std::size_t index, const std::vector<std::string>& namen,
                  const std::vector<std::size_t>& belegt);

// The arrangement commands as the table shows them, in table order (a row per command).
std::vector<Kuerzel> kuerzel();

// The page: the template with the version, the warning and the table's rows filled in.
std::string seite(std::string_view version, const std::vector<std::string>& namen,
                  const std::vector<std::size_t>& belegt);

// The help window: created at first use, then reused; closing it only hides it. Main thread.
class Hilfe {
public:
    // Creates the window on first use, installs the main menu when the application has none,
    // loads the page and brings the window to the front.
    void zeigen(std::string_view seite);
    ffi::appkit::Fenster fenster() const { return fenster_; }

private:
    ffi::appkit::Fenster fenster_;
    ffi::appkit::WebView ansicht_;
};

inline constexpr std::string_view FENSTERTITEL = "Kavolind: Anleitung und Tastenkürzel";

// The minimal main menu for the window: "Schließen" (⌘W, closes `fenster`), "Kopieren" (⌘C) and
// "Alles auswählen" (⌘A), the last two for whatever has the focus.
ffi::appkit::Menue hauptmenue(ffi::appkit::Fenster fenster);

// The about panel: the program's name, the version, the build and the credits with the links
// to the guide in the wiki and to all versions on the release server `release_host` (host
// name and port).
inline constexpr std::string_view BUILD = "Build 82, e491e69";
ffi::appkit::PanelOptionen ueber_optionen(std::string_view version, std::string_view release_host);

}  // namespace hilfe
