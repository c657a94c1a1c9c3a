/*
 * Checks how instants are written as RFC 3339 text, read back from it and formatted with
 * strftime-style patterns. Tables pin exact texts and values, while loops over seeded random
 * instants compare the results with the C library's localtime_r, gmtime_r and timegm. Instants are
 * built from epoch seconds plus nanoseconds and compared as nanosecond counts, so a lost digit
 * shows up. Tests that depend on local time share a fixture which changes the TZ variable of the
 * whole process and puts it back, so they must not run beside other threads that use local time.
 */
#include "zeit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <random>
#include <string>

#include "text.h"

namespace {

using namespace std::chrono;
using Uhr = system_clock;

// Central European time with its summer time rule, written in POSIX form so that no time zone
// database is needed.
constexpr const char* MEZ = "CET-1CEST,M3.5.0,M10.5.0/3";

// Sets TZ for the duration of a test and restores the previous value afterwards.
class MitZone : public ::testing::Test {
  protected:
    // The old value is copied before TZ is overwritten, because the pointer from getenv may no
    // longer be valid after setenv. Each test of the fixture therefore starts in MEZ, whatever the
    // machine or the previous test had set.
    void SetUp() override {
        if (const char* alt = std::getenv("TZ")) alt_ = alt;
        zone(MEZ);
    }
    // Runs even when an ASSERT has ended the test early. An unset TZ is unset again rather than
    // set to an empty string, since the C library treats the two differently.
    void TearDown() override {
        if (alt_)
            setenv("TZ", alt_->c_str(), 1);
        else
            unsetenv("TZ");
        // Without this the C library could keep using the test's zone, although the variable is
        // already restored.
        tzset();
    }
    // Switches the zone in the middle of a test. The tzset is needed because localtime_r, unlike
    // localtime, is not required to look at TZ again by itself.
    static void zone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }

  private:
    // Empty if TZ was not set before the test, which is not the same as set to "".
    std::optional<std::string> alt_;
};

// The nanoseconds count forward from the second, also before 1970: utc(-1, 500000000) is half a
// second before the epoch. The cast cuts to the clock's tick, so the nine-digit cases need a
// system_clock that counts in nanoseconds.
Uhr::time_point utc(std::int64_t sekunden, std::int64_t nanos = 0) {
    return Uhr::time_point(duration_cast<Uhr::duration>(seconds(sekunden) + nanoseconds(nanos)));
}

// Signed 64-bit nanoseconds reach from 1677 to 2262, which is why the random instants below stay
// between 1700 and 2250.
std::int64_t ns_seit_epoche(Uhr::time_point t) {
    return duration_cast<nanoseconds>(t.time_since_epoch()).count();
}

// 2024-01-15T10:00:00.123456789Z: a winter instant with all nine fraction digits set.
constexpr std::int64_t WINTER = 1705312800;
// 2024-07-01T10:00:00Z: a summer instant.
constexpr std::int64_t SOMMER = 1719828000;

