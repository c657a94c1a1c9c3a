// Windows of this program that show a web page (NSWindow with a WKWebView as content view), and
// the application's main menu (NSApplication mainMenu).
//
// Contract:
// - Main thread only, every call (the platform's window and web view objects may not be
//   touched elsewhere).
// - `Fenster` and `WebView` are handles to platform objects. A window that is not released when
//   closed lives until the program ends: closing it (the close button, "performClose:") only
//   takes it off the screen, and the handle stays valid. An empty handle is ignored by every
//   call.
// - `webview_load_html` hands the page over as one string and returns at once; the view parses
//   and renders it on its own. Without a base address, relative references resolve against
//   nothing, so only in-page anchors ("#abschnitt") and absolute addresses work.
// - The main menu is the menu bar's menu of the application; an accessory application has
//   none until one is set. Its items are ordinary menu items (src/ffi/ui.h); their key
//   equivalents are pressed with Command.
// - Nothing fails: creating a window or view cannot be refused, nothing throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ffi/geometrie.h"
#include "ffi/ui.h"

namespace ffi::appkit {

// Window style bits (NSWindowStyleMask); the backing store is `NSBackingStoreBuffered` of
// ffi/panel.h.
inline constexpr std::uint64_t NSWindowStyleMaskTitled = 1;
inline constexpr std::uint64_t NSWindowStyleMaskClosable = 2;
inline constexpr std::uint64_t NSWindowStyleMaskMiniaturizable = 4;
inline constexpr std::uint64_t NSWindowStyleMaskResizable = 8;

struct Fenster {
    std::uint64_t handle = 0;
    explicit operator bool() const { return handle != 0; }
    bool operator==(const Fenster&) const = default;
};
struct WebView {
    std::uint64_t handle = 0;
    explicit operator bool() const { return handle != 0; }
    bool operator==(const WebView&) const = default;
};

// A new window (initWithContentRect:styleMask:backing:defer:), not on screen yet. The content
// rectangle has the platform's bottom-left origin.
Fenster fenster_neu(CGRect inhalt, std::uint64_t stil, int puffer, bool verzoegert);
void fenster_set_released_when_closed(Fenster f, bool freigeben);
void fenster_set_title(Fenster f, std::string_view titel);
void fenster_set_min_size(Fenster f, CGSize groesse);
// Centres the window on the screen (a little above the middle, as the platform does).
void fenster_center(Fenster f);
void fenster_set_content_view(Fenster f, WebView v);
// Makes the window key and puts it in front of the others (makeKeyAndOrderFront:).
void fenster_make_key_and_order_front(Fenster f);
// The window as the target of a menu item: it receives the item's action ("performClose:"
// closes it).
void eintrag_set_target_fenster(Eintrag e, Fenster f);

// A web view with a default configuration (WKWebView, WKWebViewConfiguration) and this frame.
WebView webview_neu(CGRect rahmen);
// Loads the page from a string (loadHTMLString:baseURL: with no base address).
void webview_load_html(WebView v, std::string_view html);

// The application's main menu; nothing while it has none.
std::optional<Menue> main_menu();
void set_main_menu(Menue m);

}  // namespace ffi::appkit
