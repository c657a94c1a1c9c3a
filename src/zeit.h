// Date-time text: RFC 3339 writing and strict reading, and strftime-style local time.
//
// Local time is the process's time zone as the C library sees it (TZ); after changing TZ,
// call tzset() before using these functions. No function throws; the parser returns its
// failure as a German message.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace zeit {

// The whole seconds of a span, cut toward zero.
inline std::int64_t ganze_sekunden(std::chrono::nanoseconds d) {
    return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

// An instant together with the UTC offset it was written with.
struct Zeitpunkt {
    std::chrono::system_clock::time_point utc;
    int offset_sekunden = 0;
};

// "YYYY-MM-DDTHH:MM:SS[.f…]+hh:mm" in local time. `nachkomma` (0 to 9, usually 0, 3, 6 or 9)
// digits of the second's fraction, truncated; none when 0. The offset is always numeric
// ("+00:00" for UTC); an offset with seconds is rounded to whole minutes and the clock time
// written to match it, so the text always names exactly the instant `t`.
std::string rfc3339(std::chrono::system_clock::time_point t, int nachkomma);

// As `rfc3339`, with the fewest of 0, 3, 6 or 9 fraction digits that show the fraction exactly.
std::string rfc3339_auto(std::chrono::system_clock::time_point t);

// Reads "YYYY-MM-DDTHH:MM:SS" with an optional fraction of 1 to 9 digits and "Z", "z" or
// "±hh:mm"; "t" or one space may stand for "T". Nothing may follow. Impossible dates and
// times, second 60 and instants outside the clock's range are rejected with
// "Ungültiger Zeitstempel: {text}".
std::expected<Zeitpunkt, std::string> parse_rfc3339(std::string_view text);

// Local time formatted with strftime (for example "%Y-%m-%d %H:%M:%S", "%H:%M").
std::string lokal(std::chrono::system_clock::time_point t, const char* muster);
// The instant of `z` in local time, formatted the same way (its stored offset is not used).
std::string lokal(const Zeitpunkt& z, const char* muster);

// The clock time of `z` in the offset stored with it, formatted with strftime: the time as it
// was written down, whatever the local zone is now.
std::string im_eigenen_versatz(const Zeitpunkt& z, const char* muster);

}  // namespace zeit
