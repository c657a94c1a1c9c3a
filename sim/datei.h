// Faults of the simulated file system. The file port (src/ffi/datei.h) runs the real system
// calls of this machine (the exchange of two paths is Linux's renameat2 with RENAME_EXCHANGE); these switches make chosen calls fail the way a full disk, a
// read-only folder or an interrupted write would. Any thread (one lock); `zuruecksetzen`
// restores a faultless file system.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace sim::datei {

// `Oeffnen` counts creating a file and opening one for appending; `Lesen` counts opening a file
// for reading and each read; `Entfernen` the removal of a tree.
enum class Schritt {
    OrdnerAnlegen,
    Oeffnen,
    Schreiben,
    Sichern,
    Umbenennen,
    OrdnerSichern,
    Loeschen,
    Tauschen,
    Lesen,
    Kuerzen,
    Entfernen,
};
inline constexpr std::size_t SCHRITTE = 11;

struct Fehlerplan {
    // Every call of this step fails with `code` (after `nach` successful calls of it).
    std::optional<Schritt> schritt;
    int code = 5;  // EIO
    int nach = 0;
    // Creating or renaming files inside this folder or below it fails with EACCES (a read-only
    // folder); an existing file in it still opens for appending.
    std::optional<std::filesystem::path> schreibgeschuetzt;
    // The exchange answers ENOTSUP: a volume that cannot exchange two paths (a fault of another
    // step can be planned beside it).
    bool ohne_tauschen = false;
    // Each write accepts at most this many bytes (exercises partial writes).
    std::size_t hoechstens = 0;
    // The first `unterbrechungen` writes fail with EINTR.
    int unterbrechungen = 0;
    // Writes accept zero bytes.
    bool null_bytes = false;
    // The Nth file call of any step (counted from `setzen`, from 1) fails with `code`; with
    // `ab_dann` every call from it on fails too (a disk that went away), without it only that
    // one (a passing fault). 0: off.
    int nter_aufruf = 0;
    bool ab_dann = false;
    // Flushes (of a file and of a folder) succeed at once without reaching the disk, so a
    // benchmark measures the writer's own work rather than the disk's.
    bool ohne_sichern = false;
};

void setzen(const Fehlerplan& plan);
void zuruecksetzen();
// How often the step's call ran (successful or not) since the last `setzen`/`zuruecksetzen`.
int aufrufe(Schritt s);
// How many file calls of any step ran since then.
int aufrufe_gesamt();

}  // namespace sim::datei
