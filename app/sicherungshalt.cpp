/*
 * Begins, ends and reloads the hold on automatic saving. Both transitions go through `aendern` on
 * `SICHERN_ANGEHALTEN`, and its result decides whether the caller goes on to log, write the state
 * file and extend the status text, or hands back `zeile` unchanged. The value in memory is set
 * first and the file follows it; only `halt_laden` goes the other way.
 */
#include "sicherungshalt.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "dateifehler.h"
#include "ffi/laufzeit.h"
#include "layout.h"
#include "log.h"
#include "restore_lesen.h"
#include "status.h"
#include "zeit.h"
#include "zustand.h"
#include "zustandsdatei.h"

namespace {

constexpr const char* ANGEHALTEN = "Speichern angehalten, das gespeicherte Layout bleibt";
constexpr const char* FREI = "Speichern wieder frei";

// Writes the hold into the state file; a failure is logged (the hold still holds in memory).
void dauerhaft(const std::optional<zustandsdatei::Halt>& halt) {
    if (auto r = zustandsdatei::halt_setzen(halt); !r)
        log(fmt::format("Halt nicht in zustand.json vermerkt: {}",
                        dateifehler::ohne_pfad(r.error(), zustandsdatei::pfad())));
}

}  // namespace

std::string sichern_anhalten(const std::string& grund, const std::string& zeile) {
    // The first reason wins: a call while a hold exists changes nothing, so the stored reason and
    // start time are not overwritten.
    const bool neu = SICHERN_ANGEHALTEN.aendern([&](std::optional<std::string>& a) {
        if (a) return false;
        a = grund;
        return true;
    });
    if (!neu) return zeile;
    log(fmt::format("Regelmäßiges Speichern angehalten: {}, das gespeicherte Layout bleibt", grund));
    dauerhaft(zustandsdatei::Halt{grund, zeit::rfc3339(ffi::wall_now(), 0)});
    if (zeile.empty()) return fmt::format("{} Speichern angehalten: {}, das gespeicherte Layout bleibt", now_hm(), grund);
    return fmt::format("{} · {}", zeile, ANGEHALTEN);
}

std::string sichern_freigeben(const std::string& zeile) {
    const bool war = SICHERN_ANGEHALTEN.aendern([](std::optional<std::string>& a) {
        const bool gehalten = a.has_value();
        a.reset();
        return gehalten;
    });
    if (!war) return zeile;
    log("Regelmäßiges Speichern wieder frei");
    // Removes the stored hold, so the next `halt_laden` stops at its check of `halt`.
    dauerhaft(std::nullopt);
    if (zeile.empty()) return fmt::format("{} {}", now_hm(), FREI);
    return fmt::format("{} · {}", zeile, FREI);
}

std::optional<std::string> sichern_angehalten() { return SICHERN_ANGEHALTEN.lesen(); }

void halt_laden() {
    auto z = zustandsdatei::laden();
    if (!z) {
        const std::string grund = "zustand.json nicht lesbar";
        // An unreadable file cannot tell whether a hold was in force, so one is assumed. It is set
        // in memory only; nothing is written here.
        SICHERN_ANGEHALTEN.setzen(grund);
        log(fmt::format("{}: das automatische Speichern bleibt angehalten, bis eine Wiederherstellung alle Fenster "
                        "zurückbringt oder ein Profil gespeichert wird",
                        z.error()));
        set_status(fmt::format("Speichern angehalten: {}, das gespeicherte Layout bleibt", grund));
        return;
    }
    if (!z->halt) return;
    // Set directly and not through `sichern_anhalten`, which would replace the stored start time
    // with the current one.
    SICHERN_ANGEHALTEN.setzen(z->halt->grund);
    const auto seit = zeit::parse_rfc3339(z->halt->seit);
    // A start time that does not parse only drops the "seit" part; the hold is already in force.
    const std::string wann = seit ? fmt::format(" seit {}", zeit::im_eigenen_versatz(*seit, "%d.%m. %H:%M")) : "";
    log(fmt::format("Regelmäßiges Speichern bleibt angehalten{}: {}, das gespeicherte Layout bleibt", wann,
                    z->halt->grund));
    set_status(fmt::format("Speichern angehalten{}: {}, das gespeicherte Layout bleibt", wann, z->halt->grund));
}

std::string letzte_sicherung() {
    auto l = layout::load();
    if (!l || !l->is_object()) return {};
    auto ts = l->find("ts");
    if (ts == l->end() || !ts->is_string()) return {};
    auto z = zeit::parse_rfc3339(ts->get<std::string>());
    if (!z) return {};
    // A stamp of 2024-05-03T18:20:00+02:00 and 12 windows give "03.05. 18:20 (12 Fenster)".
    return fmt::format("{} ({} Fenster)", zeit::im_eigenen_versatz(*z, "%d.%m. %H:%M"), restore::window_count(*l));
}
