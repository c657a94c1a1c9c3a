// Reading the restorable windows of a snapshot (a stored layout or a fresh one).
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ffi/geometrie.h"
#include "spaces.h"
#include "winstate.h"

namespace restore {

// The windows that sit on exactly one known desktop, in the order of "windows". Their count is
// a layout's window count.
std::vector<WinState> windows_of(const nlohmann::json& snap);
// The number of windows `windows_of` gives, without making the records.
std::size_t window_count(const nlohmann::json& snap);

// A restorable window as read, without copies: its texts view into the document and into
// `Fensterliste::desktops`, so it is valid only while both live.
struct FensterSicht {
    std::string_view app;      // "?" when the snapshot has no application name
    std::string_view bundle;
    std::string_view title;
    std::string_view display;  // the UUID in `Fensterliste::desktops`
    std::size_t display_platz = 0;  // the position of that display in `Fensterliste::desktops`
    std::size_t index = 0;
    CGRect rect;
    std::uint32_t id = 0;
    std::int32_t pid = 0;
    bool fullscreen = false;
    bool onscreen = false;

    // The full record with its own strings.
    WinState voll() const;
};

struct Fensterliste {
    std::vector<spaces::DisplaySpaces> desktops;
    std::vector<FensterSicht> fenster;  // the windows of `windows_of`, in the same order
};

// The windows of `windows_of` as views into the document (which must outlive the result), with
// all desktops of the document.
Fensterliste fenster_sicht(const nlohmann::json& snap);

// The UUIDs of the displays whose "active" is true and whose "uuid" is a string.
std::set<std::string> aktive_uuids(const nlohmann::json& snap);

// The frame of a {"x","y","w","h"} object; a missing key or a non-number gives 0.
CGRect rect(const nlohmann::json& bounds);

}  // namespace restore
