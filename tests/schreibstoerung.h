// Faults of the simulated file layer at each step of the atomic writer (create the folder, create
// the temporary file, write it whole, partly, interrupted, flush it to disk, rename it, flush the
// folder), for the tables that check a writer leaves the old file or the new one whole and no
// temporary file behind.
#pragma once

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "sim/datei.h"

namespace schreibstoerung {

struct Fall {
    const char* name;
    sim::datei::Fehlerplan plan;
    bool neu;            // a single write goes through: the new content is in place afterwards
    const char* fehler;  // the system's text after the path when the write fails
};

// `ordner`: the folder that is read-only in one case.
inline std::vector<Fall> faelle(const std::filesystem::path& ordner) {
    using sim::datei::Schritt;
    auto plan = [](auto setze) {
        sim::datei::Fehlerplan p;
        setze(p);
        return p;
    };
    return {
        {"Ordner anlegen", plan([](auto& x) { x.schritt = Schritt::OrdnerAnlegen; x.code = EACCES; }), false,
         "Permission denied"},
        {"Anlegen", plan([](auto& x) { x.schritt = Schritt::Oeffnen; x.code = ENOSPC; }), false,
         "No space left on device"},
        {"schreibgeschützter Ordner", plan([&](auto& x) { x.schreibgeschuetzt = ordner; }), false,
         "Permission denied"},
        {"Schreiben scheitert sofort", plan([](auto& x) { x.schritt = Schritt::Schreiben; x.code = EIO; }), false,
         "Input/output error"},
        {"Schreiben scheitert nach einem Teil",
         plan([](auto& x) {
             x.schritt = Schritt::Schreiben;
             x.code = ENOSPC;
             x.nach = 2;
             x.hoechstens = 100;
         }),
         false, "No space left on device"},
        {"Schreiben nimmt nichts an", plan([](auto& x) { x.null_bytes = true; }), false,
         "failed to write whole buffer"},
        {"Schreiben in Teilen", plan([](auto& x) { x.hoechstens = 333; }), true, nullptr},
        {"Schreiben unterbrochen", plan([](auto& x) { x.unterbrechungen = 4; }), true, nullptr},
        {"unterbrochen und in Teilen",
         plan([](auto& x) {
             x.unterbrechungen = 3;
             x.hoechstens = 7;
         }),
         true, nullptr},
        {"Sichern auf die Platte", plan([](auto& x) { x.schritt = Schritt::Sichern; x.code = EIO; }), false,
         "Input/output error"},
        {"Umbenennen", plan([](auto& x) { x.schritt = Schritt::Umbenennen; x.code = EXDEV; }), false,
         "Invalid cross-device link"},
        {"Ordner sichern", plan([](auto& x) { x.schritt = Schritt::OrdnerSichern; x.code = EIO; }), true, nullptr},
    };
}

// One run of a case: whether its fault strikes from the first call of its step on, and whether
// it struck at all (a fault of no particular step always does).
struct Lauf {
    bool erster = true;
    bool getroffen = true;
};

// A writer that writes several files (backups first) meets a step more than once: the case's
// fault strikes from the first call of its step on, then from the second, and so on, until a
// run no longer meets it. A fault of no particular step runs once. `vorbereiten` lays out the
// files before the fault is set, `schreiben` runs under it, `pruefen(Lauf)` checks after it is
// lifted.
template <class V, class S, class P>
void ab_jedem_aufruf(const Fall& f, V&& vorbereiten, S&& schreiben, P&& pruefen) {
    for (int k = 0;; ++k) {
        sim::datei::Fehlerplan plan = f.plan;
        plan.nach += k;
        SCOPED_TRACE(fmt::format("Störung ab Aufruf {}", plan.nach + 1));
        vorbereiten();
        sim::datei::setzen(plan);
        schreiben();
        const Lauf lauf{k == 0, !plan.schritt || sim::datei::aufrufe(*plan.schritt) > plan.nach};
        sim::datei::zuruecksetzen();
        pruefen(lauf);
        if (!plan.schritt || !lauf.getroffen) break;
    }
}

// Temporary files left in `ordner` or below it.
inline std::vector<std::string> reste(const std::filesystem::path& ordner) {
    std::vector<std::string> r;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(ordner, ec), ende; !ec && it != ende; it.increment(ec))
        if (it->path().filename().string().ends_with(".tmp")) r.push_back(it->path().string());
    return r;
}

}  // namespace schreibstoerung
