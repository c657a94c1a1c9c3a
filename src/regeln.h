// App rules: where an application's first window opens (display, desktop of that display, and
// position and size as fractions of the display's frame). Rules live in the scene file
// (szenen.h); this module holds the record and its JSON form, the display frames rules refer
// to, the store operations on the scene in force, the capture of a rule, and applying one.
//
// The store functions and `erfassen` may run on any thread and hold no state; `anwenden`
// blocks for seconds, acts on the whole session (keys, mouse, desktops) and runs only on the
// watcher thread while it holds `BUSY`. Failures are German texts; nothing throws.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ffi/geometrie.h"

namespace spaces {
struct DisplaySpaces;
}

struct Regel {
    std::string bundle;        // the key: at most one rule per bundle identifier in a scene
    std::string app;           // localized name at capture time
    std::string monitor;       // display UUID
    std::string monitor_name;  // display name at capture time, for texts only
    std::int64_t space_id = 0;
    std::uint64_t space_idx = 0;   // position in the display's desktop list, from 0
    std::array<double, 4> platz{};  // left, top, width, height as fractions of the display frame

    // "{app}: {monitor_name}, Arbeitsfläche {space_idx + 1}"
    std::string beschreibung() const;
    // "{monitor_name}, Arbeitsfläche {}, links {} %, oben {} %, {} × {} %"
    std::string ort() const;
    nlohmann::json als_json() const;
    // Nothing when a required key is missing or has the wrong type, or the place is not one
    // `platz_gueltig` accepts.
    static std::optional<Regel> aus_json(const nlohmann::json& j);
    // Fractions a window can have: finite, left and top within ±100 display sizes, width and
    // height above 0 and at most 100 display sizes. What `erfassen` stores always passes.
    static bool platz_gueltig(const std::array<double, 4>& p);

    bool operator==(const Regel&) const = default;
};

namespace regeln {

// Display UUID → frame ("bounds"), for the active displays with a string UUID.
using Monitore = std::map<std::string, CGRect>;
Monitore monitore_aus(const nlohmann::json& displays);
Monitore monitore();

// The rules of the scene in force, in stored order; empty when none fits or the file is damaged.
std::vector<Regel> laden();
std::optional<Regel> vorhanden(std::string_view bundle);
// Into the scene in force (created when none fits), replacing a rule with the same bundle.
std::expected<void, std::string> speichern(const Regel& r);
std::expected<void, std::string> loeschen(std::string_view bundle);

// The place of the application's focused window as a rule. A frame that is not finite, not
// usable (`rahmen::unbrauchbar`) or gives fractions `platz_gueltig` refuses: "Fenstergröße
// nicht lesbar".
std::expected<Regel, std::string> erfassen(std::int32_t pid, std::string_view bundle, std::string_view app);

// ---- Applying a rule: the pure decisions ----

// Rounds halves away from zero.
double runden(double v);

// Position and size in whole points for the rule's fractions on display frame `d`.
CGRect ziel_rahmen(const Regel& r, const CGRect& d);

// The target desktop's index on the display: the position of `space_id`, else `space_idx` if
// that is a desktop that is not full-screen. Error: "Arbeitsfläche {} gibt es nicht mehr".
std::expected<std::size_t, std::string> ziel_index(const Regel& r, const spaces::DisplaySpaces& ds);

// How a window on desktops `w` reaches a desktop of the display with desktops `ids`.
enum class Weg { Wechseln, Parken, Tragen };
Weg weg_waehlen(const std::vector<std::int64_t>& w, const std::vector<std::int64_t>& ids,
                bool anderer_monitor, bool immer_tragen);

// The first display other than `uuid` (UUID order), where a window can be parked.
std::optional<std::pair<std::string, CGRect>> park_monitor(const Monitore& m, std::string_view uuid);

// ---- Applying a rule: acting ----

// Moves the window to the rule's display, desktop and frame. Success: "{name}, Arbeitsfläche {}".
// A target frame `rahmen::unbrauchbar` refuses is not set: "Rahmen der Regel unbrauchbar ({})".
std::expected<std::string, std::string> anwenden(const Regel& r, std::int32_t pid, std::uint32_t nummer);

}  // namespace regeln
