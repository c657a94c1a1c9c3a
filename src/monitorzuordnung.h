// Which connected display a saved display is now, and where a saved frame lies on it.
//
// A display is known by its UUID while it stays on its port; another port or dock gives it a new
// one, and two identical monitors without serial numbers trade theirs when their cables trade.
// Beyond the UUID a display is known by its vendor, model and serial number, and without a serial
// by vendor, model and name together with its place in the arrangement.
//
// Pure; any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ffi/geometrie.h"
#include "monitorliste.h"

namespace monitorzuordnung {

// A saved display and the connected display it is now.
struct Paar {
    std::string gespeichert;    // the saved display's UUID
    std::string jetzt;          // the connected display's UUID
    bool neue_kennung = false;  // found under another UUID than the saved one
    bool operator==(const Paar&) const = default;
};

// The connected display of each saved display that has one, in the saved list's order; each
// saved UUID and each connected UUID occurs at most once. Only records with a UUID take part.
//  1. Identical monitors without serial numbers (same vendor, model and name, serial 0), two or
//     more of them active in both lists in equal numbers: their UUIDs are not theirs but their
//     ports', so they are paired by their place in the arrangement (left to right, then top to
//     bottom), whatever their UUIDs.
//  2. The same UUID (also a display connected but inactive now: it mirrors, or its lid is shut).
//  3. Of the rest, active in both lists: the same vendor, model and serial (serial not 0).
//  4. Of the rest, active in both lists, without serials: the same vendor, model and name; one
//     saved and one connected such display pair up, several pair by their place in the
//     arrangement.
std::vector<Paar> zuordnen(const monitorliste::Liste& gespeichert, const monitorliste::Liste& jetzt);

// A saved frame on display frame `von` moved to display frame `nach`: the same offset from the
// display's top left. Where the display is now smaller (narrower, or lower) than it was, the
// frame is then moved into `sichtbar` (the display's visible frame now) along that axis, and
// shrunk when it is still larger.
CGRect verlegen(const CGRect& rahmen, const CGRect& von, const CGRect& nach, const CGRect& sichtbar);

// A saved layout as it lies on the connected displays of the snapshot `jetzt`: each saved display
// that has a connected partner (`zuordnen`) takes its UUID, frame, visible frame and name, in
// "displays" and in "spaces", and every window of such a display is moved by `verlegen`. Saved
// displays without a partner stay as they are. Nothing when nothing changes (every partner has
// the saved UUID and frame), so that the common case copies nothing. `paare` receives the pairs.
std::optional<nlohmann::json> auf_jetzt(const nlohmann::json& gespeichert, const nlohmann::json& jetzt,
                                        std::vector<Paar>* paare = nullptr);

// Logs "{} unter neuer Kennung erkannt" (the display's name in `jetzt`, else the first 8
// characters of its UUID) for each pair with a new UUID that has not been named before in this
// process: a recognition is named once, however often a plan is made. Returns the lines logged.
std::vector<std::string> melden(const std::vector<Paar>& paare, const monitorliste::Liste& jetzt);

// Forgets the recognitions named (a driver that starts the program again in one process).
void zuruecksetzen();

}  // namespace monitorzuordnung
