// The history of saved layouts: its names, the choice of what the bounds remove, the
// fingerprint and the menu titles (pure); and on the simulated Mac, what a save keeps, what the
// menu offers, a damaged layout.json moved aside, a history that cannot be written, the bounds
// with the layout that last came back completely.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app_umgebung.h"
#include "layout.h"
#include "restore_job.h"
#include "sicherungshalt.h"
#include "sim/datei.h"
#include "sim/ui_aktionen.h"
#include "snapshot.h"
#include "verlauf.h"
#include "zustandsdatei.h"

using namespace app_test;
using json = nlohmann::json;
namespace fs = std::filesystem;

namespace {

// ---- Names ----

TEST(VerlaufName, HinUndZurueck) {
    const verlauf::Name n{"2024-05-03T12-00-04", "Sperren"};
    EXPECT_EQ(verlauf::dateiname(n), "2024-05-03T12-00-04 Sperren.json");
    EXPECT_EQ(verlauf::name_lesen("2024-05-03T12-00-04 Sperren.json"), n);
    const verlauf::Name zweiter{"2024-05-03T12-00-04", "regelmäßig", 2};
    EXPECT_EQ(verlauf::dateiname(zweiter), "2024-05-03T12-00-04 regelmäßig (2).json");
    EXPECT_EQ(verlauf::name_lesen("2024-05-03T12-00-04 regelmäßig (2).json"), zweiter);
    EXPECT_EQ(verlauf::name_lesen("2024-05-03T12-00-04 beschädigt (17).json"),
              (verlauf::Name{"2024-05-03T12-00-04", "beschädigt", 17}));
}

TEST(VerlaufName, FremdeNamenZaehlenNicht) {
    const char* fremd[] = {
        ".2024-05-03T12-00-04 Sperren.json.812-0.tmp",  // the writer's temporary file
        "2024-05-03T12-00-04 Sperren.JSON",
        "2024-05-03T12-00-04.json",                     // no reason
        "2024-05-03T12-00-04 .json",
        "2024-13-03T12-00-04 Sperren.json",             // month 13
        "2024-02-30T12-00-04 Sperren.json",             // 30 February
        "2024-05-03T24-00-04 Sperren.json",
        "2024-05-03 12-00-04 Sperren.json",
        "2024-05-03T12:00:04 Sperren.json",
        "2024-05-03T12-00-04 Sperren (1).json",         // the first has no number
        "2024-05-03T12-00-04 Sperren (02).json",
        "2024-05-03T12-00-04 Sperren (x).json",
        "2024-05-03T12-00-04 Sperren (100).json",
        "2024-05-03T12-00-04 a-b (c).json",
        "2024-05-03T12-00-04 Sperren .json",            // not as the program writes a reason
        "2024-05-03T12-00-04 ../x.json",
        "2024-05-03T12-00-04 a\\b.json",
        "notizen.txt",
        "",
    };
    for (const char* n : fremd) EXPECT_FALSE(verlauf::name_lesen(n)) << n;
}

TEST(VerlaufName, GrundImNamen) {
    EXPECT_EQ(verlauf::grund_im_namen("Sperren"), "Sperren");
    EXPECT_EQ(verlauf::grund_im_namen("regelmäßig"), "regelmäßig");
    EXPECT_EQ(verlauf::grund_im_namen("  a/b:c\\d  "), "a-b-c-d");
    EXPECT_EQ(verlauf::grund_im_namen("(x) \"y\" *?<>|{}"), "-x- -y- -------");
    EXPECT_EQ(verlauf::grund_im_namen("Zeile\nZwei"), "Zeile-nZwei");
    EXPECT_EQ(verlauf::grund_im_namen(""), "unbekannt");
    EXPECT_EQ(verlauf::grund_im_namen(" \t "), "unbekannt");
    EXPECT_EQ(verlauf::grund_im_namen(std::string(80, 'a')), std::string(verlauf::GRUND_ZEICHEN, 'a'));
    EXPECT_EQ(verlauf::grund_im_namen(std::string(70, 'x') + "ü"), std::string(verlauf::GRUND_ZEICHEN, 'x'));
    // Every reason the program writes reads back from the name.
    for (const char* g : {"Sperren", "Ausschalten", "regelmäßig", "beschädigt", "unbekannt"}) {
        const verlauf::Name n{"2024-05-03T12-00-04", verlauf::grund_im_namen(g)};
        EXPECT_EQ(verlauf::name_lesen(verlauf::dateiname(n)), n) << g;
    }
}

TEST(VerlaufName, StempelUndSekunden) {
    const auto z = zeit::parse_rfc3339("2024-05-03T12:00:04.5+02:00");
    ASSERT_TRUE(z);
    EXPECT_EQ(verlauf::stempel(*z), "2024-05-03T12-00-04");
    EXPECT_EQ(verlauf::sekunden("1970-01-02T00-00-01"), 86401);
    EXPECT_EQ(verlauf::sekunden("2024-03-01T00-00-00").value() - verlauf::sekunden("2024-02-28T00-00-00").value(),
              2 * 86400);
    EXPECT_FALSE(verlauf::sekunden("2024-02-30T00-00-00"));
    EXPECT_FALSE(verlauf::sekunden("2024-05-03T12-60-00"));
    EXPECT_FALSE(verlauf::sekunden("gestern"));
}

// ---- What the bounds remove ----

// `n` names one hour apart, newest first, starting at `ab` (a stamp of the 3rd May 2024).
std::vector<std::string> stuendlich(std::size_t n, int tag = 3, int ab_stunde = 23) {
    std::vector<std::string> r;
    for (std::size_t i = 0; i < n; ++i) {
        const int stunden = ab_stunde - static_cast<int>(i);
        const int t = tag + (stunden < 0 ? (stunden - 23) / 24 : 0);
        const int h = ((stunden % 24) + 24) % 24;
        r.push_back(fmt::format("2024-05-{:02}T{:02}-00-00 Sperren.json", t, h));
    }
    return r;
}

TEST(VerlaufAuswahl, NeuesteZuerst) {
    const std::vector<std::string> namen = {"2024-05-01T08-00-00 Sperren.json", "fremd.json",
                                            "2024-05-03T08-00-00 regelmäßig.json", "2024-05-03T08-00-00 regelmäßig (2).json",
                                            "2024-05-02T08-00-00 Ausschalten.json", ".2024-05-03T09-00-00 x.json.1-0.tmp"};
    EXPECT_EQ(verlauf::neueste_zuerst(namen),
              (std::vector<std::string>{"2024-05-03T08-00-00 regelmäßig (2).json", "2024-05-03T08-00-00 regelmäßig.json",
                                        "2024-05-02T08-00-00 Ausschalten.json", "2024-05-01T08-00-00 Sperren.json"}));
}

TEST(VerlaufAuswahl, HoechstensFuenfzigUndDreissigTage) {
    const std::string jetzt = "2024-05-04T00-00-00";
    // Within both bounds: nothing goes.
    EXPECT_TRUE(verlauf::zu_loeschen(stuendlich(verlauf::HOECHSTENS), jetzt).empty());
    // Five too many: the five oldest go.
    auto namen = stuendlich(verlauf::HOECHSTENS + 5);
    auto weg = verlauf::zu_loeschen(namen, jetzt);
    std::ranges::sort(weg);
    std::vector<std::string> aelteste(namen.end() - 5, namen.end());
    std::ranges::sort(aelteste);
    EXPECT_EQ(weg, aelteste);
    // Entries older than 30 days go, but the newest ten stay whatever their age.
    std::vector<std::string> alt;
    for (int t = 1; t <= 15; ++t) alt.push_back(fmt::format("2024-03-{:02}T12-00-00 Sperren.json", t));
    weg = verlauf::zu_loeschen(alt, "2024-04-13T12-00-00");
    std::ranges::sort(weg);
    // Newest first, the ten of the 15th to the 6th stay; of the 5th to the 1st those older than
    // 30 days (before the 14th March, 12:00) go: all five.
    EXPECT_EQ(weg, (std::vector<std::string>{"2024-03-01T12-00-00 Sperren.json", "2024-03-02T12-00-00 Sperren.json",
                                             "2024-03-03T12-00-00 Sperren.json", "2024-03-04T12-00-00 Sperren.json",
                                             "2024-03-05T12-00-00 Sperren.json"}));
    // Exactly 30 days is not older than 30 days.
    weg = verlauf::zu_loeschen(alt, "2024-04-04T12-00-00");
    EXPECT_EQ(weg, (std::vector<std::string>{"2024-03-04T12-00-00 Sperren.json", "2024-03-03T12-00-00 Sperren.json",
                                             "2024-03-02T12-00-00 Sperren.json", "2024-03-01T12-00-00 Sperren.json"}));
    // Names that are not the history's are never chosen.
    namen.push_back("notizen.txt");
    namen.push_back("2024-01-01T00-00-00 ../etwas.json");
    weg = verlauf::zu_loeschen(namen, jetzt);
    EXPECT_EQ(weg.size(), 5u);
    EXPECT_EQ(std::ranges::count(weg, std::string("notizen.txt")), 0);
}

// ---- Fingerprint and titles ----

TEST(VerlaufTitel, FingerabdruckOhneZeitUndGrund) {
    const json a = {{"ts", "2024-05-03T12:00:04+02:00"}, {"reason", "Sperren"}, {"kind", "snapshot"},
                    {"windows", json::array({{{"id", 1}, {"bounds", {{"x", 1}, {"y", 2}, {"w", 3}, {"h", 4}}}}})}};
    json b = a;
    b["ts"] = "2024-05-04T08:00:00+02:00";
    b["reason"] = "regelmäßig";
    json c = a;
    c["windows"][0]["bounds"]["x"] = 5;
    EXPECT_EQ(verlauf::fingerabdruck(a), verlauf::fingerabdruck(b));
    EXPECT_NE(verlauf::fingerabdruck(a), verlauf::fingerabdruck(c));
    EXPECT_EQ(verlauf::fingerabdruck(a).size(), 16u);
    EXPECT_NE(verlauf::fingerabdruck(json("x")), verlauf::fingerabdruck(json(nullptr)));
}

TEST(VerlaufTitel, HeuteGesternUndDatum) {
    const verlauf::Name n{"2024-05-03T09-12-30", "Sperren"};
    EXPECT_EQ(verlauf::zeit_titel(n, "2024-05-03", "2024-05-02"), "Heute 09:12");
    EXPECT_EQ(verlauf::zeit_titel(n, "2024-05-04", "2024-05-03"), "Gestern 09:12");
    EXPECT_EQ(verlauf::zeit_titel(n, "2024-05-05", "2024-05-04"), "03.05.2024 09:12");
    EXPECT_EQ(verlauf::menue_titel(n, 23, 3, "2024-05-03", "2024-05-02"), "Heute 09:12 · Sperren · 23 Fenster auf 3 Monitoren");
    EXPECT_EQ(verlauf::menue_titel(n, 1, 1, "2024-05-04", "2024-05-03"), "Gestern 09:12 · Sperren · 1 Fenster auf 1 Monitor");
    EXPECT_EQ(verlauf::menue_titel(n, 0, 0, "", ""), "03.05.2024 09:12 · Sperren · 0 Fenster");
}

// ---- On the simulated Mac ----

// The history's file names, newest first.
std::vector<std::string> eintraege() {
    std::vector<std::string> namen;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(verlauf::ordner(), ec)) namen.push_back(e.path().filename().string());
    return verlauf::neueste_zuerst(namen);
}

