/*
 * Builds the stage member by member, passes the toolkit's main loop to a simulated thread and
 * reads desktops from the world under its lock.
 */
#include "sim/buehne.h"

#include <mutex>

#include "sim/datei.h"

namespace sim {

Buehne::OhneDateifehler::OhneDateifehler() { datei::zuruecksetzen(); }
Buehne::OhneDateifehler::~OhneDateifehler() { datei::zuruecksetzen(); }

Buehne::Buehne(Welt w, Laufzeit::Optionen o)
    : welt(std::move(w)), welt_aktiv_(welt), ui_aktiv_(ui), bedienung_aktiv_(bedienung), prozesse_aktiv_(prozesse),
      rt(std::make_unique<Laufzeit>(o)) {}

Buehne::~Buehne() { beenden(); }

void Buehne::hauptschleife() {
    rt->starte("main", [] { ffi::run_main_loop(); });
}

// Leaves `rt` null: the destructor's second call then does nothing, but `zeit` and `hauptschleife`
// may no longer be called.
void Buehne::beenden() { rt.reset(); }

std::int64_t Buehne::gezeigt(std::uint32_t display) {
    std::lock_guard lk(Welt::sperre());
    return welt.gezeigt_auf(*welt.display(display));
}

std::optional<std::int64_t> Buehne::desktop_von(std::uint32_t fenster) {
    std::lock_guard lk(Welt::sperre());
    return welt.fenster_nr(fenster)->desktop;
}

}  // namespace sim
