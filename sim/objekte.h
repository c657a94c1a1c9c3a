// The simulated platform's object store: what an `ffi::cf::Objekt` handle refers to.
//
// Every object handed out by a copy or create call of the simulated port is registered here
// until it is released, so tests can see leaks (`lebende`) and double releases
// (`falsche_freigaben`). Any thread (one lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "ffi/cf.h"

namespace sim::objekte {

// A property list the platform's JSON serialiser accepts (kept as the JSON it turns into).
using Plist = nlohmann::json;
// An object the JSON serialiser refuses (a date, data, a custom object), with its description.
struct Unserialisierbar {
    std::string beschreibung;
};
// An object the serialiser accepts but then fails on, with the error's description.
struct SerialisierFehler {
    std::string beschreibung;
};
// An object that serialises to exactly these bytes (for answers the program cannot parse).
struct RoheBytes {
    std::string bytes;
};
// A UUID object; without text when it has no string form.
struct Uuid {
    std::optional<std::string> text;
};

using Inhalt = std::variant<Plist, Unserialisierbar, SerialisierFehler, RoheBytes, Uuid>;

// Registers an object; the returned reference is owned by whoever receives it.
ffi::cf::Objekt neu(Inhalt inhalt);
// The content of a live object (objects never change once made, so the content stays valid
// after the object is released); empty for an unknown or released handle.
std::shared_ptr<const Inhalt> inhalt(const ffi::cf::Objekt& o);

std::size_t lebende();
std::uint64_t falsche_freigaben();

// JSON number the way the platform serialiser writes a floating-point value: integral values
// as integers, others as floating point.
nlohmann::json zahl(double d);

}  // namespace sim::objekte