// Locks (the program saves), waits and unlocks again with automation off, so that no restore
// follows.
void sperren_und_speichern(Umgebung& u) {
    sim::handlung::sperren();
    u.rt->laufe_fuer(2s);
    sim::handlung::entsperren();
    u.rt->laufe_fuer(1s);
}

TEST(Verlauf, JedesErsetzteLayoutKommtEinmalInDenVerlauf) {
    Umgebung u(testwelt::einfach(2));
    u.starte();
    AUTO = false;  // the saves come from the test, no restore after the unlocks
    ASSERT_TRUE(u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_geprueft("Sperren", false)); }));
    EXPECT_TRUE(eintraege().empty()) << "nichts ersetzt";
    const std::string erstes = bytes(layout::layout_path());
    u.rt->laufe_fuer(2s);
    auf_desktop(u, 101, 2);
    ASSERT_TRUE(u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_geprueft("regelmäßig", false)); }));
    const std::string zweites = bytes(layout::layout_path());
    ASSERT_EQ(eintraege().size(), 1u);
    EXPECT_EQ(bytes(verlauf::ordner() / eintraege()[0]), erstes) << "Byte für Byte";
    const auto ts = zeit::parse_rfc3339(layout::read(verlauf::ordner() / eintraege()[0])->value("ts", ""));
    EXPECT_EQ(eintraege()[0], verlauf::stempel(*ts) + " Sperren.json");

    // The same desk saved three more times: the second layout is kept once, by its first save.
    for (int i = 0; i < 3; ++i) {
        u.rt->laufe_fuer(2s);
        ASSERT_TRUE(u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_geprueft("Sperren", false)); }));
    }
    const auto namen = eintraege();
    ASSERT_EQ(namen.size(), 2u);
    EXPECT_EQ(bytes(verlauf::ordner() / namen[0]), zweites);
    EXPECT_TRUE(namen[0].ends_with(" regelmäßig.json")) << namen[0];
    EXPECT_EQ(bytes(verlauf::ordner() / namen[1]), erstes);
}

