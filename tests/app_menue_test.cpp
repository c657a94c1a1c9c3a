// The status menu: its items, the refresh, the dynamic submenus, the automation toggle, the
// status glyph.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app_umgebung.h"
#include "glyphe.h"
#include "layout.h"

using namespace app_test;

namespace {

// Writes the text as it stands, without going through layout::save_profile, so a test can plant a
// timestamp that a real save would not produce. The stream is a temporary that closes at the end
// of the statement, so the content is on disk before the menu is opened next.
void profil_datei(const std::filesystem::path& support, const std::string& datei, const std::string& inhalt) {
    std::filesystem::create_directories(support / "profiles");
    std::ofstream(support / "profiles" / datei) << inhalt;
}

TEST(AppMenue, DreiundzwanzigEintraegeInIhrerOrdnung) {
    Umgebung u(testwelt::einfach(2));
    u.starte();
    const std::vector<std::string> erwartet = {
        "Bereit", "Keine Szene für diese 1 Monitor", "Noch kein Layout gespeichert", "―", "Fenster anordnen", "―",
        "Position und Größe für diese App speichern", "App-Regel löschen", "Szenen", "―",
        "Letztes Layout wiederherstellen", "Frühere Layouts", "―", "Profil speichern …", "Profil überschreiben",
        "Profil wiederherstellen", "Profil löschen", "―", "Automatik (Sperren/Aufwachen)",
        "Beim Anmelden starten", "Fehlende Apps starten", "―", "Nach Updates suchen …",
        "Automatisch nach Updates suchen", "―", "Hinweis vorführen", "Anleitung und Tastenkürzel …",
        "Protokoll öffnen", "―", "Über Kavolind 1.0.1 …", "Kavolind beenden"};
    EXPECT_EQ(u.ui.titel(), erwartet);
    std::size_t eintraege = 0;
    // The comparison adds 0 or 1 per title: 31 titles less 8 separators give the 23 items. A new
    // item needs both the list and this number changed.
    for (auto& t : u.ui.titel()) eintraege += t != "―";
    EXPECT_EQ(eintraege, 23u);

    // Held to the end of the test because the loops below walk the fake's own maps instead of
    // asking for a copy of the titles.
    std::lock_guard lk(u.ui.sperre());
    // A menu that enables its items itself would recompute their state in AppKit and override what
    // the program set. The greyed items checked next depend on this being off in each menu.
    for (auto& [h, m] : u.ui.menues) EXPECT_FALSE(m.autoenables) << m.titel;
    for (auto& t : {"Bereit", "Keine Szene für diese 1 Monitor", "Noch kein Layout gespeichert"})
        EXPECT_FALSE(u.ui.finde({t})->an) << t;
    EXPECT_EQ(u.ui.finde({"Protokoll öffnen"})->selektor, "openLog:");
    EXPECT_EQ(u.ui.finde({"Kavolind beenden"})->selektor, "quit:");
    // The checkmark is on because a fresh folder holds no "auto-disabled" marker; the toggle test
    // below follows it to 0 and back.
    EXPECT_TRUE(u.ui.finde({"Automatik (Sperren/Aufwachen)"})->zustand == 1);
    EXPECT_EQ(u.ui.aktivierungsrichtlinie, 1);
    // No top-level item has a key equivalent (the arrange submenu's items have theirs).
    for (auto h : u.ui.menues.at(u.ui.status_item->menue).items)
        EXPECT_TRUE(u.ui.eintraege.at(h).taste.empty()) << u.ui.eintraege.at(h).titel;
}

TEST(AppMenue, ProfilUntermenuesMitTooltipUndLeeremDatumBeiKaputtemZeitstempel) {
    Umgebung u(testwelt::einfach(2));
    u.starte();
    // The submenus are filled on opening. This first opening sees an empty store; the files
    // written below show up only through the second one.
    u.oeffne();
    for (auto m : {"Profil überschreiben", "Profil wiederherstellen", "Profil löschen"}) {
        auto* e = u.ui.finde({m, "Noch keine Profile"});
        ASSERT_TRUE(e) << m;
        EXPECT_FALSE(e->an);
    }
    // The part both files share, without braces so that name and timestamp can be appended. Its
    // empty window list is why the tooltips below say "0 Fenster".
    const auto fenster = R"("displays":[],"spaces":[],"windows":[])";
    // The tooltip is expected to show 14:05 as written here: the seconds and the offset are
    // dropped.
    profil_datei(u.support(), "Arbeit.json",
                 std::string("{") + fenster + R"(,"profile":"Arbeit","ts":"2024-05-03T14:05:09+02:00"})");
    profil_datei(u.support(), "kaputt.json", std::string("{") + fenster + R"(,"profile":"kaputt","ts":"gestern"})");
    u.oeffne();
    const std::pair<const char*, const char*> menues[] = {{"Profil überschreiben", "overwriteProfile:"},
                                                          {"Profil wiederherstellen", "restoreProfile:"},
                                                          {"Profil löschen", "deleteProfile:"}};
    // The same two profiles must appear in all three submenus; only the selector differs from one
    // to the next.
    for (auto [m, aktion] : menues) {
        std::lock_guard lk(u.ui.sperre());
        auto* a = u.ui.finde({m, "Arbeit"});
        ASSERT_TRUE(a) << m;
        EXPECT_EQ(a->selektor, aktion);
        // The item carries the profile's name as its object, so the action knows its profile
        // without reading the title.
        EXPECT_EQ(a->objekt, "Arbeit");
        EXPECT_EQ(a->tipp, "0 Fenster, gespeichert 03.05.2024 14:05");
        auto* k = u.ui.finde({m, "kaputt"});
        ASSERT_TRUE(k);
        // An unreadable timestamp leaves the date empty but keeps the item, so the profile can
        // still be overwritten, restored or deleted. The blank after "gespeichert" belongs to the
        // expected text.
        EXPECT_EQ(k->tipp, "0 Fenster, gespeichert ");
        EXPECT_FALSE(u.ui.finde({m, "Noch keine Profile"}));
    }
}

TEST(AppMenue, RegelEintragAusgegrautWennDiesesProgrammVorneIst) {
    auto w = testwelt::einfach(1);
    // The first app in the list counts as the one in front. It has to be inserted before the world
    // is moved into Umgebung, where the start already reads it.
    w.apps.insert(w.apps.begin(), sim::App{4242, "de.orvensk.kavolind", "Kavolind", false, true});
    Umgebung u(std::move(w));
    u.starte();
    u.oeffne();
    {
        auto* e = u.ui.finde({"Position und Größe für diese App speichern"});
        ASSERT_TRUE(e);
        EXPECT_FALSE(e->an);
    }
    {
        // The swap is done under the world's lock so that no reader sees it half done; the block
        // releases the lock before the menu is opened again.
        std::lock_guard lk(sim::Welt::sperre());
        std::swap(u.welt.apps[0], u.welt.apps[1]);
    }
    u.oeffne();
    // With "X" first in the list the item is enabled and its title names the app the rule would be
    // for, so it has to be looked up under a new title.
    auto* e = u.ui.finde({"Position und Größe für „X“ speichern"});
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->an);
}

