#include "sicherungshalt.h"

#include <fmt/format.h>

#include "log.h"
#include "zustand.h"

void sichern_anhalten(const std::string& grund) {
    const bool neu = SICHERN_ANGEHALTEN.mit([](const auto& a) { return !a.has_value(); });
    SICHERN_ANGEHALTEN.setzen(grund);
    if (neu) log(fmt::format("Regelmäßiges Speichern angehalten: {}, das gespeicherte Layout bleibt", grund));
}

void sichern_freigeben() {
    const bool war = SICHERN_ANGEHALTEN.mit([](const auto& a) { return a.has_value(); });
    SICHERN_ANGEHALTEN.setzen(std::nullopt);
    if (war) log("Regelmäßiges Speichern wieder frei");
}

std::optional<std::string> sichern_angehalten() { return SICHERN_ANGEHALTEN.lesen(); }
