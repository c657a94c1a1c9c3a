// The history of saved layouts: the folder "Verlauf" in the support folder. Before a save
// replaces layout.json with another layout, the replaced one is copied there byte for byte,
// named by the time and reason of its own save ("2024-05-03T12-00-04 Sperren.json"); a
// layout.json that cannot be read is moved there (reason "beschädigt") instead of being
// overwritten. The status menu lists the newest entries ("Frühere Layouts"); a chosen one is
// restored like the last layout and, once it came back completely, becomes layout.json.
//
// The names, the choice of what the bounds remove, the fingerprint and the menu titles are pure
// functions; the effects go through the file port, the atomic writer and the readers of
// `layout`. Any thread; the callers serialise saving with `BUSY`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "zeit.h"

namespace verlauf {

// The bounds, applied whenever an entry is added: the newest `MINDESTENS` entries always stay;
// beyond them an entry goes when it is older than `HOECHSTENS_TAGE` days or not among the newest
// `HOECHSTENS`. The layout that last came back completely (its fingerprint is kept in the state
// file, `zustandsdatei`) is never removed.
inline constexpr std::size_t HOECHSTENS = 50;
inline constexpr std::size_t MINDESTENS = 10;
inline constexpr std::int64_t HOECHSTENS_TAGE = 30;
// Entries the status menu lists.
inline constexpr std::size_t IM_MENUE = 10;
// The reason in the name of a layout.json that could not be read.
inline constexpr std::string_view BESCHAEDIGT = "beschädigt";
// Characters of a reason kept in a file name.
inline constexpr std::size_t GRUND_ZEICHEN = 40;

// support folder / "Verlauf"
std::filesystem::path ordner();

// ---- Names, bounds, fingerprint and titles (pure) ----

// An entry's file name: "{stempel} {grund}.json", with " ({nummer})" before ".json" from the
// second entry of the same stamp and reason on.
struct Name {
    std::string stempel;  // "2024-05-03T12-00-04": the clock time of the save, where it was made
    std::string grund;    // the save's reason as it may stand in a name (`grund_im_namen`)
    unsigned nummer = 1;
    bool operator==(const Name&) const = default;
};
std::string dateiname(const Name& n);
// The name read back; nothing for any other file name (temporary files, foreign files, a
// reason that `grund_im_namen` would write differently, a stamp that is no date and time).
std::optional<Name> name_lesen(std::string_view dateiname);

// "YYYY-MM-DDTHH-MM-SS" of the instant in the offset stored with it.
std::string stempel(const zeit::Zeitpunkt& z);
// A reason as it may stand in a file name: one line, without "/", "\", ":", brackets, quotes
// and the characters file systems refuse (each becomes "-"), at most `GRUND_ZEICHEN`
// characters; "unbekannt" when nothing is left.
std::string grund_im_namen(std::string_view grund);
// The clock time of a stamp in seconds since 1970, read as if it were UTC (to compare ages).
std::optional<std::int64_t> sekunden(std::string_view stempel);

// The history's names newest first (stamp, then number, both descending); other names are left
// out.
std::vector<std::string> neueste_zuerst(const std::vector<std::string>& namen);
// The names the bounds remove from a folder holding `namen`, at the clock time `jetzt` (a
// stamp). Never a name that is not the history's.
std::vector<std::string> zu_loeschen(const std::vector<std::string>& namen, std::string_view jetzt);

// The layout without the time and reason of its save, as a short text: two saves of the same
// desk have the same fingerprint.
std::string fingerabdruck(const nlohmann::json& layout);

// "Heute 09:12", "Gestern 18:40", "29.04.2024 18:40"; `heute` and `gestern` are the local dates
// "YYYY-MM-DD".
std::string zeit_titel(const Name& n, std::string_view heute, std::string_view gestern);
// "Heute 09:12 · Sperren · 23 Fenster auf 3 Monitoren" (with `monitore` the active displays of
// the layout; "1 Monitor"; without the monitors when there are none).
std::string menue_titel(const Name& n, std::size_t fenster, std::size_t monitore, std::string_view heute,
                        std::string_view gestern);

// ---- Effects ----

// Before a save replaces layout.json: a layout.json that reads as a layout is copied into the
// history, unless the newest entry (or the entry of its own name) holds the same layout; one
// that cannot be read is moved there with the reason "beschädigt". Missing or no regular file:
// nothing to keep. Then the bounds. An error (the copy or the move failed) means the save must
// not replace layout.json.
std::expected<void, std::string> bewahren();

// The newest entries for the menu: the file name, the title, and for an entry that cannot be
// read as a layout the reading error (it is listed, not offered).
struct Eintrag {
    std::string datei;
    std::string titel;
    std::optional<std::string> fehler;
    bool operator==(const Eintrag&) const = default;
};
std::vector<Eintrag> liste(std::size_t hoechstens = IM_MENUE);

// The layout of the entry `datei` (a file name of the history, nothing else): its document, or
// the reading error naming the file, or "{datei} ist kein gespeichertes Layout".
std::expected<nlohmann::json, std::string> laden(std::string_view datei);

// Makes the entry layout.json: the current layout.json is kept first (`bewahren`), then the
// entry's bytes are written to layout.json.
std::expected<void, std::string> uebernehmen(std::string_view datei);

}  // namespace verlauf
