// The layout file and a profile file: whatever the reader accepts is written back and reads
// as the same value, and the profile list and the profile loader agree with the reader.
#include <cstdint>

#include <nlohmann/json.hpp>

#include "layout.h"
#include "restore_lesen.h"
#include "json_zahl.h"
#include "umgebung.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    using fuzz::verlangt;
    const auto bytes = fuzz::als_text(daten, groesse);
    const auto support = fuzz::leerer_support();

    fuzz::ablegen(layout::layout_path(), bytes);
    const auto gelesen = layout::load();
    if (gelesen) {
        const auto zurueck = support / "zurueck.json";
        verlangt(layout::write(zurueck, *gelesen).has_value(), "ein gelesenes Layout lässt sich schreiben");
        const auto wieder = layout::read(zurueck);
        verlangt(wieder.has_value(), "das Geschriebene ist lesbar");
        verlangt(json_zahl::dump_sicher(*wieder) == json_zahl::dump_sicher(*gelesen),
                 "das Geschriebene liest sich als derselbe Wert");
        if (layout::ist_layout(*gelesen)) (void)restore::windows_of(*gelesen);
    } else {
        verlangt(gelesen.error().starts_with("layout.json "), "der Fehler nennt die Datei");
    }

    // The same bytes as the only profile.
    fuzz::ablegen(layout::profile_path("fuzz"), bytes);
    const auto liste = layout::list_profiles();
    verlangt(liste.size() == (gelesen ? 1u : 0u), "gelistet wird genau das lesbare Profil");
    if (!liste.empty()) {
        verlangt(liste[0].fenster == restore::windows_of(*gelesen).size(), "die Fensterzahl der Liste");
        const auto profil = layout::load_profile(liste[0].name);
        verlangt(profil.has_value(), "ein gelistetes Profil lässt sich laden");
        verlangt(json_zahl::dump_sicher(*profil) == json_zahl::dump_sicher(*gelesen), "geladen wird dasselbe Profil");
    }
    return 0;
}
