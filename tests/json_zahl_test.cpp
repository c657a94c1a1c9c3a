/*
 * Checks how JSON text becomes numbers and how values become text again. Each text goes through
 * json_zahl::parse, which returns a value or an error message; the readers als_i64, als_u64 and
 * als_f64 then yield a number or nothing, never a wrapped or truncated one. dump_sicher covers the
 * way back, including bytes that are not valid UTF-8. The error cases compare only parts of the
 * message, mostly the line and column.
 */
#include "json_zahl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "text.h"

namespace {

using nlohmann::json;
constexpr auto I64_MAX = std::numeric_limits<std::int64_t>::max();
constexpr auto I64_MIN = std::numeric_limits<std::int64_t>::min();
constexpr auto U64_MAX = std::numeric_limits<std::uint64_t>::max();

TEST(JsonZahl, GelesenZahlenNachArtUndBereich) {
    // One text with what each reader should make of it; nullopt means that the reader refuses it.
    // Each number has an f64 value, rounded to the nearest double if needed, while strings,
    // booleans, null and arrays have none.
    struct Fall {
        const char* text;
        std::optional<std::int64_t> i64;
        std::optional<std::uint64_t> u64;
        std::optional<double> f64;
        bool ganz;
    };
    const Fall faelle[] = {
        {"0", 0, 0u, 0.0, true},
        {"-1", -1, std::nullopt, -1.0, true},
        {"9223372036854775807", I64_MAX, 9223372036854775807u, 9223372036854775807.0, true},
        // 2^63: unsigned only; reading it as signed must not wrap to INT64_MIN.
        {"9223372036854775808", std::nullopt, 9223372036854775808u, 9223372036854775808.0, true},
        {"-9223372036854775808", I64_MIN, std::nullopt, -9223372036854775808.0, true},
        {"18446744073709551615", std::nullopt, U64_MAX, 18446744073709551615.0, true},
        // 2^64 no longer fits an integer and is read as floating point.
        {"18446744073709551616", std::nullopt, std::nullopt, 18446744073709551616.0, false},
        {"-9223372036854775809", std::nullopt, std::nullopt, -9223372036854775809.0, false},
        {"1.0", std::nullopt, std::nullopt, 1.0, false},
        {"2e3", std::nullopt, std::nullopt, 2000.0, false},
        {"-0.5", std::nullopt, std::nullopt, -0.5, false},
        {"\"5\"", std::nullopt, std::nullopt, std::nullopt, false},
        {"true", std::nullopt, std::nullopt, std::nullopt, false},
        {"null", std::nullopt, std::nullopt, std::nullopt, false},
        {"[1]", std::nullopt, std::nullopt, std::nullopt, false},
    };
    for (const Fall& f : faelle) {
        const auto j = json_zahl::parse(f.text);
        ASSERT_TRUE(j) << f.text << ": " << j.error();
        EXPECT_EQ(json_zahl::als_i64(*j), f.i64) << f.text;
        EXPECT_EQ(json_zahl::als_u64(*j), f.u64) << f.text;
        EXPECT_EQ(json_zahl::als_f64(*j), f.f64) << f.text;
        EXPECT_EQ(json_zahl::ist_ganzzahl(*j), f.ganz) << f.text;
    }
}

TEST(JsonZahl, ImProgrammGebauteWerte) {
    // Values built in code keep their C++ type: a signed 5 is still a valid unsigned.
    EXPECT_EQ(json_zahl::als_u64(json(std::int64_t{5})), 5u);
    EXPECT_EQ(json_zahl::als_u64(json(std::int64_t{-5})), std::nullopt);
    // 2^63 is one more than I64_MAX, so it has no signed value; the next line checks the largest
    // value that still fits.
    EXPECT_EQ(json_zahl::als_i64(json(std::uint64_t{1} << 63)), std::nullopt);
    EXPECT_EQ(json_zahl::als_i64(json(std::uint64_t{I64_MAX})), I64_MAX);
    // A floating-point value is refused as an integer even when it has no fraction, just like the
    // text "1.0" above.
    EXPECT_EQ(json_zahl::als_i64(json(3.0)), std::nullopt);
    EXPECT_EQ(json_zahl::als_f64(json(U64_MAX)), 18446744073709551615.0);
}

TEST(JsonText, ZahlenBehaltenBeimSchreibenIhreForm) {
    const char* faelle[] = {
        R"({"a":1.0,"b":-3,"c":18446744073709551615,"d":[0.5,1e-07]})",
        R"([9223372036854775808,-9223372036854775808,0])",
    };
    // Reading and writing must give back the same characters: 1.0 keeps its fraction and the large
    // integers keep all digits. The samples are already compact with sorted keys, since the writer
    // would otherwise change them.
    for (const char* f : faelle) {
        const auto j = json_zahl::parse(f);
        ASSERT_TRUE(j) << j.error();
        EXPECT_EQ(json_zahl::dump_sicher(*j), f);
    }
}

TEST(JsonText, SchreibtKompaktMitSortiertenSchluesselnUndErsetztUngueltigeBytes) {
    // The keys are inserted as reason, app, displays and come out sorted. The bytes FF and FE can
    // never occur in UTF-8, so each becomes its own U+FFFD (EF BF BD), while the valid umlaut
    // bytes stay as they are.
    json j = json::object();
    j["reason"] = "regelm\xC3\xA4\xC3\x9Fig";
    j["app"] = std::string("Kaputt\xFF\xFEName");
    j["displays"] = json::array({1, 2});
    EXPECT_EQ(json_zahl::dump_sicher(j),
              "{\"app\":\"Kaputt\xEF\xBF\xBD\xEF\xBF\xBDName\",\"displays\":[1,2],"
              "\"reason\":\"regelm\xC3\xA4\xC3\x9Fig\"}");
}

TEST(JsonText, LesefehlerSindWerteMitPosition) {
    struct Fall {
        std::string text;
        const char* enthaelt;
    };
    // Columns count from 1 and point at the offending character, or just past the end when the
    // text stops early: "[1," has three characters and reports column 4. Texts with a NUL byte are
    // given an explicit length, because the string would otherwise end at that byte.
    const Fall faelle[] = {
        {"", "line 1, column 1"},
        {"{} x", "line 1, column 4"},
        {"{\"a\":1}\n{}", "line 2, column 1"},
        {"[1,", "line 1, column 4"},
        {"{\"a\" 1}", "line 1, column 6"},
        {"1e999", "number overflow"},
        // A number too large for a double: the reader names no place of its own.
        {"[1e999]", "number overflow parsing '1e999' at line 1, column "},
        {"{\"a\":\n  [0, -1e999]}", "at line 2, column "},
        {"[\"ab\xFF\"]", "ill-formed UTF-8"},
        {"\xFF", "line 1, column 1"},
        {std::string("[1\0]", 4), "line 1, column 3"},
        // The library's reader stops at a NUL byte; what follows must not be ignored.
        {std::string("{}\0xyz", 6), "line 1, column 3"},
        {std::string("{\"a\":1}\n \0", 10), "line 2, column 2"},
        {std::string("{\"a\":\"b\0c\"}", 11), "U+0000"},
    };
    for (const Fall& f : faelle) {
        const auto j = json_zahl::parse(f.text);
        ASSERT_FALSE(j) << "angenommen: " << f.text;
        EXPECT_NE(j.error().find(f.enthaelt), std::string::npos) << j.error();
        // The message must be valid UTF-8 even when the input it complains about is not.
        EXPECT_TRUE(text::gueltiges_utf8(j.error())) << j.error();
    }
    // A default string_view has a null data pointer and length 0; it must give an error like the
    // empty text.
    EXPECT_FALSE(json_zahl::parse(std::string_view{}));
}

TEST(JsonText, NachgestellterLeerraumIstErlaubt) {
    // Whitespace before and after the value is accepted, including a carriage return and a tab;
    // anything else after the value is an error, as "{} x" shows above.
    const auto j = json_zahl::parse(" \n{\"ts\":\"2024\"}\r\n\t ");
    ASSERT_TRUE(j) << j.error();
    EXPECT_EQ((*j)["ts"], "2024");
}

}  // namespace
