// Platform objects (CoreFoundation) as the window-server calls hand them out.
//
// Contract:
// - An `Objekt` is a reference to one platform object. A copy or create call of the port returns
//   an owned reference; its receiver releases it exactly once with `freigeben` (ownership moves
//   with the value; the handle is a plain number, so a copy does not add a reference). An empty
//   `Objekt` (handle 0) stands for a null result and needs no release.
// - Calls that take an `Objekt` as `const&` only look at it; the caller keeps ownership.
// - Any thread. None of these calls throws; failures are stated per call.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace ffi::cf {

struct Objekt {
    std::uint64_t handle = 0;
    explicit operator bool() const { return handle != 0; }
};

// Releases an owned object; an empty one is ignored.
void freigeben(Objekt o);

// Whether the platform's JSON serialiser accepts the object (property-list types only: arrays,
// dictionaries with string keys, strings, numbers, booleans, null).
bool json_tauglich(const Objekt& o);

// The object serialised to JSON bytes (no options). Error: the platform error's localised
// description. Only meaningful for objects for which `json_tauglich` holds.
std::expected<std::string, std::string> json_bytes(const Objekt& o);

// The object's debug description.
std::string beschreibung(const Objekt& o);

// The standard string form of a UUID object ("XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX");
// nothing when the object is not a UUID or has no string form.
std::optional<std::string> uuid_text(const Objekt& uuid);

// A new array of numbers (the caller owns it and releases it).
Objekt zahlen_array(const std::vector<std::int64_t>& zahlen);

}  // namespace ffi::cf