TEST(AppMenue, RegelnUndSzenenOhneGespeicherteDaten) {
    Umgebung u(testwelt::einfach(2));
    u.starte();
    u.oeffne();
    std::lock_guard lk(u.ui.sperre());
    auto* regeln = u.ui.finde({"App-Regel löschen"});
    auto* szenen = u.ui.finde({"Szenen"});
    ASSERT_TRUE(regeln && szenen);
    // Both parent items stay enabled with nothing stored, so that the user can open them and read
    // the greyed placeholder inside.
    EXPECT_TRUE(regeln->an && szenen->an);
    EXPECT_EQ(u.ui.titel(regeln->untermenue), std::vector<std::string>{"Noch keine App-Regeln in dieser Szene"});
    EXPECT_FALSE(u.ui.finde({"App-Regel löschen", "Noch keine App-Regeln in dieser Szene"})->an);
    // No scene fits these monitors: a new one may be made, no profile-per-scene submenu.
    EXPECT_EQ(u.ui.titel(szenen->untermenue),
              (std::vector<std::string>{"Neue Szene für diese Monitore …", "―", "Noch keine Szenen"}));
    auto* neu = u.ui.finde({"Szenen", "Neue Szene für diese Monitore …"});
    EXPECT_TRUE(neu->an);
    EXPECT_EQ(neu->selektor, "newScene:");
    EXPECT_FALSE(u.ui.finde({"Szenen", "Noch keine Szenen"})->an);
}

