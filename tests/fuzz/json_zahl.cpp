// JSON text and numbers: accepted text written again reads as the same text; every number
// read is finite and the typed readers agree with each other.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "json_zahl.h"
#include "umgebung.h"

namespace {

using fuzz::verlangt;

// Walks arrays and objects down to the leaves, so an empty container checks nothing. A string,
// boolean or null leaf only has to yield no double.
void pruefe_zahlen(const nlohmann::json& j) {
    if (j.is_structured()) {
        for (const auto& e : j) pruefe_zahlen(e);
        return;
    }
    const auto f = json_zahl::als_f64(j);
    verlangt(f.has_value() == j.is_number(), "jede Zahl und nur sie gibt ein double");
    if (!f) return;
    verlangt(std::isfinite(*f), "eine gelesene Zahl ist endlich");
    const auto i = json_zahl::als_i64(j);
    const auto u = json_zahl::als_u64(j);
    // Both readers succeed for 5, only int64 for -1, only uint64 for 9223372036854775808, and
    // neither for 1.5.
    verlangt(json_zahl::ist_ganzzahl(j) == (i || u), "eine ganze Zahl passt in int64 oder uint64");
    // Compared as doubles, so neighbours above 2^53 can look equal; the integer comparison of i
    // and u below is exact.
    if (i) verlangt(*f == static_cast<double>(*i), "int64 und double stimmen überein");
    if (u) verlangt(*f == static_cast<double>(*u), "uint64 und double stimmen überein");
    // The sign is tested first because the cast would wrap -1 to 18446744073709551615.
    if (i && u) verlangt(*i >= 0 && static_cast<std::uint64_t>(*i) == *u, "int64 und uint64 stimmen überein");
    if (u && !i) verlangt(*u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()), "nur große Zahlen fehlen als int64");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    const auto j = json_zahl::parse(fuzz::als_text(daten, groesse));
    if (!j) {
        verlangt(!j.error().empty(), "ein Fehler hat einen Text");
        return 0;
    }
    pruefe_zahlen(*j);
    const std::string text = json_zahl::dump_sicher(*j);
    const auto wieder = json_zahl::parse(text);
    verlangt(wieder.has_value(), "das Geschriebene ist lesbar");
    // The first dump is the reference, not the input, whose spacing or number notation may differ
    // from what the writer produces.
    verlangt(json_zahl::dump_sicher(*wieder) == text, "das Geschriebene liest sich als derselbe Text");
    return 0;
}
