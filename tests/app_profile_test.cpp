// The profile commands with their dialogs.
#include <gtest/gtest.h>

#include <fstream>

#include "app_umgebung.h"
#include "layout.h"
#include "profile.h"

using namespace app_test;

namespace {

// GoogleTest builds a new fixture for each test, so every test starts with its own folder, two
// windows and no alerts. SetUp has the program running before the test body begins.
struct AppProfile : ::testing::Test {
    Umgebung u{testwelt::einfach(2)};
    void SetUp() override { u.starte(); }
    // Needs at least one alert shown so far. It refers to whichever alert is the last at the time
    // of the call, so call it again after each click.
    const sim::GezeigterAlert& letzter() { return u.ui.alerts.back(); }
    // With the error code a missing profiles folder gives an empty list instead of an exception.
    // The names are sorted because the order of a directory walk is not defined.
    std::vector<std::string> dateien() {
        std::vector<std::string> n;
        std::error_code ec;
        for (auto& e : std::filesystem::directory_iterator(u.support() / "profiles", ec))
            n.push_back(e.path().filename().string());
        std::sort(n.begin(), n.end());
        return n;
    }
};

TEST_F(AppProfile, SpeichernFragtNachDemNamenUndSchreibt) {
    u.ui.antworten("Speichern", "  Arbeit  ");
    u.waehle({"Profil speichern …"});
    ASSERT_EQ(u.ui.alerts.size(), 1u);
    const auto& a = letzter().alert;
    EXPECT_EQ(a.nachricht, "Profil speichern");
    EXPECT_EQ(a.info, "Speichert Monitor, Arbeitsfläche, Position und Größe aller Fenster unter einem Namen.");
    EXPECT_EQ(a.knoepfe, (std::vector<std::string>{"Speichern", "Abbrechen"}));
    // Saving uses a combo box and not a plain text field, so that an existing name can be picked
    // as well as a new one typed.
    auto* box = std::get_if<ffi::appkit::ComboBox>(&a.zubehoer);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->platzhalter, "z. B. Arbeit");
    EXPECT_EQ(box->sichtbare_zeilen, 10);
    EXPECT_TRUE(box->vervollstaendigt && box->editierbar && a.zubehoer_fokus);
    // The blanks around the typed name are gone from the file name too.
    EXPECT_EQ(dateien(), std::vector<std::string>{"Arbeit.json"});
    EXPECT_NE(u.protokoll().find("Profil „Arbeit“ gespeichert: 2 Fenster | "), std::string::npos);
    // Only the end is compared, because the status begins with the time.
    EXPECT_TRUE(STATUS.lesen().ends_with(" Profil „Arbeit“ gespeichert (2 Fenster)"));

    // With a profile the question names the arrow, and the list holds the names.
    u.ui.antworten("Abbrechen");
    u.waehle({"Profil speichern …"});
    EXPECT_TRUE(letzter().alert.info.ends_with("über den Pfeil ein bestehendes Profil zum Überschreiben wählen."));
    EXPECT_EQ(std::get<ffi::appkit::ComboBox>(letzter().alert.zubehoer).eintraege, std::vector<std::string>{"Arbeit"});
}

TEST_F(AppProfile, NurLeerzeichenSagtWarum) {
    u.ui.antworten("Speichern", "   ");
    u.waehle({"Profil speichern …"});
    // A single alert: the blank name is not asked for again, and the status line gives the reason.
    EXPECT_EQ(u.ui.alerts.size(), 1u);
    EXPECT_TRUE(dateien().empty());
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} Nicht gespeichert: Profilname fehlt", now_hm()));
}

TEST_F(AppProfile, GleicheDateiZeigtNameSchonVergeben) {
    // Saves through the runtime, without a dialog. The inner ASSERT leaves only the lambda; the
    // outer one checks what ausfuehren returns.
    ASSERT_TRUE(u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_profile("A-B")); }));
    // The slash cannot stay in a file name, so "A/B" would lead to A-B.json as well. The queued
    // answers are used in order: the first for the name, the second for the notice.
    u.ui.antworten("Speichern", "A/B");
    u.ui.antworten("OK");
    u.waehle({"Profil speichern …"});
    ASSERT_EQ(u.ui.alerts.size(), 2u);
    EXPECT_EQ(letzter().alert.nachricht, "Name schon vergeben");
    EXPECT_EQ(letzter().alert.info,
              "„A/B“ ergäbe dieselbe Datei wie das Profil „A-B“. Bitte einen anderen Namen wählen.");
    EXPECT_EQ(dateien(), std::vector<std::string>{"A-B.json"});
    // The name inside the file is checked too, since overwriting it would leave the list of files
    // the same.
    EXPECT_EQ(layout::list_profiles().at(0).name, "A-B");
}