TEST(Verlauf, FruehereLayoutsImMenueUndWiederhergestellt) {
    Umgebung u(testwelt::einfach(2));
    u.starte();
    AUTO = false;
    u.oeffne();
    EXPECT_EQ(u.ui.titel(u.ui.finde({"Frühere Layouts"})->untermenue),
              (std::vector<std::string>{"Noch keine früheren Layouts"}));
    // The desk saved with both windows on desktop 1, then with one on desktop 2.
    ASSERT_TRUE(u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_geprueft("Sperren", false)); }));
    const std::string gut = bytes(layout::layout_path());
    u.rt->laufe_fuer(2min);
    auf_desktop(u, 101, 2);
    ASSERT_TRUE(u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_geprueft("regelmäßig", false)); }));
    const std::string schlecht = bytes(layout::layout_path());
    ASSERT_EQ(eintraege().size(), 1u);

    u.oeffne();
    const auto* menue = u.ui.finde({"Frühere Layouts"});
    ASSERT_TRUE(menue);
    const auto titel = u.ui.titel(menue->untermenue);
    ASSERT_EQ(titel.size(), 1u);
    EXPECT_TRUE(titel[0].starts_with("Heute ")) << titel[0];
    EXPECT_TRUE(titel[0].ends_with(" · Sperren · 2 Fenster auf 1 Monitor")) << titel[0];
    const auto* eintrag = u.ui.finde({"Frühere Layouts", titel[0]});
    EXPECT_EQ(eintrag->objekt, eintraege()[0]);
    EXPECT_TRUE(eintrag->an);

    // Chosen: restored like the last layout, and once it came back completely it is layout.json.
    const std::string datei = eintraege()[0];
    u.waehle({"Frühere Layouts", titel[0]});
    bis_wiederhergestellt(u, 1);
    EXPECT_EQ(u.desktop_von(101), 1);
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} Wiederhergestellt: 1 Fenster zurückgesetzt", now_hm())) << u.protokoll();
    EXPECT_EQ(u.zaehle(fmt::format("Wiederherstellung (früheres Layout vom {}): 1 Schritte",
                                   verlauf::zeit_titel(*verlauf::name_lesen(datei), "", ""))),
              1u)
        << u.protokoll();
    EXPECT_EQ(u.zaehle(fmt::format("Früheres Layout „{}“ ist jetzt das gespeicherte Layout", datei)), 1u);
    EXPECT_EQ(bytes(layout::layout_path()), gut);
    // The layout it replaced is in the history now, and the chosen one is still there.
    const auto namen = eintraege();
    ASSERT_EQ(namen.size(), 2u);
    EXPECT_EQ(bytes(verlauf::ordner() / namen[0]), schlecht);
    EXPECT_EQ(bytes(verlauf::ordner() / namen[1]), gut);
    // It is the layout that last came back completely.
    EXPECT_EQ(zustandsdatei::laden()->vollstaendig, verlauf::fingerabdruck(*layout::load()));
}