TEST_F(MitZone, SchreibtOrtszeitMitVersatzUndGekuerztemBruchteil) {
    struct Fall {
        const char* tz;
        Uhr::time_point t;
        int stellen;
        const char* erwartet;
    };
    // POSIX zone strings carry the opposite sign of the written offset: "NST3:30" lies west of
    // Greenwich and gives -03:30, "IST-5:30" gives +05:30.
    const Fall faelle[] = {
        {MEZ, utc(WINTER, 123456789), 0, "2024-01-15T11:00:00+01:00"},
        {MEZ, utc(WINTER, 123456789), 3, "2024-01-15T11:00:00.123+01:00"},
        {MEZ, utc(WINTER, 123456789), 6, "2024-01-15T11:00:00.123456+01:00"},
        {MEZ, utc(WINTER, 123456789), 9, "2024-01-15T11:00:00.123456789+01:00"},
        {MEZ, utc(WINTER, 999999999), 3, "2024-01-15T11:00:00.999+01:00"},  // cut, not rounded
        {MEZ, utc(SOMMER), 3, "2024-07-01T12:00:00.000+02:00"},
        {MEZ, utc(SOMMER - 1, 5), 9, "2024-07-01T11:59:59.000000005+02:00"},
        {"UTC0", utc(SOMMER), 0, "2024-07-01T10:00:00+00:00"},
        {"EST5EDT,M3.2.0,M11.1.0", utc(WINTER), 0, "2024-01-15T05:00:00-05:00"},
        {"EST5EDT,M3.2.0,M11.1.0", utc(SOMMER), 0, "2024-07-01T06:00:00-04:00"},
        {"NST3:30", utc(WINTER), 0, "2024-01-15T06:30:00-03:30"},
        {"IST-5:30", utc(0), 0, "1970-01-01T05:30:00+05:30"},
        // Half a second before the epoch: the fraction counts forward from 23:59:59.
        {"UTC0", utc(-1, 500000000), 3, "1969-12-31T23:59:59.500+00:00"},
        // Local date differs from the UTC date across midnight.
        {"EST5EDT,M3.2.0,M11.1.0", utc(WINTER - 11 * 3600), 0, "2024-01-14T18:00:00-05:00"},
    };
    for (const Fall& f : faelle) {
        // Set anew for every row; the last zone stays in force until TearDown.
        zone(f.tz);
        EXPECT_EQ(zeit::rfc3339(f.t, f.stellen), f.erwartet) << f.tz << " " << f.stellen;
    }
}

// The shortest of 0, 3, 6 or 9 digits that loses nothing is expected: 120000000 ns gives .120,
// while a single nanosecond more needs all nine.
TEST_F(MitZone, AutomatischeGenauigkeitZeigtDenBruchteilGenau) {
    EXPECT_EQ(zeit::rfc3339_auto(utc(WINTER)), "2024-01-15T11:00:00+01:00");
    EXPECT_EQ(zeit::rfc3339_auto(utc(WINTER, 120000000)), "2024-01-15T11:00:00.120+01:00");
    EXPECT_EQ(zeit::rfc3339_auto(utc(WINTER, 120001000)), "2024-01-15T11:00:00.120001+01:00");
    EXPECT_EQ(zeit::rfc3339_auto(utc(WINTER, 120000001)), "2024-01-15T11:00:00.120000001+01:00");
}

TEST_F(MitZone, GeschriebenesLiestSichAlsDerselbeZeitpunktZurueck) {
    // Around both summer time changes of 2024 (31 March 01:00Z, 27 October 01:00Z), plus a
    // spread of instants from 1700 to 2250.
    std::vector<Uhr::time_point> zeiten;
    // Half-hour steps from one hour before to one hour after each change. In October 00:30Z and
    // 01:30Z are both 02:30 on the MEZ clock, so the offset alone, +02:00 or +01:00, tells them
    // apart on reading.
    for (std::int64_t wechsel : {1711846800LL, 1729990800LL})
        for (std::int64_t d = -2; d <= 2; ++d) zeiten.push_back(utc(wechsel + d * 1800, 250));
    // Fixed, and printed with a failure, so that the same instants come up again on the next run.
    const unsigned seed = 20240229;
    std::mt19937_64 zufall(seed);
    std::uniform_int_distribution<std::int64_t> sekunden(-8520336000LL, 8836128000LL);
    std::uniform_int_distribution<std::int64_t> nanos(0, 999999999);
    for (int i = 0; i < 2000; ++i) zeiten.push_back(utc(sekunden(zufall), nanos(zufall)));

    for (const char* tz : {MEZ, "EST5EDT,M3.2.0,M11.1.0", "NST3:30"}) {
        zone(tz);
        for (Uhr::time_point t : zeiten) {
            const std::string s = zeit::rfc3339(t, 9);
            const auto z = zeit::parse_rfc3339(s);
            ASSERT_TRUE(z) << z.error() << " seed " << seed;
            EXPECT_EQ(ns_seit_epoche(z->utc), ns_seit_epoche(t)) << s << " seed " << seed;
            const std::time_t tt = duration_cast<seconds>(t.time_since_epoch()).count();
            std::tm lt{};
            localtime_r(&tt, &lt);
            // Equality holds because the three zones have offsets of whole minutes, which the text
            // can carry in full. The zone of the next test would give 3180 here against 3208 from
            // the C library.
            EXPECT_EQ(z->offset_sekunden, lt.tm_gmtoff) << s;
        }
    }
}