TEST_F(AppProfile, VorhandenerNameFragtErstUndAblehnenSchreibtNichts) {
    ASSERT_TRUE(u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_profile("Arbeit")); }));
    const auto vorher = layout::read(layout::profile_path("Arbeit"));
    {
        std::lock_guard lk(sim::Welt::sperre());
        // Moves a window so that a second save is bound to differ from the first. Otherwise an
        // unchanged file would not prove that declining wrote nothing.
        u.welt.fenster[0].bounds.x += 200;
    }
    u.ui.antworten("Speichern", "Arbeit");
    u.ui.antworten("Abbrechen");
    u.waehle({"Profil speichern …"});
    ASSERT_EQ(u.ui.alerts.size(), 2u);
    EXPECT_EQ(letzter().alert.nachricht, "Profil „Arbeit“ überschreiben?");
    EXPECT_EQ(letzter().alert.knoepfe, (std::vector<std::string>{"Überschreiben", "Abbrechen"}));
    // Compares the whole content, so a changed timestamp alone would be noticed.
    EXPECT_EQ(layout::read(layout::profile_path("Arbeit")), vorher);

    u.ui.antworten("Speichern", "Arbeit");
    u.ui.antworten("Überschreiben");
    u.waehle({"Profil speichern …"});
    EXPECT_NE(layout::read(layout::profile_path("Arbeit")), vorher);
}

TEST(AppProfilText, UeberschreibenNenntStandUnbekanntUndSzenen) {
    const std::vector<layout::ProfileInfo> profile = {{"A", "2024-05-03T14:05:09+02:00", 7}, {"B", "kaputt", 2}};
    // The text is built from the arguments alone, so no running program is needed. "A" has a
    // readable time and no scene.
    EXPECT_EQ(ueberschreiben_text("A", profile, {}),
              "Das Profil wird durch die jetzige Lage aller Fenster ersetzt.\n\nBisher: 7 Fenster, gespeichert am "
              "03.05.2024 um 14:05.");
    // An unreadable time becomes "unbekannt" while the window count stays; several scenes are
    // joined with commas.
    EXPECT_EQ(ueberschreiben_text("B", profile, {"Büro", "Zuhause"}),
              "Das Profil wird durch die jetzige Lage aller Fenster ersetzt.\n\nBisher: 2 Fenster, gespeichert am "
              "unbekannt.\nDie Szene Büro, Zuhause stellt es beim Wechsel her.");
    // "C" is not in the list, so the part about the earlier state is left out.
    EXPECT_EQ(ueberschreiben_text("C", profile, {}), "Das Profil wird durch die jetzige Lage aller Fenster ersetzt.");
}

TEST_F(AppProfile, UeberschreibenUndLoeschenAusDemUntermenue) {
    ASSERT_TRUE(u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_profile("Zuhause")); }));
    // One answer is enough: the submenu already fixes the name, so only the question about
    // overwriting appears.
    u.ui.antworten("Überschreiben");
    u.waehle({"Profil überschreiben", "Zuhause"});
    EXPECT_TRUE(letzter().alert.info.starts_with("Das Profil wird durch die jetzige Lage aller Fenster ersetzt.\n\nBisher: 2 Fenster"));
    // The profile was saved twice, but the count is 1: the direct call to layout::save_profile
    // above does not write this line, the menu command does.
    EXPECT_EQ(u.zaehle("Profil „Zuhause“ gespeichert: 2 Fenster"), 1u);

    u.ui.antworten("Abbrechen");
    u.waehle({"Profil löschen", "Zuhause"});
    EXPECT_EQ(letzter().alert.nachricht, "Profil „Zuhause“ löschen?");
    EXPECT_EQ(letzter().alert.info, "Das Profil wird endgültig entfernt. Fenster werden nicht verändert.");
    EXPECT_TRUE(layout::profile_exists("Zuhause"));
    u.ui.antworten("Löschen");
    u.waehle({"Profil löschen", "Zuhause"});
    EXPECT_FALSE(layout::profile_exists("Zuhause"));
    EXPECT_EQ(u.zaehle("Profil „Zuhause“ gelöscht"), 1u);
    EXPECT_TRUE(STATUS.lesen().ends_with(" Profil „Zuhause“ gelöscht"));
}

