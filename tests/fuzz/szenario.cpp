// The simulator's scenario file, read as kavolind-sim reads it: an accepted scenario gives a
// world with one main display and consistent numbers, and its faults, behaviours and taken
// hot keys are read without harm.
#include <cstdint>

#include <nlohmann/json.hpp>

#include "sim/bedienung.h"
#include "sim/hotkeys.h"
#include "sim/ui.h"
#include "sim/welt.h"
#include "umgebung.h"
#include "welt_pruefen.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    using fuzz::verlangt;
    const auto text = fuzz::als_text(daten, groesse);
    const auto szenario = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (szenario.is_discarded()) return 0;
    auto welt = sim::Welt::aus_json(szenario);
    if (!welt) {
        verlangt(!welt.error().empty(), "ein Fehler hat einen Text");
        return 0;
    }
    fuzz::pruefe_welt(*welt);
    std::size_t mains = 0;
    for (const sim::Display& d : welt->displays) mains += d.main ? 1 : 0;
    verlangt(mains == 1, "genau ein Haupt-Display");
    for (const sim::Display& d : welt->displays)
        if (!d.desktops.empty())
            verlangt(welt->display_von_desktop(d.gezeigt) == &d, "ein Display zeigt einen seiner Desktops");
    sim::Bedienung bedienung;
    (void)bedienung.aus_json(szenario, *welt);
    sim::Ui ui;
    (void)sim::belegte_aus_json(szenario, ui.hotkeys);
    return 0;
}
