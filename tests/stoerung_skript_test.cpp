// The program under a fault switched on by kavolind-sim's script runner mid-run: the example
// script sim/szenarien/stoerungen.skript on the laptop scenario. With the desktop shortcut off
// the restore after unlocking gives up and names the reason; switched back on, a restore from
// the menu brings the window home.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app_umgebung.h"
#include "sim/skript.h"

using namespace app_test;

namespace {

TEST(StoerungSkript, KurzbefehlAusBeimEntsperrenWirdGemeldetUndDanachBehoben) {
    for (std::uint64_t seed : {1, 5}) {
        SCOPED_TRACE(fmt::format("Seed {}", seed));
        Umgebung u(testwelt::lade("laptop.json"), seed);
        sim::Skript skript(u.welt, u.ui, u.bedienung, *u.rt, [] { programmstart::starten({"Kavolind"}); });
        skript.start();

        std::ifstream datei(testwelt::szenario("stoerungen.skript"));
        ASSERT_TRUE(datei);
        std::string zeile;
        std::optional<std::string> status_im_fehler;
        while (std::getline(datei, zeile)) {
            EXPECT_TRUE(skript.zeile(zeile)) << zeile << "\n" << u.protokoll();
            if (zeile.starts_with("erwarte-status")) status_im_fehler = STATUS.lesen();
        }
        skript.ende();
        EXPECT_TRUE(skript.fehler().empty()) << skript.fehler().front();

        ASSERT_TRUE(status_im_fehler);
        EXPECT_TRUE(status_im_fehler->ends_with(" Fehler: Ctrl+Pfeil hat nicht reagiert (Arbeitsfläche bleibt 1) · "
                                                "Speichern angehalten, das gespeicherte Layout bleibt"))
            << *status_im_fehler;
        EXPECT_EQ(u.zaehle("Fehler: Ctrl+Pfeil hat nicht reagiert (Arbeitsfläche bleibt 1)"), 1u) << u.protokoll();
        EXPECT_EQ(u.zaehle("Wiederhergestellt: 1 Fenster zurückgesetzt"), 1u) << u.protokoll();
        EXPECT_FALSE(u.bedienung.stoerungen.kurzbefehl_aus) << "das Skript schaltet den Fehler wieder ab";
        std::lock_guard lk(sim::Welt::sperre());
        EXPECT_EQ(u.welt.fenster_nr(121)->desktop, 5) << "Terminal ist zurück auf seiner Arbeitsfläche";
    }
}

}  // namespace
