// The workspace: running applications (NSWorkspace, NSRunningApplication).
//
// Contract: any thread; nothing throws. Values are copies taken at the time of the call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ffi::workspace {

struct LaufendeApp {
    std::int32_t pid = 0;
    std::optional<std::string> bundle;  // bundleIdentifier
    std::optional<std::string> name;    // localizedName
    bool versteckt = false;             // isHidden
    bool beendet = false;               // isTerminated
};

// The running application with this process id; nothing when the process is not one.
std::optional<LaufendeApp> app_mit_pid(std::int32_t pid);

// All running applications in the workspace's order.
std::vector<LaufendeApp> laufende_apps();

}  // namespace ffi::workspace