TEST_F(AppProfile, WiederherstellenAusDemUntermenueNimmtDasProfil) {
    // The profile has window 100 at its start place, layout.json has it elsewhere, and now it
    // is at a third place: the profile's place wins.
    auto setze = [&](CGRect r) {
        // The lock is held for this one change only, so the program can read the world again while
        // the runtime goes on.
        std::lock_guard lk(sim::Welt::sperre());
        u.welt.fenster_nr(100)->bounds = r;
    };
    ASSERT_TRUE(u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_profile("Arbeit")); }));
    setze({500, 300, 800, 600});
    ASSERT_TRUE(u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_geprueft("Sperren", false)); }));
    setze({200, 100, 700, 500});
    u.waehle({"Profil wiederherstellen", "Arbeit"});
    // 30 s of the test's clock leave the restore time to finish before the log and the window are
    // checked.
    u.rt->laufe_fuer(30s);
    // One step for two windows: only window 100 has left its place in the profile. A restore from
    // layout.json would put it at x 500 instead of 0.
    EXPECT_EQ(u.zaehle("Wiederherstellung (Profil „Arbeit“): 1 Schritte"), 1u) << u.protokoll();
    std::lock_guard lk(sim::Welt::sperre());
    EXPECT_EQ(u.welt.fenster_nr(100)->bounds, (CGRect{0, 30, 800, 600}));
}

TEST_F(AppProfile, SchliessenZaehltAlsAbbrechen) {
    ASSERT_TRUE(u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_profile("Zuhause")); }));
    u.ui.antworten("");
    u.waehle({"Profil löschen", "Zuhause"});
    EXPECT_EQ(letzter().gewaehlt, "Abbrechen");
    EXPECT_TRUE(layout::profile_exists("Zuhause"));
}

TEST_F(AppProfile, AlertWartetAufVirtuellerZeitBisZurAntwort) {
    // Calls the fake directly, which hands back the pending click instead of seeing it through; no
    // answer is queued, so the alert stays open.
    auto a = u.ui.waehle({"Profil speichern …"});
    u.rt->laufe_fuer(10min);
    EXPECT_TRUE(u.ui.alert_offen());
    EXPECT_FALSE(a->fertig);
    // The timer keeps running while the alert is open.
    set_status("unterwegs");
    u.rt->laufe_fuer(1s);
    EXPECT_EQ(u.ui.titel()[0], "unterwegs");
    // The answer also reaches an alert that is already open. The minute below is only the upper
    // limit for the click to finish.
    u.ui.antworten("Abbrechen");
    ASSERT_TRUE(u.rt->laufe_bis([&] { return a->fertig; }, 1min));
    EXPECT_FALSE(u.ui.alert_offen());
}

TEST_F(AppProfile, OhneBerechtigungNurStatustext) {
    // Saved first, because the submenu has to offer the profile before the permission is taken
    // away.
    ASSERT_TRUE(u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_profile("Zuhause")); }));
    u.bedienung.stoerungen.nicht_vertraut = true;
    u.waehle({"Profil wiederherstellen", "Zuhause"});
    u.rt->laufe_fuer(5s);
    EXPECT_EQ(STATUS.lesen(), "Bitte Bedienungshilfen-Berechtigung erteilen");
    // The counter shows that no restore was even begun, which the status text alone would not
    // prove.
    EXPECT_EQ(WIEDERHERSTELLUNGEN.load(), 0u);
    u.waehle({"Letztes Layout wiederherstellen"});
    EXPECT_EQ(WIEDERHERSTELLUNGEN.load(), 0u);
}

TEST_F(AppProfile, SpeichernWaehrendWiederherstellungNurImStatus) {
    BUSY = true;
    u.waehle({"Profil speichern …"});
    // The running restore is noticed before the dialog, so the user is not asked for a name that
    // could not be used.
    EXPECT_TRUE(u.ui.alerts.empty());
    EXPECT_TRUE(STATUS.lesen().ends_with(" Nicht gespeichert: Wiederherstellung läuft"));
    // Global like STATUS, so it has to be cleared for the tests that follow; with EXPECTs only,
    // this line is always reached.
    BUSY = false;
}

}  // namespace
