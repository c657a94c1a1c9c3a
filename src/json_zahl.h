// Reading JSON numbers by range and kind, members of documents of any shape, and JSON text in
// and out without exceptions.
//
// The JSON value keeps whether a number was read as unsigned, signed or floating point. The
// readers below give a value only when it fits the asked type exactly; nothing wraps.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace json_zahl {

// A signed or unsigned integer that fits in int64_t; floating point gives nothing.
std::optional<std::int64_t> als_i64(const nlohmann::json& j);
// A non-negative integer (signed or unsigned); floating point gives nothing.
std::optional<std::uint64_t> als_u64(const nlohmann::json& j);
// Any number, converted to double.
std::optional<double> als_f64(const nlohmann::json& j);
// True for a number read or stored as an integer (signed or unsigned).
bool ist_ganzzahl(const nlohmann::json& j);

// The member `key` of `o`; JSON null when `o` is not an object or has no such member.
const nlohmann::json& feld(const nlohmann::json& o, std::string_view key);

// Compact text; invalid UTF-8 in strings is written as U+FFFD instead of failing.
std::string dump_sicher(const nlohmann::json& j);

// Parses one JSON value; anything but white space after it is an error. The error is the
// reader's own message (it names the position), with invalid bytes replaced by U+FFFD.
// A NUL byte after the value is an error too. Callers include <nlohmann/json.hpp> to use it.
std::expected<nlohmann::json, std::string> parse(std::string_view text);

}  // namespace json_zahl
