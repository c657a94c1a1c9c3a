// Reading desktops: the part of the spaces module that only parses snapshots.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "ffi/sitzung.h"
#include "json_zahl.h"
#include "monitorliste.h"
#include "snapshot.h"
#include "spaces.h"

namespace spaces {

using json = nlohmann::json;

namespace {

// The UUID of the first display marked main; nothing when it has none.
std::optional<std::string> main_uuid(const json& displays) {
    // An unreadable display list counts as empty. The first display marked main decides: if it has
    // no UUID the result is empty, and later ones are not tried.
    for (const monitorliste::Monitor& m : monitorliste::aus(displays).value_or(monitorliste::Liste{}))
        if (m.haupt) return m.uuid;
    return std::nullopt;
}

}  // namespace

std::vector<DisplaySpaces> parse(const json& spaces, const json& displays) {
    std::vector<DisplaySpaces> r;
    if (!spaces.is_array()) return r;
    const auto haupt = main_uuid(displays);
    for (const json& e : spaces) {
        if (!e.is_object()) continue;
        auto kennung = e.find("Display Identifier");
        if (kennung == e.end() || !kennung->is_string()) continue;
        DisplaySpaces ds;
        ds.uuid = kennung->get<std::string>();
        if (ds.uuid == "Main") {
            if (!haupt) continue;
            ds.uuid = *haupt;
        }
        auto liste = e.find("Spaces");
        if (liste == e.end() || !liste->is_array()) continue;
        for (const json& s : *liste) {
            if (!s.is_object()) continue;
            auto id = s.find("ManagedSpaceID");
            if (id == s.end()) continue;
            auto wert = json_zahl::als_i64(*id);
            if (!wert) continue;
            auto typ = s.find("type");
            // Both vectors grow here, after the last skip, so that they stay parallel; a missing
            // or unreadable type counts as an ordinary desktop.
            ds.ids.push_back(*wert);
            ds.fullscreen.push_back(typ != s.end() && json_zahl::als_i64(*typ) == std::optional<std::int64_t>(4));
        }
        // The shown desktop is optional: without a readable id `current` stays empty and the entry
        // is still kept, as is one whose desktop list is empty.
        auto aktuell = e.find("Current Space");
        if (aktuell != e.end() && aktuell->is_object()) {
            auto id = aktuell->find("ManagedSpaceID");
            if (id != aktuell->end()) ds.current = json_zahl::als_i64(*id);
        }
        r.push_back(std::move(ds));
    }
    return r;
}

std::optional<std::size_t> gezeigter_index(const DisplaySpaces& d) {
    if (!d.current) return std::nullopt;
    // With ids 3, 7, 9 and current 7 the result is 1. An id that is not in the list, for example
    // because parse skipped its entry, gives nothing instead of a position past the end.
    auto it = std::ranges::find(d.ids, *d.current);
    if (it == d.ids.end()) return std::nullopt;
    return static_cast<std::size_t>(it - d.ids.begin());
}

std::vector<DisplaySpaces> aus_snapshot(const json& snap) {
    return parse(json_zahl::feld(snap, "spaces"), json_zahl::feld(snap, "displays"));
}

// Desktops and displays come from two separate queries, joined in parse only through the display
// UUID.
std::vector<DisplaySpaces> current() { return parse(snapshot::managed_spaces(), snapshot::displays()); }

bool neu_anordnen() { return ffi::sitzung::einstellung("com.apple.dock", "mru-spaces").value_or(true); }

}  // namespace spaces
