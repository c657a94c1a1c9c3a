// RFC 3339 text: an accepted time stamp, written again, reads as the same instant; its offset
// is below a day.
#include <chrono>
#include <cstdint>
#include <string>

#include "zeit.h"
#include "umgebung.h"

// Parses the input as a time stamp and checks the error text or the accepted value. An accepted
// instant must survive being written and parsed again, and its clock time in its own offset must
// match the input's characters.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    using fuzz::verlangt;
    fuzz::arbeitsordner();  // TZ=UTC
    const auto eingabe = fuzz::als_text(daten, groesse);
    const auto z = zeit::parse_rfc3339(eingabe);
    if (!z) {
        verlangt(z.error() == "Ungültiger Zeitstempel: " + std::string(eingabe) ||
                     z.error().starts_with("Ungültiger Zeitstempel: "),
                 "der Fehler nennt den Zeitstempel");
        return 0;
    }
    // Both bounds are exclusive: +23:59 gives 86340 and passes, +24:00 would give 86400 and abort.
    verlangt(z->offset_sekunden > -86400 && z->offset_sekunden < 86400, "der Versatz ist kleiner als ein Tag");
    verlangt(z->offset_sekunden % 60 == 0, "der Versatz ist in Minuten");
    const std::string neu = zeit::rfc3339_auto(z->utc);
    const auto wieder = zeit::parse_rfc3339(neu);
    verlangt(wieder.has_value(), "der geschriebene Zeitstempel ist lesbar");
    verlangt(wieder->utc == z->utc, "derselbe Zeitpunkt");
    verlangt(zeit::rfc3339_auto(wieder->utc) == neu, "derselbe Text");
    const std::string eigen = zeit::im_eigenen_versatz(*z, "%Y-%m-%dT%H:%M:%S");
    // The length test must come first, since substr(11, 8) throws on input shorter than 11.
    // Characters 0-9 and 11-18 are compared; the separator at 10 may differ from "T".
    verlangt(eingabe.size() >= 19 && eigen == std::string(eingabe.substr(0, 10)) + "T" + std::string(eingabe.substr(11, 8)),
             "im eigenen Versatz zeigt er die geschriebene Uhrzeit");
    return 0;
}