TEST_F(MitZone, VersatzMitSekundenWirdAufMinutenGerundetOhneDenZeitpunktZuVerschieben) {
    // A local mean time of +00:53:28 cannot be written in RFC 3339; the text uses +00:53 and
    // the matching clock time.
    zone("LMT-0:53:28");
    // 10:00:00.007Z, which a clock at +00:53:28 shows as 10:53:28.007. Written with +00:53, that
    // clock time would read back 28 seconds late, so the seconds have to become 00.
    const Uhr::time_point t = utc(WINTER, 7000000);
    const std::string s = zeit::rfc3339(t, 3);
    EXPECT_EQ(s, "2024-01-15T10:53:00.007+00:53");
    const auto z = zeit::parse_rfc3339(s);
    ASSERT_TRUE(z) << z.error();
    EXPECT_EQ(ns_seit_epoche(z->utc), ns_seit_epoche(t));
}

// Needs no fixture, since the offset stands in the text. The rows also fix what is tolerated:
// lower-case t and z, a space instead of T, and -00:00 read as offset 0.
TEST(Rfc3339Lesen, GueltigeTexte) {
    struct Fall {
        const char* text;
        std::int64_t sekunden;
        std::int64_t nanos;
        int versatz;
    };
    // The sign covers hours and minutes together: -03:30 is -12600 seconds, and -00:59 is -3540
    // although its hour is zero. A short fraction is filled on the right, so .52 means 520000000
    // ns.
    const Fall faelle[] = {
        {"1985-04-12T23:20:50.52Z", 482196050, 520000000, 0},
        {"1996-12-19T16:39:57-08:00", 851042397, 0, -8 * 3600},
        {"1970-01-01T00:00:00+00:00", 0, 0, 0},
        {"1970-01-01T00:00:00-00:00", 0, 0, 0},
        {"1969-12-31T23:59:59.999999999Z", -1, 999999999, 0},
        {"2024-01-15T11:00:00.123456789+01:00", WINTER, 123456789, 3600},
        {"2024-07-01t12:00:00.1+02:00", SOMMER, 100000000, 7200},
        {"2024-07-01 10:00:00z", SOMMER, 0, 0},
        {"2024-07-01T07:00:00-03:00", SOMMER, 0, -3 * 3600},
        {"2024-01-15T06:30:00-03:30", WINTER, 0, -(3 * 3600 + 1800)},
        {"2024-07-01T09:01:00-00:59", SOMMER, 0, -3540},
        {"2024-07-01T23:59:00+13:59", SOMMER, 0, 13 * 3600 + 59 * 60},
        {"2024-02-29T00:00:00Z", 1709164800, 0, 0},
        {"2000-02-29T12:00:00Z", 951825600, 0, 0},
        {"1900-02-28T00:00:00Z", -2203977600, 0, 0},
        {"2100-03-01T00:00:00Z", 4107542400, 0, 0},
        {"2024-12-31T23:59:59Z", 1735689599, 0, 0},
    };
    for (const Fall& f : faelle) {
        const auto z = zeit::parse_rfc3339(f.text);
        ASSERT_TRUE(z) << f.text << ": " << z.error();
        EXPECT_EQ(ns_seit_epoche(z->utc), f.sekunden * 1000000000 + f.nanos) << f.text;
        EXPECT_EQ(z->offset_sekunden, f.versatz) << f.text;
    }
}

