// One restorable window as read from a snapshot. A plain value, copied freely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ffi/geometrie.h"

namespace restore {

struct WinState {
    std::string app;        // "?" when the snapshot has no application name
    std::string bundle;     // empty when unknown
    std::string title;      // empty when unknown
    std::string display;    // UUID of the display whose desktop list holds the window's desktop
    std::size_t index = 0;  // position of that desktop in the list, from 0 (full-screen ones count)
    CGRect rect;
    std::uint32_t id = 0;   // window number
    std::int32_t pid = 0;
    bool fullscreen = false;
    bool onscreen = false;

    // The name in messages: the application, and "– " with the first 40 characters of the title
    // when it has one.
    std::string label() const;

    bool operator==(const WinState&) const = default;
};

}  // namespace restore
