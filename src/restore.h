// The restore engine: planning (saved layout against a fresh snapshot), executing a plan window
// by window with verification, and repeating passes and retries.
//
// Planning and description are pure apart from `HIDDEN`. Everything that moves windows runs on
// the restore thread only (callers hold `BUSY`); the shared values `HIDDEN`, `PROGRESS` and
// `WARTEN` have their own locks, held only for single look-ups and updates, so any thread may
// read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ffi/geometrie.h"
#include "status.h"
#include "winstate.h"

namespace restore {

// ---- Planning ----

struct Step {
    enum Art { Rahmen, Verschieben };
    Art kind = Rahmen;
    WinState target;   // the saved state: where the window belongs
    WinState current;  // the matched live window (its `id` and `pid` address it)
    bool operator==(const Step&) const = default;
};

struct Plan {
    std::vector<Step> steps;        // saved order (front-most first)
    std::vector<WinState> missing;  // saved windows without a current partner
    std::size_t unchanged = 0;
    std::size_t fullscreen = 0;
    std::size_t no_monitor = 0;
};

// Window numbers the user has hidden; such windows are never moved. Grows only.
class Versteckt {
public:
    bool enthaelt(std::uint32_t nummer) const;
    void hinzu(std::uint32_t nummer);
    // For tests only: the program never forgets a hidden window while it runs.
    void leeren();

private:
    mutable std::mutex m_;
    std::unordered_set<std::uint32_t> nummern_;
};
extern Versteckt HIDDEN;

void mark_hidden(std::uint32_t nummer);

// Both arguments are snapshot documents (stored layout, fresh snapshot). Never fails; values of
// the wrong type count as absent.
Plan plan(const nlohmann::json& saved, const nlohmann::json& current);

// The plan as report lines, each ending in "\n".
std::string describe(const Plan& p, const nlohmann::json& saved, const nlohmann::json& current);

// The display's "name" in the snapshot, else the first 8 characters of the UUID.
std::string display_name(const nlohmann::json& snap, std::string_view uuid);

// (display UUID, desktop index) of each display's shown desktop in the snapshot.
struct Ort {
    std::string display;
    std::size_t index = 0;
    bool operator==(const Ort&) const = default;
};
std::vector<Ort> visible_desktops(const nlohmann::json& snap);

}  // namespace restore
