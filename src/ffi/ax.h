// The accessibility interface (ApplicationServices AXUIElement / AXObserver): other
// applications' elements, their attributes and actions, hit-testing, and observers.
//
// Contract:
// - An `Element` is a reference to one platform element. Calls that create or copy an element
//   (`create_application`, `create_system_wide`, `copy_attribute_value`,
//   `copy_element_at_position`) hand out owned references; the receiver releases each exactly
//   once with `release`. `retain` adds a reference. Elements passed as arguments are borrowed.
//   The element handed to an observer callback is borrowed for the duration of the call.
// - Every call except the observer's run-loop functions may be made from any thread. A call on
//   an application that does not answer blocks the caller until the element's messaging
//   time-out has passed (the platform's default is 6 seconds) and then fails with
//   `kAXErrorCannotComplete`.
// - Failures are the platform's error codes (`AXError`, 0 = success); nothing throws.
// - Observer callbacks run on the main thread, once the observer's run-loop source has been
//   added to the main run loop, and only while it stays there.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ffi/geometrie.h"

namespace ffi::ax {

using AXError = std::int32_t;
inline constexpr AXError kAXErrorSuccess = 0;
inline constexpr AXError kAXErrorFailure = -25200;
inline constexpr AXError kAXErrorIllegalArgument = -25201;
inline constexpr AXError kAXErrorInvalidUIElement = -25202;
inline constexpr AXError kAXErrorCannotComplete = -25204;
inline constexpr AXError kAXErrorAttributeUnsupported = -25205;
inline constexpr AXError kAXErrorActionUnsupported = -25206;
inline constexpr AXError kAXErrorNotImplemented = -25208;
inline constexpr AXError kAXErrorAPIDisabled = -25211;
inline constexpr AXError kAXErrorNoValue = -25212;

struct Element {
    std::uint64_t handle = 0;
    explicit operator bool() const { return handle != 0; }
    bool operator==(const Element&) const = default;
};

// The platform's point and size value objects (AXValue of kind 1 and 2).
struct PunktWert {
    CGPoint p;
};
struct GroessenWert {
    CGSize s;
};

// An attribute value. Elements inside a value returned by `copy_attribute_value` are owned by
// the caller (every element of a list as well).
using Wert = std::variant<bool, std::int64_t, double, std::string, PunktWert, GroessenWert,
                          Element, std::vector<Element>>;

Element create_application(std::int32_t pid);  // empty when it cannot be created
Element create_system_wide();
void retain(Element e);
void release(Element e);  // an empty element is ignored

std::expected<Wert, AXError> copy_attribute_value(Element e, std::string_view attribut);
AXError set_attribute_value(Element e, std::string_view attribut, const Wert& wert);
AXError perform_action(Element e, std::string_view aktion);

// Creates a point or size value object; nothing when the platform cannot make one.
std::optional<Wert> value_create(const CGPoint& p);
std::optional<Wert> value_create(const CGSize& s);

// The element at a global position (single-precision coordinates, as the platform takes them),
// searched from `e` (the system-wide element searches all applications, front to back).
std::expected<Element, AXError> copy_element_at_position(Element e, float x, float y);

// The messaging time-out of calls through `e`, in seconds (0 restores the default).
AXError set_messaging_timeout(Element e, float sekunden);

std::expected<std::int32_t, AXError> get_pid(Element e);

// `_AXUIElementGetWindow`: the window-server number of a window element.
std::expected<std::uint32_t, AXError> get_window(Element e);

// The trust check (AXIsProcessTrustedWithOptions). `optionen` is the option dictionary as JSON,
// e.g. {"AXTrustedCheckOptionPrompt": true}; with the prompt option true the platform shows
// its permission prompt when the permission is missing.
bool is_process_trusted_with_options(const nlohmann::json& optionen);

// Observers.
struct Observer {
    std::uint64_t handle = 0;
    explicit operator bool() const { return handle != 0; }
    bool operator==(const Observer&) const = default;
};
using ObserverCallback = void (*)(Observer beobachter, Element element,
                                  const std::string& meldung, std::uint64_t referenz);

// A new observer for the process (owned; release with `observer_release`).
std::expected<Observer, AXError> observer_create(std::int32_t pid, ObserverCallback callback);
// Registers `meldung` on `e`; the callback receives `referenz` with every delivery.
AXError observer_add_notification(Observer o, Element e, std::string_view meldung,
                                  std::uint64_t referenz);
// Adds / removes the observer's run-loop source to / from the main run loop (common modes).
// Any thread.
void observer_add_to_main_run_loop(Observer o);
void observer_remove_from_main_run_loop(Observer o);
void observer_release(Observer o);  // an empty observer is ignored

}  // namespace ffi::ax
