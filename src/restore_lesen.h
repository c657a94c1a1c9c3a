// Reading the restorable windows of a snapshot (a stored layout or a fresh one).
#pragma once

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ffi/geometrie.h"
#include "winstate.h"

namespace restore {

// The windows that sit on exactly one known desktop, in the order of "windows". Their count is
// a layout's window count.
std::vector<WinState> windows_of(const nlohmann::json& snap);

// The UUIDs of the displays whose "active" is true and whose "uuid" is a string.
std::set<std::string> aktive_uuids(const nlohmann::json& snap);

// The frame of a {"x","y","w","h"} object; a missing key or a non-number gives 0.
CGRect rect(const nlohmann::json& bounds);

}  // namespace restore
