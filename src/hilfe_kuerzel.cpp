// The hotkey table's view of the arrangement commands.
#include <variant>

#include "hilfe.h"
#include "tiling.h"

namespace hilfe {

// Must give one entry per table row in unchanged order: seite uses the position in this list as
// the index that is compared with the occupied hotkeys. Leaving out or sorting entries would mark
// the wrong rows.
std::vector<Kuerzel> kuerzel() {
    std::vector<Kuerzel> aus;
    aus.reserve(tiling::BEFEHLE.size());
    for (const auto& z : tiling::BEFEHLE) {
        // Filled by position, so the values must follow the order of the fields in Kuerzel.
        // Display and undo are set below from the command's variant.
        Kuerzel k{z.titel, z.taste, std::nullopt, false, z.trenner};
        // get_if gives null for the other kinds of command; monitor then stays empty and zeile
        // shows a title or the undo text.
        if (const auto* m = std::get_if<tiling::Befehl::Monitor>(&z.befehl.wert)) k.monitor = m->n;
        k.zurueck = std::holds_alternative<tiling::Befehl::Zurueck>(z.befehl.wert);
        aus.push_back(k);
    }
    return aus;
}

}  // namespace hilfe
