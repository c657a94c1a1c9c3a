// Global hot keys through the Carbon Event Manager: the application event target, an event
// handler for hot-key-pressed events, hot-key registration by signature and id, and reading the
// pressed key's identifier from the event.
//
// Contract:
// - Registration and handler installation are made on the main thread. The handler runs on the
//   main thread, where the platform delivers the event; the event is borrowed for the call.
// - A registration lives for the life of the process unless unregistered (this program never
//   does); the `EventHotKeyRef` handed out is not needed to keep it.
// - Failures are the platform's status codes (`OSStatus`, 0 = success): a combination another
//   process holds fails with `eventHotKeyExistsErr`; reading a parameter the event lacks fails
//   with `eventParameterNotFoundErr`. Nothing throws.
#pragma once

#include <cstdint>
#include <vector>

namespace ffi::carbon {

using OSStatus = std::int32_t;
inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus eventParameterNotFoundErr = -9870;
inline constexpr OSStatus eventHotKeyExistsErr = -9878;
inline constexpr OSStatus eventHotKeyInvalidErr = -9879;

// Four-character codes.
constexpr std::uint32_t vierzeichen(const char (&c)[5]) {
    return (std::uint32_t(std::uint8_t(c[0])) << 24) | (std::uint32_t(std::uint8_t(c[1])) << 16) |
           (std::uint32_t(std::uint8_t(c[2])) << 8) | std::uint32_t(std::uint8_t(c[3]));
}
inline constexpr std::uint32_t kEventClassKeyboard = vierzeichen("keyb");
inline constexpr std::uint32_t kEventHotKeyPressed = 5;
inline constexpr std::uint32_t kEventParamDirectObject = vierzeichen("----");
inline constexpr std::uint32_t typeEventHotKeyID = vierzeichen("hkid");

// Modifier bits of hot keys.
inline constexpr std::uint32_t cmdKey = 0x0100;
inline constexpr std::uint32_t shiftKey = 0x0200;
inline constexpr std::uint32_t optionKey = 0x0800;
inline constexpr std::uint32_t controlKey = 0x1000;

struct EventHotKeyID {
    std::uint32_t signature = 0;
    std::uint32_t id = 0;
    bool operator==(const EventHotKeyID&) const = default;
};
struct EventTypeSpec {
    std::uint32_t event_class = 0;
    std::uint32_t event_kind = 0;
};
struct EventTargetRef {
    std::uint64_t handle = 0;
};
struct EventRef {
    std::uint64_t handle = 0;
};
struct EventHotKeyRef {
    std::uint64_t handle = 0;
};

// The handler: the event and the user data given at installation; returns the status that
// tells the platform whether the event was handled (0).
using EventHandlerUPP = OSStatus (*)(EventRef event, void* user);

EventTargetRef GetApplicationEventTarget();
OSStatus InstallEventHandler(EventTargetRef target, EventHandlerUPP handler, const std::vector<EventTypeSpec>& typen,
                             void* user);
OSStatus RegisterEventHotKey(std::uint32_t key_code, std::uint32_t modifiers, EventHotKeyID id,
                             EventTargetRef target, std::uint32_t options, EventHotKeyRef* aus);
// The event's parameter of this name read as a hot-key identifier (type 'hkid', 8 bytes).
OSStatus GetEventParameter(EventRef event, std::uint32_t name, std::uint32_t typ, EventHotKeyID* aus);

}  // namespace ffi::carbon