// A scene file that cannot be read is named as such (not "Noch keine Szenen"), and nothing can
// be added to it; a long list is cut, and a long name is shortened in the menu only.
TEST(AppMenue, SzenenMenueNenntKaputteDateiUndBleibtKurz) {
    Umgebung u(testwelt::einfach(2));
    std::filesystem::create_directories(u.support());
    // This is valid JSON but an object, not a list, so the file is refused for its shape and not
    // for its syntax. It is written before the start, so the program never sees a usable file
    // first.
    std::ofstream(u.support() / "szenen.json") << R"({"name":"x"})";
    u.starte();
    u.oeffne();
    {
        std::lock_guard lk(u.ui.sperre());
        const std::string kaputt = "szenen.json ist beschädigt (keine Liste) und bleibt unverändert";
        EXPECT_EQ(u.ui.titel(u.ui.finde({"Szenen"})->untermenue),
                  (std::vector<std::string>{"Neue Szene für diese Monitore …", "―", kaputt}));
        // Adding a scene would mean writing the file, which the message promises to leave
        // unchanged, so the item is off. The rules live in the same file, hence the same message
        // in the rule submenu.
        EXPECT_FALSE(u.ui.finde({"Szenen", "Neue Szene für diese Monitore …"})->an);
        EXPECT_FALSE(u.ui.finde({"Szenen", kaputt})->an);
        EXPECT_EQ(u.ui.titel(u.ui.finde({"App-Regel löschen"})->untermenue), std::vector<std::string>{kaputt});
    }

    // 6 characters and 4994 more make a name of 5000.
    const std::string lang = "Szene " + std::string(4994, 'x');
    nlohmann::json liste = nlohmann::json::array();
    // One long name and S01 to S59 make 60 scenes, 10 more than the menu shows. Their monitors are
    // not the attached one, so no scene fits the present setup.
    liste.push_back({{"name", lang}, {"monitore", {"UUID-FREMD"}}, {"monitor_namen", {"Fremd"}}});
    for (int i = 1; i < 60; ++i)
        liste.push_back({{"name", fmt::format("S{:02}", i)}, {"monitore", {fmt::format("UUID-{}", i)}},
                         {"monitor_namen", {"Fremd"}}});
    std::ofstream(u.support() / "szenen.json") << liste.dump();
    u.oeffne();
    std::lock_guard lk(u.ui.sperre());
    const auto titel = u.ui.titel(u.ui.finde({"Szenen"})->untermenue);
    // The first 2 entries are "Neue Szene …" and the separator, so the scenes take places 2 to 51.
    // Place 51 is the 50th scene, and as the long name comes first, that is S49.
    ASSERT_EQ(titel.size(), 2u + 50u + 1u + 1u) << "50 Szenen, „… und 10 weitere“, „Szene löschen“";
    // The shortened name has 60 characters: 6, then 53, then the ellipsis. Only the scene's name
    // is cut; the monitor names are appended after it in full.
    const std::string kurz = "Szene " + std::string(53, 'x') + "…";
    EXPECT_EQ(titel[2], kurz + ": Fremd");
    EXPECT_EQ(titel[51], "S49: Fremd");
    EXPECT_EQ(titel[52], "… und 10 weitere");
    const auto* loeschen = u.ui.finde({"Szenen", "Szene löschen"});
    ASSERT_TRUE(loeschen);
    const auto namen = u.ui.titel(loeschen->untermenue);
    // The delete submenu is cut by the same rule: 50 names and the line with the rest, here
    // without monitor names.
    ASSERT_EQ(namen.size(), 51u);
    EXPECT_EQ(namen[0], kurz);
    EXPECT_EQ(namen[50], "… und 10 weitere");
    // Deleting has to find the scene by its full name; the shortened title could stand for several
    // scenes.
    EXPECT_EQ(u.ui.finde({"Szenen", "Szene löschen", kurz})->objekt, lang) << "der Eintrag behält den Namen";
}