TEST(Rfc3339Lesen, DatumsrechnungStimmtMitDerCBibliothekUeberein) {
    // timegm as an independent check of the day count: one random day of every year from 1700
    // to 2250.
    const unsigned seed = 7;
    std::mt19937 zufall(seed);
    for (int jahr = 1700; jahr <= 2250; ++jahr) {
        const int monat = static_cast<int>(zufall() % 12) + 1;
        // At most 28, so the day exists in every month and no February needs special care.
        const int tag = static_cast<int>(zufall() % 28) + 1;
        std::tm tm{};
        // struct tm counts years from 1900 and months from 0, the text does not. Years before 1900
        // become negative here, 1700 being -200.
        tm.tm_year = jahr - 1900;
        tm.tm_mon = monat - 1;
        tm.tm_mday = tag;
        tm.tm_hour = 13;
        // Unlike mktime, timegm takes the fields as UTC, so the machine's zone has no influence.
        const std::int64_t erwartet = timegm(&tm);
        char text[40];
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT13:00:00Z", jahr, monat, tag);
        const auto z = zeit::parse_rfc3339(text);
        ASSERT_TRUE(z) << text;
        EXPECT_EQ(ns_seit_epoche(z->utc), erwartet * 1000000000) << text << " seed " << seed;
    }
}

// A leap second (23:59:60) is refused like any other second out of range, and so is a well-formed
// date that 64-bit nanoseconds cannot hold, as in the last two rows.
TEST(Rfc3339Lesen, LehntFehlerhafteTexteAb) {
    const char* faelle[] = {
        "",
        "2023-02-29T00:00:00Z",        // no leap year
        "1900-02-29T00:00:00Z",        // century, no leap year
        "2024-02-30T00:00:00Z",
        "2024-04-31T00:00:00Z",
        "2024-13-01T00:00:00Z",
        "2024-00-10T00:00:00Z",
        "2024-01-00T00:00:00Z",
        "2024-01-01T24:00:00Z",
        "2024-01-01T23:60:00Z",
        "2024-01-01T23:59:60Z",
        "2024-01-01T00:00:00+24:00",
        "2024-01-01T00:00:00+05:60",
        "2024-01-01T00:00:00+0100",
        "2024-01-01T00:00:00+1:00",
        "2024-01-01T00:00:00",         // no offset
        "2024-01-01T00:00:00Z ",       // trailing space
        "2024-01-01T00:00:00Zx",
        "2024-01-01T00:00:00+01:00x",
        "2024-01-01T00:00:00+01:00:00",
        "2024-01-01T00:00:00.Z",
        "2024-01-01T00:00:00.1234567890Z",  // more than nine digits
        "2024-01-01T00:00:00,5Z",
        "2024-01-01  00:00:00Z",
        "2024-01-01X00:00:00Z",
        "2024-1-01T00:00:00Z",
        "24-01-01T00:00:00Z",
        "+2024-01-01T00:00:00Z",
        " 2024-01-01T00:00:00Z",
        "2024-01-01T00:00Z",
        "2024-01-01",
        "1500-01-01T00:00:00Z",        // outside the clock's range
        "2300-01-01T00:00:00Z",
    };
    for (const char* f : faelle) {
        const auto z = zeit::parse_rfc3339(f);
        EXPECT_FALSE(z) << "angenommen: \"" << f << "\"";
        // EXPECT_FALSE carries on after a failure, so the error is read only when there is one.
        if (!z) {
            EXPECT_EQ(z.error(), std::string("Ungültiger Zeitstempel: ") + f);
        }
    }
}

TEST(Rfc3339Lesen, FehlertextBleibtGueltigesUtf8) {
    const std::string kaputt = "2024-01-01T00:00:00\xFF";
    const auto z = zeit::parse_rfc3339(kaputt);
    ASSERT_FALSE(z);
    // The stray byte comes back as U+FFFD, three bytes in UTF-8, and the rest of the input is
    // repeated unchanged.
    EXPECT_EQ(z.error(), "Ungültiger Zeitstempel: 2024-01-01T00:00:00\xEF\xBF\xBD");
    // Text cut short right after each prefix must not read past its end.
    const std::string voll = "2024-01-15T11:00:00.123+01:00";
    // The view ends early but the remaining characters still follow it in memory, so a parser
    // running past the end would find a complete timestamp and accept it. No prefix is valid by
    // itself, not even the longest, which ends in "+01:0".
    for (std::size_t n = 0; n < voll.size(); ++n)
        EXPECT_FALSE(zeit::parse_rfc3339(std::string_view(voll).substr(0, n))) << n;
}

