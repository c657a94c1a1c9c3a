/*
 * Converts between instants of the system clock, RFC 3339 text and clock times formatted by
 * strftime patterns. Parsing yields a `Zeitpunkt`, the UTC instant together with the offset it was
 * written in, so it can later be shown either in the local zone or as its writer saw it. The C
 * library is asked only for the local zone; clock times at a given offset are computed here from
 * day counts, which also work before 1970. Bad input gives an error or an empty text, not an
 * exception.
 */
#include "zeit.h"

#include <cstdint>
#include <ctime>

#include <fmt/format.h>

#include "text.h"

namespace zeit {
namespace {

using std::chrono::system_clock;

// A calendar date with month and day counted from 1.
struct Datum {
    std::int64_t jahr;
    unsigned monat, tag;
};

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t tage_aus_datum(std::int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so January and February belong to the year before and the
    // leap day comes last, where it shifts no other month.
    y -= m <= 2;
    // An era is 400 years or 146097 days, after which the calendar repeats. The adjustment makes
    // the division round down for negative years.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // (153 * k + 2) / 5 is the number of days before the k-th month from March: 0 for March, 31
    // for April, 61 for May.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the year is 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080
    // = 719468, so the result is 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of `tage_aus_datum`, with the same year starting in March.
Datum datum_aus_tagen(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. For day 0, doe is 135080: (135080 - 92 + 3 -
    // 0) / 365 = 369, the year 1969 counted from March.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February get back the year that the March count took from them.
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

bool schaltjahr(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, since it indexes the table; `parse_rfc3339` tests it first.
unsigned tage_im_monat(std::int64_t y, unsigned m) {
    static constexpr unsigned TAGE[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && schaltjahr(y) ? 29 : TAGE[m - 1];
}

// Division in C++ rounds towards zero, which would put the second before 1970 on day 0; rounding
// down gives day -1 and 86399 seconds into it.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Whole seconds since the epoch (floored) and the nanoseconds within that second.
std::pair<std::int64_t, std::int64_t> zerlege(system_clock::time_point t) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch());
    // Rounding down keeps the nanoseconds between 0 and 999999999 before 1970 too: -0.25 s becomes
    // -1 and 750000000.
    const auto s = std::chrono::floor<std::chrono::seconds>(ns);
    return {s.count(), (ns - s).count()};
}

// UTC offset of the local zone at `sekunden`, 0 when the C library cannot convert it.
long lokaler_versatz(std::int64_t sekunden) {
    const auto tt = static_cast<std::time_t>(sekunden);
    std::tm lt{};
    if (localtime_r(&tt, &lt) == nullptr) return 0;
    return lt.tm_gmtoff;
}

// Broken-down clock time of `sekunden` seen at `versatz`, for strftime.
std::tm zerlegt_im_versatz(std::int64_t sekunden, long versatz) {
    const std::int64_t lokal = sekunden + versatz;
    const std::int64_t tage = floor_div(lokal, 86400);
    const std::int64_t im_tag = lokal - tage * 86400;
    const Datum d = datum_aus_tagen(tage);
    std::tm tm{};
    tm.tm_year = static_cast<int>(d.jahr - 1900);
    tm.tm_mon = static_cast<int>(d.monat - 1);
    tm.tm_mday = static_cast<int>(d.tag);
    tm.tm_hour = static_cast<int>(im_tag / 3600);
    tm.tm_min = static_cast<int>(im_tag / 60 % 60);
    tm.tm_sec = static_cast<int>(im_tag % 60);
    // Rounding down keeps the weekday in 0 to 6 for days before 1970: day -5 gives -1 + 7 = 6, a
    // Saturday.
    tm.tm_wday = static_cast<int>(tage + 4 - floor_div(tage + 4, 7) * 7);  // 1970-01-01: Thursday
    tm.tm_yday = static_cast<int>(tage - tage_aus_datum(d.jahr, 1, 1));
    tm.tm_isdst = 0;
    tm.tm_gmtoff = versatz;
    // Static because the returned structure keeps the pointer after this function has ended.
    static const char KEIN_NAME[] = "";
    tm.tm_zone = KEIN_NAME;
    return tm;
}

std::string strftime_text(const std::tm& tm, const char* muster) {
    if (muster == nullptr || *muster == '\0') return {};
    std::string puffer(128, '\0');
    // The buffer is tried with 128, 512, 2048, 8192 and 32768 bytes. A pattern whose result is
    // really empty runs through all five and gives the same empty text.
    for (int versuch = 0; versuch < 5; ++versuch) {
        const std::size_t n = std::strftime(puffer.data(), puffer.size(), muster, &tm);
        if (n > 0) {
            puffer.resize(n);
            return puffer;
        }
        // 0 means either "too small" or an empty result; grow a few times, then give up.
        puffer.resize(puffer.size() * 4);
    }
    return {};
}

// Reads exactly `n` ASCII digits at `pos`.
bool ziffern(std::string_view s, std::size_t pos, std::size_t n, int& wert) {
    // Checked before any access, so callers may ask at a position near the end. `wert` counts only
    // when the answer is true.
    if (pos + n > s.size()) return false;
    wert = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        wert = wert * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

std::string rfc3339(system_clock::time_point t, int nachkomma) {
    // Outside 0 to 9 the divisor below would not fit the nine digits of a nanosecond count.
    if (nachkomma < 0) nachkomma = 0;
    if (nachkomma > 9) nachkomma = 9;
    const auto [sekunden, nanos] = zerlege(t);
    // RFC 3339 offsets have minutes only; round, and write the clock time in that offset.
    const long roh = lokaler_versatz(sekunden);
    // Rounds to the nearest minute, halves away from zero on both sides: 3208 s becomes 3180
    // (+00:53), -30 s becomes -60.
    const long versatz = (roh >= 0 ? (roh + 30) / 60 : -((-roh + 30) / 60)) * 60;
    const std::tm tm = zerlegt_im_versatz(sekunden, versatz);

    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}",
                                  static_cast<long long>(tm.tm_year) + 1900, tm.tm_mon + 1,
                                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    if (nachkomma > 0) {
        std::int64_t teiler = 1;
        for (int i = nachkomma; i < 9; ++i) teiler *= 10;
        // Digits are cut, not rounded, so the fraction can never carry into the next second. The
        // width restores leading zeros: 5000000 ns with three digits is ".005".
        out += fmt::format(".{:0{}}", nanos / teiler, nachkomma);
    }
    // The sign is written separately, so the division works on the amount: -5400 gives "-01:30".
    const long betrag = versatz < 0 ? -versatz : versatz;
    out += fmt::format("{}{:02}:{:02}", versatz < 0 ? '-' : '+', betrag / 3600,
                       betrag / 60 % 60);
    return out;
}

std::string rfc3339_auto(system_clock::time_point t) {
    const std::int64_t nanos = zerlege(t).second;
    // The fewest digits out of 0, 3, 6 and 9 that lose nothing: 120000000 ns gives ".120", 1500 ns
    // gives ".000001500".
    const int stellen = nanos == 0 ? 0 : nanos % 1000000 == 0 ? 3 : nanos % 1000 == 0 ? 6 : 9;
    return rfc3339(t, stellen);
}

std::expected<Zeitpunkt, std::string> parse_rfc3339(std::string_view s) {
    auto fehler = [&] {
        return std::unexpected(fmt::format("Ungültiger Zeitstempel: {}", text::utf8_ersetzt(s)));
    };
    int jahr, monat, tag, stunde, minute, sekunde;
    // The length test stands before the first single index; from there on positions 0 to 18 exist.
    if (!ziffern(s, 0, 4, jahr) || s.size() < 19 || s[4] != '-' || !ziffern(s, 5, 2, monat) ||
        s[7] != '-' || !ziffern(s, 8, 2, tag) ||
        (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !ziffern(s, 11, 2, stunde) ||
        s[13] != ':' || !ziffern(s, 14, 2, minute) || s[16] != ':' ||
        !ziffern(s, 17, 2, sekunde))
        return fehler();
    // The month is tested before `tage_im_monat` uses it. Second 60 is refused, so a leap second
    // does not parse.
    if (monat < 1 || monat > 12 || tag < 1 ||
        static_cast<unsigned>(tag) > tage_im_monat(jahr, static_cast<unsigned>(monat)) ||
        stunde > 23 || minute > 59 || sekunde > 59)
        return fehler();

    std::size_t pos = 19;
    std::int64_t nanos = 0;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        int stellen = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            // More than nine digits are an error rather than being cut silently; this also keeps
            // the sum small.
            if (++stellen > 9) return fehler();
            nanos = nanos * 10 + (s[pos] - '0');
            ++pos;
        }
        if (stellen == 0) return fehler();
        // Scales the fraction to nanoseconds: ".25" is read as 25 and becomes 250000000.
        for (int i = stellen; i < 9; ++i) nanos *= 10;
    }

    // The offset is mandatory; without it the text names no definite instant.
    if (pos >= s.size()) return fehler();
    int versatz = 0;
    if (s[pos] == 'Z' || s[pos] == 'z') {
        ++pos;
    } else if (s[pos] == '+' || s[pos] == '-') {
        int vh, vm;
        if (!ziffern(s, pos + 1, 2, vh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
            !ziffern(s, pos + 4, 2, vm) || vh > 23 || vm > 59)
            return fehler();
        // The sign comes from the character, not from the hours, so "-00:30" gives -1800.
        versatz = (vh * 3600 + vm * 60) * (s[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return fehler();
    }
    if (pos != s.size()) return fehler();

    // The offset is subtracted to reach UTC: 12:00:04+02:00 is 10:00:04 UTC.
    const std::int64_t sekunden =
        tage_aus_datum(jahr, static_cast<unsigned>(monat), static_cast<unsigned>(tag)) * 86400 +
        stunde * 3600 + minute * 60 + sekunde - versatz;
    // The clock counts nanoseconds in 64 bits (about 1677 to 2262); years beyond do not fit.
    std::int64_t gesamt;
    if (__builtin_mul_overflow(sekunden, std::int64_t{1000000000}, &gesamt) ||
        __builtin_add_overflow(gesamt, nanos, &gesamt))
        return fehler();
    const auto dauer = std::chrono::nanoseconds(gesamt);
    if (dauer > std::chrono::duration_cast<std::chrono::nanoseconds>(
                    system_clock::time_point::max().time_since_epoch()) ||
        dauer < std::chrono::duration_cast<std::chrono::nanoseconds>(
                    system_clock::time_point::min().time_since_epoch()))
        return fehler();
    return Zeitpunkt{system_clock::time_point(
                         std::chrono::duration_cast<system_clock::duration>(dauer)),
                     versatz};
}

// Fractions of a second are dropped, and the text is empty when the C library cannot convert the
// time.
std::string lokal(system_clock::time_point t, const char* muster) {
    const auto tt = static_cast<std::time_t>(zerlege(t).first);
    std::tm lt{};
    if (localtime_r(&tt, &lt) == nullptr) return {};
    return strftime_text(lt, muster);
}

// Uses only the instant; the offset stored in `z` has no influence.
std::string lokal(const Zeitpunkt& z, const char* muster) { return lokal(z.utc, muster); }

// Shows the clock time as it was written: "2024-05-03T12:00:04+02:00" gives 12:00:04 whatever zone
// the machine is in. `verlauf::stempel` builds file names on this, so they stay the same after a
// change of zone.
std::string im_eigenen_versatz(const Zeitpunkt& z, const char* muster) {
    return strftime_text(zerlegt_im_versatz(zerlege(z.utc).first, z.offset_sekunden), muster);
}

}  // namespace zeit
