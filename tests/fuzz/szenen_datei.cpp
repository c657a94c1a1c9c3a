// The scene file: a file the reader accepts is kept as a backup byte for byte when the scenes
// are written, and the written file reads as the same scenes; a refused file stays untouched.
#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "szenen.h"
#include "umgebung.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    using fuzz::verlangt;
    namespace fs = std::filesystem;
    const auto bytes = fuzz::als_text(daten, groesse);
    fuzz::leerer_support();
    const fs::path datei = szenen::datei();

    fuzz::ablegen(datei, bytes);
    const auto liste = szenen::lesen(datei);
    if (!liste) {
        verlangt(liste.error().ends_with(" und bleibt unverändert"), "der Fehler sagt, dass die Datei bleibt");
        verlangt(fuzz::inhalt(datei) == bytes, "eine unlesbare Datei bleibt unverändert");
        return 0;
    }
    for (const Szene& s : *liste) verlangt(std::ranges::is_sorted(s.monitore), "die Monitore einer Szene sind sortiert");

    verlangt(szenen::schreiben(*liste).has_value(), "gelesene Szenen lassen sich schreiben");
    const auto wieder = szenen::lesen(datei);
    verlangt(wieder.has_value(), "die geschriebene Datei ist lesbar");
    verlangt(*wieder == *liste, "die geschriebene Datei liest sich als dieselben Szenen");

    std::size_t sicherungen = 0;
    for (const auto& e : fs::directory_iterator(szenen::sicherungen())) {
        ++sicherungen;
        verlangt(fuzz::inhalt(e.path()) == bytes, "die Sicherung hält die vorige Datei");
    }
    verlangt(sicherungen == 1, "genau eine Sicherung");
    return 0;
}
