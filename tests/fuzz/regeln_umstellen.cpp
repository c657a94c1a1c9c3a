// The rule file of earlier versions: a file the reader accepts becomes the first scene, whose
// rules read back, and is kept under its new name byte for byte; a refused file stays where
// it was and no scene file appears.
#include <cstdint>
#include <filesystem>

#include "layout.h"
#include "szenen.h"
#include "umgebung.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    using fuzz::verlangt;
    namespace fs = std::filesystem;
    const auto bytes = fuzz::als_text(daten, groesse);
    const fs::path support = fuzz::leerer_support();

    fuzz::ablegen(szenen::alte_regeln(), bytes);
    const Satz satz{{"37D8832A-2D66-02CA-B9F7-8F30A301B230"}, {"Built-in Retina Display"}};
    const auto r = szenen::umstellen(satz);
    if (!r) {
        verlangt(!fs::exists(szenen::datei()), "ohne Umstellung keine Szenendatei");
        verlangt(fuzz::inhalt(szenen::alte_regeln()) == bytes, "eine unlesbare Regeldatei bleibt unverändert");
        return 0;
    }
    verlangt(r->has_value(), "eine vorhandene Regeldatei wird umgestellt oder abgelehnt");
    const auto liste = szenen::lesen(szenen::datei());
    verlangt(liste.has_value(), "die neue Szenendatei ist lesbar");
    verlangt(liste->size() == 1, "genau eine Szene");
    const Szene& s = liste->front();
    verlangt(s.name == (*r)->name && s.passt(satz), "die Szene gilt für die Monitore");
    verlangt(s.regeln.size() == (*r)->anzahl, "die gemeldete Zahl der Regeln");
    verlangt(!fs::exists(szenen::alte_regeln()), "die alte Regeldatei ist fort");
    verlangt(fuzz::inhalt(support / "regeln-vor-0.9.0.json") == bytes, "die alte Regeldatei bleibt erhalten");
    return 0;
}
