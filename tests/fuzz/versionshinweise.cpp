// Release notes: the prepared change notes are bounded, keep valid UTF-8 valid and carry no
// code marks.
#include <cstdint>
#include <string>

#include "text.h"
#include "update.h"
#include "umgebung.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    using fuzz::verlangt;
    const auto eingabe = fuzz::als_text(daten, groesse);
    const std::string aus = update::aenderungen(eingabe);
    verlangt(text::zeichen(aus) <= update::NOTIZEN_MAX + 2, "höchstens so viele Zeichen wie erlaubt und „ …“");
    verlangt(aus.find('`') == std::string::npos, "keine Code-Marken");
    if (text::gueltiges_utf8(eingabe)) verlangt(text::gueltiges_utf8(aus), "gültiges UTF-8 bleibt gültig");
    return 0;
}