// "Neue Szene für diese Monitore …" asks for the name in a text field preset with the monitors'
// names: the trimmed name makes the scene; cancelling, closing the alert otherwise or a name of
// blanks make nothing.
TEST(AppMenue, NeueSzeneFragtNachDemNamen) {
    struct Fall {
        const char* name;
        const char* knopf;
        std::optional<std::string> text;  // what the user typed; nothing: the preset stays
        // The scene expected in the file; nothing: no file may be written.
        std::optional<std::string> szene;
    };
    const Fall faelle[] = {
        {"getippt, mit Leerzeichen", "Anlegen", "  Schreibtisch  ", "Schreibtisch"},
        {"Vorgabe übernommen", "Anlegen", std::nullopt, "Büro"},
        {"nur Leerzeichen", "Anlegen", " \t ", std::nullopt},
        {"leer", "Anlegen", "", std::nullopt},
        {"abgebrochen", "Abbrechen", "Schreibtisch", std::nullopt},
        {"anders geschlossen", "", "Schreibtisch", std::nullopt},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        // Each case gets its own environment, so neither a scene file nor an alert is left over
        // from the case before, and the count of 1 alert below holds every time.
        Umgebung u(testwelt::einfach(2));
        u.starte();
        // STATUS is global and not part of u, so the cases without a scene compare with the text
        // found here instead of a fixed one.
        const std::string status_vorher = STATUS.lesen();
        // The answer is queued before the click: an alert without an answer stays open.
        u.ui.antworten(f.knopf, f.text);
        u.waehle({"Szenen", "Neue Szene für diese Monitore …"});
        u.rt->laufe_fuer(1s);
        ASSERT_EQ(u.ui.alerts.size(), 1u);
        const auto& a = u.ui.alerts[0].alert;
        EXPECT_EQ(a.nachricht, "Neue Szene");
        EXPECT_EQ(a.info,
                  "Gilt, solange genau diese Monitore angeschlossen sind: Büro. App-Regeln, die du danach speicherst, "
                  "gehören zu dieser Szene.");
        EXPECT_EQ(a.knoepfe, (std::vector<std::string>{"Anlegen", "Abbrechen"}));
        // The pointer is null if the alert holds another kind of accessory, such as the combo box
        // of the profile dialog.
        const auto* feld = std::get_if<ffi::appkit::TextFeld>(&a.zubehoer);
        ASSERT_TRUE(feld);
        EXPECT_EQ(feld->groesse, (CGSize{260, 24}));
        EXPECT_EQ(feld->wert, "Büro");
        EXPECT_EQ(feld->platzhalter, "z. B. Schreibtisch");
        EXPECT_TRUE(a.zubehoer_fokus);
        const auto datei = u.support() / "szenen.json";
        if (f.szene) {
            std::ifstream in(datei);
            // Parsing without exceptions turns a missing or broken file into a discarded value,
            // which the next check reports as a failure instead of a throw.
            const auto j = nlohmann::json::parse(in, nullptr, false);
            ASSERT_TRUE(j.is_array() && j.size() == 1) << j.dump();
            EXPECT_EQ(j[0]["name"], *f.szene);
            // The scene is tied to the monitor's UUID; the name "Büro" appears in the dialog and
            // the log only.
            EXPECT_EQ(j[0]["monitore"], nlohmann::json::array({"UUID-BUERO"}));
            EXPECT_EQ(STATUS.lesen(), fmt::format("{} Szene „{}“ angelegt", now_hm(), *f.szene));
            EXPECT_EQ(u.zaehle(fmt::format("Szene „{}“ angelegt: Büro\n", *f.szene)), 1u) << u.protokoll();
        } else {
            EXPECT_FALSE(std::filesystem::exists(datei));
            EXPECT_EQ(STATUS.lesen(), status_vorher);
            // The search text starts at the closing quote, so it would find a created scene of
            // whatever name.
            EXPECT_EQ(u.zaehle("“ angelegt"), 0u) << u.protokoll();
        }
    }
}

TEST(AppMenue, AutomatikSchalterLegtMarkerAnUndEntferntIhn) {
    Umgebung u(testwelt::einfach(1));
    u.starte();
    u.waehle({"Automatik (Sperren/Aufwachen)"});
    // The marker is inverted: the file exists while automation is off. File, AUTO and checkmark
    // have to change together on each click.
    EXPECT_TRUE(u.datei("auto-disabled"));
    EXPECT_FALSE(AUTO.load());
    EXPECT_EQ(u.ui.finde({"Automatik (Sperren/Aufwachen)"})->zustand, 0);
    u.waehle({"Automatik (Sperren/Aufwachen)"});
    EXPECT_FALSE(u.datei("auto-disabled"));
    EXPECT_TRUE(AUTO.load());
    EXPECT_EQ(u.ui.finde({"Automatik (Sperren/Aufwachen)"})->zustand, 1);
    const auto p = u.protokoll();
    const auto aus = p.find(" Automatik aus\n");
    ASSERT_NE(aus, std::string::npos);
    // Searching from the position of "aus" proves the order of the two lines, not just that both
    // exist. The line break in the search text makes each match end with its line.
    EXPECT_NE(p.find(" Automatik an\n", aus), std::string::npos);
}

