// What every release the updater accepts must satisfy, whichever server described it.
#pragma once

#include <string>

#include "text.h"
#include "update.h"
#include "umgebung.h"

namespace fuzz {

inline void pruefe_version(const update::Version& v) {
    verlangt(update::zerlegen(v.version).has_value(), "die Version ist lesbar");
    verlangt(!update::neuer(v.version, v.version), "eine Version ist nicht neuer als sie selbst");
    verlangt(text::zeichen(v.notizen) <= update::NOTIZEN_MAX + 2, "die Änderungen sind gekürzt");
    verlangt(v.notizen.find('`') == std::string::npos, "keine Code-Marken in den Änderungen");
    verlangt(!v.paket_url.empty() && !v.pruefsumme_url.empty(), "beide Adressen sind da");
}

}  // namespace fuzz
