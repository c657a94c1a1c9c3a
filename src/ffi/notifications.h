// System events: the distributed and workspace notification centres, and the display
// reconfiguration callback.
//
// Contract:
// - Registration: main thread. Observers stay registered for the life of the process.
// - Notification handlers run on the main operation queue (the main thread), one at a time,
//   in the order the notifications were posted; no object filter is applied.
// - Distributed notifications: while this application is not active (an accessory application
//   almost never is) the centre applies each observer's suspension behaviour; only
//   `SofortZustellen` delivers at once. Held and coalesced ones arrive when the application
//   becomes active.
// - The reconfiguration callback runs on the main thread: once with the begin flag before a
//   change of the display configuration, and once per affected display after it.
// - Nothing throws.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace ffi::notifications {

using Handler = std::function<void()>;

// Names of the workspace notifications (NSWorkspace...Notification).
inline constexpr std::string_view NSWorkspaceScreensDidSleepNotification =
    "NSWorkspaceScreensDidSleepNotification";
inline constexpr std::string_view NSWorkspaceWillPowerOffNotification =
    "NSWorkspaceWillPowerOffNotification";
inline constexpr std::string_view NSWorkspaceDidLaunchApplicationNotification =
    "NSWorkspaceDidLaunchApplicationNotification";
inline constexpr std::string_view NSWorkspaceDidTerminateApplicationNotification =
    "NSWorkspaceDidTerminateApplicationNotification";

// What the distributed centre does with a notification for an observer while the application
// is not active (NSNotificationSuspensionBehavior; the values are the platform's).
enum class Unterdrueckung : int {
    Verwerfen = 1,        // Drop
    Zusammenfassen = 2,   // Coalesce: one per name when the application becomes active
    Halten = 3,           // Hold: every one when the application becomes active
    SofortZustellen = 4,  // DeliverImmediately
};

// NSDistributedNotificationCenter (addObserver:selector:name:object:suspensionBehavior:),
// delivered on the main operation queue.
void distributed_observe(std::string_view name, Unterdrueckung u, Handler h);
// The shared workspace's notification centre, delivered on the main operation queue. The
// launch and terminate notifications come for regular applications only, never for agent
// (LSUIElement) or background-only ones.
void workspace_observe(std::string_view name, Handler h);
// Key-value observing of the shared workspace's "runningApplications": `h` runs on the main
// thread after every change of the list, whatever kind of application launched or ended.
void running_applications_observe(Handler h);

}  // namespace ffi::notifications

namespace ffi::cg {

// Change flags of the reconfiguration callback (CGDisplayChangeSummaryFlags).
inline constexpr std::uint32_t kCGDisplayBeginConfigurationFlag = 1u << 0;
inline constexpr std::uint32_t kCGDisplayMovedFlag = 1u << 1;
inline constexpr std::uint32_t kCGDisplaySetModeFlag = 1u << 3;
inline constexpr std::uint32_t kCGDisplayAddFlag = 1u << 4;
inline constexpr std::uint32_t kCGDisplayRemoveFlag = 1u << 5;
inline constexpr std::uint32_t kCGDisplayEnabledFlag = 1u << 8;
inline constexpr std::uint32_t kCGDisplayDisabledFlag = 1u << 9;

using ReconfigurationCallback = void (*)(std::uint32_t display, std::uint32_t flags, void* user);
// Returns the platform error code; 0 is success.
std::int32_t display_register_reconfiguration_callback(ReconfigurationCallback cb, void* user);

}  // namespace ffi::cg