TEST(AppMenue, RefreshZeigtStatusLetzteSicherungUndDimmtWaehrendBusy) {
    Umgebung u(testwelt::einfach(1));
    u.starte();
    set_status("12:00 Profil „A“ gespeichert (1 Fenster)");
    LAST_SAVE.setzen("12:00 (3 Fenster)");
    BUSY = true;
    // No menu is opened here: the texts and the dimmed icon arrive by the timed refresh alone, and
    // 300 ms of the test's clock are enough for one.
    u.rt->laufe_fuer(300ms);
    EXPECT_EQ(u.ui.titel()[0], "12:00 Profil „A“ gespeichert (1 Fenster)");
    // The menu adds the words before the time; LAST_SAVE holds only "12:00 (3 Fenster)". The line
    // takes the place of "Noch kein Layout gespeichert".
    EXPECT_EQ(u.ui.titel()[2], "Zuletzt gespeichert: 12:00 (3 Fenster)");
    EXPECT_EQ(u.ui.menueleiste(), "[Glyphe] (gedimmt)");
    // BUSY is global and would stay set for the tests that follow. The checks above are EXPECTs,
    // so this line is reached even when one of them fails.
    BUSY = false;
    u.rt->laufe_fuer(300ms);
    EXPECT_EQ(u.ui.menueleiste(), "[Glyphe]");
}

TEST(AppMenue, ProtokollOeffnenUndBeenden) {
    Umgebung u(testwelt::einfach(1));
    u.starte();
    u.waehle({"Protokoll öffnen"});
    ASSERT_EQ(u.ui.geoeffnet.size(), 1u);
    EXPECT_EQ(u.ui.geoeffnet[0], "file://" + u.home.ordner.string() + "/Library/Logs/Kavolind/app.log");

    // Without HOME the log lives below the current folder, and that file is opened.
    const auto vorher = std::filesystem::current_path();
    // The fallback path is relative, so making the test's home the current folder leads to the
    // same log file as before. That is why both opened addresses must be equal.
    std::filesystem::current_path(u.home.ordner);
    ::unsetenv("HOME");
    log("ohne HOME");
    u.waehle({"Protokoll öffnen"});
    // Folder and HOME are put back before the next ASSERT, which could leave the test early and
    // pass the changes on to other tests.
    std::filesystem::current_path(vorher);
    ::setenv("HOME", u.home.ordner.c_str(), 1);
    ASSERT_EQ(u.ui.geoeffnet.size(), 2u);
    EXPECT_EQ(u.ui.geoeffnet[1], u.ui.geoeffnet[0]);
    EXPECT_EQ(u.zaehle("ohne HOME"), 1u);
    u.waehle({"Kavolind beenden"});
    EXPECT_TRUE(u.ui.beendet);
    EXPECT_EQ(u.zaehle("Beendet"), 1u);
}

