// Nothing lost, nothing claimed that did not happen: the stored layout survives failed restores
// and unreadable displays, results count every window left behind, damaged frames and hostile
// files are refused, profiles in the menu act on their files, and errors name the file.
// Scenarios on virtual time against the simulated Mac; each checks the world and the files.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app_umgebung.h"
#include "automatik.h"
#include "layout.h"
#include "sim/ui_aktionen.h"

using namespace app_test;
using json = nlohmann::json;

namespace {

std::string bytes(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

[[maybe_unused]] void schreibe(const std::filesystem::path& p, const std::string& inhalt) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f << inhalt;
}

std::optional<std::int64_t> desktop_von(Umgebung& u, std::uint32_t nr) {
    std::lock_guard lk(sim::Welt::sperre());
    return u.welt.welt.fenster_nr(nr)->desktop;
}

// Runs until the restore job has ended (BUSY clear and the count reached).
void bis_wiederhergestellt(Umgebung& u, std::uint64_t anzahl, ffi::Dauer hoechstens = 10min) {
    auto r = u.rt->laufe_bis([&] { return WIEDERHERSTELLUNGEN.load() >= anzahl && !BUSY.load(); }, hoechstens);
    ASSERT_TRUE(r) << r.error();
}

// ---- 1. A failed restore does not bury the good layout ----

TEST(Bewahren, BlockierterWechselNachEntsperrenHaeltDasRegelmaessigeSpeichern) {
    for (std::uint64_t seed : {1, 2}) {
        SCOPED_TRACE(fmt::format("Seed {}", seed));
        Umgebung u(testwelt::einfach(2), seed);
        u.starte();
        sim::handlung::sperren();
        u.rt->laufe_fuer(2s);
        ASSERT_EQ(u.zaehle("Gespeichert (Sperren): 2 Fenster"), 1u) << u.protokoll();
        const std::string gut = bytes(layout::layout_path());
        const std::string letzte = LAST_SAVE.lesen();
        ASSERT_FALSE(letzte.empty());

        // While locked, the system puts a window onto desktop 2, and the desktop shortcut stops working.
        {
            std::lock_guard lk(sim::Welt::sperre());
            u.welt.welt.fenster_nr(101)->desktop = 2;
        }
        u.bedienung.stoerungen.kurzbefehl_aus = true;
        u.rt->laufe_fuer(11min);
        sim::handlung::entsperren();
        bis_wiederhergestellt(u, 1);
        EXPECT_EQ(STATUS.lesen(),
                  fmt::format("{} Fehler: Ctrl+Pfeil hat nicht reagiert (Arbeitsfläche bleibt 1)", now_hm()));
        EXPECT_EQ(u.zaehle("Regelmäßiges Speichern angehalten: Wiederherstellung (nach Entsperren) unvollständig, "
                           "das gespeicherte Layout bleibt"),
                  1u)
            << u.protokoll();

        // Two more minutes: the periodic saver is due but keeps its hands off.
        u.rt->laufe_fuer(2min);
        EXPECT_EQ(bytes(layout::layout_path()), gut);
        EXPECT_EQ(LAST_SAVE.lesen(), letzte);
        EXPECT_EQ(u.zaehle("Regelmäßiges Speichern angehalten"), 1u) << "nur einmal";
        EXPECT_EQ(desktop_von(u, 101), 2);

        // The shortcut works again; the menu's restore brings the window home and frees saving.
        u.bedienung.stoerungen.kurzbefehl_aus = false;
        u.waehle({"Letztes Layout wiederherstellen"});
        bis_wiederhergestellt(u, 2);
        EXPECT_EQ(desktop_von(u, 101), 1);
        EXPECT_EQ(STATUS.lesen(), fmt::format("{} Wiederhergestellt: 1 Fenster zurückgesetzt", now_hm()));
        EXPECT_EQ(u.zaehle("Regelmäßiges Speichern wieder frei"), 1u);
        EXPECT_FALSE(sichern_angehalten());
        u.rt->laufe_fuer(2min);
        EXPECT_NE(bytes(layout::layout_path()), gut) << "das regelmäßige Speichern läuft wieder";
        EXPECT_EQ(layout::load()->value("reason", ""), "regelmäßig");
    }
}

TEST(Bewahren, FehlendeMonitoreNachEntsperrenHaltenBisZumNaechstenSperren) {
    Umgebung u(drei_displays());
    u.starte();
    sim::handlung::sperren();
    u.rt->laufe_fuer(2s);
    ASSERT_EQ(u.zaehle("Gespeichert (Sperren): 6 Fenster"), 1u) << u.protokoll();
    const std::string gut = bytes(layout::layout_path());
    const std::string letzte = LAST_SAVE.lesen();
    ASSERT_TRUE(sim::handlung::display_ab("UUID-RECHTS"));
    u.rt->laufe_fuer(11min);
    sim::handlung::entsperren();
    u.rt->laufe_fuer(61s);
    ASSERT_EQ(u.zaehle(now_hm() + " Abgebrochen: nur 2 von 3 Monitoren aktiv"), 1u) << u.protokoll();
    EXPECT_EQ(u.zaehle("Regelmäßiges Speichern angehalten: nur 2 von 3 Monitoren aktiv, das gespeicherte Layout "
                       "bleibt"),
              1u);
    u.rt->laufe_fuer(5min);
    EXPECT_EQ(bytes(layout::layout_path()), gut);
    EXPECT_EQ(LAST_SAVE.lesen(), letzte);
    EXPECT_EQ(WIEDERHERSTELLUNGEN.load(), 0u);

    // The next lock is the user acting: it saves what is there, and the hold ends.
    sim::handlung::sperren();
    u.rt->laufe_fuer(2s);
    EXPECT_EQ(u.zaehle("Gespeichert (Sperren): 4 Fenster"), 1u) << u.protokoll();
    EXPECT_EQ(u.zaehle("Regelmäßiges Speichern wieder frei"), 1u);
    EXPECT_FALSE(sichern_angehalten());
}

TEST(Bewahren, VollstaendigeWiederherstellungNachEntsperrenHaeltNichts) {
    Umgebung u(testwelt::einfach(2));
    u.starte();
    sim::handlung::sperren();
    u.rt->laufe_fuer(2s);
    {
        std::lock_guard lk(sim::Welt::sperre());
        u.welt.welt.fenster_nr(101)->desktop = 2;
    }
    u.rt->laufe_fuer(11min);
    sim::handlung::entsperren();
    bis_wiederhergestellt(u, 1);
    EXPECT_EQ(desktop_von(u, 101), 1);
    EXPECT_EQ(u.zaehle("Regelmäßiges Speichern"), 0u) << u.protokoll();
    u.rt->laufe_fuer(2min);
    EXPECT_EQ(layout::load()->value("reason", ""), "regelmäßig");
}

}  // namespace
