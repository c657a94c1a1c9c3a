// The program against a more faithful simulated Mac, driven by kavolind-sim's script runner:
// quitting from the menu ends everything of it, and applications that quit and start again get
// new identities that a restore still finds by their titles.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "app_umgebung.h"
#include "hilfe.h"
#include "sim/prozess.h"
#include "sim/skript.h"

using namespace app_test;

namespace {

struct Lauf {
    // `frueher`: a line an earlier run left in the log.
    explicit Lauf(std::uint64_t seed, const std::string& frueher = "", const std::string& szenario = "laptop.json")
        : u(testwelt::lade(szenario), seed) {
        if (!frueher.empty()) {
            std::filesystem::create_directories(log_pfad().parent_path());
            std::ofstream(log_pfad()) << frueher << "\n";
        }
        skript.start();
    }
    void zeilen(std::initializer_list<const char*> zs) {
        for (const char* z : zs) EXPECT_TRUE(skript.zeile(z)) << z << " (Seed " << u.rt->seed() << ")\n" << u.protokoll();
    }
    Umgebung u;
    sim::Prozesse prozesse;
    sim::Prozesse::Aktiv prozesse_aktiv{prozesse};
    sim::Skript skript{u.welt, u.ui, u.bedienung, *u.rt, [] { programmstart::starten({"Kavolind"}); }};
};

TEST(SimSkript, BeendenBeendetAllesUndDasSkriptLaeuftOhneDasProgrammWeiter) {
    for (std::uint64_t seed : {1, 4}) {
        SCOPED_TRACE(fmt::format("Seed {}", seed));
        Lauf l(seed);
        // A restore is on its way after unlocking (it waits for stable displays) when the
        // user quits: it must not go on, and no other one may start.
        l.zeilen({"warte 3s", "sperren", "warte 5s", "erwarte-protokoll \"Gespeichert (Sperren)\"",
                  "fenster 121 300 300 740 480 3", "entsperren", "warte 2s", "menue \"Kavolind beenden\"",
                  "sperren", "warte 10m", "entsperren", "warte 10m"});
        EXPECT_TRUE(l.u.ui.beendet);
        EXPECT_FALSE(l.u.ui.status_item) << "das Statussymbol ist fort";
        EXPECT_TRUE(l.u.rt->programm_beendet());
        const auto p = l.u.protokoll();
        ASSERT_NE(p.find("Beendet\n"), std::string::npos) << p;
        EXPECT_TRUE(p.ends_with("Beendet\n")) << "nach dem Beenden schreibt niemand mehr:\n" << p;
        {
            std::lock_guard lk(sim::Welt::sperre());
            EXPECT_EQ(l.u.welt.fenster_nr(121)->desktop, 3) << "keine Wiederherstellung nach dem Beenden";
        }
        EXPECT_FALSE(l.skript.zeile("menue \"Letztes Layout wiederherstellen\""));
        EXPECT_EQ(l.skript.fehler().back(), "Kavolind läuft nicht mehr");
        auto r = l.u.rt->laufe_bis_ruhe(1h);
        EXPECT_TRUE(r.ruhig);
        EXPECT_TRUE(r.wartend.empty()) << "kein Thread des Programms wartet noch: " << r.wartend.front();
    }
}

TEST(SimSkript, NeugestarteteAppBekommtNeueIdentitaetUndWirdUeberDenTitelZurueckgebracht) {
    Lauf l(1);
    l.zeilen({"warte 3s", "sperren", "warte 5s", "erwarte-protokoll \"Gespeichert (Sperren)\"", "entsperren",
              "warte 1m", "app-ende com.apple.Safari", "fenster-neu com.apple.mail Neu 100 100 400 300",
              "app-start com.apple.Safari", "warte 3s"});
    std::int32_t pid = 0;
    std::uint32_t neu_mail = 0;
    {
        std::lock_guard lk(sim::Welt::sperre());
        auto& w = l.u.welt;
        const auto* safari = w.app_mit_bundle("com.apple.Safari");
        ASSERT_TRUE(safari);
        pid = safari->pid;
        EXPECT_NE(pid, 502);
        EXPECT_FALSE(w.fenster_nr(111));
        EXPECT_FALSE(w.fenster_nr(112));
        std::set<std::uint32_t> nummern;
        for (const auto& f : w.fenster) {
            if (f.titel == "Neu") neu_mail = f.nummer;
            if (f.pid == pid) nummern.insert(f.nummer);
        }
        EXPECT_EQ(nummern.size(), 2u);
        EXPECT_FALSE(nummern.contains(111) || nummern.contains(112));
        EXPECT_FALSE(nummern.contains(neu_mail));
        EXPECT_NE(neu_mail, 111u);
        EXPECT_NE(neu_mail, 112u);
    }
    l.zeilen({"menue \"Letztes Layout wiederherstellen\"", "warte-auf \"1 Fenster zurückgesetzt\" 10m", "pruefe-zurueck"});
    l.skript.ende();
    EXPECT_TRUE(l.skript.fehler().empty()) << l.skript.fehler().front();
}

TEST(SimSkript, BefehleUndArgumenteWerdenGeprueft) {
    Lauf l(1, "12:00 aus einem früheren Lauf");
    const std::pair<const char*, const char*> faelle[] = {
        {"verwuerfeln x", "verwuerfeln: kein Seed (ganze Zahl ≥ 0): x"},
        {"fenster abc 1 2 3 4", "fenster: keine Fensternummer: abc"},
        {"fenster 101 1 2 3 4 drei", "fenster: keine Arbeitsflächen-Id: drei"},
        {"zeige 37D8832A-2D66-02CA-B9F7-8F30A301B230 vier", "zeige: keine Arbeitsflächen-Id: vier"},
        {"warte 400d", "warte: Dauer wie 5s, 500ms, 2m, 1h"},
        {"warte 9999999h", "warte: Dauer wie 5s, 500ms, 2m, 1h"},
        {"warte inf", "warte: Dauer wie 5s, 500ms, 2m, 1h"},
        {"zustand /gibt/es/nicht/z.json", "zustand: Ordner /gibt/es/nicht gibt es nicht"},
        {"taste ctrl+links", "taste: unbekannte Taste „links“"},
        {"app-start com.example.nirgends", "Unable to find application named 'com.example.nirgends'"},
        {"open -b unknown.bundle", "open: Status 1: Unable to find application with bundle identifier unknown.bundle."},
        {"open -a Unbekannt", "open: Status 1: Unable to find application named 'Unbekannt'"},
        {"sperren jetzt", "sperren: 0 Angaben erwartet: sperren"},
        {"tanze", "unbekannter Befehl tanze (hilfe zeigt alle)"},
        // Frames a person cannot give a window (a broken application's answers belong in
        // `app-verhalten … meldet-rahmen`), and numbers that are not decimal.
        {"fenster 101 nan 2 300 400", "fenster: X Y B H sind endliche Zahlen"},
        {"fenster 101 1 2 inf 400", "fenster: X Y B H sind endliche Zahlen"},
        {"fenster 101 1 2 0 400", "fenster: Breite und Höhe mindestens 1, nicht 0 × 400"},
        {"fenster 101 1 2 300 -4", "fenster: Breite und Höhe mindestens 1, nicht 300 × -4"},
        {"fenster 101 0x10 2 300 400", "fenster: X Y B H sind endliche Zahlen"},
        {"fenster-neu com.apple.mail Neu 1 2 nan 4", "fenster-neu: X Y B H sind endliche Zahlen"},
        {"fenster-neu com.apple.mail Neu 1 2 0 4", "fenster-neu: Breite und Höhe mindestens 1, nicht 0 × 4"},
        {"warte 0x10", "warte: Dauer wie 5s, 500ms, 2m, 1h"},
        {"warte nan", "warte: Dauer wie 5s, 500ms, 2m, 1h"},
        {"warte  -1s", "warte: Dauer wie 5s, 500ms, 2m, 1h"},
        {"hilfe extra", "hilfe: 0 Angaben erwartet: hilfe"},
        {"display-an 37D8832A-2D66-02CA-B9F7-8F30A301B230",
         "display-an: 37D8832A-2D66-02CA-B9F7-8F30A301B230 ist schon angesteckt"},
        {"zustand /", "zustand: /: nicht schreibbar"},
        {"bild /dev/full", "bild: /dev/full: nicht schreibbar"},
        {"app-verhalten com.apple.mail meldet-rahmen 1,2,3", "meldet-rahmen: kein Rahmen X,Y,B,H: 1,2,3"},
        {"app-verhalten com.apple.mail groesse-lesbar -1", "groesse-lesbar: keine Anzahl: -1"},
        {"app-verhalten com.apple.mail groesse-lesbar 4x", "groesse-lesbar: keine Anzahl: 4x"},
    };
    CGRect vorher;
    std::size_t fenster_vorher = 0;
    {
        std::lock_guard lk(sim::Welt::sperre());
        vorher = l.u.welt.fenster_nr(101)->bounds;
        fenster_vorher = l.u.welt.fenster.size();
    }
    for (const auto& [zeile, fehler] : faelle) {
        EXPECT_FALSE(l.skript.zeile(zeile)) << zeile;
        ASSERT_FALSE(l.skript.fehler().empty());
        EXPECT_TRUE(l.skript.fehler().back().starts_with(fehler)) << zeile << " → " << l.skript.fehler().back();
    }
    {
        std::lock_guard lk(sim::Welt::sperre());
        EXPECT_EQ(l.u.welt.fenster_nr(101)->bounds, vorher) << "ein falscher Aufruf ändert nichts";
        EXPECT_EQ(l.u.welt.fenster.size(), fenster_vorher);
    }
    // Every failure was reported by its own line, none is left for the end.
    l.skript.ende();
    EXPECT_EQ(l.skript.fehler().size(), std::size(faelle));
    EXPECT_TRUE(l.skript.zeile("warte 1.5s"));
    EXPECT_TRUE(l.skript.zeile("fenster 101 -20.5 1e2 300 400"));
    EXPECT_TRUE(l.skript.zeile("hilfe"));
    EXPECT_TRUE(l.skript.zeile("menue"));
    EXPECT_TRUE(l.skript.zeile("fenster-liste"));
    EXPECT_TRUE(l.skript.zeile("taste cmd+w"));
    EXPECT_EQ(l.u.bedienung.protokoll.app_tasten.size(), 1u);
    // Only lines of this run count.
    EXPECT_NE(l.u.protokoll().find("aus einem früheren Lauf"), std::string::npos);
    EXPECT_FALSE(l.skript.zeile("erwarte-protokoll \"aus einem früheren Lauf\""));
    EXPECT_TRUE(l.skript.zeile("erwarte-protokoll \"Gestartet\"")) << l.u.protokoll();
}

// The program's own windows take Command keys once it has brought itself to the front, until
// the user picks an application again.
TEST(SimSkript, BefehlstastenErreichenDasHilfefenster) {
    Lauf l(1);
    const std::string seite = (l.u.home.ordner / "seite.html").string();
    l.zeilen({"menue \"Anleitung und Tastenkürzel …\""});
    EXPECT_TRUE(l.skript.zeile("webseite " + seite));
    l.zeilen({"taste cmd+w"});
    EXPECT_FALSE(l.skript.zeile("webseite " + seite)) << "⌘W hat das Hilfefenster geschlossen";
    EXPECT_TRUE(l.u.bedienung.protokoll.app_tasten.empty());
    l.zeilen({"menue \"Anleitung und Tastenkürzel …\"", "vorne com.apple.mail", "taste cmd+w"});
    EXPECT_TRUE(l.skript.zeile("webseite " + seite)) << "⌘W ging an Mail";
    EXPECT_EQ(l.u.bedienung.protokoll.app_tasten.size(), 1u);
}

// The user's mouse and pointer as a person (and the live page) drives them: a window taken by
// its title bar follows the drag and is carried along by a desktop switch, a press elsewhere
// takes nothing, and Control+Arrow acts on the display under the pointer.
TEST(SimSkript, MausTraegtFensterUndZeigerWaehltDasDisplay) {
    Lauf l(1, "", "drei-monitore.json");
    const auto lage = [&](std::uint32_t nr) {
        std::lock_guard lk(sim::Welt::sperre());
        const sim::Fenster* f = l.u.welt.fenster_nr(nr);
        return std::pair{f->bounds, f->desktop.value_or(-1)};
    };
    const auto gezeigt = [&](std::string_view uuid) {
        std::lock_guard lk(sim::Welt::sperre());
        return l.u.welt.display_mit_uuid(uuid)->gezeigt;
    };
    const std::string laptop = "37D8832A-2D66-02CA-B9F7-8F30A301B230";
    const std::string gross = "9A4B5C6D-1E2F-4A3B-8C7D-6E5F4A3B2C1D";
    const std::string links = "1F2E3D4C-5B6A-4978-8695-A4B3C2D1E0F9";
    l.zeilen({"warte 3s"});
    // "Posteingang" (101) at 1600,-400 on the large display, desktop 10: held by its title bar.
    l.zeilen({"maus-runter 1700 -390", "maus-ziehen 1750 -350"});
    EXPECT_EQ(lage(101), (std::pair{CGRect{1650, -360, 1100, 800}, std::int64_t{10}}));
    l.zeilen({"taste ctrl+right", "warte 1s", "maus-ziehen 1760 -345", "maus-hoch 1760 -345"});
    EXPECT_EQ(gezeigt(gross), 11);
    EXPECT_EQ(gezeigt(laptop), 3) << "nur das Display unter dem Zeiger wechselt";
    EXPECT_EQ(lage(101), (std::pair{CGRect{1660, -355, 1100, 800}, std::int64_t{11}})) << "mitgetragen";
    // Released: the next switch leaves it where it is.
    l.zeilen({"taste ctrl+left", "warte 1s"});
    EXPECT_EQ(gezeigt(gross), 10);
    EXPECT_EQ(lage(101).second, 11);
    // A press inside a window, not on its title bar, takes nothing along.
    const auto neu_vorher = lage(102);
    l.zeilen({"maus-runter 1800 400", "maus-ziehen 1900 500", "maus-hoch 1900 500"});
    EXPECT_EQ(lage(102), neu_vorher);
    // The pointer on the left display: Control+Arrow switches that one.
    l.zeilen({"zeiger -1000 500", "taste ctrl+left", "warte 1s"});
    EXPECT_EQ(gezeigt(links), 20);
    EXPECT_EQ(gezeigt(gross), 10);
    EXPECT_EQ(gezeigt(laptop), 3);

    for (const auto& [zeile, fehler] : std::initializer_list<std::pair<const char*, const char*>>{
             {"maus-runter a 1", "maus-runter: X Y sind Zahlen"},
             {"maus-ziehen 1 nan", "maus-ziehen: X Y sind Zahlen"},
             {"maus-hoch 1", "maus-hoch: 2 Angaben erwartet"},
             {"zeiger 1 inf", "zeiger: X Y sind Zahlen"},
         }) {
        EXPECT_FALSE(l.skript.zeile(zeile)) << zeile;
        EXPECT_TRUE(l.skript.fehler().back().starts_with(fehler)) << l.skript.fehler().back();
    }
}

// The close buttons of the program's help window and of its about panel.
TEST(SimSkript, FensterZuUndUeberZu) {
    Lauf l(1);
    const std::string seite = (l.u.home.ordner / "seite.html").string();
    const std::string titel = std::string(hilfe::FENSTERTITEL);
    EXPECT_FALSE(l.skript.zeile("fenster-zu \"" + titel + "\""));
    EXPECT_EQ(l.skript.fehler().back(), "fenster-zu: kein offenes Fenster „" + titel + "“ von Kavolind");
    l.zeilen({"menue \"Anleitung und Tastenkürzel …\""});
    ASSERT_TRUE(l.skript.zeile("webseite " + seite));
    EXPECT_FALSE(l.skript.zeile("fenster-zu \"Anderes\""));
    l.zeilen({("fenster-zu \"" + titel + "\"").c_str()});
    EXPECT_FALSE(l.skript.zeile("webseite " + seite)) << "das Hilfefenster ist zu";

    EXPECT_FALSE(l.skript.zeile("ueber-zu"));
    EXPECT_EQ(l.skript.fehler().back(), "ueber-zu: das Fenster „Über Kavolind“ ist nicht offen");
    l.zeilen({"menue \"Über Kavolind 1.0.1 …\""});
    ASSERT_TRUE(l.skript.zeile("klick-link \"Anleitung im Wiki\""));
    l.zeilen({"ueber-zu"});
    EXPECT_FALSE(l.skript.zeile("klick-link \"Anleitung im Wiki\""));
    EXPECT_EQ(l.skript.fehler().back(), "klick-link: das Fenster „Über Kavolind“ ist nicht offen");
}

// The main display of three is unplugged and plugged back: its windows wait on the new main
// display, it comes back with one empty desktop, and the restore after the monitor change brings
// its windows home, adding the desktops it lacks through Mission Control.
TEST(SimSkript, HauptdisplayAbziehenUndWiederAnstecken) {
    const std::string laptop = "37D8832A-2D66-02CA-B9F7-8F30A301B230";
    Lauf l(1, "", "drei-monitore.json");
    l.zeilen({"warte 3s", "sperren", "warte 5s", "erwarte-protokoll \"Gespeichert (Sperren)\"", "entsperren",
              "warte 1m"});
    ASSERT_TRUE(l.skript.zeile("display-ab " + laptop));
    l.zeilen({"warte 10s"});
    {
        std::lock_guard lk(sim::Welt::sperre());
        auto& w = l.u.welt;
        const sim::Display* haupt = w.main_display();
        ASSERT_TRUE(haupt);
        EXPECT_EQ(haupt->uuid, "9A4B5C6D-1E2F-4A3B-8C7D-6E5F4A3B2C1D");
        EXPECT_EQ(haupt->bounds.x, 0);
        EXPECT_EQ(haupt->bounds.y, 0);
        for (std::uint32_t nr : {131u, 132u, 151u}) {
            const sim::Fenster* f = w.fenster_nr(nr);
            ASSERT_TRUE(f);
            EXPECT_EQ(w.display_von(*f), haupt) << nr;
        }
        EXPECT_EQ(w.managed_display_spaces().size(), 2u);
    }
    // Plugged back, it comes with one empty desktop; it is a change of the connected displays,
    // so once they are stable the program restores this set's layout on its own.
    const auto vorher = l.u.zaehle("Wiederhergestellt");
    ASSERT_TRUE(l.skript.zeile("display-an " + laptop));
    ASSERT_TRUE(l.u.rt->laufe_bis([&] { return l.u.zaehle("Wiederhergestellt") > vorher; }, 30min)) << l.u.protokoll();
    EXPECT_GE(l.u.zaehle("Monitorwechsel: "), 1u) << l.u.protokoll();
    std::lock_guard lk(sim::Welt::sperre());
    auto& w = l.u.welt;
    const sim::Display* d = w.display_mit_uuid(laptop);
    EXPECT_TRUE(d->main);
    ASSERT_GE(d->desktops.size(), 3u) << "die fehlenden Arbeitsflächen kamen über Mission Control dazu\n" << l.u.protokoll();
    const std::pair<std::uint32_t, std::size_t> soll[] = {{131, 0}, {132, 1}, {151, 2}};
    for (auto [nr, index] : soll) {
        const sim::Fenster* f = w.fenster_nr(nr);
        ASSERT_TRUE(f && f->desktop) << nr;
        EXPECT_EQ(w.display_von(*f), d) << nr << "\n" << l.u.protokoll();
        EXPECT_EQ(d->desktops[index].id, *f->desktop) << nr;
    }
    EXPECT_EQ(w.fenster_nr(131)->bounds, (CGRect{100, 100, 900, 600}));
}

}  // namespace
