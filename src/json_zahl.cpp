#include "json_zahl.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "text.h"

namespace json_zahl {
namespace {

using nlohmann::json;

// Builds the value tree like the library's own reader, but keeps the error message instead
// of throwing it.
class Leser {
  public:
    Leser(json& ziel, std::string_view text) : dom_(ziel, false), text_(text) {}

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(json::number_float_t v, const json::string_t& s) {
        return dom_.number_float(v, s);
    }
    bool string(json::string_t& v) { return dom_.string(v); }
    bool binary(json::binary_t& v) { return dom_.binary(v); }
    bool start_object(std::size_t n) { return dom_.start_object(n); }
    bool key(json::string_t& v) { return dom_.key(v); }
    bool end_object() { return dom_.end_object(); }
    bool start_array(std::size_t n) { return dom_.start_array(n); }
    bool end_array() { return dom_.end_array(); }
    bool parse_error(std::size_t stelle, const std::string&, const nlohmann::detail::exception& ex) {
        fehler_ = ex.what();
        // A number too large for a double is reported without its place: add it, counted as
        // the reader counts (lines from 1, the characters read in the line).
        if (fehler_->find("line ") == std::string::npos) {
            const auto vorne = text_.substr(0, std::min(stelle, text_.size()));
            const auto zeilenende = vorne.rfind('\n');
            const std::size_t zeile = 1 + static_cast<std::size_t>(std::ranges::count(vorne, '\n'));
            const std::size_t spalte = zeilenende == std::string_view::npos ? vorne.size() : vorne.size() - zeilenende - 1;
            *fehler_ += fmt::format(" at line {}, column {}", zeile, spalte);
        }
        return false;
    }

    const std::optional<std::string>& fehler() const { return fehler_; }

  private:
    nlohmann::detail::json_sax_dom_parser<json> dom_;
    std::string_view text_;
    std::optional<std::string> fehler_;
};

}  // namespace

std::optional<std::int64_t> als_i64(const json& j) {
    if (j.is_number_unsigned()) {
        const auto u = j.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (j.is_number_integer()) return j.get<std::int64_t>();
    return std::nullopt;
}

std::optional<std::uint64_t> als_u64(const json& j) {
    if (j.is_number_unsigned()) return j.get<std::uint64_t>();
    if (j.is_number_integer()) {
        const auto i = j.get<std::int64_t>();
        if (i < 0) return std::nullopt;
        return static_cast<std::uint64_t>(i);
    }
    return std::nullopt;
}

std::optional<double> als_f64(const json& j) {
    if (!j.is_number()) return std::nullopt;
    return j.get<double>();
}

bool ist_ganzzahl(const json& j) { return j.is_number_integer(); }

const nlohmann::json& feld(const nlohmann::json& o, std::string_view key) {
    static const nlohmann::json nichts;
    if (!o.is_object()) return nichts;
    auto it = o.find(key);
    return it == o.end() ? nichts : *it;
}

std::string dump_sicher(const json& j) {
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::expected<json, std::string> parse(std::string_view text) {
    json ergebnis;
    Leser leser(ergebnis, text);
    const bool ok = json::sax_parse(text.data(), text.data() + text.size(), &leser);
    if (!ok || leser.fehler()) {
        return std::unexpected(
            text::utf8_ersetzt(leser.fehler().value_or("JSON konnte nicht gelesen werden")));
    }
    // The reader takes a NUL byte for the end of the input and ignores what follows it. A NUL
    // cannot be part of a JSON value, so after a successful read it can only trail the value.
    if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
        const auto zeilenanfang = text.rfind('\n', nul);
        const std::size_t zeile =
            1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + nul, '\n'));
        const std::size_t spalte =
            zeilenanfang == std::string_view::npos ? nul + 1 : nul - zeilenanfang;
        return std::unexpected(fmt::format(
            "[json.exception.parse_error.101] parse error at line {}, column {}: syntax error "
            "while parsing value - unexpected NUL byte; expected end of input",
            zeile, spalte));
    }
    return ergebnis;
}

}  // namespace json_zahl
