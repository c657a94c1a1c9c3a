// The checksum file's text: the checksum read from it is one word without upper-case letters,
// reads the same a second time, and is found at the start of the text.
#include <cctype>
#include <cstdint>
#include <string>

#include "update.h"
#include "umgebung.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    using fuzz::verlangt;
    const auto eingabe = fuzz::als_text(daten, groesse);
    const std::string summe = update::erstes_wort_klein(eingabe);
    for (unsigned char c : summe) {
        verlangt(!std::isspace(c), "ein Wort ohne Zwischenraum");
        verlangt(!std::isupper(c), "keine Großbuchstaben");
    }
    verlangt(update::erstes_wort_klein(summe) == summe, "ein zweites Lesen ändert nichts");
    if (!summe.empty())
        verlangt(update::erstes_wort_klein(" \t" + summe + "  Kavolind.macos-x86_64.zip\n") == summe,
                 "Zwischenraum und Dateiname um die Summe zählen nicht");
    std::string klein(eingabe);
    for (char& c : klein) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto anfang = klein.find_first_not_of(" \t\n\v\f\r");
    verlangt(summe.empty() == (anfang == std::string::npos), "leer nur ohne Wort");
    if (!summe.empty()) verlangt(klein.compare(anfang, summe.size(), summe) == 0, "die Summe steht am Anfang");
    return 0;
}
