// The application toolkit (AppKit): the application object, the status item, menus and their
// items, modal alerts, bitmap images, opening a file with its default application.
//
// Contract:
// - Main thread only, every call (the platform's toolkit objects may not be touched elsewhere).
// - Objects are handles (`Menue`, `Eintrag`, `StatusItem`, `BildRep`) to platform objects that
//   live as long as the application; a handle of an item that was removed from its menu stays
//   valid and may still be read or changed. An empty handle is ignored by every call.
// - A menu item's action is a selector name; its target receives it together with the item as
//   the sender (the platform's message send). An item with an action but without a target, or
//   without an action, does nothing when chosen.
// - `run_modal` blocks the main thread in a nested run loop until the user answers: timers and
//   work handed to the main thread keep running meanwhile. Closing the alert by other means
//   counts as its last button.
// - Nothing throws; the only failure is an undecodable image (`bitmap_rep_aus_png`).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ffi/geometrie.h"

namespace ffi::appkit {

// The application object (NSApplication).
inline constexpr int NSApplicationActivationPolicyAccessory = 1;
void set_activation_policy(int policy);
// Brings this application to the front, ignoring other applications.
void activate_ignoring_other_apps();
// Ends the application as quitting does: the main run loop stops, the status item goes away
// and nothing of the program runs afterwards. On a thread of the program it does not return
// (the simulated runtime unwinds every thread with `Abbruch`).
void terminate();

// Menus and their items (NSMenu, NSMenuItem).
struct Menue {
    std::uint64_t handle = 0;
    explicit operator bool() const { return handle != 0; }
    bool operator==(const Menue&) const = default;
};
struct Eintrag {
    std::uint64_t handle = 0;
    explicit operator bool() const { return handle != 0; }
    bool operator==(const Eintrag&) const = default;
};

// A target object: receives the action's selector and the item that sent it.
using Ziel = std::function<void(std::string_view selektor, Eintrag sender)>;

// Modifier mask bits (NSEventModifierFlags).
inline constexpr std::uint64_t NSEventModifierFlagControl = 0x40000;
inline constexpr std::uint64_t NSEventModifierFlagOption = 0x80000;
// Item states.
inline constexpr int NSControlStateValueOff = 0;
inline constexpr int NSControlStateValueOn = 1;

Menue menue_neu(std::string_view titel);
void menue_set_autoenables_items(Menue m, bool an);
// The delegate's "menuNeedsUpdate:", called with the menu right before it opens.
void menue_set_delegate(Menue m, std::function<void(Menue)> menu_needs_update);
void menue_add_item(Menue m, Eintrag e);
void menue_add_separator(Menue m);
// Removes every item; an item in no other menu is released with it, and so is a submenu that
// only such items held (their handles are dead then).
void menue_remove_all_items(Menue m);

// A new item; an empty selector means no action.
Eintrag eintrag_neu(std::string_view titel, std::string_view selektor, std::string_view taste);
void eintrag_set_target(Eintrag e, Ziel ziel);
void eintrag_set_title(Eintrag e, std::string_view titel);
void eintrag_set_tag(Eintrag e, std::int64_t tag);
std::int64_t eintrag_tag(Eintrag e);
// The represented object; here always a string or nothing.
void eintrag_set_represented_object(Eintrag e, std::optional<std::string> objekt);
std::optional<std::string> eintrag_represented_object(Eintrag e);
void eintrag_set_key_equivalent_modifier_mask(Eintrag e, std::uint64_t maske);
void eintrag_set_state(Eintrag e, int zustand);
void eintrag_set_enabled(Eintrag e, bool an);
void eintrag_set_hidden(Eintrag e, bool versteckt);
void eintrag_set_tool_tip(Eintrag e, std::string_view text);
void eintrag_set_submenu(Eintrag e, Menue m);

// Bitmap images (NSBitmapImageRep, NSImage).
struct BildRep {
    std::uint64_t handle = 0;
    explicit operator bool() const { return handle != 0; }
};
// A bitmap representation decoded from PNG bytes; nothing when they cannot be decoded.
std::optional<BildRep> bitmap_rep_aus_png(std::string_view png);

struct Bild {
    CGSize groesse;                                  // in points
    std::vector<std::pair<BildRep, CGSize>> reps;    // each with its size in points
    bool vorlage = false;                            // template image (drawn in the menu bar's colour)
    std::string beschreibung;                        // accessibility description
};

// The status item (NSStatusBar, NSStatusItem).
struct StatusItem {
    std::uint64_t handle = 0;
    explicit operator bool() const { return handle != 0; }
};
inline constexpr double NSVariableStatusItemLength = -1;
StatusItem status_item_create(double laenge);
void status_item_set_image(StatusItem s, const Bild& bild);
void status_item_set_title(StatusItem s, std::string_view titel);
void status_item_set_menu(StatusItem s, Menue m);
// The button drawn dimmed (appearsDisabled).
void status_item_set_appears_disabled(StatusItem s, bool gedimmt);

// Modal alerts (NSAlert with an optional NSTextField or NSComboBox as accessory view).
inline constexpr int NSAlertStyleWarning = 0;
inline constexpr long NSAlertFirstButtonReturn = 1000;  // the second button is 1001, ...

struct TextFeld {
    CGSize groesse;
    std::string wert;
    std::string platzhalter;
};
struct ComboBox {
    CGSize groesse;
    std::string wert;
    std::string platzhalter;
    std::vector<std::string> eintraege;
    int sichtbare_zeilen = 5;
    bool vervollstaendigt = false;  // completes
    bool editierbar = true;
};
using Zubehoer = std::variant<std::monostate, TextFeld, ComboBox>;

struct Alert {
    std::string nachricht;
    std::string info;
    int stil = NSAlertStyleWarning;
    std::vector<std::string> knoepfe;
    Zubehoer zubehoer;
    bool zubehoer_fokus = false;  // the accessory is the initial first responder
};
struct AlertAntwort {
    long knopf = NSAlertFirstButtonReturn;  // NSAlertFirstButtonReturn + index of the button
    std::string text;                       // the accessory's text when the alert closed
};
AlertAntwort run_modal(const Alert& a);

// Opens the URL with its default application (NSWorkspace openURL:); false when it could not.
bool workspace_open_url(std::string_view url);

// The workspace's frontmost application (NSWorkspace frontmostApplication); nothing when no
// application is frontmost.
struct VorderApp {
    std::int32_t pid = 0;
    std::optional<std::string> bundle;  // bundleIdentifier
    std::optional<std::string> name;    // localizedName
};
std::optional<VorderApp> frontmost_application();

// The path of this program's executable; nothing when it cannot be determined.
std::optional<std::string> executable_path();

}  // namespace ffi::appkit