TEST(Verlauf, UnvollstaendigWiederhergestelltBleibtLayoutJsonWasEsWar) {
    Umgebung u(testwelt::einfach(2));
    u.starte();
    AUTO = false;
    ASSERT_TRUE(u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_geprueft("Sperren", false)); }));
    u.rt->laufe_fuer(2s);
    auf_desktop(u, 101, 2);
    ASSERT_TRUE(u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_geprueft("regelmäßig", false)); }));
    const std::string jetzt = bytes(layout::layout_path());
    u.bedienung.stoerungen.kurzbefehl_aus = true;
    u.oeffne();
    const auto titel = u.ui.titel(u.ui.finde({"Frühere Layouts"})->untermenue);
    u.waehle({"Frühere Layouts", titel.at(0)});
    bis_wiederhergestellt(u, 1);
    EXPECT_TRUE(STATUS.lesen().find(" Fehler: ") != std::string::npos) << STATUS.lesen();
    EXPECT_EQ(bytes(layout::layout_path()), jetzt);
    EXPECT_EQ(u.zaehle("ist jetzt das gespeicherte Layout"), 0u);
}

TEST(Verlauf, UnlesbaresLayoutWirdVerschobenNichtUeberschrieben) {
    const std::string kaputt = "{\"displays\":[{\"id\":1},";
    for (const std::string& inhalt : {kaputt, std::string("[1,2,3]"), std::string("{\"title\":\"B\xfcro\"}")}) {
        SCOPED_TRACE(inhalt);
        Umgebung u(testwelt::einfach(2));
        fs::create_directories(u.support());
        std::ofstream(layout::layout_path(), std::ios::binary) << inhalt;
        u.starte();
        sperren_und_speichern(u);
        ASSERT_EQ(u.zaehle("Gespeichert (Sperren): 2 Fenster"), 1u) << u.protokoll();
        const auto namen = eintraege();
        ASSERT_EQ(namen.size(), 1u);
        EXPECT_TRUE(namen[0].ends_with(" beschädigt.json")) << namen[0];
        EXPECT_EQ(bytes(verlauf::ordner() / namen[0]), inhalt);
        EXPECT_EQ(u.zaehle(fmt::format("und liegt jetzt im Verlauf: „{}“", namen[0])), 1u) << u.protokoll();
        // The menu names it and does not offer it.
        u.oeffne();
        const auto titel = u.ui.titel(u.ui.finde({"Frühere Layouts"})->untermenue);
        ASSERT_EQ(titel.size(), 1u);
        EXPECT_TRUE(titel[0].ends_with(" · beschädigt: nicht lesbar, übersprungen")) << titel[0];
        const auto* e = u.ui.finde({"Frühere Layouts", titel[0]});
        EXPECT_FALSE(e->an);
        EXPECT_TRUE(e->tipp.starts_with(namen[0])) << e->tipp;
    }
}

