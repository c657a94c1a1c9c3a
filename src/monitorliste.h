// The displays of a snapshot, read once into plain records: every place that needs a display's
// UUID, name, state or frame reads them here instead of walking the "displays" JSON itself.
//
// Pure; any thread. Input is read as an attacker would write it: a member of the wrong type
// counts as missing.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ffi/geometrie.h"

namespace monitorliste {

// One entry of "displays". An entry that is not an object gives a record with nothing known,
// so that the list keeps the count and order of the entries.
struct Monitor {
    std::optional<std::string> uuid;  // "uuid" when a string
    std::optional<std::string> name;  // "name" when a string
    std::optional<bool> aktiv;        // "active" when true or false
    std::optional<bool> schlafend;    // "asleep" when true or false
    bool haupt = false;               // "main" is true
    CGRect rahmen;                    // "bounds"; a missing or non-numeric coordinate gives 0
    // "vendor", "model", "serial" when unsigned integers: what tells a display apart beyond its
    // UUID (a serial of 0 means the display reports none).
    std::optional<std::uint64_t> hersteller, modell, seriennummer;
    std::optional<std::string> spiegelt;  // "mirrors": the UUID of the display it mirrors
    std::optional<CGRect> sichtbar;       // "visible": the frame without menu bar and Dock

    // Active, with a UUID: the displays a restore, a rule or a scene places windows on.
    bool aktiv_mit_uuid() const { return aktiv == true && uuid.has_value(); }
    // Online but inactive because it mirrors another display: one of a mirror set, whose one
    // active display stands for it.
    bool spiegelnd() const { return aktiv != true && spiegelt.has_value(); }
    bool operator==(const Monitor&) const = default;
};

using Liste = std::vector<Monitor>;

// The entries of a "displays" array, in its order; a value that is not an array gives the
// text "Monitorliste ist keine Liste".
std::expected<Liste, std::string> aus(const nlohmann::json& displays);

// The "displays" of a snapshot document: "Monitorliste fehlt" when the document has no such
// member (or is not an object), otherwise as `aus`.
std::expected<Liste, std::string> lesen(const nlohmann::json& snap);

// The same, with an empty list where the document has no readable list.
Liste oder_leer(const nlohmann::json& snap);

// The first record with this UUID; nothing when none has it.
const Monitor* mit_uuid(const Liste& liste, std::string_view uuid);

// The display's name, or the first 8 characters of its UUID when the first display with that
// UUID has no name (or there is none).
std::string name_oder_kurz(const Liste& liste, std::string_view uuid);

}  // namespace monitorliste