TEST(AppGlyphe, ZweiPngsAlsVorlageMitVierFensterumrissen) {
    auto klein = sim::png_lesen(glyphe::png_der_glyphe(1));
    auto gross = sim::png_lesen(glyphe::png_der_glyphe(2));
    ASSERT_TRUE(klein && gross);
    EXPECT_EQ(klein->breite, 18u);
    EXPECT_EQ(gross->breite, 36u);
    // Four bytes per pixel, the last one alpha: in the 18 wide image, (4,2) reads byte
    // (2*18+4)*4+3 = 163. Colour is not checked, because macOS uses only the alpha of a template
    // image.
    auto deckend = [](const sim::UiBitmap& b, std::uint32_t x, std::uint32_t y) {
        return b.rgba[(y * b.breite + x) * 4 + 3] == 255;
    };
    // Outline at (1,1): title bar rows 1 and 2 full, then only the sides; gap at 8 and 9.
    EXPECT_FALSE(deckend(*klein, 0, 0));
    // Each outline covers 7 pixels, here 1 to 7, so a row is 1 margin + 7 + 2 gap + 7 + 1 margin =
    // 18. The points below test the title bar, the hollow inside, the left side, the bottom edge,
    // the gap, the corner of the lower right outline and the margin.
    EXPECT_TRUE(deckend(*klein, 4, 2));
    EXPECT_FALSE(deckend(*klein, 4, 3));
    EXPECT_TRUE(deckend(*klein, 1, 4));
    EXPECT_TRUE(deckend(*klein, 4, 7));
    EXPECT_FALSE(deckend(*klein, 8, 4));
    EXPECT_TRUE(deckend(*klein, 10, 10));
    EXPECT_FALSE(deckend(*klein, 17, 17));
    // Each pixel of the small image has to be a block of 2 by 2 in the large one: (20,21) is
    // compared with (10,10). ASSERT stops at the first difference instead of reporting up to 1296.
    for (std::uint32_t y = 0; y < 36; ++y)
        for (std::uint32_t x = 0; x < 36; ++x)
            ASSERT_EQ(deckend(*gross, x, y), deckend(*klein, x / 2, y / 2)) << x << "," << y;

    Umgebung u(testwelt::einfach(1));
    u.starte();
    std::lock_guard lk(u.ui.sperre());
    ASSERT_TRUE(u.ui.status_item && u.ui.status_item->bild);
    EXPECT_TRUE(u.ui.status_item->bild->vorlage);
    EXPECT_EQ(u.ui.status_item->bild->beschreibung, "Kavolind");
    // Both sizes sit in the one image, so the system can pick the sharp one for the screen.
    EXPECT_EQ(u.ui.status_item->bild->reps.size(), 2u);
    EXPECT_EQ(u.ui.status_item->laenge, -1);
}

TEST(AppGlyphe, PngHinUndZurueckUndSeineGrenzen) {
    // Every byte comes back as written: no gamma, no premultiplied alpha on the way.
    std::vector<std::uint8_t> muster(4096 * 3 * 4);
    // 251 does not divide the row length: the three rows start with 0, 69 and 138, so a swapped or
    // shifted row would be noticed. The alpha bytes vary too, which would expose premultiplied
    // colours.
    for (std::size_t i = 0; i < muster.size(); ++i) muster[i] = static_cast<std::uint8_t>(i % 251);
    auto zurueck = sim::png_lesen(glyphe::png(4096, 3, muster));
    ASSERT_TRUE(zurueck);
    EXPECT_EQ(zurueck->breite, 4096u);
    EXPECT_EQ(zurueck->hoehe, 3u);
    EXPECT_EQ(zurueck->rgba, muster);

    // Wider than the menu bar keeps: refused; pixels that do not fit the size: nothing written.
    auto breit = glyphe::png(4097, 1, std::vector<std::uint8_t>(4097 * 4, 0));
    // The limit lies with the reader: the writer still produces a file at 4097, one more than the
    // widest image accepted above.
    ASSERT_FALSE(breit.empty());
    EXPECT_FALSE(sim::png_lesen(breit));
    // 2 by 2 pixels need 16 bytes, and 15 are given.
    EXPECT_EQ(glyphe::png(2, 2, std::vector<std::uint8_t>(15, 0)), "");
    // Here the empty buffer does fit the size, 0*2*4 = 0 bytes, so a zero side has to be refused
    // on its own account.
    EXPECT_EQ(glyphe::png(0, 2, {}), "");
    EXPECT_FALSE(sim::png_lesen(""));
    // 40 bytes keep the signature (8) and the header chunk (25) whole and end within the start of
    // the next chunk: the size can be read, but there are no pixels.
    EXPECT_FALSE(sim::png_lesen(glyphe::png_der_glyphe(1).substr(0, 40)));
}

}  // namespace

namespace {

TEST(AppGlyphe, OhneLesbaresBildZeigtDerKnopfDenTitel) {
    Umgebung u(testwelt::einfach(1));
    // Has to be set before the start, because that is when the image is put on the button. The
    // title then keeps the menu reachable.
    u.ui.bilder_unlesbar = true;
    u.starte();
    EXPECT_EQ(u.ui.menueleiste(), "Kavolind");
}

}  // namespace
