// Faults of the simulated file layer at each step of the atomic writer (create the folder, create
// the temporary file, write it whole, partly, interrupted, flush it to disk, rename it, flush the
// folder), for the tables that check a writer leaves the old file or the new one whole and no
// temporary file behind; and the faults the updater's swap of the installed bundle meets.
#pragma once

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "sim/datei.h"

namespace schreibstoerung {

// A fault plan made by `setze` from an empty one.
template <class F>
sim::datei::Fehlerplan plan(F setze) {
    sim::datei::Fehlerplan p;
    setze(p);
    return p;
}

struct Fall {
    const char* name;
    sim::datei::Fehlerplan plan;
    bool neu;            // a single write goes through: the new content is in place afterwards
    const char* fehler;  // the system's text after the path when the write fails
};

// `ordner`: the folder that is read-only in one case.
inline std::vector<Fall> faelle(const std::filesystem::path& ordner) {
    using sim::datei::Schritt;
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

// A fault during the swap of the installed bundle and the next start's clean-up, on a volume
// that exchanges two paths or on one that only renames. "{neu}", "{alt}" and "{app}" stand for
// the copy's path, the path the old bundle is kept under and the installed path.
struct TauschFall {
    const char* name;
    sim::datei::Fehlerplan plan;  // `ohne_tauschen` for a volume that only renames
    const char* fehler;           // the installation's failure; nullptr: the new version is in place
    bool app_da;                  // the installed path holds a bundle after the installation
    std::vector<std::string> aufraeumen_gestoert;  // the clean-up's lines while the fault lasts
    std::vector<std::string> aufraeumen_danach;    // and once it is lifted
};

// `programme`: the folder of the installed bundle.
inline std::vector<TauschFall> tausch_faelle(const std::filesystem::path& programme) {
    using sim::datei::Schritt;
    return {
        {"schreibgeschützter Ordner, Tausch", plan([&](auto& x) { x.schreibgeschuetzt = programme; }),
         "alte App nicht verschiebbar: Permission denied", true, {}, {}},
        {"schreibgeschützter Ordner, Umbenennen",
         plan([&](auto& x) {
             x.schreibgeschuetzt = programme;
             x.ohne_tauschen = true;
         }),
         "alte App nicht verschiebbar: Permission denied", true, {}, {}},
        {"Tausch scheitert", plan([](auto& x) { x.schritt = Schritt::Tauschen; x.code = EIO; }),
         "alte App nicht verschiebbar: Input/output error", true, {}, {}},
        {"Beiseitelegen scheitert",
         plan([](auto& x) {
             x.ohne_tauschen = true;
             x.schritt = Schritt::Umbenennen;
             x.code = EXDEV;
         }),
         "alte App nicht verschiebbar: Invalid cross-device link", true, {}, {}},
        {"Einsetzen und Zurücklegen scheitern",
         plan([](auto& x) {
             x.ohne_tauschen = true;
             x.schritt = Schritt::Umbenennen;
             x.code = EXDEV;
             x.nach = 1;
         }),
         "neue App nicht einsetzbar: Invalid cross-device link; alte App nicht zurückgelegt (Invalid cross-device "
         "link), sie liegt in {alt}",
         false,
         {"Update unterbrochen: vorige Version nicht zurückgelegt (Invalid cross-device link), sie liegt in {alt}"},
         {"Update unterbrochen: vorige Version nach {app} zurückgelegt"}},
        {"Entfernen scheitert, Tausch", plan([](auto& x) { x.schritt = Schritt::Entfernen; x.code = EIO; }), nullptr,
         true, {"Update-Reste nicht entfernt (Input/output error): {neu}"}, {"Update-Reste entfernt: {neu}"}},
        {"Entfernen scheitert, Umbenennen",
         plan([](auto& x) {
             x.ohne_tauschen = true;
             x.schritt = Schritt::Entfernen;
             x.code = EIO;
         }),
         nullptr, true, {"Update-Reste nicht entfernt (Input/output error): {alt}"}, {"Update-Reste entfernt: {alt}"}},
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

// The sweep of every call: the Nth file call of the operation fails, for N = 1, 2, … until a run
// makes fewer than N calls (the fault no longer strikes), once as a passing fault and once as a
// lasting one (every call from the Nth on). `vorbereiten` lays out the files, `ausfuehren` runs
// under the fault, `pruefen(n, bleibend)` checks after it is lifted. Returns the number of calls
// of an undisturbed run (the last N). `basis`: a plan to keep beside the fault (a volume that
// only renames).
template <class V, class S, class P>
int jeder_aufruf(V&& vorbereiten, S&& ausfuehren, P&& pruefen, const sim::datei::Fehlerplan& basis = {}) {
    int n = 1;
    for (const bool bleibend : {false, true}) {
        for (n = 1;; ++n) {
            SCOPED_TRACE(fmt::format("Aufruf {} scheitert{}", n, bleibend ? ", und jeder danach" : ""));
            vorbereiten();
            sim::datei::Fehlerplan plan = basis;
            plan.nter_aufruf = n;
            plan.ab_dann = bleibend;
            plan.code = EIO;
            sim::datei::setzen(plan);
            ausfuehren();
            const bool getroffen = sim::datei::aufrufe_gesamt() >= n;
            sim::datei::zuruecksetzen();
            pruefen(n, bleibend);
            if (!getroffen || n >= 100000) break;
        }
    }
    return n;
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
