// The help window and the about panel: the page with its hotkey table, the one reused window
// with its minimal main menu, the about panel's options and links, and the script commands
// `webseite` and `klick-link`.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "app_umgebung.h"
#include "controller.h"
#include "hilfe.h"
#include "sim/hotkeys.h"
#include "sim/skript.h"
#include "sim/webfenster.h"
#include "tiling_tabelle.h"

using namespace app_test;

namespace {

// The help table's row of "Monitor 1"; "Monitor 2" … "Monitor 9" follow it.
constexpr std::size_t MONITOR_1 = tiling_tabelle::nr("Monitor 1");

// The rows of the hotkey table, in order.
std::vector<std::string> kuerzel_zeilen(const std::string& seite) {
    // Splits the page at newlines and keeps the lines that begin, without indentation, with a
    // table row that has a class attribute. A row without that attribute is passed over. The
    // newline is gone from the results, so ends_with and whole-line comparisons work on them, and
    // the index in the result is the row number used throughout these tests.
    std::vector<std::string> aus;
    std::istringstream s(seite);
    for (std::string z; std::getline(s, z);)
        if (z.starts_with("<tr class=\"")) aus.push_back(z);
    return aus;
}

// The tail of a row whose key is held elsewhere. It includes the closing tags, so an ends_with
// check proves that the mark sits at the end of the row's last cell and not merely somewhere in
// the line.
const std::string MARKER = " <span class=\"warnung\">Von einer anderen App belegt</span></td></tr>";

// Builds a whole unmarked row for comparison. The text goes in verbatim, so callers pass it
// already escaped (A&amp;B), and the class attribute is written even when it is empty, as
// kuerzel_zeilen needs it to find the row.
std::string zeile_erwartet(std::string_view klasse, std::string_view taste, std::string_view text) {
    return fmt::format(
        "<tr class=\"{}\"><td class=\"taste\"><kbd>⌃</kbd> <kbd>⌥</kbd> <kbd>{}</kbd></td><td>{}</td></tr>", klasse,
        taste, text);
}

TEST(HilfeSeite, OhneKonfliktVerschwindetDerPlatzhalterOhneSpur) {
    const auto s = hilfe::seite("1.0.1", {"Büro"}, {});
    // Any double brace left in the page would be a placeholder that was not filled.
    EXPECT_EQ(s.find("{{"), std::string::npos);
    // This covers both uses of the class, the paragraph above the table and the mark inside a row,
    // since MARKER carries it too.
    EXPECT_EQ(s.find("class=\"warnung\""), std::string::npos);
    EXPECT_EQ(s.find("von einer anderen App belegt"), std::string::npos);
    // The placeholder's line is left empty: the paragraph before it runs straight into the table.
    EXPECT_NE(s.find("Fenster ganz vorne.</p>\n\n<table>"), std::string::npos);
    EXPECT_NE(s.find("<p class=\"leise\">Version 1.0.1 · Anleitung und Tastenkürzel</p>"), std::string::npos);
    EXPECT_EQ(kuerzel_zeilen(s).size(), tiling_tabelle::ANZAHL);
}

// The third argument of hilfe::seite holds row numbers of the table. The test checks that the
// paragraph shows their count and that exactly those rows end with MARKER.
TEST(HilfeSeite, WarnungZaehltUndJedeBelegteZeileTraegtDieMarke) {
    struct Fall {
        std::vector<std::size_t> belegt;
        std::string warnung;
    };
    // One held key takes the singular sentence, two or more the plural. The pair 0 and 24 covers
    // the first and the last row of the table.
    const std::vector<Fall> faelle = {
        {{10}, "<p class=\"warnung\">1 Kürzel ist von einer anderen App belegt und wirkt hier nicht.</p>"},
        {{0, 24}, "<p class=\"warnung\">2 Kürzel sind von einer anderen App belegt und wirkt hier nicht.</p>"},
        {{3, 14, 15, 16, 22}, "<p class=\"warnung\">5 Kürzel sind von einer anderen App belegt und wirkt hier nicht.</p>"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.warnung);
        const auto s = hilfe::seite("1.0.1", {"Büro"}, f.belegt);
        // The warning takes up the line that stays empty without conflicts, so the surrounding
        // text must match to the newline.
        EXPECT_NE(s.find("Fenster ganz vorne.</p>\n" + f.warnung + "\n<table>"),
                  std::string::npos);
        const auto zeilen = kuerzel_zeilen(s);
        ASSERT_EQ(zeilen.size(), tiling_tabelle::ANZAHL);
        for (std::size_t i = 0; i < zeilen.size(); ++i) {
            // Comparing the two booleans checks both directions: a listed row must have the mark,
            // and a row that is not listed must not.
            const bool belegt = std::ranges::find(f.belegt, i) != f.belegt.end();
            EXPECT_EQ(zeilen[i].ends_with(MARKER), belegt) << "Zeile " << i << ": " << zeilen[i];
        }
    }
}

TEST(HilfeSeite, MonitorZeilenNennenDieBildschirmeEscaptUndDenRestNichtAngeschlossen) {
    const auto zeilen = kuerzel_zeilen(hilfe::seite("1.0.1", {"A&B", "Zweiter <Schirm>"}, {}));
    ASSERT_EQ(zeilen.size(), tiling_tabelle::ANZAHL);
    EXPECT_EQ(zeilen[MONITOR_1], zeile_erwartet("gruppe", "1", "Auf Monitor 1 legen (A&amp;B)"));
    EXPECT_EQ(zeilen[MONITOR_1 + 1], zeile_erwartet("", "2", "Auf Monitor 2 legen (Zweiter &lt;Schirm&gt;)"));
    // The number on the key is the distance from the first monitor row plus one. With that row at
    // 16, i = 18 gives monitor 3 and i = 24 gives monitor 9.
    for (std::size_t i = MONITOR_1 + 2; i < tiling_tabelle::ANZAHL; ++i) {
        const auto n = std::to_string(i - MONITOR_1 + 1);
        EXPECT_EQ(zeilen[i], zeile_erwartet("aus", n, "Auf Monitor " + n + " legen, nicht angeschlossen"));
    }
    // Without displays the group's first row carries both classes.
    const auto ohne = kuerzel_zeilen(hilfe::seite("1.0.1", {}, {}));
    EXPECT_EQ(ohne[MONITOR_1], zeile_erwartet("gruppe aus", "1", "Auf Monitor 1 legen, nicht angeschlossen"));
}

// Pins fixed row numbers to key caps and texts, so a changed table order shows up here. The class
// "gruppe" stands on the first row of a block and "aus" on a monitor that is not connected; with
// one display, row 16 names it and row 24 is off.
TEST(HilfeSeite, TastenTexteUndGruppen) {
    const auto zeilen = kuerzel_zeilen(hilfe::seite("1.0.1", {"Büro"}, {}));
    ASSERT_EQ(zeilen.size(), tiling_tabelle::ANZAHL);
    struct Fall {
        std::size_t zeile;
        std::string klasse, taste, text;
    };
    const std::vector<Fall> faelle = {
        {0, "", "A", "Linkes Drittel"},
        {1, "", "S", "Mitte (senkrechter Streifen)"},
        {3, "gruppe", "Q", "Linke zwei Drittel"},
        {5, "gruppe", "R", "Oberes Drittel"},
        {8, "gruppe", "T", "Obere zwei Drittel"},
        {9, "", "G", "Untere zwei Drittel"},
        {10, "gruppe", "←", "Linke Hälfte"},
        {11, "", "→", "Rechte Hälfte"},
        {12, "", "↑", "Obere Hälfte"},
        {13, "", "↓", "Untere Hälfte"},
        {14, "gruppe", "↩ Return", "Vollfläche"},
        {15, "", "⌫ Rücktaste", "Letzten Befehl zurücknehmen"},
        {16, "gruppe", "1", "Auf Monitor 1 legen (Büro)"},
        {24, "aus", "9", "Auf Monitor 9 legen, nicht angeschlossen"},
    };
    for (const auto& f : faelle) EXPECT_EQ(zeilen[f.zeile], zeile_erwartet(f.klasse, f.taste, f.text)) << f.zeile;
}

TEST(HilfeSeite, EscapenInDerRichtigenReihenfolgeUndKeineZweiteErsetzung) {
    EXPECT_EQ(hilfe::html_escape("a&b<c>d"), "a&amp;b&lt;c&gt;d");
    // Text that already looks escaped is escaped again, so the reader sees exactly the characters
    // of the name. The ampersand has to be replaced before the angle brackets: in the other order
    // "<" would become "&lt;" and then "&amp;lt;".
    EXPECT_EQ(hilfe::html_escape("&lt;"), "&amp;lt;");
    EXPECT_EQ(hilfe::html_escape("<&>"), "&lt;&amp;&gt;");
    // A display named like a placeholder stays as it is, once.
    const auto s = hilfe::seite("1.0.1", {"{{KUERZEL}}", "{{BELEGT}}"}, {});
    // If inserted names were searched for placeholders again, the first display's name would pull
    // in the table a second time and the row count would no longer match.
    EXPECT_EQ(kuerzel_zeilen(s).size(), tiling_tabelle::ANZAHL);
    EXPECT_NE(s.find("<td>Auf Monitor 1 legen ({{KUERZEL}})</td>"), std::string::npos);
    EXPECT_NE(s.find("<td>Auf Monitor 2 legen ({{BELEGT}})</td>"), std::string::npos);
}

TEST(HilfeSeite, JedesNavigationszielIstEinAbschnitt) {
    const auto s = hilfe::seite("1.0.1", {"Büro"}, {});
    // Matches links within the page only and captures the target without the "#". Targets consist
    // of lower-case letters and hyphens; a link written with further attributes would not be
    // found.
    const std::regex link(R"re(<a href="#([a-z-]+)">)re");
    const std::vector<std::string> nav = {"kuerzel", "start", "automatik", "anordnen", "regeln",
                                          "szenen",  "profile", "verlauf", "menue", "probleme", "dateien"};
    // Cuts out the navigation so that its links can be compared separately, in order. Without a
    // <nav> element the first find yields npos and substr throws, which also fails the test.
    const auto nav_teil = s.substr(s.find("<nav>"), s.find("</nav>") - s.find("<nav>"));
    std::vector<std::string> gefunden;
    for (auto it = std::sregex_iterator(nav_teil.begin(), nav_teil.end(), link); it != std::sregex_iterator(); ++it)
        gefunden.push_back((*it)[1]);
    EXPECT_EQ(gefunden, nav);
    // Now the links of the whole page, not just the navigation. A target may also be an element
    // other than a section, provided that id is the last attribute in its tag.
    for (auto it = std::sregex_iterator(s.begin(), s.end(), link); it != std::sregex_iterator(); ++it) {
        const std::string ziel = (*it)[1];
        EXPECT_TRUE(s.find("<section id=\"" + ziel + "\">") != std::string::npos ||
                    s.find(" id=\"" + ziel + "\">") != std::string::npos)
            << ziel;
    }
}

TEST(HilfeFenster, ZweimalOeffnenZeigtEinFensterMitNeuGebauterSeite) {
    Umgebung u(zwei_displays());
    u.starte();
    // The count before the click, so that activations during the start are not taken for the help
    // window's.
    const auto aktivierungen = u.ui.aktivierungen;
    EXPECT_FALSE(ffi::appkit::main_menu()) << "ohne Hilfe hat Kavolind kein Hauptmenü";
    u.waehle({"Anleitung und Tastenkürzel …"});
    {
        // The lock covers just this block, which reads the simulated windows directly; the helper
        // calls after it run without it.
        std::lock_guard lk(u.ui.sperre());
        const auto& p = u.ui.fenster;
        ASSERT_EQ(p.fenster.size(), 1u);
        const auto& [h, f] = *p.fenster.begin();
        EXPECT_EQ(f.titel, "Kavolind: Anleitung und Tastenkürzel");
        EXPECT_EQ(f.inhalt, (CGRect{0, 0, 760, 760}));
        EXPECT_EQ(f.stil, 15u);
        EXPECT_EQ(f.puffer, 2);
        EXPECT_FALSE(f.verzoegert);
        // The window is shown again after closing. If AppKit released it on close, the next
        // opening would work with a window that no longer exists.
        EXPECT_FALSE(f.freigeben_beim_schliessen);
        EXPECT_EQ(f.mindestgroesse, (CGSize{520, 400}));
        EXPECT_TRUE(f.zentriert);
        EXPECT_TRUE(f.sichtbar);
        EXPECT_EQ(p.key, h);
        ASSERT_EQ(p.ansichten.size(), 1u);
        EXPECT_EQ(p.ansichten.at(f.ansicht).rahmen, (CGRect{0, 0, 760, 760}));
        ASSERT_EQ(p.ansichten.at(f.ansicht).geladen.size(), 1u);
        EXPECT_GT(u.ui.aktivierungen, aktivierungen);
    }
    auto erste = sim::gezeigte_seite(u.ui);
    ASSERT_TRUE(erste) << erste.error();
    auto zeilen = kuerzel_zeilen(*erste);
    ASSERT_EQ(zeilen.size(), tiling_tabelle::ANZAHL);
    EXPECT_EQ(zeilen[MONITOR_1], zeile_erwartet("gruppe", "1", "Auf Monitor 1 legen (A&amp;B)"));
    EXPECT_EQ(zeilen[MONITOR_1 + 1], zeile_erwartet("", "2", "Auf Monitor 2 legen (Rechts)"));
    EXPECT_EQ(zeilen[MONITOR_1 + 2], zeile_erwartet("aus", "3", "Auf Monitor 3 legen, nicht angeschlossen"));

    // ⌘W closes (hides) it; the left display is unplugged; the help opens again.
    ASSERT_TRUE(sim::befehlstaste(u.ui, "w"));
    // A hidden window counts as showing no page, so this returns an error although the window and
    // its view still exist.
    EXPECT_FALSE(sim::gezeigte_seite(u.ui));
    {
        std::lock_guard lk(sim::Welt::sperre());
        u.welt.display_mit_uuid("UUID-LINKS")->online = false;
    }
    // Kept to compare after the second opening, which must find this menu and leave it in place.
    const auto hauptmenue = ffi::appkit::main_menu();
    u.waehle({"Anleitung und Tastenkürzel …"});
    {
        std::lock_guard lk(u.ui.sperre());
        const auto& p = u.ui.fenster;
        // Still one window and one view, but two loads: the second opening rebuilds the page and
        // loads it into the existing view.
        EXPECT_EQ(p.fenster.size(), 1u);
        EXPECT_EQ(p.ansichten.size(), 1u);
        EXPECT_TRUE(p.fenster.begin()->second.sichtbar);
        EXPECT_EQ(p.ansichten.begin()->second.geladen.size(), 2u);
        EXPECT_TRUE(u.ui.fehler.empty()) << u.ui.fehler.front();
    }
    EXPECT_EQ(ffi::appkit::main_menu(), hauptmenue) << "das Hauptmenü wird nur einmal eingesetzt";
    auto zweite = sim::gezeigte_seite(u.ui);
    ASSERT_TRUE(zweite) << zweite.error();
    zeilen = kuerzel_zeilen(*zweite);
    ASSERT_EQ(zeilen.size(), tiling_tabelle::ANZAHL);
    // Monitor numbers follow the displays connected at the moment of opening. With the left one
    // gone, "Rechts" moves from row 2 up to row 1, and row 2 turns into one that is not connected.
    EXPECT_EQ(zeilen[MONITOR_1], zeile_erwartet("gruppe", "1", "Auf Monitor 1 legen (Rechts)"));
    EXPECT_EQ(zeilen[MONITOR_1 + 1], zeile_erwartet("aus", "2", "Auf Monitor 2 legen, nicht angeschlossen"));
}

TEST(HilfeFenster, HauptmenueMitSchliessenKopierenAllesAuswaehlen) {
    Umgebung u(testwelt::einfach(1));
    u.starte();
    u.waehle({"Anleitung und Tastenkürzel …"});
    const auto haupt = ffi::appkit::main_menu();
    ASSERT_TRUE(haupt);
    std::uint64_t ansicht = 0, fenster = 0;
    {
        std::lock_guard lk(u.ui.sperre());
        const auto oben = u.ui.titel(haupt->handle);
        ASSERT_EQ(oben.size(), 1u);
        // The main menu has a single top entry, and the three commands sit in its submenu. The
        // simulator keeps menus and entries in separate maps, so the path goes from menu handle to
        // entry and from there to the submenu's handle.
        const auto& app = u.ui.eintraege.at(u.ui.menues.at(haupt->handle).items[0]);
        ASSERT_TRUE(app.untermenue);
        const auto items = u.ui.menues.at(app.untermenue).items;
        ASSERT_EQ(items.size(), 3u);
        const std::tuple<const char*, const char*, const char*> erwartet[] = {
            {"Schließen", "performClose:", "w"}, {"Kopieren", "copy:", "c"}, {"Alles auswählen", "selectAll:", "a"}};
        for (std::size_t i = 0; i < 3; ++i) {
            const auto& e = u.ui.eintraege.at(items[i]);
            EXPECT_EQ(e.titel, std::get<0>(erwartet[i]));
            EXPECT_EQ(e.selektor, std::get<1>(erwartet[i]));
            EXPECT_EQ(e.taste, std::get<2>(erwartet[i]));
            // No entry has an ordinary target. AppKit sends such an action along the responder
            // chain, which is how copy: and selectAll: get to the focused web view. The window
            // that "Schließen" aims at is recorded separately in fenster_ziele.
            EXPECT_FALSE(e.ziel) << e.titel;
        }
        // The two handles are kept for the checks after the key presses, when the lock has been
        // released and taken again.
        fenster = u.ui.fenster.fenster.begin()->first;
        ansicht = u.ui.fenster.fenster.begin()->second.ansicht;
        EXPECT_EQ(u.ui.fenster.fenster_ziele.size(), 1u);
        EXPECT_EQ(u.ui.fenster.fenster_ziele.at(items[0]), fenster) << "„Schließen“ zielt auf das Hilfefenster";
    }
    // ⌘C and ⌘A go to the web view, ⌘W closes the window.
    ASSERT_TRUE(sim::befehlstaste(u.ui, "c"));
    ASSERT_TRUE(sim::befehlstaste(u.ui, "a"));
    // A key that none of the three entries uses is not handled.
    EXPECT_FALSE(sim::befehlstaste(u.ui, "q"));
    {
        std::lock_guard lk(u.ui.sperre());
        // The view received the two actions in the order of the presses, and the window is still
        // visible, so neither of them closed it.
        EXPECT_EQ(u.ui.fenster.ansichten.at(ansicht).aktionen, (std::vector<std::string>{"copy:", "selectAll:"}));
        EXPECT_TRUE(u.ui.fenster.fenster.at(fenster).sichtbar);
    }
    ASSERT_TRUE(sim::befehlstaste(u.ui, "w"));
    std::lock_guard lk(u.ui.sperre());
    EXPECT_FALSE(u.ui.fenster.fenster.at(fenster).sichtbar);
    EXPECT_FALSE(u.ui.fenster.fenster.at(fenster).freigegeben) << "Schließen versteckt das Fenster nur";
}

TEST(HilfeFenster, VorhandenesHauptmenueBleibtUnberuehrt) {
    Umgebung u(testwelt::einfach(1));
    // Set before the start, so the help finds a main menu that is not its own. It is opened twice
    // because the second opening must leave that menu alone as well.
    const auto eigenes = ffi::appkit::menue_neu("Eigenes");
    ffi::appkit::set_main_menu(eigenes);
    u.starte();
    u.waehle({"Anleitung und Tastenkürzel …"});
    u.waehle({"Anleitung und Tastenkürzel …"});
    EXPECT_EQ(ffi::appkit::main_menu(), eigenes);
    EXPECT_TRUE(u.ui.titel(eigenes.handle).empty()) << "nichts wurde hinzugefügt";
    // The existing menu is empty, so no entry answers ⌘W. The help must not add its own
    // "Schließen", and therefore no entry targets the window either.
    EXPECT_FALSE(sim::befehlstaste(u.ui, "w"));
    std::lock_guard lk(u.ui.sperre());
    EXPECT_EQ(u.ui.fenster.fenster.size(), 1u);
    EXPECT_TRUE(u.ui.fenster.fenster_ziele.empty());
    EXPECT_TRUE(u.ui.fenster.fenster.begin()->second.sichtbar);
}

TEST(HilfeFenster, VonAnderenAppsBelegteKuerzelAusDemStart) {
    struct Fall {
        std::vector<std::string> belegt;
        std::vector<std::size_t> zeilen;
        std::string warnung;
    };
    // The same row numbers as in the page test, here produced by a real start: the left arrow is
    // row 10, Return row 14 and the 9 row 24.
    const std::vector<Fall> faelle = {
        {{"ctrl+opt+left"}, {10}, "1 Kürzel ist von einer anderen App belegt"},
        {{"ctrl+opt+return", "ctrl+opt+9"}, {14, 24}, "2 Kürzel sind von einer anderen App belegt"},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.warnung);
        Umgebung u(testwelt::einfach(1));
        for (const auto& k : f.belegt) {
            auto kombi = sim::kombination_lesen(k);
            ASSERT_TRUE(kombi) << kombi.error();
            // The keys have to be held before u.starte(), because the page reports what the start
            // found.
            sim::belegen(u.ui, *kombi, true);
        }
        u.starte();
        u.waehle({"Anleitung und Tastenkürzel …"});
        auto s = sim::gezeigte_seite(u.ui);
        ASSERT_TRUE(s) << s.error();
        EXPECT_NE(s->find("<p class=\"warnung\">" + f.warnung + " und wirkt hier nicht.</p>"), std::string::npos);
        const auto zeilen = kuerzel_zeilen(*s);
        ASSERT_EQ(zeilen.size(), tiling_tabelle::ANZAHL);
        for (std::size_t i = 0; i < tiling_tabelle::ANZAHL; ++i)
            EXPECT_EQ(zeilen[i].ends_with(MARKER), std::ranges::find(f.zeilen, i) != f.zeilen.end()) << i;
    }
}

// Takes the host from the program's constant, so the expected links follow a change of host while
// the paths stay fixed here.
std::string adresse(std::string_view pfad) {
    return fmt::format("https://{}/tolmar/Kavolind-Releases/{}", KAVOLIND_RELEASE_HOST, pfad);
}

TEST(Ueber, OptionenUndSegmenteGenauUndZweimalGezeigt) {
    Umgebung u(testwelt::einfach(1));
    u.starte();
    const auto aktivierungen = u.ui.aktivierungen;
    u.waehle({"Über Kavolind 1.0.1 …"});
    u.waehle({"Über Kavolind 1.0.1 …"});
    std::lock_guard lk(u.ui.sperre());
    ASSERT_TRUE(u.ui.fenster.ueber);
    const auto& panel = *u.ui.fenster.ueber;
    EXPECT_TRUE(panel.offen);
    // Two clicks bring one panel to the front twice, and the program is activated exactly once per
    // click.
    EXPECT_EQ(panel.nach_vorne, 2u);
    EXPECT_EQ(u.ui.aktivierungen, aktivierungen + 2);
    const auto& o = panel.optionen;
    ASSERT_EQ(o.size(), 4u);
    const std::pair<std::string, std::string> texte[] = {
        {"ApplicationName", "Kavolind"}, {"ApplicationVersion", "1.0.1"}, {"Version", "Build 82, e491e69"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(o[i].first, texte[i].first);
        // Checked before std::get, which would throw on the wrong alternative and hide which
        // option was at fault.
        ASSERT_TRUE(std::holds_alternative<std::string>(o[i].second)) << o[i].first;
        EXPECT_EQ(std::get<std::string>(o[i].second), texte[i].second);
    }
    EXPECT_EQ(o[3].first, "Credits");
    ASSERT_TRUE(std::holds_alternative<ffi::appkit::AttributierterText>(o[3].second));
    const auto& credits = std::get<ffi::appkit::AttributierterText>(o[3].second);
    struct Segment {
        std::string text;
        std::optional<std::string> link;
    };
    // The line breaks are part of segments without a link, so the clickable ranges cover just the
    // two titles.
    const std::vector<Segment> erwartet = {
        {"Stellt Fenster nach dem Sperren und nach einem Neustart wieder her\nund ordnet sie per Tastenkürzel an.\n\n",
         std::nullopt},
        {"Anleitung im Wiki", adresse("wiki")},
        {"\n", std::nullopt},
        {"Versionen und Downloads", adresse("releases")},
    };
    ASSERT_EQ(credits.size(), erwartet.size());
    for (std::size_t i = 0; i < credits.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& a = credits[i].attribute;
        EXPECT_EQ(credits[i].text, erwartet[i].text);
        EXPECT_EQ(a.link, erwartet[i].link);
        // The colour depends on the link: segments with an address use linkColor, the plain ones
        // labelColor.
        EXPECT_EQ(a.farbe, erwartet[i].link ? "linkColor" : "labelColor");
        EXPECT_EQ(a.ausrichtung, ffi::appkit::NSTextAlignmentCenter);
        EXPECT_EQ(a.schrift.groesse, ffi::appkit::small_system_font_size());
        EXPECT_FALSE(a.schrift.fett);
    }
}

TEST(Ueber, BeideLinksOeffnenIhreAdressen) {
    Umgebung u(testwelt::einfach(1));
    u.starte();
    EXPECT_FALSE(sim::klick_link(u.ui, "Anleitung im Wiki")) << "vor dem Öffnen gibt es keinen Link";
    u.waehle({"Über Kavolind 1.0.1 …"});
    auto wiki = sim::klick_link(u.ui, "Anleitung im Wiki");
    ASSERT_TRUE(wiki) << wiki.error();
    auto versionen = sim::klick_link(u.ui, "Versionen und Downloads");
    ASSERT_TRUE(versionen) << versionen.error();
    // The line break between the links is a segment of its own without an address. Clicking it
    // fails and opens nothing, so the list below holds just the two addresses in click order.
    EXPECT_FALSE(sim::klick_link(u.ui, "\n"));
    std::lock_guard lk(u.ui.sperre());
    EXPECT_EQ(u.ui.geoeffnet, (std::vector<std::string>{adresse("wiki"), adresse("releases")}));
}

TEST(HilfeSkript, WebseiteSchreibtDieGezeigteSeiteUndKlickLinkOeffnet) {
    Umgebung u(zwei_displays());
    // The program's start is handed to the script as a function, so skript.start() takes the place
    // of the u.starte() used in the other tests.
    sim::Skript skript(u.welt, u.ui, u.bedienung, *u.rt, [] { programmstart::starten({"Kavolind"}); });
    skript.start();
    const auto datei = (u.home.ordner / "hilfe.html").string();
    // A command that cannot be carried out returns false without ending the script; the lines
    // after it still succeed.
    EXPECT_FALSE(skript.zeile("webseite " + datei)) << "vor dem Öffnen zeigt kein Fenster eine Seite";
    EXPECT_FALSE(skript.zeile("klick-link \"Anleitung im Wiki\""));
    EXPECT_TRUE(skript.zeile("menue \"Anleitung und Tastenkürzel\""));
    EXPECT_TRUE(skript.zeile("webseite " + datei));
    EXPECT_TRUE(skript.zeile("menue \"Über Kavolind 1.0.1\""));
    EXPECT_TRUE(skript.zeile("klick-link \"Versionen und Downloads\""));
    skript.ende();

    std::ifstream f(datei, std::ios::binary);
    std::stringstream inhalt;
    inhalt << f.rdbuf();
    auto gezeigt = sim::gezeigte_seite(u.ui);
    ASSERT_TRUE(gezeigt);
    // The file is read in binary and must equal the shown page byte for byte, so the command may
    // neither convert nor append anything.
    EXPECT_EQ(inhalt.str(), *gezeigt);
    EXPECT_NE(inhalt.str().find("Auf Monitor 1 legen (A&amp;B)"), std::string::npos);
    std::lock_guard lk(u.ui.sperre());
    // Just the successful click left an address; the attempt before the panel was opened did not.
    EXPECT_EQ(u.ui.geoeffnet, (std::vector<std::string>{adresse("releases")}));
}

}  // namespace
