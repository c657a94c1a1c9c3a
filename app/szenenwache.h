// Scene switching: the background check that switches to the scene of a new monitor set once
// it has been stable, the switch itself, and the scene text of the status menu. Main thread
// only, except `SZENE_TEXT`, which has its own lock.
#pragma once

#include <optional>
#include <string>

#include "ffi/laufzeit.h"
#include "status.h"
#include "szenen.h"

// "Szene: {}" or "Keine Szene für diese {} Monitor{}"; empty until the first switch.
extern Geteilt<std::string> SZENE_TEXT;

// The state of the background check, owned by the 0.2-second timer.
struct Szenenwache {
    std::optional<Satz> kandidat;
    ffi::Instant seit{};
    std::optional<ffi::Instant> zuletzt;

    // At most once per second: a new monitor set switches after 10 s stable with 5 s without
    // a display reconfiguration, while nothing else is going on.
    void pruefen();
};

// Switches to the scene of the connected monitors; at start with the migration and without
// restoring the scene's profile.
void szene_wechseln(bool beim_start);
void szene_text_auffrischen();
// "Keine Szene für diese {n} Monitor{e}"
std::string keine_szene_text(std::size_t n);
