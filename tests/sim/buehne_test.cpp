// The simulator's stage: it makes world, toolkit, operating side, processes and runtime active
// together and tears the runtime down first; a toolkit call without an active toolkit stops with
// a message naming the call.
#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "../mac_welt.h"
#include "ffi/datei.h"
#include "ffi/laufzeit.h"
#include "ffi/ui.h"
#include "sim/buehne.h"
#include "sim/datei.h"

using namespace std::chrono_literals;

namespace {

// Notes, when a simulated thread is unwound, whether world and toolkit were still active.
struct BeimAbbau {
    bool* welt_da;
    bool* ui_da;
    ~BeimAbbau() {
        *welt_da = sim::Welt::aktiv() != nullptr;
        *ui_da = sim::Ui::aktiv() != nullptr;
    }
};

}  // namespace

TEST(SimBuehne, MachtAllesZusammenAktivUndBautDieLaufzeitZuerstAb) {
    bool welt_da = false, ui_da = false, abgebaut = false;
    {
        sim::Buehne b(testmac::baue());
        EXPECT_EQ(sim::Welt::aktiv(), &b.welt);
        EXPECT_EQ(sim::Ui::aktiv(), &b.ui);
        EXPECT_EQ(sim::Bedienung::aktiv(), &b.bedienung);
        EXPECT_EQ(sim::Prozesse::aktiv(), &b.prozesse);
        EXPECT_EQ(sim::Laufzeit::aktiv(), b.rt.get());
        sim::datei::setzen({.schritt = sim::datei::Schritt::OrdnerAnlegen});
        b.rt->starte("wartet", [&] {
            BeimAbbau w{&welt_da, &ui_da};
            ffi::sleep(24h);
        });
        b.rt->laufe_fuer(1s);
        b.beenden();
        abgebaut = true;
        EXPECT_TRUE(welt_da) << "der Faden wurde abgewickelt, als die Welt schon weg war";
        EXPECT_TRUE(ui_da);
        EXPECT_EQ(sim::Laufzeit::aktiv(), nullptr);
    }
    EXPECT_TRUE(abgebaut);
    EXPECT_EQ(sim::Welt::aktiv(), nullptr);
    EXPECT_EQ(sim::Ui::aktiv(), nullptr);
    EXPECT_EQ(sim::Bedienung::aktiv(), nullptr);
    EXPECT_EQ(sim::Prozesse::aktiv(), nullptr);
    // The stage's file faults do not outlive it.
    const auto ordner = std::filesystem::temp_directory_path() / "kavolind-buehne-test";
    std::filesystem::remove_all(ordner);
    EXPECT_TRUE(ffi::datei::ordner_anlegen(ordner));
    std::filesystem::remove_all(ordner);
}

// A toolkit call without an active toolkit stops, naming the call (the world's calls:
// welt_test.cpp).
TEST(SimBuehneDeathTest, AufrufOhneAktiveOberflaecheHaeltMitSeinemNamen) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ASSERT_EQ(sim::Ui::aktiv(), nullptr);
    EXPECT_DEATH((void)ffi::appkit::menue_neu("Kavolind"), "sim: .*menue_neu.* ohne aktive Oberfl");
    EXPECT_DEATH(ffi::appkit::eintrag_set_title(ffi::appkit::Eintrag{1}, "x"), "sim: .*eintrag_set_title.* ohne aktive Oberfl");
}
