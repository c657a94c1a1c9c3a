// Synthetic keyboard and mouse input (CoreGraphics events) and the pointer.
//
// Contract:
// - Events are plain records; `post` hands one to the platform at the given event tap, where it
//   acts on the whole user session as if it came from the hardware. Posting never blocks and
//   never fails visibly: the platform drops events of a process without the Accessibility
//   permission.
// - Any thread; nothing throws. The caller serialises input sequences (one at a time).
#pragma once

#include <cstdint>
#include <map>

#include "ffi/geometrie.h"

namespace ffi::cg {

// Event types (CGEventType).
inline constexpr std::uint32_t kCGEventLeftMouseDown = 1;
inline constexpr std::uint32_t kCGEventLeftMouseUp = 2;
inline constexpr std::uint32_t kCGEventMouseMoved = 5;
inline constexpr std::uint32_t kCGEventLeftMouseDragged = 6;
inline constexpr std::uint32_t kCGEventKeyDown = 10;
inline constexpr std::uint32_t kCGEventKeyUp = 11;

// Event taps (CGEventTapLocation).
inline constexpr std::uint32_t kCGHIDEventTap = 0;
inline constexpr std::uint32_t kCGSessionEventTap = 1;

// Event source states (CGEventSourceStateID).
inline constexpr std::int32_t kCGEventSourceStateCombinedSessionState = 0;
inline constexpr std::int32_t kCGEventSourceStateHIDSystemState = 1;

// Modifier flags (CGEventFlags bits).
inline constexpr std::uint64_t kCGEventFlagMaskShift = 0x20000;
inline constexpr std::uint64_t kCGEventFlagMaskControl = 0x40000;
inline constexpr std::uint64_t kCGEventFlagMaskAlternate = 0x80000;
inline constexpr std::uint64_t kCGEventFlagMaskCommand = 0x100000;
inline constexpr std::uint64_t kCGEventFlagMaskNumericPad = 0x200000;
inline constexpr std::uint64_t kCGEventFlagMaskSecondaryFn = 0x800000;
inline constexpr std::uint64_t kCGEventFlagMaskNonCoalesced = 0x100;

// Integer value fields (CGEventField).
inline constexpr std::uint32_t kCGMouseEventClickState = 1;

// Mouse buttons (CGMouseButton).
inline constexpr std::uint32_t kCGMouseButtonLeft = 0;

struct Ereignis {
    std::int32_t quelle = 0;                    // state id of the event source it was made with
    std::uint32_t typ = 0;
    std::uint16_t taste = 0;                    // key code (keyboard events)
    CGPoint ort;                                // location (mouse events)
    std::uint32_t knopf = kCGMouseButtonLeft;   // mouse button (mouse events)
    std::uint64_t flags = 0;                    // CGEventFlags
    std::map<std::uint32_t, std::int64_t> felder;  // integer value fields by field number
};

void post(std::uint32_t tap, const Ereignis& e);

// Moves the pointer without generating an event (CGWarpMouseCursorPosition).
void warp_mouse_cursor_position(const CGPoint& p);

// The pointer's current position in global coordinates.
CGPoint pointer_position();

}  // namespace ffi::cg