TEST(Verlauf, BeschaedigterEintragWirdGenanntUndUebersprungen) {
    Umgebung u(testwelt::einfach(2));
    fs::create_directories(verlauf::ordner());
    std::ofstream(verlauf::ordner() / "2024-04-20T12-00-04 Sperren.json") << "{\"windows\":";
    std::ofstream(verlauf::ordner() / "2024-04-19T12-00-04 Sperren.json") << "[]";
    std::ofstream(verlauf::ordner() / "notizen.txt") << "nichts";
    u.starte();
    u.oeffne();
    EXPECT_EQ(u.ui.titel(u.ui.finde({"Frühere Layouts"})->untermenue),
              (std::vector<std::string>{"20.04.2024 12:00 · Sperren: nicht lesbar, übersprungen",
                                        "19.04.2024 12:00 · Sperren: nicht lesbar, übersprungen"}));
    EXPECT_EQ(u.ui.finde({"Frühere Layouts", "19.04.2024 12:00 · Sperren: nicht lesbar, übersprungen"})->tipp,
              "2024-04-19T12-00-04 Sperren.json ist kein gespeichertes Layout");
    EXPECT_EQ(u.ui.finde({"Frühere Layouts", "20.04.2024 12:00 · Sperren: nicht lesbar, übersprungen"})->tipp,
              "2024-04-20T12-00-04 Sperren.json ist beschädigt (Zeile 1, Spalte 12)");
    // A save goes on, and the damaged entries stay as they are.
    sperren_und_speichern(u);
    EXPECT_EQ(u.zaehle("Gespeichert (Sperren): 2 Fenster"), 1u) << u.protokoll();
    EXPECT_TRUE(fs::exists(verlauf::ordner() / "notizen.txt"));
    // A name that is not the history's cannot be restored.
    ASSERT_TRUE(u.rt->ausfuehren([] { do_restore_frueher("../layout.json"); }));
    bis_wiederhergestellt(u, 1);
    EXPECT_EQ(STATUS.lesen(), fmt::format("{} Fehler: „../layout.json“ ist kein Eintrag des Verlaufs", now_hm()));
}

