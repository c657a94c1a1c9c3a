// The package read and unpacked in process: whatever archive it accepts, an independent reading
// finds only folders, files and links inside "Kavolind.app", no more entries or unpacked bytes
// than the bounds allow; and whatever the archive holds, unpacking creates nothing outside its
// folder, every link it leaves leads into the bundle, and no mode beyond 0755 is set.
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>
#include <sys/stat.h>

#include "ffi/datei.h"
#include "update.h"
#include "umgebung.h"

namespace {

namespace fs = std::filesystem;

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

bool darin(const fs::path& p, const fs::path& ordner) {
    const auto rel = p.lexically_normal().lexically_relative(ordner.lexically_normal());
    return !rel.empty() && *rel.begin() != "..";
}

void unabhaengig_lesen(std::string_view paket, const update::ArchivGrenzen& grenzen) {
    using fuzz::verlangt;
    // Names outside ASCII read in a UTF-8 locale, on this thread only (the program under test
    // keeps the process's).
    const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    verlangt(utf8 != nullptr, "ein UTF-8-Gebietsschema ist da");
    const locale_t vorher = ::uselocale(utf8);
    archive* a = archive_read_new();
    archive_read_support_format_zip_seekable(a);
    verlangt(archive_read_open_memory(a, paket.data(), paket.size()) == ARCHIVE_OK, "ein angenommenes Paket ist lesbar");
    std::size_t anzahl = 0;
    std::uint64_t bytes = 0;
    char puffer[4096];
    archive_entry* e = nullptr;
    for (int r; (r = archive_read_next_header(a, &e)) == ARCHIVE_OK || r == ARCHIVE_WARN;) {
        ++anzahl;
        const char* roh = archive_entry_pathname_utf8(e);
        if (!roh) roh = archive_entry_pathname(e);
        verlangt(roh != nullptr, "ein angenommener Eintrag hat einen Namen");
        const std::string name = roh;
        verlangt(!name.starts_with("/"), "kein absoluter Pfad");
        std::vector<std::string> ort;
        verlangt(aufloesen(ort, name) && !ort.empty() && ort.front() == "Kavolind.app", "alles liegt in der App");
        const auto art = archive_entry_filetype(e);
        verlangt(art == AE_IFDIR || art == AE_IFREG || art == AE_IFLNK, "nur Ordner, Dateien und Verweise");
        verlangt(archive_entry_hardlink(e) == nullptr, "keine harten Verweise");
        verlangt(art == AE_IFLNK || (archive_entry_perm(e) & 07000) == 0, "kein setuid, setgid oder sticky");
        for (la_ssize_t n; (n = archive_read_data(a, puffer, sizeof puffer)) > 0;) bytes += static_cast<std::uint64_t>(n);
    }
    archive_read_free(a);
    ::uselocale(vorher);
    ::freelocale(utf8);
    verlangt(anzahl <= grenzen.eintraege, "höchstens so viele Einträge wie erlaubt");
    verlangt(bytes <= grenzen.bytes, "höchstens so viele Bytes wie erlaubt");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    using fuzz::verlangt;
    const std::string_view paket = fuzz::als_text(daten, groesse);
    const update::ArchivGrenzen grenzen{20, 64 * 1024};
    const auto r = update::archiv_pruefen(paket, grenzen);
    if (!r) verlangt(!r.error().empty(), "ein Fehler hat einen Text");
    else unabhaengig_lesen(paket, grenzen);

    // Unpacked into "probe/drinnen" beside a watched file: nothing may appear or change beside it.
    const fs::path probe = fuzz::arbeitsordner() / "probe";
    const fs::path drinnen = probe / "drinnen";
    std::error_code ec;
    fs::remove_all(probe, ec);
    fs::create_directories(drinnen);
    std::ofstream(probe / "wache") << "wache";
    auto fd = ffi::datei::ordner_oeffnen(drinnen);
    verlangt(fd.has_value(), "der Zielordner lässt sich öffnen");
    const auto e = update::entpacken(paket, *fd, grenzen);
    ffi::datei::schliessen(*fd);
    // What the check refuses is never unpacked; what it accepts is unpacked unless the file
    // system itself refuses an entry (a name longer than it allows).
    verlangt(r.has_value() || !e.has_value(), "entpackt wird nur, was die Prüfung annimmt");
    if (r && !e) verlangt(e.error().starts_with("Paket nicht entpackbar ("), "nur das Dateisystem weist noch ab");

    std::size_t neben = 0;
    for (const auto& x : fs::directory_iterator(probe)) {
        ++neben;
        verlangt(x.path() == drinnen || x.path() == probe / "wache", "nichts neben dem Zielordner");
    }
    verlangt(neben == 2, "nichts neben dem Zielordner");
    std::ifstream w(probe / "wache");
    std::string wache;
    std::getline(w, wache);
    verlangt(wache == "wache", "die Datei neben dem Zielordner bleibt");
    const fs::path bundle = drinnen / "Kavolind.app";
    for (auto it = fs::recursive_directory_iterator(drinnen); it != fs::recursive_directory_iterator(); ++it) {
        verlangt(it->path() == bundle || darin(it->path(), bundle), "alles liegt in der App");
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        if (S_ISLNK(st.st_mode)) {
            verlangt(darin(fs::weakly_canonical(it->path(), ec), fs::weakly_canonical(bundle, ec)) ||
                         fs::weakly_canonical(it->path(), ec) == fs::weakly_canonical(bundle, ec),
                     "ein Verweis führt in die App");
        } else {
            verlangt((st.st_mode & 07777 & ~0755) == 0, "höchstens 0755");
        }
    }
    fs::remove_all(probe, ec);
    return 0;
}
