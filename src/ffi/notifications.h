// System events: the distributed and workspace notification centres, and the display
// reconfiguration callback.
//
// Contract:
// - Registration: main thread. Observers stay registered for the life of the process.
// - Notification handlers run on the main operation queue (the main thread), one at a time,
//   in the order the notifications were posted; no object filter is applied.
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

// NSDistributedNotificationCenter, delivered on the main operation queue.
void distributed_observe(std::string_view name, Handler h);
// The shared workspace's notification centre, delivered on the main operation queue.
void workspace_observe(std::string_view name, Handler h);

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