TEST(Verlauf, NichtSchreibbarerVerlaufBehaeltDasLayout) {
    Umgebung u(testwelt::einfach(2));
    u.starte();
    AUTO = false;
    ASSERT_TRUE(u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_geprueft("Sperren", false)); }));
    const std::string gut = bytes(layout::layout_path());
    auf_desktop(u, 101, 2);
    sim::datei::Fehlerplan p;
    p.schreibgeschuetzt = verlauf::ordner();
    sim::datei::setzen(p);
    ASSERT_TRUE(u.rt->ausfuehren([] {
        auto r = layout::save_geprueft("regelmäßig", false);
        ASSERT_FALSE(r);
        EXPECT_TRUE(r.error().starts_with("Verlauf: ")) << r.error();
        EXPECT_TRUE(r.error().ends_with(": keine Berechtigung")) << r.error();
    }));
    EXPECT_EQ(bytes(layout::layout_path()), gut);
    EXPECT_TRUE(eintraege().empty());
    sim::datei::zuruecksetzen();
}

TEST(Verlauf, GrenzenLassenDasZuletztVollstaendigeLayout) {
    Umgebung u(testwelt::einfach(2));
    u.starte();
    AUTO = false;
    json doc;
    ASSERT_TRUE(u.rt->ausfuehren([&] { doc = snapshot::take("Sperren"); }));
    // 60 entries exactly 1 to 60 days old; the oldest is the layout that last came back
    // completely.
    fs::create_directories(verlauf::ordner());
    std::vector<std::string> namen;
    ASSERT_TRUE(u.rt->ausfuehren([&] {
        for (int i = 0; i < 60; ++i) {
            json d = doc;
            d["windows"][0]["bounds"]["x"] = 1000 + i;  // each a layout of its own
            const auto stempel = zeit::lokal(ffi::wall_now() - std::chrono::days(i + 1), "%Y-%m-%dT%H-%M-%S");
            const std::string name = stempel + " Sperren.json";
            std::ofstream(verlauf::ordner() / name) << d.dump();
            namen.push_back(name);
            if (i == 59) ASSERT_TRUE(zustandsdatei::vollstaendig_setzen(verlauf::fingerabdruck(d)));
        }
    }));
    ASSERT_TRUE(u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_geprueft("Sperren", false)); }));
    EXPECT_EQ(eintraege().size(), 60u) << "nichts ersetzt, nichts aufgeräumt";
    auf_desktop(u, 101, 2);
    ASSERT_TRUE(u.rt->ausfuehren([] { ASSERT_TRUE(layout::save_geprueft("Sperren", false)); }));
    // 61 entries: the newest 10 stay (today's and days 1 to 9 ago), of the others those not
    // older than 30 days (10 to 30), and the one that came back completely (60).
    EXPECT_EQ(eintraege().size(), 32u);
    EXPECT_TRUE(fs::exists(verlauf::ordner() / namen[59])) << "das zuletzt vollständige Layout bleibt";
    EXPECT_TRUE(fs::exists(verlauf::ordner() / namen[29]));
    EXPECT_FALSE(fs::exists(verlauf::ordner() / namen[30]));
    EXPECT_FALSE(fs::exists(verlauf::ordner() / namen[58]));
}

}  // namespace
