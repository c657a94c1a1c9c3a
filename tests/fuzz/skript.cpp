// kavolind-sim's script lines, carried out one by one on a small simulated Mac as the script
// runner does: no command brings the runtime or the world into a broken state. The program
// itself does not run here (its menu commands report that it is not running); commands that
// write files at a path of the script or start the release server are left out, so a run
// stays inside its folder and starts no other process.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "sim/bedienung.h"
#include "sim/datei.h"
#include "sim/laufzeit.h"
#include "sim/prozess.h"
#include "sim/skript.h"
#include "sim/ui.h"
#include "sim/welt.h"
#include "umgebung.h"
#include "welt_pruefen.h"

namespace {

// One display with two desktops, two apps with windows, one installed app that is not running.
constexpr std::string_view WELT = R"({
  "displays": [{"id": 1, "uuid": "37D8832A-2D66-02CA-B9F7-8F30A301B230", "name": "Integriertes Retina-Display",
                "main": true, "bounds": {"x": 0, "y": 0, "w": 1512, "h": 982}, "menu_bar": 37, "dock": 70,
                "desktops": [{"id": 3}, {"id": 4}], "shown": 3},
               {"id": 2, "uuid": "9A1F0C2E-5B7D-4E11-8C3A-2F6D7E8B9A10", "name": "DELL U2720Q",
                "bounds": {"x": 1512, "y": 0, "w": 2560, "h": 1440}, "menu_bar": 25,
                "desktops": [{"id": 7}], "shown": 7}],
  "apps": [{"pid": 501, "bundle": "com.apple.mail", "name": "Mail",
            "windows": [{"id": 101, "title": "Posteingang", "bounds": {"x": 80, "y": 60, "w": 900, "h": 600}, "desktop": 3},
                        {"id": 102, "title": "Entwurf", "bounds": {"x": 1600, "y": 100, "w": 700, "h": 500}, "desktop": 7}]},
           {"pid": 502, "bundle": "com.apple.Safari", "name": "Safari",
            "windows": [{"id": 121, "title": "Start", "bounds": {"x": 200, "y": 120, "w": 1000, "h": 700}, "desktop": 4}]}],
  "installed": [{"bundle": "com.apple.TextEdit", "name": "TextEdit"}]
})";

// Whether the line may name one of the left-out commands: the reader drops quote marks
// inside a word, so they are dropped here before looking.
bool ausgelassen(std::string_view zeile) {
    std::string ohne;
    for (char c : zeile)
        if (c != '"') ohne += c;
    for (std::string_view befehl : {"release-server", "zustand", "bild", "webseite"})
        if (ohne.find(befehl) != std::string::npos) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse) {
    using fuzz::verlangt;
    fuzz::leerer_support();
    sim::datei::zuruecksetzen();
    auto welt = sim::Welt::aus_json(nlohmann::json::parse(WELT));
    verlangt(welt.has_value(), "die Welt des Skripts ist lesbar");
    sim::Ui ui;
    sim::Ui::Aktiv ui_aktiv(ui);
    sim::Welt::Aktiv welt_aktiv(*welt);
    sim::Bedienung bedienung;
    sim::Bedienung::Aktiv bedienung_aktiv(bedienung);
    sim::Prozesse prozesse;
    sim::Prozesse::Aktiv prozesse_aktiv(prozesse);
    auto rt = std::make_unique<sim::Laufzeit>(sim::Laufzeit::Optionen{});
    {
        sim::Skript skript(*welt, ui, bedienung, *rt, [] {});
        skript.start();
        const auto text = fuzz::als_text(daten, groesse);
        for (std::size_t anfang = 0; anfang <= text.size();) {
            auto ende = text.find('\n', anfang);
            if (ende == std::string_view::npos) ende = text.size();
            const std::string zeile(text.substr(anfang, ende - anfang));
            anfang = ende + 1;
            if (!ausgelassen(zeile)) skript.zeile(zeile);
        }
        skript.ende();
        std::lock_guard lk(sim::Welt::sperre());
        fuzz::pruefe_welt(*welt);
    }
    rt.reset();
    sim::datei::zuruecksetzen();
    return 0;
}
