// The package's directory check: whatever archive it accepts, an independent reading finds only
// folders, files and links inside "Kavolind.app", links that stay inside it, and no more entries
// or unpacked bytes than the bounds allow.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>

#include "update.h"
#include "umgebung.h"

namespace {

// The parts of a path; ".." climbs, "." and empty parts vanish; false when it climbs above the top.
bool aufloesen(std::vector<std::string>& ort, std::string_view pfad) {
    std::size_t start = 0;
    while (start <= pfad.size()) {
        auto ende = pfad.find('/', start);
        if (ende == std::string_view::npos) ende = pfad.size();
        const std::string_view t = pfad.substr(start, ende - start);
        if (t == "..") {
            if (ort.empty()) return false;
            ort.pop_back();
        } else if (!t.empty() && t != ".") {
            ort.emplace_back(t);
        }
        start = ende + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    using fuzz::verlangt;
    const auto zip = fuzz::arbeitsordner() / "paket.zip";
    std::ofstream(zip, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(daten),
                                                                  static_cast<std::streamsize>(groesse));
    const update::ArchivGrenzen grenzen{20, 64 * 1024};
    const auto r = update::archiv_pruefen(zip, grenzen);
    if (!r) {
        verlangt(!r.error().empty(), "ein Fehler hat einen Text");
        return 0;
    }
    archive* a = archive_read_new();
    archive_read_support_format_zip_seekable(a);
    verlangt(archive_read_open_filename(a, zip.c_str(), 4096) == ARCHIVE_OK, "ein angenommenes Paket ist lesbar");
    std::size_t anzahl = 0;
    std::uint64_t bytes = 0;
    char puffer[4096];
    archive_entry* e = nullptr;
    while (archive_read_next_header(a, &e) == ARCHIVE_OK) {
        ++anzahl;
        const std::string name = archive_entry_pathname(e);
        verlangt(!name.starts_with("/"), "kein absoluter Pfad");
        std::vector<std::string> ort;
        verlangt(aufloesen(ort, name) && !ort.empty() && ort.front() == "Kavolind.app", "alles liegt in der App");
        const auto art = archive_entry_filetype(e);
        verlangt(art == AE_IFDIR || art == AE_IFREG || art == AE_IFLNK, "nur Ordner, Dateien und Verweise");
        verlangt(archive_entry_hardlink(e) == nullptr, "keine harten Verweise");
        if (art == AE_IFLNK) {
            const std::string ziel = archive_entry_symlink(e);
            verlangt(!ziel.starts_with("/"), "ein Verweis zeigt nicht auf einen absoluten Pfad");
            ort.pop_back();
            verlangt(aufloesen(ort, ziel) && !ort.empty() && ort.front() == "Kavolind.app",
                     "ein Verweis bleibt in der App");
        }
        for (la_ssize_t n; (n = archive_read_data(a, puffer, sizeof puffer)) > 0;) bytes += static_cast<std::uint64_t>(n);
    }
    archive_read_free(a);
    verlangt(anzahl <= grenzen.eintraege, "höchstens so viele Einträge wie erlaubt");
    verlangt(bytes <= grenzen.bytes, "höchstens so viele Bytes wie erlaubt");
    return 0;
}
