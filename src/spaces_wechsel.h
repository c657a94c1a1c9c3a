// Showing a desktop and carrying a window to another desktop the way a user would: with the
// shortcut Control+Left/Right Arrow as synthetic key events, and by holding the window's title
// bar with a synthetic mouse button during the switch. The checks read the live desktop list.
//
// Every function blocks the calling thread for its whole duration (a carry over several
// desktops takes seconds), must never run on the main thread, and acts on the whole session:
// callers make sure only one switch or carry runs at a time. Nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ffi/geometrie.h"

namespace spaces {

// The failure of a switch or carry; `meldung` is its display text.
struct SwitchError {
    enum Art {
        KeineReaktion,  // the desktop did not change within 2 s of a key press
        Fehler,         // display not found, current desktop unknown, no such desktop, too many
    };
    Art art = Fehler;
    std::string meldung;
    bool operator==(const SwitchError&) const = default;
};

using Wechsel = std::expected<void, SwitchError>;

// Key codes of the arrow keys and the flags a hardware arrow key carries with Control.
inline constexpr std::uint16_t PFEIL_LINKS = 123;
inline constexpr std::uint16_t PFEIL_RECHTS = 124;
inline constexpr std::uint64_t CTRL_PFEIL_FLAGS = 0xA40000;

// Makes the desktop at `ziel` (index into the display's desktops, from 0) the one the display
// shows; the pointer goes to the centre of `frame` for each key press.
Wechsel switch_to(const std::string& uuid, const CGRect& frame, std::size_t ziel);

// Carries the window under the grab point (x, y) to desktop `ziel` of the display. The mouse
// button is released whatever happens. With the window's number, the button is held (up to 2 s
// more) until the window server lists the window on the target desktop: the window lands at the
// end of the switch animation, and released earlier it stays behind.
Wechsel tragen(const std::string& uuid, std::size_t ziel, double x, double y,
               std::optional<std::uint32_t> fenster = std::nullopt);

// Waits up to 2 s for the display to leave the desktop at index `vorher`.
Wechsel wait_for_switch(const std::string& uuid, std::size_t vorher);

// Input primitives: Control+arrow key down and up; pointer warp with two moves; one left-button
// mouse event of the given type (1 down, 2 up, 5 moved, 6 dragged).
void press_ctrl_arrow(std::uint16_t code);
void move_mouse(double x, double y);
void mouse_event(std::uint32_t typ, double x, double y);

// The desktop ids the window is on; empty when unknown.
std::vector<std::int64_t> window_spaces(std::uint32_t nummer);

// The name of the application holding secure keyboard input, or nothing.
std::optional<std::string> secure_input_app();

// The message for a switch that secure keyboard input of `app` keeps from working.
std::string tastatur_blockiert(std::string_view app);

// True when "KAVOLIND_TRAGEN" is set (even to an empty value): carry windows instead of parking.
bool immer_tragen();

}  // namespace spaces