TEST_F(MitZone, LokaleZeitMitMuster) {
    // 10:05:07.9Z, thus 12:05:07 in MEZ summer time; the fraction is dropped and does not round
    // the second up to 08.
    const Uhr::time_point t = utc(SOMMER + 5 * 60 + 7, 900000000);
    EXPECT_EQ(zeit::lokal(t, "%Y-%m-%d %H:%M:%S"), "2024-07-01 12:05:07");
    EXPECT_EQ(zeit::lokal(t, "%H:%M"), "12:05");
    EXPECT_EQ(zeit::lokal(t, "%d.%m.%Y %H:%M"), "01.07.2024 12:05");
    // strftime returns 0 for an empty result as well as for a buffer that is too small, so code
    // that grows its buffer on 0 has to treat this pattern separately.
    EXPECT_EQ(zeit::lokal(t, ""), "");
    // A long result grows the buffer instead of being lost.
    std::string lang;
    for (int i = 0; i < 100; ++i) lang += "%Y-%m-%d ";
    // Ten characters of date and one space, a hundred times over.
    EXPECT_EQ(zeit::lokal(t, lang.c_str()).size(), 1100u);
}

TEST_F(MitZone, GelesenerZeitpunktInOrtszeitOderImGespeichertenVersatz) {
    struct Fall {
        const char* text;
        const char* lokal;
        const char* gespeichert;
    };
    // The first row is 13:05Z: 14:05 in MEZ, as summer time starts only on 31 March, but 08:05 at
    // its own -05:00. In the second and fourth rows even the date differs between the two views.
    const Fall faelle[] = {
        {"2024-03-10T08:05:00-05:00", "10.03.2024 14:05", "10.03.2024 08:05"},
        {"2024-07-01T23:30:00-04:00", "02.07.2024 05:30", "01.07.2024 23:30"},
        {"2024-12-31T23:59:59+01:00", "31.12.2024 23:59", "31.12.2024 23:59"},
        {"2025-01-01T00:30:00+05:30", "31.12.2024 20:00", "01.01.2025 00:30"},
    };
    for (const Fall& f : faelle) {
        const auto z = zeit::parse_rfc3339(f.text);
        ASSERT_TRUE(z) << z.error();
        EXPECT_EQ(zeit::lokal(*z, "%d.%m.%Y %H:%M"), f.lokal) << f.text;
        EXPECT_EQ(zeit::im_eigenen_versatz(*z, "%d.%m.%Y %H:%M"), f.gespeichert) << f.text;
    }
    const auto z = zeit::parse_rfc3339("2024-03-10T08:05:00-05:00");
    ASSERT_TRUE(z);
    // The offset has to come from the timestamp; the zone of the process would print +0100 for
    // this day.
    EXPECT_EQ(zeit::im_eigenen_versatz(*z, "%z"), "-0500");
}

TEST(ImEigenenVersatz, KalenderfelderWieDieCBibliothek) {
    // With offset 0 the clock time must equal gmtime's, weekday and day of year included.
    const unsigned seed = 11;
    std::mt19937_64 zufall(seed);
    // From the start of 1700 to the first days of 2250. About half the instants lie before 1970,
    // where the day count is negative and a plain remainder would give a wrong weekday or clock
    // time.
    std::uniform_int_distribution<std::int64_t> sekunden(-8520336000LL, 8836128000LL);
    for (int i = 0; i < 3000; ++i) {
        const std::int64_t s = sekunden(zufall);
        const std::time_t tt = s;
        std::tm g{};
        gmtime_r(&tt, &g);
        char erwartet[80];
        std::strftime(erwartet, sizeof erwartet, "%Y-%m-%d %H:%M:%S %a %j", &g);
        const zeit::Zeitpunkt z{utc(s), 0};
        EXPECT_EQ(zeit::im_eigenen_versatz(z, "%Y-%m-%d %H:%M:%S %a %j"), erwartet)
            << s << " seed " << seed;
    }
}

}  // namespace
