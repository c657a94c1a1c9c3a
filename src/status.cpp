/*
 * Holds the status text, restore phase and last-save text that threads share, each behind its own
 * lock, and derives the menu's first line from them. A running countdown takes precedence over the
 * plain status text, which in turn falls back to a ready message.
 */
#include "status.h"

#include <fmt/format.h>

Geteilt<std::string> STATUS;
Geteilt<Phase> PHASE;
Geteilt<std::string> LAST_SAVE;

void set_status(const std::string& text) { STATUS.setzen(text); }
void set_status(std::string&& text) { STATUS.setzen(std::move(text)); }
void set_phase(Phase p) { PHASE.setzen(std::move(p)); }

bool restore_phase() {
    // One copy serves the four tests, so a phase change in between cannot mix two states.
    const Phase p = PHASE.lesen();
    return p.ist<Phase::Vorbereiten>() || p.ist<Phase::TastaturGesperrt>() || p.ist<Phase::Wiederherstellen>() ||
           p.ist<Phase::AppsStarten>();
}

std::string rest_sekunden(ffi::Instant bis, ffi::Instant jetzt) {
    // A deadline already passed gives 0. Otherwise a partial second rounds up: 1500 ms gives "2
    // s", 2000 ms also "2 s".
    auto ms = bis > jetzt ? std::chrono::duration_cast<std::chrono::milliseconds>(bis - jetzt).count()
                          : 0;
    return fmt::format("{} s", ms / 1000 + (ms % 1000 != 0 ? 1 : 0));
}

std::string status_zeile(const Geteilt<std::optional<Warten>>* warten) {
    auto jetzt = ffi::mono_now();
    // The phase lock is held while the engine's wait is read, never the status lock with it.
    auto text = PHASE.mit([&](const Phase& p) -> std::optional<std::string> {
        if (auto* t = std::get_if<Phase::TastaturGesperrt>(&p.wert))
            return fmt::format("Warte auf {} (Tastatur gesperrt) … {}", t->app,
                               rest_sekunden(t->bis, jetzt));
        if (p.ist<Phase::Wiederherstellen>() && warten) {
            auto w = warten->lesen();
            if (w)
                return fmt::format("Warte auf {} … {}",
                                   w->was.empty() ? "den Arbeitsflächen-Wechsel" : w->was,
                                   rest_sekunden(w->bis, jetzt));
        }
        return std::nullopt;
    });
    if (text) return *text;
    auto s = STATUS.lesen();
    return s.empty() ? std::string("Bereit") : s;
}
